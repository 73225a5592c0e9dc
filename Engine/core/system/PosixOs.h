#pragma once

#include "core/system/Os.h"

#include <string_view>

namespace GAME {

// The operating-system layer on Linux: pthreads, the steady clock, /proc and sysfs.
class GAME_API PosixOs : public Os {
public:
    void SetCurrentThreadName(const char* name) override;
    std::int64_t MonotonicNanoseconds() override;
    MemoryStatus GetMemoryStatus() override;
    std::uint64_t GetWorkingSetBytes() override;
    int GetPhysicalCoreCount() override;
    std::string GetDocumentsFolder() override;
    std::string GetTempFolder() override;
    // From /proc/self/task.
    bool GetThreadTimes(std::vector<ThreadTimes>& threads) override;
    // One line of a task's "stat" file, whose times are in clock ticks of that many a second;
    // false when the line is not one. The command name may hold spaces and parentheses.
    static bool ParseTaskStat(std::string_view line, long ticksPerSecond, ThreadTimes& times);
    void ShowFatalError(const std::u16string& text) override;
    [[noreturn]] void Exit(int status) override;
};

} // namespace GAME
