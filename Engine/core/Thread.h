#pragma once

#include "core/EngineApi.h"

#include <atomic>
#include <mutex>
#include <optional>
#include <thread>

namespace GAME {

// Logical thread priorities. Linux needs privileges to raise a priority, so levels are recorded
// per thread as hints (read back by tools) and nothing is applied to the scheduler.
enum ThreadPriority {
    THREAD_PRIORITY_LOWEST = -2,
    THREAD_PRIORITY_BELOW_NORMAL = -1,
    THREAD_PRIORITY_NORMAL = 0,
    THREAD_PRIORITY_ABOVE_NORMAL = 1,
    THREAD_PRIORITY_HIGHEST = 2,
};

// A thread that runs a subclass's Run. The owner must Wait() before destroying a started
// thread: the destructor detaches a thread still running, as the platform's did, which is only
// safe when Run touches nothing of the object any more.
class GAME_API Thread {
public:
    Thread() = default;
    virtual ~Thread();
    Thread(const Thread&) = delete;
    Thread& operator=(const Thread&) = delete;

    // Starts Run on a new thread. A thread started earlier is let go (detached), not stopped.
    void Start();
    // Waits without a time limit for the thread to end; false when it was never started.
    bool Wait();
    // Level 0: lowest, level 2: above normal, any other level: normal. Recorded as a hint.
    void SetPriority(int level);
    // The recorded ThreadPriority.
    int GetPriority() const { return priority_.load(std::memory_order_relaxed); }
    bool IsRunning() const { return running_.load(std::memory_order_acquire); }

protected:
    virtual void Run() = 0;

private:
    void Execute();

    std::thread thread_;
    bool started_ = false;
    std::atomic<bool> running_{false};
    std::atomic<int> priority_{THREAD_PRIORITY_NORMAL};
    std::mutex idLock_; // guards id_ against SetPriority from the owner's thread
    int id_ = 0;        // the kernel's id of the running thread, 0 when not running
};

// Names the calling thread for debuggers (15 bytes at most on Linux).
GAME_API void SetThreadName(const char* name);
// True on the thread that loaded the library.
GAME_API bool IsMainThread();
// The priority hint of the calling thread (ThreadPriority), normal until set.
GAME_API void SetCurrentThreadPriorityHint(int priority);
GAME_API int GetCurrentThreadPriorityHint();
// The priority recorded for a thread of this process by its kernel thread id: the level a Thread
// was given or the hint its code set; none for a thread that never recorded one.
GAME_API std::optional<int> FindThreadPriorityHint(int threadId);

} // namespace GAME
