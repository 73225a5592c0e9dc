#pragma once

#include "core/EngineApi.h"
#include "core/threads/CriticalSection.h"
#include "core/threads/Event.h"

#include <atomic>
#include <condition_variable>
#include <list>
#include <map>
#include <memory>

namespace GAME {

class Resource;

// Queue 1 is always served before queue 0.
enum ResourcePriority : int {
    RESOURCE_PRIORITY_LOW = 0,
    RESOURCE_PRIORITY_HIGH = 1,
};

// One queued resource. It knows its own place in its queue, so that taking a resource out of
// the queues costs the same however long they are.
struct ResourceQueueEntry {
    unsigned int enqueueTime = 0;  // machine milliseconds
    unsigned int enqueueFrame = 0; // engine frame
    bool preloadDependents = false;
    Resource* resource = nullptr; // not owned
    ResourcePriority priority = RESOURCE_PRIORITY_LOW;
    std::list<ResourceQueueEntry>::iterator position;
};

// Reads the data of resources from the file system: on its "Resource Loader Thread", which
// empties two first-in first-out queues (the high one first), or synchronously on the thread
// that needs the data now. Markers tell a caller when everything that stood in the high queue
// at a given moment has been handled.
//
// Threads: StartThread, StopThread and Update belong to the main thread; everything else may be
// called from any thread. Locks: the marker lock is taken before the queue lock; nothing waits
// for a resource while holding the queue lock, and a load runs without the queue lock, so a
// resource's Initialize may enqueue further resources.
class GAME_API ResourceLoader {
public:
    enum WorkLevel : int {
        WORK_NONE = 0,
        WORK_LOW = 1,
        WORK_HIGH = 2, // 21 or more entries in the high queue
    };

    ResourceLoader();
    // Stops the thread when it still runs; resources still queued stay unloaded.
    virtual ~ResourceLoader();
    ResourceLoader(const ResourceLoader&) = delete;
    ResourceLoader& operator=(const ResourceLoader&) = delete;

    // In single-processor mode the thread's priority follows its work and the main thread's
    // Update sleeps while the loader has work. On at construction; the engine sets it.
    void EnableSingleProcessorMode(bool enabled) { singleProcessorMode_.store(enabled); }
    bool IsSingleProcessorModeEnabled() const { return singleProcessorMode_.load(); }
    // Logs every load and unload and shows the queues in the statistics.
    void EnableDebugging(bool enabled) { debugging_.store(enabled); }

    void StartThread();
    // Ends the thread after the entry it is loading and waits for it; harmless when it does not
    // run. The remaining entries stay queued.
    void StopThread();

    // Queues a resource that is not loaded. A resource queued already stays where it is (only
    // the preload flag is added); a loaded one is marked used and, with preload, has its
    // dependents queued at once on this thread.
    void EnqueueResource(const Resource* resource, ResourcePriority priority, bool preloadDependents);
    // Loads now on the calling thread, after taking the resource out of the queues; waits when
    // another thread is loading it.
    void LoadResource(Resource* resource);
    // Drops the resource's data, waiting for a load in progress.
    void UnloadResource(Resource* resource);
    // As UnloadResource, but false instead of waiting when the resource is busy.
    bool TryUnloadResource(Resource* resource);
    void PurgeResource(const Resource* resource);
    void PurgeAllResources();
    // Takes the resource out of the queues and waits until the thread is done with it, so that
    // the caller may delete it. Never call it while holding a lock that a load may take.
    void ForgetResource(const Resource* resource);

    // A marker made while the high queue holds entries is past once they have all been handled
    // (loaded, or taken out of the queues); one made while it is empty is past at once.
    unsigned int CreateMarker();
    bool GetHasMarkerPast(unsigned int marker) const;

    // The main thread's share, once a frame: statistics, and in single-processor mode a sleep
    // that hands the processor to the loader while it has work.
    void Update();

    int GetWorkLevel() const { return workLevel_.load(std::memory_order_relaxed); }
    int GetQueueLength(ResourcePriority priority) const
    {
        return queueLengths_[priority].load(std::memory_order_relaxed);
    }
    bool IsThreadRunning() const;

private:
    class WorkerThread;
    friend class WorkerThread;

    struct Marker {
        unsigned int remaining = 0;
        // The number of entries taken before the marker was made: later steps count it down.
        unsigned long long createdAfterStep = 0;
    };

    // One step of the worker: false when both queues were empty.
    bool ProcessOneEntry();
    // Loads with the resource locked by the caller; enqueueTime 0 means none is known.
    void LoadLocked(Resource* resource, unsigned int enqueueTime);
    // Under the queue lock.
    void RemoveEntryLocked(ResourceQueueEntry* entry);
    // Under the queue lock: what waits and what the worker is loading.
    int ComputeWorkLevel() const;
    // Under the queue lock, after every change of the queues: a level computed outside it could
    // be stored after a newer one and say "no work" while an entry waits.
    void UpdateWorkLevelLocked();
    void ApplyThreadPriority(int level);
    void CountDownMarkers(unsigned long long step, bool highQueueWasEmpty);
    void AddDebugStatistics();

    std::atomic<bool> singleProcessorMode_{true};
    std::list<ResourceQueueEntry> queues_[2];
    std::atomic<int> queueLengths_[2] = {0, 0};
    std::atomic<bool> debugging_{false};
    mutable CriticalSection markerLock_;
    mutable CriticalSection queueLock_;
    std::unique_ptr<WorkerThread> worker_;
    bool threadStarted_ = false;
    std::atomic<unsigned int> loads_{0};
    std::atomic<unsigned int> loadTime_{0};
    unsigned int markerCounter_ = 0;             // under the marker lock
    std::map<unsigned int, Marker> markers_;     // under the marker lock
    unsigned long long stepsTaken_ = 0;          // under the queue lock
    const Resource* workerResource_ = nullptr;   // under the queue lock: what the worker holds
    ResourcePriority workerPriority_ = RESOURCE_PRIORITY_LOW; // under the queue lock: its queue
    std::condition_variable_any workerReleased_; // with the queue lock
    Event wake_;
    std::atomic<int> workLevel_{WORK_NONE};
};

} // namespace GAME
