#pragma once

#include "core/EngineApi.h"
#include "core/threads/CriticalSection.h"

#include <atomic>
#include <cstdio>
#include <list>
#include <memory>
#include <string>
#include <unordered_map>
#include <utility>

namespace GAME {

class Resource;
class ResourceLoader;

// Creates, shares and releases the resources of one type by name. LoadResource counts a
// reference and UnloadResource drops one; a resource whose count falls to 0 waits on the release
// list for the release delay, so that a quick re-use finds it with its data, and is deleted by
// the next UnloadUnreferencedResources after that. MaintainBudget drops the data (not the
// object) of resources not used lately while the memory usage is over the budget.
//
// Threads: every member may be called from any thread; the manager's lock guards the map and the
// release list. The manager never waits for a resource's load while it holds its own lock,
// because a load (Initialize, PreLoadDependentResources) may ask this manager for more resources.
class GAME_API BaseResourceManager {
public:
    static constexpr unsigned int kDefaultMemoryBudget = 52428800; // 50 MiB
    static constexpr int kReleaseDelayMs = 5000;

    explicit BaseResourceManager(ResourceLoader* loader);
    // Deletes every resource, reporting those still referenced.
    virtual ~BaseResourceManager();
    BaseResourceManager(const BaseResourceManager&) = delete;
    BaseResourceManager& operator=(const BaseResourceManager&) = delete;

    // The resource of that name, made (with no data) on first use; counts one reference. Names
    // compare byte for byte.
    virtual const Resource* LoadResource(const std::string& name);
    // Drops one reference; at 0 the resource leaves the loader's queues and starts its delay.
    void UnloadResource(const Resource* resource);
    // Deletes released resources whose delay has run out, oldest first. Once a frame.
    void UnloadUnreferencedResources();
    // Drops the data of loaded resources not used in the last `frames` frames. A resource busy
    // on another thread is left for the next pass.
    void EvictOldResources(int frames);
    // Over the budget: drops the data of every resource not used in this or the last frame.
    virtual void MaintainBudget();

    // Queues a resource that is not loaded, high priority, dependents included, while
    // preloading is on.
    void PreLoadResource(const Resource* resource);
    void EnablePreLoading(bool enabled) { preloading_.store(enabled); }

    // Resources report the memory their data takes as they allocate and free it.
    void SetMemoryBudget(unsigned int bytes) { memoryBudget_.store(bytes, std::memory_order_relaxed); }
    unsigned int GetMemoryBudget() const { return memoryBudget_.load(std::memory_order_relaxed); }
    unsigned int GetMemoryUsage() const { return memoryUsage_.load(std::memory_order_relaxed); }
    void IncrementMemoryUsage(unsigned int bytes);
    // Stops at 0 (and says so): a usage that wrapped would evict everything every frame.
    void DecrementMemoryUsage(unsigned int bytes);

    // Drops the data of the named resource so that its next use reads the file again; false
    // when the name is unknown.
    bool ReloadResource(const std::string& name);
    // Empties the loader's queues and drops the data of every resource.
    void ReloadAllResources();
    // Drops the data of every loaded resource whose load ended with that result, so that its
    // next use loads it again (textures that met a lost device, once the device is back).
    void ReloadResourcesFailedWith(int initResult);
    // Deletes every resource; true when some were still referenced (each is logged).
    bool UnloadAllResources();

    void ListLoadedResources();
    // The resources sorted by name without regard to case, with their counts.
    void WriteResourceLog(const char* title, FILE* file);

    ResourceLoader* GetResourceLoader() const { return loader_; }
    // The reference count of a name; -1 when the manager does not hold it. For tools and tests.
    int GetReferenceCount(const std::string& name);
    std::size_t GetNumResources();

protected:
    // Makes a resource of the manager's type for a name.
    virtual std::unique_ptr<Resource> CreateResource(const std::string& name) = 0;

private:
    struct Entry;
    using MapItem = std::pair<const std::string, Entry>;
    using ReleaseList = std::list<MapItem*>;

    struct Entry {
        int count = 0;
        unsigned int releaseTime = 0; // machine milliseconds when the count fell to 0
        std::unique_ptr<Resource> resource;
        bool released = false; // on the release list, at releasePosition
        ReleaseList::iterator releasePosition;
    };
    using Map = std::unordered_map<std::string, Entry>;

    // Drops the data of a named resource, waiting (without the manager's lock) while it is
    // busy. False when the name is unknown.
    bool UnloadDataOf(const std::string& name);
    // Waits until nobody works on the resource any more and deletes it. Without the lock.
    void DeleteResource(std::unique_ptr<Resource> resource);

    std::atomic<unsigned int> memoryBudget_{kDefaultMemoryBudget};
    std::atomic<unsigned int> memoryUsage_{0};
    const int releaseDelay_ = kReleaseDelayMs;
    ResourceLoader* const loader_;
    Map resources_;
    ReleaseList releaseList_;
    std::atomic<bool> preloading_{true};
    CriticalSection lock_;
};

} // namespace GAME
