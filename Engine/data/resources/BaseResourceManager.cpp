/*
 * Keeps one reference-counted entry per resource name. It creates a resource on its first load
 * and, when the count drops to zero, queues it on a release list in release order instead of
 * deleting it. A resource loaded again before UnloadUnreferencedResources ages it out is taken
 * back off the list. Deletion, unloading of data and waits on a loader happen outside lock_, which
 * a load running on another thread may need. The loader, when there is one, hears of purges and
 * deletions, and memory usage is an atomic counter that MaintainBudget checks against the budget.
 */
#include "data/resources/BaseResourceManager.h"

#include "core/Engine.h"
#include "core/system/Log.h"
#include "core/system/TimeSystem.h"
#include "data/resources/Resource.h"
#include "data/resources/ResourceLoader.h"

#include <algorithm>
#include <chrono>
#include <thread>
#include <vector>

namespace GAME {

namespace {

// Reserve for the map only; it grows past this as needed.
constexpr std::size_t kMapSizeHint = 100;

// Orders names by ASCII letters without case, then by length: "abc" comes before "ABD" because 'c'
// < 'd', and "ab" before "abc".
int CompareWithoutCase(const std::string& a, const std::string& b)
{
    const std::size_t common = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < common; ++i) {
        const auto lower = [](char c) {
            return static_cast<unsigned char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
        };
        if (lower(a[i]) != lower(b[i]))
            return lower(a[i]) < lower(b[i]) ? -1 : 1;
    }
    return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

} // namespace

BaseResourceManager::BaseResourceManager(ResourceLoader* loader) : loader_(loader)
{
    resources_.reserve(kMapSizeHint);
}

BaseResourceManager::~BaseResourceManager()
{
    // Frees every entry, referenced or not; referenced ones are logged.
    UnloadAllResources();
}

const Resource* BaseResourceManager::LoadResource(const std::string& name)
{
    CriticalSectionLock lock(lock_);
    // A name already in the map is shared: its count rises, and if it was waiting on the release
    // list it leaves the list and will not be deleted.
    if (const auto found = resources_.find(name); found != resources_.end()) {
        Entry& entry = found->second;
        if (entry.released) {
            releaseList_.erase(entry.releasePosition);
            entry.released = false;
        }
        ++entry.count;
        return entry.resource.get();
    }

    // A null result leaves nothing in the map, so the next load of the name tries again.
    std::unique_ptr<Resource> resource = CreateResource(name);
    if (resource == nullptr)
        return nullptr;
    resource->SetResourceLoader(loader_);
    Entry& entry = resources_[name];
    entry.count = 1;
    entry.resource = std::move(resource);
    return entry.resource.get();
}

void BaseResourceManager::UnloadResource(const Resource* resource)
{
    if (resource == nullptr)
        return;
    CriticalSectionLock lock(lock_);
    // The resource is found by its file name, so that name must be the key it was loaded under; an
    // unknown resource, or one already at zero, is ignored.
    const auto found = resources_.find(resource->GetFileName());
    if (found == resources_.end() || found->second.count <= 0)
        return;
    Entry& entry = found->second;
    if (--entry.count > 0)
        return;
    // The entry stays in the map at count zero with its release time, so a quick reload finds it
    // again.
    entry.releaseTime = static_cast<unsigned int>(GetSystemTime());
    if (loader_ != nullptr)
        loader_->PurgeResource(resource);
    // Appending keeps the list in release order; the entry keeps its position so LoadResource can
    // take it out without a search.
    entry.releasePosition = releaseList_.insert(releaseList_.end(), &*found);
    entry.released = true;
}

void BaseResourceManager::UnloadUnreferencedResources()
{
    std::vector<std::unique_ptr<Resource>> doomed;
    {
        CriticalSectionLock lock(lock_);
        // Unsigned subtraction, then a cast to int, keeps the age right across a wrap of the
        // clock: released at 1000 with a delay of 5000, an entry goes at 7000 (age 6000) but stays
        // at 5500 (age 4500).
        const unsigned int now = static_cast<unsigned int>(GetMachineTime());
        while (!releaseList_.empty()) {
            MapItem* item = releaseList_.front();
            Entry& entry = item->second;
            // The list is in release order: once one entry is too young, so are the rest.
            if (static_cast<int>(now - entry.releaseTime) <= releaseDelay_)
                break;
            releaseList_.pop_front();
            entry.released = false;
            // Only an entry still at count zero is erased; its resource is moved out first so that
            // it is destroyed after the lock is released.
            if (entry.count == 0) {
                doomed.push_back(std::move(entry.resource));
                resources_.erase(item->first);
            }
        }
    }
    // Out of the map, nobody can find these any more; a load still running on them is waited
    // for without the lock, which that load may need.
    for (std::unique_ptr<Resource>& resource : doomed)
        DeleteResource(std::move(resource));
}

void BaseResourceManager::DeleteResource(std::unique_ptr<Resource> resource)
{
    // The loader forgets the resource first, so no queue keeps a pointer to an object about to be
    // destroyed.
    if (loader_ != nullptr)
        loader_->ForgetResource(resource.get());
    // Waits for a synchronous load on another thread.
    resource->Lock();
    resource->Unlock();
    // Destroyed only once any such load has let go of the resource's lock.
    resource.reset();
}

void BaseResourceManager::EvictOldResources(int frames)
{
    CriticalSectionLock lock(lock_);
    const unsigned int frame = GetResourceFrameCount();
    for (auto& [name, entry] : resources_) {
        Resource* resource = entry.resource.get();
        // Only fully loaded resources are candidates, and reference counts do not matter, since
        // only the data goes and the entry stays.
        if (resource->GetLoadedState() != Resource::LOADED)
            continue;
        // Example with frames 1 at frame 100: a resource last used at 98 (age 2) is tried, one
        // used at 99 (age 1) is kept.
        if (frame - resource->GetLastFrameUsed() <= static_cast<unsigned int>(frames))
            continue;
        // Waiting here could deadlock with a load that asks this manager for a resource.
        if (loader_ != nullptr)
            loader_->TryUnloadResource(resource);
        else
            resource->TryUnloadData();
    }
}

void BaseResourceManager::MaintainBudget()
{
    // Over budget, data unused for more than one frame is given up.
    if (GetMemoryUsage() > GetMemoryBudget())
        EvictOldResources(1);
}

void BaseResourceManager::PreLoadResource(const Resource* resource)
{
    // Nothing happens while preloading is off, for a null resource or without a loader.
    if (!preloading_.load() || resource == nullptr || loader_ == nullptr)
        return;
    // A resource being loaded is skipped by the loader anyway; no need to wait for it here.
    if (resource->GetLoadedState() == Resource::LOADED)
        return;
    loader_->EnqueueResource(resource, RESOURCE_PRIORITY_HIGH, true);
}

void BaseResourceManager::IncrementMemoryUsage(unsigned int bytes)
{
    // Relaxed order is enough for a counter that guards no other memory.
    memoryUsage_.fetch_add(bytes, std::memory_order_relaxed);
}

void BaseResourceManager::DecrementMemoryUsage(unsigned int bytes)
{
    unsigned int usage = memoryUsage_.load(std::memory_order_relaxed);
    unsigned int lowered = 0;
    do {
        lowered = usage >= bytes ? usage - bytes : 0;
    } while (!memoryUsage_.compare_exchange_weak(usage, lowered, std::memory_order_relaxed));
    // usage now holds the value that was replaced: 100 lowered by 150 stores 0 and logs this
    // warning.
    if (usage < bytes)
        LogMessage(LOG_WARNING, "Resource memory usage of %u bytes lowered by %u bytes; kept at 0", usage, bytes);
}

bool BaseResourceManager::UnloadDataOf(const std::string& name)
{
    // Retries until the data is unloaded or the name has left the map, holding the lock only for
    // each try.
    for (;;) {
        {
            CriticalSectionLock lock(lock_);
            const auto found = resources_.find(name);
            if (found == resources_.end())
                return false;
            Resource* resource = found->second.resource.get();
            if (loader_ != nullptr ? loader_->TryUnloadResource(resource) : resource->TryUnloadData())
                return true;
        }
        // Busy with a load: let it finish without holding the lock it may need. The name is
        // looked up again, since the resource may be gone by then.
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

bool BaseResourceManager::ReloadResource(const std::string& name)
{
    // Only the data is dropped here; false when the name is not in the map.
    return UnloadDataOf(name);
}

void BaseResourceManager::ReloadAllResources()
{
    // Queued work is purged before any data is dropped.
    if (loader_ != nullptr)
        loader_->PurgeAllResources();
    // Names are copied under the lock and unloaded one by one without it; a name removed in
    // between just returns false.
    std::vector<std::string> names;
    {
        CriticalSectionLock lock(lock_);
        names.reserve(resources_.size());
        for (const auto& [name, entry] : resources_)
            names.push_back(name);
    }
    for (const std::string& name : names)
        UnloadDataOf(name);
}

void BaseResourceManager::ReloadResourcesFailedWith(int initResult)
{
    std::vector<std::string> names;
    {
        CriticalSectionLock lock(lock_);
        for (const auto& [name, entry] : resources_) {
            const Resource* resource = entry.resource.get();
            // Only loaded resources whose init result equals initResult are picked.
            if (resource->GetLoadedState() == Resource::LOADED && resource->GetInitResult() == initResult)
                names.push_back(name);
        }
    }
    for (const std::string& name : names)
        UnloadDataOf(name);
}

bool BaseResourceManager::UnloadAllResources()
{
    bool referenced = false;
    std::vector<std::unique_ptr<Resource>> doomed;
    {
        CriticalSectionLock lock(lock_);
        doomed.reserve(resources_.size());
        for (auto& [name, entry] : resources_) {
            if (entry.count != 0) {
                LogCategoryMessage(LOG_WARNING, gLogGraphics, "Resource not unloaded '%s' (%d references)",
                                   name.c_str(), entry.count);
                referenced = true;
            }
            doomed.push_back(std::move(entry.resource));
        }
        // The map and release list are emptied under the lock before any resource is touched, so
        // an UnloadResource made from a resource's data finds nothing and returns.
        releaseList_.clear();
        resources_.clear();
    }

    // Every resource leaves the queues and the loader thread first, and gives its data back
    // while all of them still exist: a resource's data may hold references to others of this
    // manager, which it drops through UnloadResource.
    for (const std::unique_ptr<Resource>& resource : doomed) {
        if (loader_ != nullptr)
            loader_->ForgetResource(resource.get());
    }
    for (const std::unique_ptr<Resource>& resource : doomed)
        resource->UnloadData();
    doomed.clear();
    // True when any resource still had references.
    return referenced;
}

void BaseResourceManager::ListLoadedResources()
{
    CriticalSectionLock lock(lock_);
    for (const auto& [name, entry] : resources_)
        LogMessage(LOG_INFO, "Resource '%s' %s", name.c_str(), entry.resource->GetDebugInfo().c_str());
}

void BaseResourceManager::WriteResourceLog(const char* title, FILE* file)
{
    if (file == nullptr)
        return;
    struct Line {
        std::string name;
        int count;
        std::string info;
    };
    std::vector<Line> lines;
    {
        CriticalSectionLock lock(lock_);
        lines.reserve(resources_.size());
        // The lines are copied under the lock, then sorted and written without it.
        for (const auto& [name, entry] : resources_)
            lines.push_back({entry.resource->GetFileName(), entry.count, entry.resource->GetDebugInfo()});
    }
    std::sort(lines.begin(), lines.end(), [](const Line& a, const Line& b) {
        const int order = CompareWithoutCase(a.name, b.name);
        // Names equal without case fall back to the case-sensitive order, so "Tree" comes before
        // "tree".
        return order != 0 ? order < 0 : a.name < b.name;
    });

    static const char kRule[] = "===========================================================\r\n";
    std::fputs(kRule, file);
    std::fprintf(file, "%s - %u \r\n", title != nullptr ? title : "", static_cast<unsigned int>(lines.size()));
    std::fputs(kRule, file);
    for (const Line& line : lines)
        std::fprintf(file, "%2u references - '%s'  %s\r\n", static_cast<unsigned int>(line.count), line.name.c_str(),
                     line.info.c_str());
    std::fputs("\r\n\r\n", file);
}

int BaseResourceManager::GetReferenceCount(const std::string& name)
{
    CriticalSectionLock lock(lock_);
    const auto found = resources_.find(name);
    // -1 for a name not in the map; 0 for one released but not yet deleted.
    return found != resources_.end() ? found->second.count : -1;
}

std::size_t BaseResourceManager::GetNumResources()
{
    CriticalSectionLock lock(lock_);
    // Counts released entries still waiting for deletion as well.
    return resources_.size();
}

} // namespace GAME
