#pragma once

#include "core/EngineApi.h"

#include <cstddef>
#include <cstdint>
#include <map>
#include <vector>

namespace GAME {

// Joins the fragments of packets larger than a link's MTU, keyed by the packet's sequence
// number. Every set is bounded: its index must lie below its count, the count must fit the
// largest packet a link carries, the joined bytes may not pass that size, and only so many sets
// are open at once (the one that went longest without a fragment goes first). A sender cuts a
// packet into equal slices of at least the minimum, so any slice but the last of its set that is
// smaller is refused: tiny slices would make a set cost far more to hold than the bytes it
// carries. A fragment of another count than its set's starts the set again: the sender cut the
// packet anew, at another MTU. A set is kept while its fragments keep coming, however many passes
// of its packet that takes; sets of packets already delivered and sets that took no fragment for
// the time-out are dropped. Fragments reach it after their authentication was checked.
//
// A set keeps its slices in one buffer in the order they came, with a small index beside it, so
// that holding a slice allocates nothing per slice, and GetBytes counts what the sets really
// take: the buffers' capacity and the bookkeeping, not only the payload.
//
// Times are machine milliseconds. One thread (the link's).
class GAME_API FragmentAssembler {
public:
    struct Limits {
        std::size_t maxAssembledBytes = 1024 * 1024;
        unsigned int maxOpenSets = 16;
        int setTimeoutMs = 10000;
        // The smallest slice a sender puts in a fragment but the last of a set.
        unsigned int minimumSliceBytes = 32;
    };

    enum class Result {
        Incomplete, // kept, the set waits for more
        Complete,   // the set is whole: `joined` holds the packet's bytes
        Repeated,   // an index the set holds already: ignored
        Refused,    // out of bounds: dropped and counted
    };

    explicit FragmentAssembler(const Limits& limits) : limits_(limits) {}

    Result Add(unsigned int sequence, unsigned int count, unsigned int index, const unsigned char* slice,
               std::size_t length, int nowMs, std::vector<unsigned char>& joined);
    // Drops the sets of packets numbered up to `lastDelivered` and those that took no fragment for
    // the time-out.
    void Expire(unsigned int lastDelivered, int nowMs);
    // Whether every packet numbered between `first` and `last` (both exclusive) has an open set
    // that took a fragment, new or repeated, within `withinMs` before `nowMs`, other than the last
    // of its set: a sender sends a pass of fragments in order, so once the last came, the pass
    // brought all it will.
    bool AreArriving(unsigned int first, unsigned int last, int nowMs, int withinMs) const;
    // Whether a set of the packet is open.
    bool IsJoining(unsigned int sequence) const { return sets_.count(sequence) != 0; }
    void Clear();

    std::size_t GetSetCount() const { return sets_.size(); }
    // The memory the open sets hold.
    std::size_t GetBytes() const { return bytes_; }
    // Fragments refused and sets dropped before they were whole.
    unsigned int GetDiscarded() const { return discarded_; }

private:
    // Where one slice lies in its set's buffer.
    struct Piece {
        std::uint32_t index;
        std::uint32_t offset;
        std::uint32_t length;
    };
    struct Set {
        unsigned int count = 0;
        int lastFragmentAt = 0;
        bool passEnded = false; // the last fragment it took was the last of the set
        std::vector<unsigned char> data;
        std::vector<Piece> pieces;
        std::vector<std::uint64_t> received; // one bit per index
        std::size_t cost = 0;                // what GetBytes counts for it
    };
    using SetMap = std::map<unsigned int, Set>;

    static std::size_t CostOf(const Set& set);
    SetMap::iterator Erase(SetMap::iterator set);
    void Recount(Set& set);

    Limits limits_;
    SetMap sets_;
    std::size_t bytes_ = 0;
    unsigned int discarded_ = 0;
};

} // namespace GAME
