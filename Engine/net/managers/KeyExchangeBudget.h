#pragma once

#include "core/EngineApi.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace GAME {

// How many key exchanges a server starts, and how much key work a frame does. Answering a connect
// request costs a key pair and a shared secret, one modular exponentiation each, and anyone can
// send requests: so only a few exchanges start in one frame, at most one per source address
// within an interval, and an exchange does its steps (its key pair, its shared secret, the host's
// link) in different frames, each step taking one of the frame's places. A request over the budget goes unanswered; its client asks again a
// second later. Addresses in network byte order, times in machine milliseconds. Main thread.
class GAME_API KeyExchangeBudget {
public:
    struct Limits {
        // Steps of an exchange (a key pair, a shared secret, a host's link) per frame.
        unsigned int perFrame = 1;
        int perAddressIntervalMs = 500;
        // Addresses remembered at once; while that many had an exchange within the interval, a
        // new address waits.
        std::size_t trackedAddresses = 64;
    };

    explicit KeyExchangeBudget(const Limits& limits) : limits_(limits) {}

    void SetLimits(const Limits& limits) { limits_ = limits; }
    // A new frame: its exchanges start at none.
    void StartFrame() { takenThisFrame_ = 0; }
    // Whether an exchange for a request from the address may start now (its first step); counts
    // it when it may.
    bool Take(std::uint32_t address, int nowMs);
    // Whether a started exchange may do its next step in this frame; counts the step when it may.
    bool TakeStep();

    unsigned int GetTakenThisFrame() const { return takenThisFrame_; }
    // Exchanges started, and requests refused for the budget, since the budget was made.
    unsigned int GetTaken() const { return taken_; }
    unsigned int GetRefused() const { return refused_; }

private:
    struct Recent {
        std::uint32_t address;
        int at;
    };

    Limits limits_;
    std::vector<Recent> recent_;
    unsigned int takenThisFrame_ = 0;
    unsigned int taken_ = 0;
    unsigned int refused_ = 0;
};

} // namespace GAME
