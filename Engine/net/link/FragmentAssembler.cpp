#include "net/link/FragmentAssembler.h"

#include <algorithm>

namespace GAME {

namespace {

// Wrapping difference of two machine times.
int Elapsed(int now, int then)
{
    return static_cast<int>(static_cast<unsigned int>(now) - static_cast<unsigned int>(then));
}

} // namespace

FragmentAssembler::SetMap::iterator FragmentAssembler::Erase(SetMap::iterator set)
{
    bytes_ -= set->second.bytes;
    return sets_.erase(set);
}

FragmentAssembler::Result FragmentAssembler::Add(unsigned int sequence, unsigned int count, unsigned int index,
                                                 std::vector<unsigned char> slice, int nowMs,
                                                 std::vector<unsigned char>& joined)
{
    const unsigned int maxCount =
        static_cast<unsigned int>(limits_.maxAssembledBytes / std::max(1u, limits_.minimumSliceBytes)) + 1;
    if (count == 0 || count > maxCount || index >= count || slice.empty() ||
        slice.size() > limits_.maxAssembledBytes) {
        ++discarded_;
        return Result::Refused;
    }
    auto found = sets_.find(sequence);
    if (found == sets_.end()) {
        if (sets_.size() >= limits_.maxOpenSets) {
            auto oldest = std::max_element(sets_.begin(), sets_.end(), [nowMs](const auto& a, const auto& b) {
                return Elapsed(nowMs, a.second.createdAt) < Elapsed(nowMs, b.second.createdAt);
            });
            Erase(oldest);
            ++discarded_;
        }
        Set set;
        set.count = count;
        set.createdAt = nowMs;
        found = sets_.emplace(sequence, std::move(set)).first;
    }
    Set& set = found->second;
    if (set.count != count) {
        ++discarded_;
        return Result::Refused;
    }
    if (set.slices.count(index) != 0)
        return Result::Repeated;
    if (set.bytes + slice.size() > limits_.maxAssembledBytes) {
        Erase(found);
        ++discarded_;
        return Result::Refused;
    }
    set.bytes += slice.size();
    bytes_ += slice.size();
    set.slices.emplace(index, std::move(slice));
    if (set.slices.size() < set.count)
        return Result::Incomplete;
    joined.clear();
    joined.reserve(set.bytes);
    for (const auto& [sliceIndex, piece] : set.slices)
        joined.insert(joined.end(), piece.begin(), piece.end());
    Erase(found);
    return Result::Complete;
}

void FragmentAssembler::Expire(unsigned int lastDelivered, int nowMs)
{
    for (auto it = sets_.begin(); it != sets_.end();) {
        if (it->first <= lastDelivered || Elapsed(nowMs, it->second.createdAt) > limits_.setTimeoutMs) {
            it = Erase(it);
            ++discarded_;
        } else {
            ++it;
        }
    }
}

void FragmentAssembler::Clear()
{
    sets_.clear();
    bytes_ = 0;
}

} // namespace GAME
