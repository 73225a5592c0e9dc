/*
 * Scripted test resource and its manager. Initialize reads the ';'-ended directives at the head of
 * the data, records the load and any overlap in the manager's atomic statistics, may block at a
 * named gate until the test opens it, and on success keeps the rest as content and takes
 * references to its dependencies. FreeData, reached from Destroy and the destructor, returns the
 * counted memory and those references. The gates are a map of counters under one mutex, with a
 * condition variable shared by test and loading threads.
 */
#include "support/TestResource.h"

#include "data/resources/ResourceLoader.h"

#include <charconv>
#include <chrono>
#include <string_view>

namespace GAME::TestSupport {

namespace {

int ToInt(std::string_view text)
{
    int value = 0;
    // from_chars leaves value at 0 when no number starts the text and stops at the first
    // non-digit, so "12x" gives 12 and "x" gives 0.
    std::from_chars(text.data(), text.data() + text.size(), value);
    return value;
}

} // namespace

TestResource::TestResource(BaseResourceManager* manager, const std::string& fileName) : Resource(manager, fileName) {}

TestResource::~TestResource()
{
    FreeData();
    Manager().statistics.deletes.fetch_add(1);
}

TestResourceManager& TestResource::Manager() const
{
    return *static_cast<TestResourceManager*>(GetResourceManager());
}

Resource::InitResult TestResource::Initialize(const void* data, int size)
{
    TestResourceManager& manager = Manager();
    manager.statistics.initializes.fetch_add(1);
    initializeCount_.fetch_add(1);
    manager.RecordLoad(GetFileName());
    // Only the call that finds the flag already set counts, so two overlapping loads add one.
    if (inInitialize_.exchange(true))
        manager.statistics.concurrentLoads.fetch_add(1);

    std::string_view text(static_cast<const char*>(data), static_cast<std::size_t>(size));
    InitResult result = INIT_SUCCESS;
    std::vector<std::string> dependencies;
    // Parsing stops at the first piece without ';' or with an unknown directive, and that piece
    // starts the content: "deps=a,b;gate;hello" loads a and b, waits at the gate and keeps
    // "hello".
    for (;;) {
        const std::size_t end = text.find(';');
        if (end == std::string_view::npos)
            break;
        const std::string_view directive = text.substr(0, end);
        if (directive.rfind("result=", 0) == 0) {
            result = static_cast<InitResult>(ToInt(directive.substr(7)));
        } else if (directive.rfind("deps=", 0) == 0) {
            std::string_view list = directive.substr(5);
            while (!list.empty()) {
                const std::size_t comma = list.find(',');
                dependencies.emplace_back(list.substr(0, comma));
                // An empty item stays a name ("a,,b" gives a, "", b), while a trailing comma adds
                // nothing: "a," gives only a.
                list = comma == std::string_view::npos ? std::string_view() : list.substr(comma + 1);
            }
        } else if (directive == "gate") {
            manager.PassGate(GetFileName());
        } else if (directive.rfind("spin=", 0) == 0) {
            const auto until = std::chrono::steady_clock::now() + std::chrono::microseconds(ToInt(directive.substr(5)));
            while (std::chrono::steady_clock::now() < until) {
            }
        } else {
            break;
        }
        text.remove_prefix(end + 1);
    }

    {
        std::lock_guard lock(dataMutex_);
        if (hasData_)
            manager.statistics.doubleLoads.fetch_add(1);
    }
    if (result == INIT_SUCCESS) {
        std::vector<const Resource*> held;
        // Dependencies load before dataMutex_ is taken, so no load runs under this resource's
        // lock. Any result but INIT_SUCCESS skips them and leaves the earlier data as it was.
        for (const std::string& name : dependencies)
            held.push_back(manager.LoadResource(name));
        std::lock_guard lock(dataMutex_);
        content_.assign(text);
        dependencies_ = std::move(held);
        hasData_ = true;
        // The whole data size is counted, directives included.
        countedBytes_ = static_cast<unsigned int>(size);
        manager.IncrementMemoryUsage(countedBytes_);
    }
    inInitialize_.store(false);
    return result;
}

void TestResource::InitializeDefault()
{
    Manager().statistics.defaults.fetch_add(1);
    std::lock_guard lock(dataMutex_);
    content_ = "default";
    // No memory is counted and the dependencies stay as they were.
    hasData_ = true;
}

void TestResource::Destroy()
{
    Manager().statistics.destroys.fetch_add(1);
    FreeData();
}

void TestResource::FreeData()
{
    std::vector<const Resource*> dependencies;
    {
        std::lock_guard lock(dataMutex_);
        Manager().DecrementMemoryUsage(countedBytes_);
        // Zeroed so that the second FreeData, when Destroy ran before the destructor, returns
        // nothing more.
        countedBytes_ = 0;
        content_.clear();
        hasData_ = false;
        dependencies.swap(dependencies_);
    }
    // Released after the lock is dropped, like the loads in Initialize.
    for (const Resource* dependency : dependencies)
        Manager().UnloadResource(dependency);
}

void TestResource::PreLoadDependentResources()
{
    std::vector<const Resource*> dependencies;
    {
        std::lock_guard lock(dataMutex_);
        dependencies = dependencies_;
    }
    for (const Resource* dependency : dependencies)
        GetResourceLoader()->EnqueueResource(dependency, RESOURCE_PRIORITY_HIGH, false);
}

std::string TestResource::GetDebugInfo() const
{
    return GetContent();
}

std::string TestResource::GetContent() const
{
    std::lock_guard lock(dataMutex_);
    return content_;
}

TestResourceManager::~TestResourceManager()
{
    // Opens every gate first so that an Initialize blocked in PassGate can finish before the
    // resources are unloaded.
    OpenAllGates();
    UnloadAllResources();
}

std::vector<std::string> TestResourceManager::LoadOrder()
{
    std::lock_guard lock(orderMutex_);
    return loadOrder_;
}

void TestResourceManager::RecordLoad(const std::string& name)
{
    std::lock_guard lock(orderMutex_);
    loadOrder_.push_back(name);
}

void TestResourceManager::OpenGate(const std::string& name)
{
    std::lock_guard lock(gateMutex_);
    // operator[] creates the gate on first use, so a test may open it before the load arrives; it
    // never closes again, so later loads of that name pass straight through.
    gates_[name].open = true;
    gateChanged_.notify_all();
}

void TestResourceManager::OpenAllGates()
{
    std::lock_guard lock(gateMutex_);
    allOpen_ = true;
    gateChanged_.notify_all();
}

bool TestResourceManager::WaitUntilAtGate(const std::string& name, int milliseconds)
{
    std::unique_lock lock(gateMutex_);
    return gateChanged_.wait_for(lock, std::chrono::milliseconds(milliseconds),
                                 [&] { return gates_[name].waiting > 0; });
}

void TestResourceManager::PassGate(const std::string& name)
{
    std::unique_lock lock(gateMutex_);
    Gate& gate = gates_[name];
    ++gate.waiting;
    gateChanged_.notify_all();
    // The notify above wakes WaitUntilAtGate; waiting stays raised until this gate or all gates
    // open.
    gateChanged_.wait(lock, [&] { return allOpen_ || gates_[name].open; });
    --gates_[name].waiting;
    gateChanged_.notify_all();
}

} // namespace GAME::TestSupport
