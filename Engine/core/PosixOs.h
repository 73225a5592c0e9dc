#pragma once

#include "core/Os.h"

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
    void ShowFatalError(const std::u16string& text) override;
    [[noreturn]] void Exit(int status) override;
};

} // namespace GAME
