#pragma once

#include "online/OnlineConfig.h"
#include "online/PlatformMemory.h"
#include "online/PlatformSocket.h"
#include "online/PlatformTime.h"

#include "support/FakeOs.h"

#include <arpa/inet.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <string>

namespace GAME::TestSupport {

// Allocation hooks that count the online code's live blocks and can refuse allocations.
// Process-wide: the online tests install them around every test and check that nothing is left.
class CountingMemoryHooks {
public:
    static void Install()
    {
        live_ = 0;
        failAfter_ = -1;
        SetPlatformMemoryHooks({&Allocate, &Reallocate, &Release});
    }
    static void Uninstall() { SetPlatformMemoryHooks({}); }
    static long Live() { return live_.load(); }
    // The allocation after `allowed` more succeed fails, and every one after it.
    static void FailAfter(long allowed) { failAfter_ = allowed; }
    static void StopFailing() { failAfter_ = -1; }

private:
    static bool Refuse()
    {
        long allowed = failAfter_.load();
        if (allowed < 0)
            return false;
        if (allowed == 0)
            return true;
        failAfter_ = allowed - 1;
        return false;
    }
    static void* Allocate(std::size_t size)
    {
        if (Refuse())
            return nullptr;
        void* block = std::malloc(size);
        if (block != nullptr)
            ++live_;
        return block;
    }
    static void* Reallocate(void* block, std::size_t size)
    {
        if (Refuse())
            return nullptr;
        void* grown = std::realloc(block, size);
        if (block == nullptr && grown != nullptr)
            ++live_;
        return grown;
    }
    static void Release(void* block)
    {
        if (block == nullptr)
            return;
        --live_;
        std::free(block);
    }

    static inline std::atomic<long> live_{0};
    static inline std::atomic<long> failAfter_{-1};
};

// The test clock for the online code: the engine's tick count, moved by the test. It starts
// high, as a machine that has run for a while, so that "no heartbeat yet" (time 0) is long ago.
class OnlineClock {
public:
    static constexpr std::uint32_t kStart = 5000000;

    OnlineClock() { Set(kStart); }
    void Set(std::uint32_t tick)
    {
        const std::uint32_t now = PlatformTimeMs();
        os_.AdvanceMilliseconds(static_cast<std::uint32_t>(tick - now));
    }
    void Advance(std::uint32_t ms) { os_.AdvanceMilliseconds(ms); }
    std::uint32_t Now() const { return PlatformTimeMs(); }

private:
    FakeOs os_;
};

inline sockaddr_in Loopback(int port, const char* address = "127.0.0.1")
{
    sockaddr_in result{};
    result.sin_family = AF_INET;
    result.sin_port = htons(static_cast<std::uint16_t>(port));
    inet_pton(AF_INET, address, &result.sin_addr);
    return result;
}

inline std::string Bytes(std::initializer_list<int> values)
{
    std::string bytes;
    for (const int value : values)
        bytes += static_cast<char>(value);
    return bytes;
}

// The settings restored after a test that changed them.
class ScopedOnlineConfig {
public:
    ScopedOnlineConfig() : saved_(GetOnlineConfig()) {}
    ~ScopedOnlineConfig() { SetOnlineConfig(saved_); }
    OnlineConfig& Edit() { return edited_ = GetOnlineConfig(), edited_; }
    void Apply(const OnlineConfig& config) { SetOnlineConfig(config); }

private:
    OnlineConfig saved_;
    OnlineConfig edited_;
};

} // namespace GAME::TestSupport
