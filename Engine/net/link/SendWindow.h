#pragma once

#include "core/EngineApi.h"

#include <cstddef>

namespace GAME {

// How many in-band packets a link may have sent and not yet seen acknowledged. The window
// starts at its initial size, doubles with every window of acknowledgements up to the slow-start
// threshold and then grows by one packet per window; a loss halves it, once for all the packets
// that were in flight when the loss was seen, never below the floor. A byte limit keeps what is
// in flight within what the peer's socket buffer takes. One thread (the link's).
class GAME_API SendWindow {
public:
    struct Limits {
        unsigned int initialPackets = 32;
        unsigned int minimumPackets = 16;
        unsigned int maximumPackets = 128;
        std::size_t maximumBytes = 96 * 1024;
    };

    explicit SendWindow(const Limits& limits);

    // Whether one more packet of `size` bytes may go now. One packet may always go when nothing
    // is in flight, however large.
    bool CanSend(unsigned int packetsInFlight, std::size_t bytesInFlight, std::size_t size) const;
    // Packets newly acknowledged.
    void OnAcknowledged(unsigned int packets);
    // The peer missed `sequence`; `highestSent` is the newest number sent so far. True when the
    // window shrank (the first loss among the packets in flight when the window last shrank is
    // already accounted for).
    bool OnLoss(unsigned int sequence, unsigned int highestSent);

    unsigned int GetPackets() const { return packets_; }
    unsigned int GetSlowStartThreshold() const { return threshold_; }

private:
    void Shrink(unsigned int highestSent);

    Limits limits_;
    unsigned int packets_;
    unsigned int threshold_;
    unsigned int credit_ = 0;
    bool recovering_ = false;
    unsigned int recoveryPoint_ = 0;
};

} // namespace GAME
