/*
 * Runs a subclass's Run on a std::thread and records priorities as hints by kernel thread id,
 * without touching the scheduler. Each Start numbers its run and passes it a shared RunState. A
 * detached run can therefore still finish and clear its own traces after the Thread is restarted
 * or gone.
 */
#include "core/threads/Thread.h"

#include "core/system/Os.h"

#include <mutex>
#include <unordered_map>

#include <unistd.h>

namespace GAME {

namespace {

// The thread that loads the library is the main thread.
const std::thread::id kMainThreadId = std::this_thread::get_id();

thread_local int priorityHint = THREAD_PRIORITY_NORMAL;

// The recorded priorities by kernel thread id, for tools that list the process's threads.
class PriorityRegistry {
public:
    static PriorityRegistry& Get()
    {
        // Never deleted, so runs that end while static objects are being destroyed can still reach
        // it.
        static auto* const registry = new PriorityRegistry;
        return *registry;
    }
    void Set(int id, int priority)
    {
        std::lock_guard lock(mutex_);
        priorities_[id] = priority;
    }
    void Forget(int id)
    {
        std::lock_guard lock(mutex_);
        priorities_.erase(id);
    }
    std::optional<int> Find(int id)
    {
        std::lock_guard lock(mutex_);
        const auto found = priorities_.find(id);
        return found != priorities_.end() ? std::optional<int>(found->second) : std::nullopt;
    }

private:
    std::mutex mutex_;
    std::unordered_map<int, int> priorities_;
};

int CurrentThreadId()
{
    return static_cast<int>(gettid());
}

} // namespace

Thread::Thread() : state_(std::make_shared<RunState>()) {}

Thread::~Thread()
{
    std::lock_guard lock(handleLock_);
    if (thread_.joinable())
        thread_.detach();
}

void Thread::Start()
{
    std::lock_guard lock(handleLock_);
    if (thread_.joinable())
        thread_.detach();
    // A second Start makes run 2 and stores it before the thread exists, so IsRunning is true at
    // once. When the detached run 1 ends, its compare-exchange expects 1, finds 2 and changes
    // nothing.
    const unsigned int run = ++runs_;
    state_->liveRun.store(run, std::memory_order_release);
    thread_ = std::thread(&Thread::Execute, this, state_, run);
}

void Thread::Execute(Thread* thread, std::shared_ptr<RunState> state, unsigned int run)
{
    const int id = CurrentThreadId();
    {
        // The id and the registry entry are set together under idLock. A racing SetPriority either
        // sees id 0 and only stores priority_, which is read here, or sees the id and updates the
        // entry.
        std::lock_guard lock(state->idLock);
        state->id = id;
        PriorityRegistry::Get().Set(id, thread->priority_.load(std::memory_order_relaxed));
    }
    thread->Run();
    {
        std::lock_guard lock(state->idLock);
        PriorityRegistry::Get().Forget(id);
        // A later run may have stored its own id meanwhile; only this run's id is reset.
        if (state->id == id)
            state->id = 0;
    }
    // Only the latest run clears the state; an older one that was let go leaves it alone.
    unsigned int expected = run;
    state->liveRun.compare_exchange_strong(expected, 0, std::memory_order_acq_rel);
}

bool Thread::IsRunning() const
{
    return state_->liveRun.load(std::memory_order_acquire) != 0;
}

bool Thread::Wait()
{
    // Held across the join: a second waiter waits for the first to finish joining, then finds
    // nothing left to join.
    std::lock_guard lock(handleLock_);
    if (runs_ == 0)
        return false;
    // std::thread refuses a join from its own thread, so a Wait called inside Run returns true at
    // once.
    if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id())
        thread_.join();
    return true;
}

void Thread::SetPriority(int level)
{
    const int priority = level == 0   ? THREAD_PRIORITY_LOWEST
                         : level == 2 ? THREAD_PRIORITY_ABOVE_NORMAL
                                      : THREAD_PRIORITY_NORMAL;
    std::lock_guard lock(state_->idLock);
    priority_.store(priority, std::memory_order_relaxed);
    if (state_->id != 0)
        PriorityRegistry::Get().Set(state_->id, priority);
}

void SetThreadName(const char* name)
{
    Os::Get().SetCurrentThreadName(name);
}

bool IsMainThread()
{
    return std::this_thread::get_id() == kMainThreadId;
}

void SetCurrentThreadPriorityHint(int priority)
{
    priorityHint = priority;
    PriorityRegistry::Get().Set(CurrentThreadId(), priority);
}

int GetCurrentThreadPriorityHint()
{
    return priorityHint;
}

std::optional<int> FindThreadPriorityHint(int threadId)
{
    return PriorityRegistry::Get().Find(threadId);
}

} // namespace GAME
