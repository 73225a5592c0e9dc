/*
 * Runs a Thread subclass's Run on a std::thread and keeps a process-wide map from kernel thread id
 * to recorded priority, read by FindThreadPriorityHint. Execute adds the entry before Run and
 * removes it after, both under idLock_. SetPriority touches the map only while id_ is nonzero, so
 * a level set before Start is picked up by Execute. The free functions name threads, tell the main
 * thread and keep a per-thread hint that also goes into the map.
 */
#include "core/Thread.h"

#include "core/Os.h"

#include <mutex>
#include <unordered_map>

#include <unistd.h>

namespace GAME {

namespace {

// The thread that loads the library is the main thread.
const std::thread::id kMainThreadId = std::this_thread::get_id();

// Each thread starts at normal; Thread::SetPriority never changes this value, only
// SetCurrentThreadPriorityHint does.
thread_local int priorityHint = THREAD_PRIORITY_NORMAL;

// The recorded priorities by kernel thread id, for tools that list the process's threads.
class PriorityRegistry {
public:
    static PriorityRegistry& Get()
    {
        // Built on first use (function-local static initialisation is thread-safe) and never
        // deleted, so it is not destroyed along with other statics.
        static auto* const registry = new PriorityRegistry;
        return *registry;
    }
    void Set(int id, int priority)
    {
        std::lock_guard lock(mutex_);
        // Overwrites any earlier entry, so a Thread's level and a hint later set on the same
        // thread replace each other.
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
    // The kernel's thread id, not std::thread::id, so callers can match threads listed by the
    // system.
    return static_cast<int>(gettid());
}

} // namespace

Thread::~Thread()
{
    // Destroying or assigning over a joinable std::thread calls std::terminate, so a running
    // thread is detached instead.
    if (thread_.joinable())
        thread_.detach();
}

void Thread::Start()
{
    if (thread_.joinable())
        thread_.detach();
    started_ = true;
    // Set before the thread exists, so IsRunning is already true when Start returns, even if
    // Execute has not begun.
    running_.store(true, std::memory_order_release);
    thread_ = std::thread(&Thread::Execute, this);
}

void Thread::Execute()
{
    const int id = CurrentThreadId();
    {
        // Under the lock, a concurrent SetPriority either runs first and its level is read here,
        // or runs after and finds id_ set, so no level is lost.
        std::lock_guard lock(idLock_);
        id_ = id;
        PriorityRegistry::Get().Set(id, priority_.load(std::memory_order_relaxed));
    }
    Run();
    {
        // Forgetting and clearing id_ together means a later SetPriority cannot re-add an entry
        // for the ended thread.
        std::lock_guard lock(idLock_);
        PriorityRegistry::Get().Forget(id);
        id_ = 0;
    }
    running_.store(false, std::memory_order_release);
}

bool Thread::Wait()
{
    if (!started_)
        return false;
    // Joining the calling thread itself would throw, so that case is skipped and still returns
    // true; an already joined or detached thread is not joinable.
    if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id())
        thread_.join();
    return true;
}

void Thread::SetPriority(int level)
{
    // Level 0 gives -2, level 2 gives 1, and 1, -1 or 5 all give 0.
    const int priority = level == 0   ? THREAD_PRIORITY_LOWEST
                         : level == 2 ? THREAD_PRIORITY_ABOVE_NORMAL
                                      : THREAD_PRIORITY_NORMAL;
    std::lock_guard lock(idLock_);
    priority_.store(priority, std::memory_order_relaxed);
    if (id_ != 0)
        PriorityRegistry::Get().Set(id_, priority);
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
    // Keyed by the kernel id, so another thread can read it through FindThreadPriorityHint.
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
