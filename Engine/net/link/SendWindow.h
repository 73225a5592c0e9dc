#pragma once

#include "core/EngineApi.h"

#include <cstddef>
#include <cstdint>

namespace GAME {

// How many in-band packets a link may have sent and not yet seen acknowledged. The window
// starts at its initial size, doubles with every window of acknowledgements up to the slow-start
// threshold and then grows by one packet per window. A byte limit keeps what is in flight within
// what the peer's socket buffer takes.
//
// A loss shrinks the window only when the round trip shows a queue on the path: the smoothed
// round trip stands well above the smallest one measured recently (by half that minimum and at
// least by the queueing floor). A path that drops packets at random with a flat round trip is not
// full, and halving for each such loss would starve the link; a path whose queue overflows shows
// it in the round trip first. Then the window halves, once for all the packets that were in
// flight when it last shrank, never below the floor. Before the first measurement no loss
// shrinks it: it has not grown past its initial size then, as it grows with acknowledgements and
// those come with the answers that measure the round trip. One thread (the link's).
class GAME_API SendWindow {
public:
    struct Limits {
        unsigned int initialPackets = 32;
        unsigned int minimumPackets = 16;
        unsigned int maximumPackets = 128;
        std::size_t maximumBytes = 96 * 1024;
        // The least rise of the round trip above its recent minimum that counts as a queue.
        std::int64_t queueingFloorUs = 10000;
        // How long a measured minimum stays the reference (between this and twice it).
        std::int64_t minimumSpanUs = 10000000;
    };

    explicit SendWindow(const Limits& limits);

    // Whether one more packet of `size` bytes may go now. One packet may always go when nothing
    // is in flight, however large.
    bool CanSend(unsigned int packetsInFlight, std::size_t bytesInFlight, std::size_t size) const;
    // Packets newly acknowledged.
    void OnAcknowledged(unsigned int packets);
    // A round trip measured at `nowUs`, and the link's smoothed round trip after it.
    void OnRoundTrip(std::int64_t sampleUs, std::int64_t smoothedUs, std::int64_t nowUs);
    // Whether the round trip shows a queue on the path (false before any measurement).
    bool ShowsQueueing() const;
    // The peer missed `sequence`; `highestSent` is the newest number sent so far. True when the
    // window shrank: the path shows a queue, and the first loss among the packets in flight when
    // the window last shrank is already accounted for.
    bool OnLoss(unsigned int sequence, unsigned int highestSent);

    unsigned int GetPackets() const { return packets_; }
    unsigned int GetSlowStartThreshold() const { return threshold_; }
    // The reference for queueing: the smallest round trip of the recent past; 0 before any.
    std::int64_t GetMinimumRoundTripUs() const;

private:
    void Shrink(unsigned int highestSent);

    Limits limits_;
    unsigned int packets_;
    unsigned int threshold_;
    unsigned int credit_ = 0;
    bool recovering_ = false;
    unsigned int recoveryPoint_ = 0;

    // The recent minimum is the smaller of the current span's and the previous span's, so that a
    // minimum from before a lasting change of the path ages out.
    bool measured_ = false;
    std::int64_t spanStartUs_ = 0;
    std::int64_t spanMinimumUs_ = 0;
    std::int64_t previousMinimumUs_ = 0;
    std::int64_t smoothedUs_ = 0;
};

} // namespace GAME
