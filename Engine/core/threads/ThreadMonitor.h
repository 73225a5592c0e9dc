#pragma once

#include "core/EngineApi.h"

#include <cstdint>
#include <vector>

namespace GAME {

class StatisticsSink;

// Shows, as lines of the statistics overlay, how the process's processor time is shared among
// its threads since the previous sample: each thread's id, its share and its priority, with a bar
// as long as the share. Samples are taken at most every 11 ms. Main thread only.
class GAME_API ThreadMonitor {
public:
    static constexpr int kMinimumIntervalMs = 11;

    struct ThreadRecord {
        int id = 0;
        std::uint64_t kernelTotal = 0; // 100-ns units
        std::uint64_t userTotal = 0;
        int priority = 0;
        std::uint64_t kernelUsed = 0; // since the previous sample
        std::uint64_t userUsed = 0;
    };

    // Takes a new sample unless the last was taken less than 11 ms ago. False when the threads
    // cannot be read. A sample in which no thread used any time leaves the previous one.
    bool Update();
    // Adds one line per thread of the last sample to the overlay.
    void Display(StatisticsSink& overlay) const;

    const std::vector<ThreadRecord>& GetSample() const { return sample_; }
    // "(Normal priority)" and so on, empty for a value without a name.
    static const char* GetPriorityText(int priority);
    // The priority shown for a thread that recorded none, from its nice value.
    static int PriorityOfNice(int nice);

private:
    std::vector<ThreadRecord> sample_;
    bool sampled_ = false;
    std::int64_t lastSampleNs_ = 0;
};

} // namespace GAME
