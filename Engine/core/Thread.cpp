#include "core/Thread.h"

#include "core/Os.h"

namespace GAME {

namespace {

// The thread that loads the library is the main thread.
const std::thread::id kMainThreadId = std::this_thread::get_id();

thread_local int priorityHint = THREAD_PRIORITY_NORMAL;

} // namespace

Thread::~Thread()
{
    if (thread_.joinable())
        thread_.detach();
}

void Thread::Start()
{
    if (thread_.joinable())
        thread_.detach();
    started_ = true;
    running_.store(true, std::memory_order_release);
    thread_ = std::thread(&Thread::Execute, this);
}

void Thread::Execute()
{
    Run();
    running_.store(false, std::memory_order_release);
}

bool Thread::Wait()
{
    if (!started_)
        return false;
    if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id())
        thread_.join();
    return true;
}

void Thread::SetPriority(int level)
{
    const int priority = level == 0   ? THREAD_PRIORITY_LOWEST
                         : level == 2 ? THREAD_PRIORITY_ABOVE_NORMAL
                                      : THREAD_PRIORITY_NORMAL;
    priority_.store(priority, std::memory_order_relaxed);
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
}

int GetCurrentThreadPriorityHint()
{
    return priorityHint;
}

} // namespace GAME
