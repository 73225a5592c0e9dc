#pragma once

#include "core/system/PosixOs.h"

#include <atomic>
#include <cstdint>
#include <stdexcept>
#include <string>

namespace GAME::TestSupport {

// The POSIX layer with a clock that the test drives, and a fatal exit that throws instead of
// ending the process. Installs itself for its lifetime.
class FakeOs : public PosixOs {
public:
    struct ExitCalled : std::runtime_error {
        explicit ExitCalled(int exitStatus) : std::runtime_error("exit"), status(exitStatus) {}
        int status;
    };

    FakeOs() { Os::Set(this); }
    ~FakeOs() override { Os::Set(nullptr); }

    std::int64_t MonotonicNanoseconds() override { return now_.load(); }
    void AdvanceMilliseconds(std::int64_t ms) { now_ += ms * 1000000; }
    void AdvanceNanoseconds(std::int64_t ns) { now_ += ns; }

    void ShowFatalError(const std::u16string& text) override { fatalText = text; }
    [[noreturn]] void Exit(int status) override { throw ExitCalled(status); }

    std::u16string fatalText;

private:
    std::atomic<std::int64_t> now_{1000000000};
};

} // namespace GAME::TestSupport
