/*
 * Joins a packet's fragments into whole packets and keeps an accounting of the memory the open
 * sets hold. Add checks a fragment's bounds, then finds its set or opens one, dropping the stalest
 * set when the open-set limit is reached. It appends the slice to that set's buffer with a Piece
 * recording where it lies, and once every index has come it copies the pieces into `joined` in
 * index order. Each set's cost is tracked in bytes_ through Recount and Erase, so every change to
 * a set's vectors or to the map must pass through them.
 */
#include "net/link/FragmentAssembler.h"

#include <algorithm>
#include <cstring>

namespace GAME {

namespace {

// Wrapping difference of two machine times.
int Elapsed(int now, int then)
{
    // Unsigned subtraction wraps, so a clock that crossed the int range still gives a small
    // difference: a then of 2147483646 and a now that wrapped to -2147483646 give 4.
    return static_cast<int>(static_cast<unsigned int>(now) - static_cast<unsigned int>(then));
}

// What the allocator keeps beside each block, and the links of a map node.
constexpr std::size_t kBlockOverhead = 16;
constexpr std::size_t kNodeLinks = 4 * sizeof(void*);

template <class T>
std::size_t HeldBy(const std::vector<T>& vector)
{
    // A vector with no capacity holds no block, so it adds no allocator overhead.
    return vector.capacity() == 0 ? 0 : vector.capacity() * sizeof(T) + kBlockOverhead;
}

} // namespace

std::size_t FragmentAssembler::CostOf(const Set& set)
{
    return sizeof(SetMap::value_type) + kNodeLinks + kBlockOverhead + HeldBy(set.data) + HeldBy(set.pieces) +
           HeldBy(set.received);
}

void FragmentAssembler::Recount(Set& set)
{
    const std::size_t cost = CostOf(set);
    // bytes_ still includes the set's previous cost, which is 0 for a new set, so swapping in the
    // new cost keeps the total exact.
    bytes_ = bytes_ - set.cost + cost;
    set.cost = cost;
}

FragmentAssembler::SetMap::iterator FragmentAssembler::Erase(SetMap::iterator set)
{
    bytes_ -= set->second.cost;
    return sets_.erase(set);
}

FragmentAssembler::Result FragmentAssembler::Add(unsigned int sequence, unsigned int count, unsigned int index,
                                                 const unsigned char* slice, std::size_t length, int nowMs,
                                                 std::vector<unsigned char>& joined)
{
    const std::size_t floor = std::max(1u, limits_.minimumSliceBytes);
    // With the defaults this is 1048576 / 32 + 1 = 32769, the extra one allowing for a shorter
    // last slice.
    const std::size_t maxCount = limits_.maxAssembledBytes / floor + 1;
    const bool last = count > 0 && index == count - 1;
    if (count == 0 || count > maxCount || index >= count || slice == nullptr || length == 0 ||
        length > limits_.maxAssembledBytes || (!last && length < floor)) {
        ++discarded_;
        return Result::Refused;
    }
    auto found = sets_.find(sequence);
    if (found != sets_.end() && found->second.count != count) {
        // The sender cut the packet anew (at another MTU): what the set holds does not fit.
        Erase(found);
        ++discarded_;
        found = sets_.end();
    }
    if (found == sets_.end()) {
        // A limit of 0 still lets one packet be joined: with nothing open there is nothing to drop.
        if (!sets_.empty() && sets_.size() >= limits_.maxOpenSets) {
            auto stalest = std::max_element(sets_.begin(), sets_.end(), [nowMs](const auto& a, const auto& b) {
                return Elapsed(nowMs, a.second.lastFragmentAt) < Elapsed(nowMs, b.second.lastFragmentAt);
            });
            Erase(stalest);
            ++discarded_;
        }
        Set set;
        set.count = count;
        // One bit per index, packed 64 to a word: a count of 65 takes 2 words.
        set.received.assign((count + 63) / 64, 0);
        found = sets_.emplace(sequence, std::move(set)).first;
        Recount(found->second);
    }
    Set& set = found->second;
    set.lastFragmentAt = nowMs;
    // These are set before the repeat check, so a repeated fragment also keeps the set alive and
    // updates passEnded.
    set.passEnded = last;
    std::uint64_t& word = set.received[index / 64];
    const std::uint64_t bit = std::uint64_t{1} << (index % 64);
    if ((word & bit) != 0)
        return Result::Repeated;
    const std::size_t held = set.data.size();
    if (held + length > limits_.maxAssembledBytes) {
        Erase(found);
        ++discarded_;
        return Result::Refused;
    }
    if (held + length > set.data.capacity()) {
        // Slices but the last are of one size: a set of `count` of them is at most this large.
        const std::size_t expected = last ? held + length : std::min(limits_.maxAssembledBytes, count * length);
        // Growth doubles but stops at the expected size. For count 10 and slices of 1000, the
        // first reserve is 1000, the second 2000, and none goes past 10000.
        set.data.reserve(std::min(std::max(2 * set.data.capacity(), held + length), std::max(expected, held + length)));
    }
    set.data.insert(set.data.end(), slice, slice + length);
    set.pieces.push_back(Piece{index, static_cast<std::uint32_t>(held), static_cast<std::uint32_t>(length)});
    word |= bit;
    Recount(set);
    // Each index enters pieces at most once because of the bit check, so reaching count means
    // every index is present.
    if (set.pieces.size() < set.count)
        return Result::Incomplete;

    // Slices sit in the buffer in arrival order, and sorting by index restores the packet's order.
    std::sort(set.pieces.begin(), set.pieces.end(), [](const Piece& a, const Piece& b) { return a.index < b.index; });
    joined.resize(set.data.size());
    std::size_t at = 0;
    for (const Piece& piece : set.pieces) {
        std::memcpy(joined.data() + at, set.data.data() + piece.offset, piece.length);
        at += piece.length;
    }
    // `joined` is fully written before Erase frees the set's buffer.
    Erase(found);
    return Result::Complete;
}

void FragmentAssembler::Expire(unsigned int lastDelivered, int nowMs)
{
    for (auto it = sets_.begin(); it != sets_.end();) {
        if (it->first <= lastDelivered || Elapsed(nowMs, it->second.lastFragmentAt) > limits_.setTimeoutMs) {
            it = Erase(it);
            ++discarded_;
        } else {
            ++it;
        }
    }
}

bool FragmentAssembler::AreArriving(unsigned int first, unsigned int last, int nowMs, int withinMs) const
{
    // If no number lies strictly between the two, there is nothing to wait for. For example, first
    // 5 and last 8 leave 6 and 7 missing.
    if (last <= first + 1)
        return false;
    const unsigned int missing = last - first - 1;
    // When more numbers are missing than sets are open, some gap has no set at all.
    if (missing > sets_.size())
        return false;
    unsigned int arriving = 0;
    for (auto set = sets_.upper_bound(first); set != sets_.end() && set->first < last; ++set) {
        if (!set->second.passEnded && Elapsed(nowMs, set->second.lastFragmentAt) <= withinMs)
            ++arriving;
    }
    // Each set between the bounds is counted at most once, so equality means every missing packet
    // is arriving.
    return arriving == missing;
}

void FragmentAssembler::Clear()
{
    sets_.clear();
    bytes_ = 0;
}

} // namespace GAME
