#pragma once

#include "core/EngineApi.h"

#include <sys/uio.h>

#include <array>
#include <cstddef>
#include <memory>

namespace GAME {

// The memory one batched read of a UDP socket fills, sized by what arrives, in one block of
// 192 KB whatever comes (a read slot of the largest datagram for each of 32 reads would take
// 2 MB a socket). It is laid out in one of two ways:
//   - large slots, as a socket starts: 3 reads of up to 64 KB, each a datagram of any size or a
//     run of equal datagrams that the system joined into one read (UDP receive offload), so that
//     one read may take many datagrams;
//   - small slots, while a busy peer sends small datagrams one by one: 32 reads of 2 KB, so that
//     one system call takes a batch of them, and one overflow that a larger datagram runs on into
//     and is joined from. When several of one call do, each runs over the one before: those are
//     lost (counted); any larger datagram sends the reads back to large slots.
// Reads change to small slots after a long row of full reads of small datagrams, once the socket
// has stopped joining runs and its queue has run empty, so that no joined read can meet a small
// slot; and back to large ones when a larger datagram or runs come.
//
// Main thread (the socket's owner).
class GAME_API DatagramReadBuffers {
public:
    static constexpr std::size_t kSmallSlot = 2048;
    static constexpr int kSmallSlots = 32;
    // The largest read: a datagram, or a run the system joined.
    static constexpr std::size_t kLargestRead = 0x10000;
    static constexpr int kLargeSlots = 3;
    // Reads of small slots that held a run before the reads take runs joined again.
    static constexpr int kReadsWithRunsBeforeJoining = 2;
    // Equal datagrams in a row that make a run.
    static constexpr int kRunLength = 4;
    // Full reads of small datagrams in a row, without a run or a large one, before the reads
    // take small slots.
    static constexpr int kReadsBeforeSplitting = 64;

    DatagramReadBuffers();

    std::size_t GetBytes() const { return kLargeSlots * kLargestRead; }
    int GetReadSlots() const { return layout_ == Layout::Small ? kSmallSlots : kLargeSlots; }
    unsigned long GetLostCount() const { return lost_; }
    // Whether the socket should let the system join runs into one read.
    bool WantsJoinedRuns() const { return wantJoined_; }
    // The system cannot join runs: large slots serve large datagrams only.
    void JoiningUnavailable();

    // Points the two parts of each read at its slot and, with small slots, at the overflow.
    // Call before each read, once the datagrams of the previous one are no longer used. The
    // number of reads to ask for.
    int Prepare(iovec (*parts)[2]);
    // After `count` reads of the given lengths, each of datagrams of the given size (smaller than
    // the length for a joined run): joins the datagram that ran into the overflow and marks those
    // another ran over. The number lost.
    int Finish(const std::size_t* lengths, const std::size_t* datagramBytes, int count);
    // A read found nothing waiting.
    void Drained();

    // The bytes of read `index` of the last call; null when they were lost.
    unsigned char* Read(int index);

private:
    enum class Layout { Small, Large };

    unsigned char* SmallSlot(int index) const { return arena_.get() + static_cast<std::size_t>(index) * kSmallSlot; }
    unsigned char* Overflow() const { return arena_.get() + kSmallSlots * kSmallSlot; }
    unsigned char* Joined() const { return Overflow() + kLargestRead; }
    unsigned char* LargeSlot(int index) const { return arena_.get() + static_cast<std::size_t>(index) * kLargestRead; }
    void FinishSmall(const std::size_t* lengths, int count, int& lost);
    void FinishLarge(const std::size_t* lengths, const std::size_t* datagramBytes, int count);

    std::unique_ptr<unsigned char[]> arena_;
    Layout layout_ = Layout::Large;
    Layout nextLayout_ = Layout::Large;
    bool wantJoined_ = true;
    bool joiningAvailable_ = true;
    bool splitting_ = false; // to small slots once drained
    int readsWithRuns_ = 0; // since the small slots came
    int quietReads_ = 0;
    int joinedIndex_ = -1;
    std::array<bool, kSmallSlots> lostInRead_{};
    unsigned long lost_ = 0;

    static_assert(kSmallSlots * kSmallSlot + 2 * kLargestRead <= kLargeSlots * kLargestRead);
};

} // namespace GAME
