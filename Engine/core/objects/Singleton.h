#pragma once

#include "core/EngineApi.h"

#include <atomic>
#include <mutex>

namespace GAME {

// A single instance of T made on first use. T derives from Singleton<T> and keeps its
// constructor private or protected (declaring Singleton<T> a friend). Any thread may call Get:
// creation is guarded, and the fast path is one atomic load.
template <class T>
class GAME_API Singleton {
public:
    static T* Get()
    {
        if (T* instance = s_instance.load(std::memory_order_acquire))
            return instance;
        std::lock_guard lock(Lock());
        T* instance = s_instance.load(std::memory_order_relaxed);
        if (instance == nullptr) {
            instance = new T;
            s_instance.store(instance, std::memory_order_release);
        }
        return instance;
    }

    static bool HasInstantiated() { return s_instance.load(std::memory_order_acquire) != nullptr; }

    // Deletes the instance; a later Get makes a new one. Callers make sure nobody still uses it.
    static void Destroy()
    {
        T* instance = nullptr;
        {
            std::lock_guard lock(Lock());
            instance = s_instance.exchange(nullptr, std::memory_order_acq_rel);
        }
        delete instance;
    }

protected:
    Singleton() = default;
    ~Singleton() = default;

private:
    // Never destroyed, so that Get stays safe during static destruction.
    static std::recursive_mutex& Lock()
    {
        static std::recursive_mutex* const lock = new std::recursive_mutex;
        return *lock;
    }

    inline static std::atomic<T*> s_instance{nullptr};
};

} // namespace GAME
