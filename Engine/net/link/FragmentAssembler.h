#pragma once

#include "core/EngineApi.h"

#include <cstddef>
#include <map>
#include <vector>

namespace GAME {

// Joins the fragments of packets larger than a link's MTU, keyed by the packet's sequence
// number. Every set is bounded: its index must lie below its count, the count must fit the
// largest packet a link carries, the joined bytes may not pass that size, and only so many sets
// are open at once (the oldest goes first). Sets of packets already delivered and sets older
// than the time-out are dropped. Fragments reach it after their authentication was checked.
// Times are machine milliseconds. One thread (the link's).
class GAME_API FragmentAssembler {
public:
    struct Limits {
        std::size_t maxAssembledBytes = 1024 * 1024;
        unsigned int maxOpenSets = 16;
        int setTimeoutMs = 4000;
        // The smallest slice a sender puts in a fragment (but the last): bounds the count.
        unsigned int minimumSliceBytes = 32;
    };

    enum class Result {
        Incomplete, // kept, the set waits for more
        Complete,   // the set is whole: `joined` holds the packet's bytes
        Repeated,   // an index the set holds already: ignored
        Refused,    // out of bounds: dropped and counted
    };

    explicit FragmentAssembler(const Limits& limits) : limits_(limits) {}

    Result Add(unsigned int sequence, unsigned int count, unsigned int index, std::vector<unsigned char> slice,
               int nowMs, std::vector<unsigned char>& joined);
    // Drops the sets of packets numbered up to `lastDelivered` and those older than the time-out.
    void Expire(unsigned int lastDelivered, int nowMs);
    void Clear();

    std::size_t GetSetCount() const { return sets_.size(); }
    // The bytes held in open sets.
    std::size_t GetBytes() const { return bytes_; }
    // Fragments refused and sets dropped before they were whole.
    unsigned int GetDiscarded() const { return discarded_; }

private:
    struct Set {
        unsigned int count = 0;
        std::size_t bytes = 0;
        int createdAt = 0;
        std::map<unsigned int, std::vector<unsigned char>> slices;
    };
    using SetMap = std::map<unsigned int, Set>;

    SetMap::iterator Erase(SetMap::iterator set);

    Limits limits_;
    SetMap sets_;
    std::size_t bytes_ = 0;
    unsigned int discarded_ = 0;
};

} // namespace GAME
