#pragma once

#include "core/EngineApi.h"

#include <cstdint>

namespace GAME {

// How many fragment bytes a link may send now. Fragments go as fast as the peer reads them: the
// link counts the bytes it sent, the peer's answers to the heartbeats behind them say how many of
// those it read, and at most a window of them waits unread (on the path or in the peer's socket).
// The window starts at what any peer's receive buffer holds in one burst and grows by what the
// peer reads while it is full, so that a long path, which holds much more than a burst, is kept
// busy; it never passes what the buffer the peer asks its system for holds, as a peer that stops
// reading for a while gets all of it at once (where a system grants less, what passes it is lost
// and goes again). That buffer is counted as the peer's system counts it, each datagram at its
// bytes and its bookkeeping, so that many small fragments cannot fill it before their bytes do. A
// packet the peer still missed after reading its fragments halves the window, once for
// everything sent before the halving, never below the start. However large the window, one frame
// sends no more than a burst, so that the window spreads over frames rather than landing in the
// peer's buffer at once. One fragment may always go when the peer has read everything.
//
// One thread (the link's).
class GAME_API FragmentPacer {
public:
    // Fragment bytes and datagrams sent up to some moment: what an answer may show read.
    struct Mark {
        std::uint64_t bytes = 0;
        std::uint64_t datagrams = 0;
    };

    // `burstBytes`: what the least receive buffer of a peer takes at once, the window's start
    // and floor; `largestWindowBytes`: the largest packet, which the peer's buffer holds (the
    // peer asks its system for twice that).
    FragmentPacer(std::uint64_t burstBytes, std::uint64_t largestWindowBytes);

    // Whether a fragment datagram of `bytes` may go now.
    bool MayGo(std::uint64_t bytes) const;
    void OnSent(std::uint64_t bytes);
    // The peer read everything sent before `sentBefore`.
    void OnRead(const Mark& sentBefore);
    // The peer missed a packet of which it read every fragment sent before `sentBefore` bytes.
    void OnLoss(std::uint64_t sentBefore);
    // The frame ended: the next may send a burst again.
    void EndFrame() { sentThisFrame_ = 0; }

    // Fragments sent so far, and of those the peer is known to have read.
    const Mark& GetSentMark() const { return sent_; }
    std::uint64_t GetSent() const { return sent_.bytes; }
    std::uint64_t GetRead() const { return read_.bytes; }
    std::uint64_t GetWindow() const { return window_; }

private:
    const std::uint64_t burst_;
    const std::uint64_t largest_;
    // What the peer's buffer holds of the unread fragments' bytes and their bookkeeping.
    const std::uint64_t bufferBytes_;
    std::uint64_t window_;
    Mark sent_;
    Mark read_;
    std::uint64_t sentThisFrame_ = 0;
    // What had been sent when the window last shrank: a loss of something sent before it is
    // accounted for.
    std::uint64_t recoveryPoint_ = 0;
};

} // namespace GAME
