#pragma once

#include "core/EngineApi.h"

#include <atomic>
#include <memory>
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
// Any thread may call Start, Wait and IsRunning. Waits of several threads at once all return once
// the run has ended; a Start while another thread waits follows that wait.
class GAME_API Thread {
public:
    Thread();
    virtual ~Thread();
    Thread(const Thread&) = delete;
    Thread& operator=(const Thread&) = delete;

    // Starts Run on a new thread. A thread started earlier is let go (detached), not stopped;
    // IsRunning then follows the new run only.
    void Start();
    // Waits without a time limit for the thread to end; false when it was never started.
    bool Wait();
    // Level 0: lowest, level 2: above normal, any other level: normal. Recorded as a hint.
    void SetPriority(int level);
    // The recorded ThreadPriority.
    int GetPriority() const { return priority_.load(std::memory_order_relaxed); }
    // Whether the run of the last Start has not ended yet.
    bool IsRunning() const;

protected:
    virtual void Run() = 0;

private:
    // Which run is live, shared with the runs themselves: a run let go by a later Start (or by
    // the destructor) still ends by writing here, and must neither clear the newer run's state
    // nor write into a destroyed object.
    struct RunState {
        std::atomic<unsigned int> liveRun{0}; // the number of the live latest run, 0 when none
        std::mutex idLock; // guards id against SetPriority from the owner's thread
        int id = 0;        // the kernel's id of the running thread, 0 when not running
    };

    static void Execute(Thread* thread, std::shared_ptr<RunState> state, unsigned int run);

    std::mutex handleLock_; // guards the handle and the run count; held across a join
    std::thread thread_;
    unsigned int runs_ = 0; // runs started
    const std::shared_ptr<RunState> state_;
    std::atomic<int> priority_{THREAD_PRIORITY_NORMAL};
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
