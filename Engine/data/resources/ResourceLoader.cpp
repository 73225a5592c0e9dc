#include "data/resources/ResourceLoader.h"

#include "core/Engine.h"
#include "core/system/Log.h"
#include "core/system/TimeSystem.h"
#include "core/threads/Thread.h"
#include "data/files/FileSystem.h"
#include "data/resources/Resource.h"
#include "graphics/GraphicsEngine.h"

#include <chrono>
#include <climits>
#include <mutex>
#include <thread>

namespace GAME {

namespace {

// The high queue at this length makes the work level high.
constexpr int kHighWorkEntries = 21;
// Main-thread sleeps per frame in single-processor mode, by work level.
constexpr int kLowWorkSleepMs = 10;
constexpr int kHighWorkSleepMs = 20;
// Names of queued resources shown in the debugging statistics, both queues together.
constexpr int kMaxListedNames = 30;

unsigned int MachineTime()
{
    return static_cast<unsigned int>(GetMachineTime());
}

} // namespace

// The loop of the "Resource Loader Thread": sleeps on the wake event while both queues are
// empty, then takes entries until they are.
class ResourceLoader::WorkerThread : public Thread {
public:
    explicit WorkerThread(ResourceLoader& loader) : loader_(loader) {}

    void RequestStop() { stop_.store(true, std::memory_order_release); }
    void ClearStop() { stop_.store(false, std::memory_order_release); }

protected:
    void Run() override
    {
        SetThreadName("Resource Loader Thread");
        while (!StopRequested()) {
            loader_.wake_.Wait();
            loader_.wake_.Reset();
            // Each step keeps the work level itself, under the queue lock.
            while (!StopRequested() && loader_.ProcessOneEntry())
                continue;
        }
    }

private:
    bool StopRequested() const { return stop_.load(std::memory_order_acquire); }

    ResourceLoader& loader_;
    std::atomic<bool> stop_{false};
};

ResourceLoader::ResourceLoader() : worker_(std::make_unique<WorkerThread>(*this)) {}

ResourceLoader::~ResourceLoader()
{
    // The worker touches the loader until it ends.
    StopThread();
}

void ResourceLoader::StartThread()
{
    if (threadStarted_)
        return;
    worker_->ClearStop();
    worker_->Start();
    threadStarted_ = true;
    ApplyThreadPriority(GetWorkLevel());
}

void ResourceLoader::StopThread()
{
    if (!threadStarted_)
        return;
    worker_->RequestStop();
    wake_.SetSignaled();
    worker_->Wait();
    threadStarted_ = false;
}

bool ResourceLoader::IsThreadRunning() const
{
    return worker_->IsRunning();
}

void ResourceLoader::EnqueueResource(const Resource* constResource, ResourcePriority priority,
                                     bool preloadDependents)
{
    if (constResource == nullptr)
        return;
    // Managers hand out const pointers; loading the data is still the loader's job.
    Resource* resource = const_cast<Resource*>(constResource);
    const ResourcePriority queue = priority == RESOURCE_PRIORITY_HIGH ? RESOURCE_PRIORITY_HIGH : RESOURCE_PRIORITY_LOW;

    switch (resource->GetLoadedState()) {
    case Resource::NOT_LOADED: {
        CriticalSectionLock lock(queueLock_);
        if (ResourceQueueEntry* entry = resource->queueEntry_.load(std::memory_order_relaxed)) {
            // A queued resource keeps its place; only a wish for its dependents is added.
            if (preloadDependents)
                entry->preloadDependents = true;
        } else {
            std::list<ResourceQueueEntry>& list = queues_[queue];
            ResourceQueueEntry& added = list.emplace_back();
            added.enqueueTime = MachineTime();
            added.enqueueFrame = GetResourceFrameCount();
            added.preloadDependents = preloadDependents;
            added.resource = resource;
            added.priority = queue;
            added.position = std::prev(list.end());
            resource->queueEntry_.store(&added, std::memory_order_release);
            queueLengths_[queue].fetch_add(1, std::memory_order_relaxed);
        }
        UpdateWorkLevelLocked();
        wake_.SetSignaled();
        break;
    }
    case Resource::LOADED:
        resource->MarkAsUsed();
        if (preloadDependents)
            resource->PreLoadDependentResources();
        break;
    case Resource::LOADING:
        break;
    }
}

bool ResourceLoader::ProcessOneEntry()
{
    Resource* resource = nullptr;
    unsigned int enqueueTime = 0;
    bool preloadDependents = false;
    unsigned long long step = 0;
    bool highQueueWasEmpty = false;
    {
        CriticalSectionLock lock(queueLock_);
        step = ++stepsTaken_;
        highQueueWasEmpty = queues_[RESOURCE_PRIORITY_HIGH].empty();
        std::list<ResourceQueueEntry>& list =
            highQueueWasEmpty ? queues_[RESOURCE_PRIORITY_LOW] : queues_[RESOURCE_PRIORITY_HIGH];
        if (!list.empty()) {
            ResourceQueueEntry& entry = list.front();
            resource = entry.resource;
            enqueueTime = entry.enqueueTime;
            preloadDependents = entry.preloadDependents;
            // Whoever wants to delete the resource now waits for us (ForgetResource). Set before
            // the entry goes, so that the work level goes on counting it until it is loaded.
            workerResource_ = resource;
            workerPriority_ = entry.priority;
            RemoveEntryLocked(&entry);
        }
    }

    if (resource != nullptr) {
        // The resource is locked only after the queue lock is left: a thread loading it
        // synchronously may be enqueueing its dependents right now. The state is checked again
        // under the resource's lock, so a resource loaded meanwhile is not loaded twice.
        resource->Lock();
        if (resource->GetLoadedState() != Resource::LOADED) {
            LoadLocked(resource, enqueueTime);
            if (preloadDependents)
                resource->PreLoadDependentResources();
        }
        resource->Unlock();
        {
            CriticalSectionLock lock(queueLock_);
            workerResource_ = nullptr;
            UpdateWorkLevelLocked();
        }
        workerReleased_.notify_all();
    }

    CountDownMarkers(step, highQueueWasEmpty);
    return resource != nullptr;
}

void ResourceLoader::LoadLocked(Resource* resource, unsigned int enqueueTime)
{
    if (resource->GetLoadedState() == Resource::LOADED)
        return;
    resource->SetLoadedState(Resource::LOADING);
    const unsigned int start = MachineTime();
    const std::string& name = resource->GetFileName();

    FileSystem* files = gEngine != nullptr ? gEngine->GetFileSystem() : nullptr;
    File* file = files != nullptr ? files->OpenFile(name, FILE_MODE_READ) : nullptr;
    if (file != nullptr) {
        const unsigned int length = resource->GetDataLength(file);
        // A length the file cannot give (or an int cannot hold) is bad data, not a read of
        // whatever lies behind a null pointer.
        const void* data = length > 0 && length <= static_cast<unsigned int>(INT_MAX) ? file->Lock(0, length) : nullptr;
        const Resource::InitResult result =
            data != nullptr ? resource->Initialize(data, static_cast<int>(length)) : Resource::INIT_INVALID_DATA;
        resource->SetInitResult(result);
        if (result != Resource::INIT_SUCCESS) {
            if (result == Resource::INIT_OUT_OF_MEMORY)
                LogMessage(LOG_ERROR, "Couldn't initialize resource '%s'  (out of memory)", name.c_str());
            else if (result != Resource::INIT_DEVICE_LOST)
                LogMessage(LOG_ERROR, "Couldn't initialize resource '%s'  (invalid data)", name.c_str());
            resource->InitializeDefault();
        }
        if (data != nullptr)
            file->Unlock();
        files->CloseFile(file);
    } else {
        LogMessage(LOG_ERROR, "Couldn't load resource '%s' (file not found)", name.c_str());
        resource->InitializeDefault();
    }

    const unsigned int end = MachineTime();
    resource->SetLoadedState(Resource::LOADED);
    const unsigned int took = end - start;
    if (debugging_.load()) {
        if (enqueueTime != 0)
            LogMessage(LOG_INFO, "Resource '%s' took %d ms to load and initialize (%d ms since entering queue)",
                       name.c_str(), static_cast<int>(took), static_cast<int>(end - enqueueTime));
        else
            LogMessage(LOG_INFO, "Resource '%s' took %d ms to load and initialize", name.c_str(),
                       static_cast<int>(took));
    }
    loads_.fetch_add(1, std::memory_order_relaxed);
    loadTime_.fetch_add(took, std::memory_order_relaxed);
}

void ResourceLoader::LoadResource(Resource* resource)
{
    if (resource == nullptr || resource->GetIsLoaded())
        return;

    unsigned int enqueueTime = 0;
    if (debugging_.load() && IsMainThread()) {
        const char* name = resource->GetFileName().c_str();
        {
            CriticalSectionLock lock(queueLock_);
            if (const ResourceQueueEntry* entry = resource->queueEntry_.load(std::memory_order_relaxed)) {
                enqueueTime = entry->enqueueTime;
                LogMessage(LOG_WARNING, "Resource '%s' loaded in main thread while in queue %d", name,
                           static_cast<int>(entry->priority));
            }
        }
        LogMessage(LOG_ERROR, "Resource '%s' loaded from the main thread", name);
    }

    PurgeResource(resource);
    resource->Lock();
    LoadLocked(resource, enqueueTime);
    resource->Unlock();
}

void ResourceLoader::UnloadResource(Resource* resource)
{
    if (resource == nullptr)
        return;
    if (debugging_.load())
        LogMessage(LOG_INFO, "Unloading resource '%s'", resource->GetFileName().c_str());
    resource->UnloadData();
}

bool ResourceLoader::TryUnloadResource(Resource* resource)
{
    if (resource == nullptr)
        return true;
    if (!resource->TryUnloadData())
        return false;
    if (debugging_.load())
        LogMessage(LOG_INFO, "Unloading resource '%s'", resource->GetFileName().c_str());
    return true;
}

void ResourceLoader::RemoveEntryLocked(ResourceQueueEntry* entry)
{
    const ResourcePriority priority = entry->priority;
    entry->resource->queueEntry_.store(nullptr, std::memory_order_release);
    queueLengths_[priority].fetch_sub(1, std::memory_order_relaxed);
    queues_[priority].erase(entry->position);
    UpdateWorkLevelLocked();
}

void ResourceLoader::PurgeResource(const Resource* resource)
{
    if (resource == nullptr)
        return;
    CriticalSectionLock lock(queueLock_);
    if (ResourceQueueEntry* entry = resource->queueEntry_.load(std::memory_order_relaxed))
        RemoveEntryLocked(entry);
}

void ResourceLoader::PurgeAllResources()
{
    CriticalSectionLock lock(queueLock_);
    for (int priority = 0; priority < 2; ++priority) {
        for (ResourceQueueEntry& entry : queues_[priority])
            entry.resource->queueEntry_.store(nullptr, std::memory_order_release);
        queues_[priority].clear();
        queueLengths_[priority].store(0, std::memory_order_relaxed);
    }
    UpdateWorkLevelLocked();
}

void ResourceLoader::ForgetResource(const Resource* resource)
{
    if (resource == nullptr)
        return;
    std::unique_lock lock(queueLock_);
    if (ResourceQueueEntry* entry = resource->queueEntry_.load(std::memory_order_relaxed))
        RemoveEntryLocked(entry);
    workerReleased_.wait(lock, [&] { return workerResource_ != resource; });
}

unsigned int ResourceLoader::CreateMarker()
{
    CriticalSectionLock markers(markerLock_);
    CriticalSectionLock queues(queueLock_);
    const unsigned int number = ++markerCounter_;
    const std::size_t waiting = queues_[RESOURCE_PRIORITY_HIGH].size();
    if (waiting > 0)
        markers_[number] = Marker{static_cast<unsigned int>(waiting), stepsTaken_};
    return number;
}

bool ResourceLoader::GetHasMarkerPast(unsigned int marker) const
{
    CriticalSectionLock lock(markerLock_);
    return markers_.find(marker) == markers_.end();
}

void ResourceLoader::CountDownMarkers(unsigned long long step, bool highQueueWasEmpty)
{
    CriticalSectionLock lock(markerLock_);
    for (auto it = markers_.begin(); it != markers_.end();) {
        Marker& marker = it->second;
        // A step that took its entry before the marker was made does not count: that entry was
        // not among the marker's.
        if (marker.createdAfterStep >= step) {
            ++it;
            continue;
        }
        // Once the high queue is found empty, every entry a marker counted is gone: loaded or
        // taken out of the queues. Without this a purge would leave the marker waiting forever.
        if (highQueueWasEmpty || --marker.remaining == 0)
            it = markers_.erase(it);
        else
            ++it;
    }
}

int ResourceLoader::ComputeWorkLevel() const
{
    int high = queueLengths_[RESOURCE_PRIORITY_HIGH].load(std::memory_order_relaxed);
    int low = queueLengths_[RESOURCE_PRIORITY_LOW].load(std::memory_order_relaxed);
    // The entry the worker is loading still counts: "none" means the loader is idle.
    if (workerResource_ != nullptr)
        ++(workerPriority_ == RESOURCE_PRIORITY_HIGH ? high : low);
    if (high >= kHighWorkEntries)
        return WORK_HIGH;
    return high > 0 || low > 0 ? WORK_LOW : WORK_NONE;
}

void ResourceLoader::UpdateWorkLevelLocked()
{
    const int level = ComputeWorkLevel();
    if (workLevel_.exchange(level, std::memory_order_relaxed) != level)
        ApplyThreadPriority(level);
}

void ResourceLoader::ApplyThreadPriority(int level)
{
    // Thread priority levels: 0 lowest, 1 normal, 2 above normal.
    worker_->SetPriority(IsSingleProcessorModeEnabled() ? level : 1);
}

void ResourceLoader::Update()
{
    const int level = GetWorkLevel();
    const bool debugging = debugging_.load();
    if (debugging && gEngine != nullptr) {
        static const char* const kLevelTexts[] = {"Resource loader no work load", "Resource loader low work load",
                                                  "Resource loader high work load"};
        gEngine->AddStatisticText("%s", kLevelTexts[level]);
    }

    // On one processor the loader only gets to run while the main thread waits. Sleeping for a
    // thread that is not running would only slow the frame.
    if (IsSingleProcessorModeEnabled() && IsThreadRunning() && level != WORK_NONE) {
        const int sleepMs = level == WORK_HIGH ? kHighWorkSleepMs : kLowWorkSleepMs;
        std::this_thread::sleep_for(std::chrono::milliseconds(sleepMs));
    }

    if (debugging) {
        AddDebugStatistics();
        return;
    }
    // Without debugging, the graphics statistics show only how much waits.
    const GraphicsEngine* graphics = gEngine != nullptr ? gEngine->GetGraphicsEngine() : nullptr;
    if (graphics != nullptr && graphics->AreStatsEnabled()) {
        const int waiting = GetQueueLength(RESOURCE_PRIORITY_HIGH) + GetQueueLength(RESOURCE_PRIORITY_LOW);
        if (waiting > 0)
            gEngine->AddStatisticText("%d resources in queue", waiting);
    }
}

void ResourceLoader::AddDebugStatistics()
{
    if (gEngine == nullptr)
        return;
    CriticalSectionLock lock(queueLock_);
    const unsigned int loads = loads_.load(std::memory_order_relaxed);
    if (loads > 0)
        gEngine->AddStatisticText("%d ms average resource loading time (%d resources)",
                                  static_cast<int>(loadTime_.load(std::memory_order_relaxed) / loads),
                                  static_cast<int>(loads));
    int listed = 0;
    for (int priority = RESOURCE_PRIORITY_HIGH; priority >= RESOURCE_PRIORITY_LOW; --priority) {
        const std::list<ResourceQueueEntry>& list = queues_[priority];
        if (list.empty())
            continue;
        gEngine->AddStatisticText("%d resources in the loading queue %d (%d ms since entering queue)",
                                  static_cast<int>(list.size()), priority,
                                  static_cast<int>(MachineTime() - list.front().enqueueTime));
        const char sign = priority == RESOURCE_PRIORITY_HIGH ? '+' : '-';
        for (const ResourceQueueEntry& entry : list) {
            if (listed == kMaxListedNames)
                break;
            gEngine->AddStatisticText("%c%s", sign, entry.resource->GetFileName().c_str());
            ++listed;
        }
    }
}

} // namespace GAME
