#pragma once

#include "core/EngineApi.h"

#include <cstdint>
#include <string>
#include <vector>

namespace GAME {

// What the core needs of the operating system, behind one interface so that tests (and a host
// on another platform) can replace it. The default is the POSIX implementation in PosixOs.
// Every member may be called from any thread.
class GAME_API Os {
public:
    struct MemoryStatus {
        std::uint64_t totalPhysical = 0;
        std::uint64_t availPhysical = 0;
        std::uint64_t totalVirtual = 0;
        std::uint64_t availVirtual = 0;
    };

    // The processor time one of this process's threads has used, in units of 100 ns.
    struct ThreadTimes {
        int id = 0; // the kernel's thread id
        std::uint64_t kernel = 0;
        std::uint64_t user = 0;
        int nice = 0;
    };

    virtual ~Os() = default;

    // Names the calling thread for debuggers and tools; names are cut to 15 bytes.
    virtual void SetCurrentThreadName(const char* name) = 0;
    // The steady clock in nanoseconds; only differences mean anything.
    virtual std::int64_t MonotonicNanoseconds() = 0;
    virtual MemoryStatus GetMemoryStatus() = 0;
    // Resident memory of this process in bytes, 0 when unknown.
    virtual std::uint64_t GetWorkingSetBytes() = 0;
    // Physical cores this process may run on; never 0.
    virtual int GetPhysicalCoreCount() = 0;
    // The user's documents folder and the temporary folder, each ending in '/'.
    virtual std::string GetDocumentsFolder() = 0;
    virtual std::string GetTempFolder() = 0;
    // Every thread of this process; false when they cannot be listed.
    virtual bool GetThreadTimes(std::vector<ThreadTimes>& threads) = 0;
    // Shows the text of a fatal error to the user (standard error when there is no display).
    virtual void ShowFatalError(const std::u16string& text) = 0;
    // Ends the process with the given status without running further engine code.
    [[noreturn]] virtual void Exit(int status) = 0;

    // The installed implementation. Set(nullptr) restores the default one; the caller keeps
    // ownership of what it installs and must restore the default before destroying it.
    static Os& Get();
    static void Set(Os* os);
};

} // namespace GAME
