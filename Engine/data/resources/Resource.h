#pragma once

#include "core/EngineApi.h"
#include "core/threads/CriticalSection.h"

#include <atomic>
#include <string>

namespace GAME {

class BaseResourceManager;
class File;
class ResourceLoader;
struct ResourceQueueEntry;

// A named piece of loadable data (texture, mesh, sound, effect...). Its manager creates it with
// no data; the loader reads the file and builds the data through Initialize, on the loader
// thread or synchronously on the thread that needs it; eviction drops the data again and the
// next use reloads it.
//
// Threads: the state, the frame fields and the init result are atomics that any thread may read.
// The resource's lock is held for the whole of a load, so waiting on it waits for the load.
// A load always ends in LOADED: a failed one leaves the default content and says why in the
// init result.
class GAME_API Resource {
public:
    enum LoadState : int {
        NOT_LOADED = 0,
        LOADING = 1,
        LOADED = 2,
    };

    enum InitResult : int {
        INIT_SUCCESS = 0,
        INIT_OUT_OF_MEMORY = 1, // no device buffer could be made; retried later
        INIT_DEVICE_LOST = 2,   // the render device is lost; retried later
        INIT_INVALID_DATA = 3,  // never retried
    };

    Resource(BaseResourceManager* manager, const std::string& fileName);
    // Frees only what the base holds: a subclass's destructor frees its own data, since managers
    // delete resources without calling Destroy first.
    virtual ~Resource();
    Resource(const Resource&) = delete;
    Resource& operator=(const Resource&) = delete;

    // Queues the resources this resource's data refers to. Runs after a load, with the resource
    // locked, when the load was asked for with its dependents.
    virtual void PreLoadDependentResources() {}
    // How many bytes of the file Initialize wants: the whole file by default, 0 without one.
    virtual unsigned int GetDataLength(File* file);
    // Builds the data from the file's bytes (size > 0). Runs with the resource locked, on any
    // thread; it may ask managers for other resources and enqueue them.
    virtual InitResult Initialize(const void* data, int size) = 0;
    // Fallback content after a missing file or a failed Initialize.
    virtual void InitializeDefault() {}
    // Frees the data.
    virtual void Destroy() = 0;
    virtual unsigned int GetLastFrameUsed() const { return lastFrameUsed_.load(std::memory_order_relaxed); }
    virtual std::string GetDebugInfo() const { return {}; }
    // Three information lines: name, load state, last frame used.
    virtual void LogInfo() const;

    const std::string& GetFileName() const { return fileName_; }
    BaseResourceManager* GetResourceManager() const { return manager_; }
    ResourceLoader* GetResourceLoader() const { return loader_; }
    void SetResourceLoader(ResourceLoader* loader) { loader_ = loader; }

    LoadState GetLoadedState() const { return loadState_.load(std::memory_order_acquire); }
    // Sets the state atomically and marks the resource used.
    void SetLoadedState(LoadState state);
    // Waits while another thread loads the resource, then answers whether it is loaded.
    bool GetIsLoaded() const;
    // Loaded or being loaded.
    bool GetIsNotUnloaded() const { return GetLoadedState() != NOT_LOADED; }
    bool GetInLoadingQueue() const { return queueEntry_.load(std::memory_order_acquire) != nullptr; }
    bool GetIsTouched() const { return touched_.load(std::memory_order_relaxed); }
    InitResult GetInitResult() const { return initResult_.load(std::memory_order_acquire); }
    void SetInitResult(InitResult result) { initResult_.store(result, std::memory_order_release); }
    // Last frame used = the engine's current frame.
    void MarkAsUsed() const;

    void Lock() const { lock_.Enter(); }
    void Unlock() const { lock_.Exit(); }

    // Makes the data usable now: loads it on the calling thread when it is not loaded, and
    // retries a load that failed for want of memory or a device at most once every 61 frames.
    // Call it (or ask GetIsLoaded) before using the data.
    void EnsureAvailable() const;

    // Drops the data: waits for a load in progress, then, when loaded, Destroy and back to
    // NOT_LOADED with the touched flag and the init result cleared.
    void UnloadData();
    // As UnloadData, but gives up (false) instead of waiting when another thread holds the
    // resource's lock. For callers that hold a manager's lock, which a load may need.
    bool TryUnloadData();

private:
    friend class ResourceLoader;

    // Under the resource's lock.
    void UnloadDataLocked();

    const std::string fileName_;
    ResourceLoader* loader_ = nullptr;
    BaseResourceManager* const manager_;
    std::atomic<LoadState> loadState_{NOT_LOADED};
    mutable std::atomic<unsigned int> lastFrameUsed_{0};
    mutable CriticalSection lock_;
    mutable std::atomic<bool> touched_{false};
    mutable std::atomic<unsigned int> reloadFrame_{0};
    std::atomic<InitResult> initResult_{INIT_SUCCESS};
    // The loader's entry while the resource waits in a queue; written under the loader's queue
    // lock.
    std::atomic<ResourceQueueEntry*> queueEntry_{nullptr};
};

// The engine's current frame, 0 without an engine. Any thread.
unsigned int GetResourceFrameCount();

} // namespace GAME
