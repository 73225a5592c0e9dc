#pragma once

#include "core/EngineApi.h"
#include "online/PlatformMemory.h"

#include <vector>

namespace GAME {

// Where the holes are in an array whose removals leave holes: the position of a live slot among
// the live ones and the slot of the n-th live one, each in O(log n) however many holes there
// are (a binary indexed tree of the holes). Slots are added and taken at the end; a slot becomes
// a hole once. Memory comes from the allocation hooks. One thread at a time.
class GAME_API HoleIndex {
public:
    int Size() const { return static_cast<int>(tree_.size()); }
    // A live slot after the others; throws std::bad_alloc when memory runs out.
    void PushBack();
    // Takes the last slot out.
    void PopBack() { tree_.pop_back(); }
    void MarkHole(int slot);
    // `count` live slots and no holes; never allocates when count is at most Size().
    void Reset(int count) { tree_.assign(static_cast<std::size_t>(count), 0); }
    void Clear() { tree_.clear(); }

    // The holes among the slots before `slot`.
    int HolesBefore(int slot) const;
    // The slot of the live slot that has `index` live slots before it, or -1.
    int SlotOfLive(int index) const;

private:
    // tree_[i - 1] counts the holes of the slots i - (i & -i) to i - 1.
    std::vector<int, PlatformAllocator<int>> tree_;
};

} // namespace GAME
