#include "core/threads/ThreadMonitor.h"

#include "core/system/PosixOs.h"
#include "core/threads/Thread.h"
#include "graphics/StatisticsOverlay.h"

#include "support/FakeOs.h"

#include <gtest/gtest.h>

#include <ctime>
#include <string>
#include <vector>

namespace GAME {
namespace {

// The threads the test says the process has.
class ScriptedThreadsOs : public TestSupport::FakeOs {
public:
    bool GetThreadTimes(std::vector<ThreadTimes>& out) override
    {
        out = threads;
        return listable;
    }
    std::vector<ThreadTimes> threads;
    bool listable = true;
};

std::vector<std::string> Lines(const StatisticsOverlay& overlay)
{
    std::vector<std::string> lines;
    for (const StatisticsOverlay::Entry& entry : overlay.GetEntries())
        lines.push_back(entry.text);
    return lines;
}

TEST(ThreadMonitor, SharesAreTheTimeUsedSinceThePreviousSample)
{
    ScriptedThreadsOs os;
    ThreadMonitor monitor;
    StatisticsOverlay overlay;
    os.threads = {{0x20, 100, 300, 0}, {0x10, 0, 1000, 0}};
    ASSERT_TRUE(monitor.Update());
    monitor.Display(overlay);
    EXPECT_EQ(Lines(overlay), (std::vector<std::string>{"Thread 0x0010: 71% (Normal priority)",
                                                        "Thread 0x0020: 28% (Normal priority)"}))
        << "first sample: whole times, sorted by id";
    const std::vector<StatisticsOverlay::Entry> entries = overlay.GetEntries();
    EXPECT_NEAR(entries[0].barLength, 1000.0f / 1400.0f * 500.0f, 0.01f);
    EXPECT_EQ(entries[0].colour, Color(1.0f, 0.0f, 0.0f, 1.0f));

    // Less than 11 ms later nothing is sampled.
    overlay.Clear();
    os.threads = {{0x10, 0, 1000, 0}};
    os.AdvanceMilliseconds(10);
    ASSERT_TRUE(monitor.Update());
    EXPECT_EQ(monitor.GetSample().size(), 2u);

    // A thread met before counts what it used since; a new one its whole time.
    os.AdvanceMilliseconds(1);
    os.threads = {{0x10, 50, 1150, 0}, {0x30, 0, 200, 0}};
    ASSERT_TRUE(monitor.Update());
    monitor.Display(overlay);
    EXPECT_EQ(Lines(overlay), (std::vector<std::string>{"Thread 0x0010: 50% (Normal priority)",
                                                        "Thread 0x0030: 50% (Normal priority)"}));

    // A sample in which no time was used keeps the one before; an unreadable list fails.
    os.AdvanceMilliseconds(20);
    ASSERT_TRUE(monitor.Update());
    EXPECT_EQ(monitor.GetSample()[1].userUsed, 200u);
    os.AdvanceMilliseconds(20);
    os.listable = false;
    EXPECT_FALSE(monitor.Update());
}

TEST(ThreadMonitor, AnEmptySampleShowsNothing)
{
    ScriptedThreadsOs os;
    os.threads = {};
    ThreadMonitor monitor;
    StatisticsOverlay overlay;
    EXPECT_TRUE(monitor.Update());
    monitor.Display(overlay);
    EXPECT_TRUE(overlay.GetEntries().empty());
}

TEST(ThreadMonitor, PrioritiesAreNamedByTheirValues)
{
    const std::pair<int, const char*> names[] = {
        {-15, "(Idle priority)"},   {-2, "(Lowest priority)"},  {-1, "(Below normal priority)"},
        {0, "(Normal priority)"},   {1, "(Above normal priority)"}, {2, "(Highest priority)"},
        {15, "(Time critical priority)"}, {3, ""}, {-3, ""},
    };
    for (const auto& [value, text] : names)
        EXPECT_STREQ(ThreadMonitor::GetPriorityText(value), text) << value;

    // Threads that never said their priority are named after their nice value.
    const std::pair<int, int> nice[] = {{19, -15}, {10, -2}, {5, -1}, {0, 0}, {-5, 1}, {-10, 2}, {-20, 15}};
    for (const auto& [value, priority] : nice)
        EXPECT_EQ(ThreadMonitor::PriorityOfNice(value), priority) << value;
}

TEST(ThreadMonitor, TheProcessListsItsOwnThreads)
{
    // A sample is kept only once the threads have used measurable time, which the kernel counts
    // in ticks of 10 ms: a test program of a fast build may not have used a tick yet when it gets
    // here, so this thread uses some first.
    const std::clock_t start = std::clock();
    while (std::clock() - start < CLOCKS_PER_SEC / 20) {
    }
    // This thread has said its priority: the monitor shows that rather than its nice value.
    SetCurrentThreadPriorityHint(THREAD_PRIORITY_HIGHEST);
    ThreadMonitor monitor;
    ASSERT_TRUE(monitor.Update());
    SetCurrentThreadPriorityHint(THREAD_PRIORITY_NORMAL);
    bool found = false;
    for (const ThreadMonitor::ThreadRecord& record : monitor.GetSample())
        found |= record.priority == THREAD_PRIORITY_HIGHEST;
    EXPECT_TRUE(found);
}

TEST(PosixOs, TaskStatLinesAreReadSafely)
{
    // Times in ticks of 100 a second become 100-ns units; the name may hold spaces and ')'.
    const std::string tail = " S 1 1 1 0 -1 4194304 100 0 0 0 250 75 0 0 20 -5 1 0 100 0 0";
    Os::ThreadTimes times;
    ASSERT_TRUE(PosixOs::ParseTaskStat("4321 (a) b (c)" + tail, 100, times));
    EXPECT_EQ(times.id, 4321);
    EXPECT_EQ(times.user, 250u * 100000u);
    EXPECT_EQ(times.kernel, 75u * 100000u);
    EXPECT_EQ(times.nice, -5);
    for (const std::string& bad : {std::string(""), std::string("4321"), "x (a)" + tail, std::string("12 (a) S 1 2"),
                                   "12 (a" + tail, std::string("12 (a) S 1 1 1 0 -1 4194304 100 0 0 0 many 75 0 0 20 -5")}) {
        EXPECT_FALSE(PosixOs::ParseTaskStat(bad, 100, times)) << bad;
    }
    EXPECT_FALSE(PosixOs::ParseTaskStat("4321 (a)" + tail, 0, times));
}

} // namespace
} // namespace GAME
