/*
 * Samples how much processor time each thread of the process used between two samples, and shows
 * each thread's share as a line of the statistics overlay. Update reads every thread's cumulative
 * kernel and user totals and sorts them by id. It then subtracts each thread's totals in the
 * previous sample to get the time used since. Display divides each thread's used time by the sum
 * over all threads. sample_ is only ever assigned from an id-sorted list, which the pairing walk
 * in Update relies on.
 */
#include "core/threads/ThreadMonitor.h"

#include "core/math/Color.h"
#include "core/system/Log.h"
#include "core/system/Os.h"
#include "core/system/StatisticsSink.h"
#include "core/threads/Thread.h"

#include <algorithm>

namespace GAME {

bool ThreadMonitor::Update()
{
    // Measured from the last sample, so that calls more often than every 11 ms still sample.
    const std::int64_t now = Os::Get().MonotonicNanoseconds();
    // Before the first sample there is nothing to measure from, so a call never waits then.
    if (sampled_ && now - lastSampleNs_ < std::int64_t(kMinimumIntervalMs) * 1000000)
        return true;

    std::vector<Os::ThreadTimes> threads;
    // On failure neither the sample nor its time changes, so the next call tries again at once.
    if (!Os::Get().GetThreadTimes(threads))
        return false;
    std::vector<ThreadRecord> records;
    records.reserve(threads.size());
    for (const Os::ThreadTimes& thread : threads) {
        ThreadRecord record;
        record.id = thread.id;
        record.kernelTotal = thread.kernel;
        record.userTotal = thread.user;
        // A priority hint recorded for the thread wins; only without one is the priority derived
        // from the thread's nice value.
        record.priority = FindThreadPriorityHint(thread.id).value_or(PriorityOfNice(thread.nice));
        records.push_back(record);
    }
    std::sort(records.begin(), records.end(), [](const ThreadRecord& a, const ThreadRecord& b) { return a.id < b.id; });

    // Both lists are sorted by id: one walk pairs each thread with its previous record.
    std::uint64_t used = 0;
    auto previous = sample_.begin();
    for (ThreadRecord& record : records) {
        while (previous != sample_.end() && previous->id < record.id)
            ++previous;
        // Example: a previous kernel total of 1000 and a current one of 1500 give kernelUsed 500;
        // a current total of 200 (a new thread under a reused id) gives 200.
        if (previous != sample_.end() && previous->id == record.id) {
            // Totals never shrink; a reused id whose totals did counts from zero.
            record.kernelUsed = record.kernelTotal >= previous->kernelTotal ? record.kernelTotal - previous->kernelTotal
                                                                            : record.kernelTotal;
            record.userUsed =
                record.userTotal >= previous->userTotal ? record.userTotal - previous->userTotal : record.userTotal;
        } else {
            // A thread absent from the previous sample counts all its time so far as used; threads
            // that have ended simply drop out.
            record.kernelUsed = record.kernelTotal;
            record.userUsed = record.userTotal;
        }
        used += record.kernelUsed + record.userUsed;
    }
    // The sample time moves on even when the sample is dropped below, so an idle interval still
    // waits the full minimum before the next try.
    sampled_ = true;
    lastSampleNs_ = now;
    if (used > 0)
        sample_ = std::move(records);
    return true;
}

void ThreadMonitor::Display(StatisticsSink& overlay) const
{
    std::uint64_t total = 0;
    for (const ThreadRecord& record : sample_)
        total += record.kernelUsed + record.userUsed;
    // With no time used there are no lines, and no division by zero.
    if (total == 0)
        return;
    for (const ThreadRecord& record : sample_) {
        // Example: 30 of 120 units gives share 0.25, shown as 25% with a bar of 125; the percent
        // is truncated, so 0.999 shows 99%.
        const double share = static_cast<double>(record.kernelUsed + record.userUsed) / static_cast<double>(total);
        const std::string line = FormatString("Thread 0x%04x: %d%% %s", static_cast<unsigned int>(record.id),
                                              static_cast<int>(share * 100.0), GetPriorityText(record.priority));
        overlay.AddStatisticGraph(line.c_str(), static_cast<float>(share * 500.0), Color(1.0f, 0.0f, 0.0f, 1.0f));
    }
}

const char* ThreadMonitor::GetPriorityText(int priority)
{
    switch (priority) {
    case -15:
        return "(Idle priority)";
    case -2:
        return "(Lowest priority)";
    case -1:
        return "(Below normal priority)";
    case 0:
        return "(Normal priority)";
    case 1:
        return "(Above normal priority)";
    case 2:
        return "(Highest priority)";
    case 15:
        return "(Time critical priority)";
    default:
        return "";
    }
}

int ThreadMonitor::PriorityOfNice(int nice)
{
    // Example: nice 5 gives -1 (below normal), nice -10 gives 2 (highest), and nice -20 or less
    // gives 15 (time critical).
    if (nice >= 19)
        return -15;
    if (nice >= 10)
        return -2;
    if (nice > 0)
        return -1;
    if (nice == 0)
        return 0;
    if (nice >= -5)
        return 1;
    if (nice > -20)
        return 2;
    return 15;
}

} // namespace GAME
