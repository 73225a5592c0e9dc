/*
 * Exercises the threading primitives: the re-entrant CriticalSection and its scoped lock, the
 * manual-reset Event with single and any-of waits, and the start, wait and restart cycle of
 * Thread. Ownership is always probed with TryEnter from a second std::thread, because the owning
 * thread would simply re-enter. Two Thread subclasses drive the lifecycle tests. RecordingThread
 * stores what Run observed for the test to read after Wait. GatedThread holds each run on its own
 * Event until the test releases it, so runs and waiters can be made to overlap in a fixed order.
 */
#include "core/threads/CriticalSection.h"
#include "core/threads/Event.h"
#include "core/threads/Thread.h"
#include "support/Watchdog.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <pthread.h>
#include <thread>
#include <vector>

namespace GAME {
namespace {

// Two Enters plus the lock give three levels of ownership, and another thread stays out until all
// three have been exited.
TEST(CriticalSection, ThreadReentersAndOtherThreadWaitsUntilLastExit)
{
    CriticalSection section;
    section.Enter();
    section.Enter();
    {
        CriticalSectionLock lock(section);
        std::thread other([&] { EXPECT_FALSE(section.TryEnter()); });
        other.join();
    }
    section.Exit();
    // The lock's scope and one Exit are gone, but one Enter is still outstanding.
    std::thread stillHeld([&] { EXPECT_FALSE(section.TryEnter()); });
    stillHeld.join();
    section.Exit();
    std::thread released([&] {
        // A failed ASSERT returns from the lambda only, so Exit is skipped when entry failed.
        ASSERT_TRUE(section.TryEnter());
        section.Exit();
    });
    released.join();
}

// Eight threads times 10000 increments should give 80000, and any lost update shows as a smaller
// count. The nested lock also exercises re-entry while other threads contend.
TEST(CriticalSection, GuardsCounterAcrossThreads)
{
    CriticalSection section;
    long counter = 0;
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < 10000; ++i) {
                CriticalSectionLock lock(section);
                CriticalSectionLock again(section);
                ++counter;
            }
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(counter, 80000);
}

TEST(Event, StaysSignaledUntilReset)
{
    Event event;
    EXPECT_FALSE(event.GetSignaled());
    // A zero timeout on an unsignalled event returns false at once instead of blocking.
    EXPECT_FALSE(event.WaitFor(0));
    event.SetSignaled();
    EXPECT_TRUE(event.GetSignaled());
    event.Wait(); // returns at once
    // Wait does not consume the signal; only Reset clears it.
    EXPECT_TRUE(event.GetSignaled());
    event.Reset();
    EXPECT_FALSE(event.GetSignaled());
}

TEST(Event, WaitReleasesEveryWaiter)
{
    Event event;
    std::atomic<int> woken{0};
    std::vector<std::thread> waiters;
    for (int i = 0; i < 4; ++i)
        waiters.emplace_back([&] {
            event.Wait();
            ++woken;
        });
    event.SetSignaled();
    for (std::thread& waiter : waiters)
        waiter.join();
    EXPECT_EQ(woken, 4);
}

TEST(Event, WaitForAnyWakesOnTheSignaledEvent)
{
    Event events[3];
    Event* list[3] = {&events[0], &events[1], &events[2]};
    std::thread signaller([&] {
        // The delay lets WaitForAny block before the event is set.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        events[2].SetSignaled();
    });
    EXPECT_EQ(Event::WaitForAny(list, 3), 2);
    signaller.join();

    events[1].SetSignaled();
    // events[2] was never reset, so both 1 and 2 are signalled here and the lower index, 1, is
    // returned.
    EXPECT_EQ(Event::WaitForAny(list, 3), 1) << "the lowest signalled index wins";
    EXPECT_EQ(Event::WaitForAny(list, 0), -1);
}

// Run writes these fields on the worker thread, and the test reads them after Wait.
// ranOnMainThread starts true so a Run that never executed fails the check, and name holds 15
// bytes plus the terminator.
class RecordingThread : public Thread {
public:
    std::atomic<bool> ranOnMainThread{true};
    std::atomic<int> runs{0};
    char name[16] = {};

protected:
    void Run() override
    {
        SetThreadName("Resource Loader Thread");
        // The name is read back from the OS so the test sees what pthreads actually stored.
        pthread_getname_np(pthread_self(), name, sizeof name);
        ranOnMainThread = IsMainThread();
        // Level 0 maps to THREAD_PRIORITY_LOWEST, which the test checks after Wait.
        SetPriority(0);
        ++runs;
    }
};

TEST(Thread, RunsOnItsOwnThreadAndWaitJoins)
{
    RecordingThread thread;
    EXPECT_FALSE(thread.Wait()) << "never started";
    EXPECT_TRUE(IsMainThread());
    thread.Start();
    EXPECT_TRUE(thread.Wait());
    EXPECT_TRUE(thread.Wait()) << "a second wait finds the thread ended";
    EXPECT_EQ(thread.runs, 1);
    EXPECT_FALSE(thread.ranOnMainThread);
    EXPECT_STREQ(thread.name, "Resource Loader") << "names are cut to 15 bytes";
    EXPECT_EQ(thread.GetPriority(), THREAD_PRIORITY_LOWEST);
    EXPECT_FALSE(thread.IsRunning());
}

TEST(Thread, PriorityLevelsMapAsDocumented)
{
    struct Idle : Thread {
        void Run() override {}
    } thread;
    const struct {
        int level;
        int priority;
    } cases[] = {{0, THREAD_PRIORITY_LOWEST}, {1, THREAD_PRIORITY_NORMAL}, {2, THREAD_PRIORITY_ABOVE_NORMAL},
                 {7, THREAD_PRIORITY_NORMAL}, {-1, THREAD_PRIORITY_NORMAL}};
    for (const auto& c : cases) {
        thread.SetPriority(c.level);
        EXPECT_EQ(thread.GetPriority(), c.priority) << "level " << c.level;
    }
}

TEST(Thread, RestartAfterWaitRunsAgain)
{
    RecordingThread thread;
    thread.Start();
    thread.Wait();
    thread.Start();
    thread.Wait();
    EXPECT_EQ(thread.runs, 2);
}

// Each run waits until the test lets it end; runs are counted as they finish.
class GatedThread : public Thread {
public:
    // A test that failed half-way lets its runs end before the gates go.
    ~GatedThread() override
    {
        for (Event& gate : gates_)
            gate.SetSignaled();
        Wait();
    }

    // Lets the oldest run that still waits end.
    void ReleaseOne() { gates_[released_++].SetSignaled(); }
    void WaitUntilStarted(int runs)
    {
        while (started_.load() < runs)
            std::this_thread::yield();
    }
    std::atomic<int> finished{0};

protected:
    void Run() override
    {
        // The atomic increment gives each run its own gate, in the order the runs start; the tests
        // here start at most two runs against four gates.
        Event& gate = gates_[started_++];
        gate.Wait();
        ++finished;
    }

private:
    Event gates_[4];
    std::atomic<int> started_{0};
    // Only the test thread touches this counter, so it is a plain int.
    int released_ = 0;
};

// The second Start comes while the first run is still blocked. After the first run is released,
// IsRunning must stay true until the second run ends.
TEST(Thread, AStartOnARunningThreadKeepsItRunningUntilTheNewRunEnds)
{
    GatedThread thread;
    thread.Start();
    thread.WaitUntilStarted(1);
    thread.Start(); // the first run is let go, not stopped
    thread.WaitUntilStarted(2);
    thread.ReleaseOne();
    while (thread.finished < 1)
        std::this_thread::yield();
    // The first run's end must not clear what the second one set: watch for a while.
    for (int i = 0; i < 200; ++i) {
        ASSERT_TRUE(thread.IsRunning()) << "after the first run ended";
        // 200 checks 0.5 ms apart watch for about 100 ms.
        std::this_thread::sleep_for(std::chrono::microseconds(500));
    }
    thread.ReleaseOne();
    EXPECT_TRUE(thread.Wait());
    EXPECT_FALSE(thread.IsRunning());
    EXPECT_EQ(thread.finished, 2);
}

TEST(Thread, TwoThreadsWaitingForOneRunBothReturn)
{
    // If a waiter never returns, the watchdog ends the run after 60 s and names this test.
    TestSupport::Watchdog watchdog(std::chrono::seconds(60), "two threads waiting for one run");
    GatedThread thread;
    thread.Start();
    thread.WaitUntilStarted(1);
    std::atomic<int> returned{0};
    std::vector<std::thread> waiters;
    for (int i = 0; i < 2; ++i) {
        waiters.emplace_back([&] {
            EXPECT_TRUE(thread.Wait());
            EXPECT_EQ(thread.finished, 1) << "a waiter returns only once the run has ended";
            ++returned;
        });
    }
    // Releasing only after both waiters are inside Wait makes both of them wait on a live run
    // rather than on a finished one.
    std::this_thread::sleep_for(std::chrono::milliseconds(20)); // both waiters inside Wait
    thread.ReleaseOne();
    for (std::thread& waiter : waiters)
        waiter.join();
    EXPECT_EQ(returned, 2);
}

} // namespace
} // namespace GAME
