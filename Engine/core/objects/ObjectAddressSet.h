#pragma once

#include "core/EngineApi.h"

#include <cstddef>
#include <memory>

namespace GAME {

class Object;

// A set of object addresses in one flat table (open addressing, linear probing, at most half
// full): adding, asking and removing cost a probe of a few neighbouring slots and allocate
// nothing until the table doubles. A set of node-based entries paid an allocation for every
// member, which on a large unload meant tens of thousands of small allocations in one frame
// and as many frees in the frames after it. The table keeps its size when members leave, as a
// queue keeps its capacity: the next large batch finds it ready.
// Not locked: the owner guards it.
class GAME_API ObjectAddressSet {
public:
    ObjectAddressSet() = default;
    ObjectAddressSet(const ObjectAddressSet&) = delete;
    ObjectAddressSet& operator=(const ObjectAddressSet&) = delete;

    // True when the address was added, false when it was a member already. Null is never a
    // member and is not added.
    bool Insert(const Object* object);
    // True when the address was a member.
    bool Erase(const Object* object);
    bool Contains(const Object* object) const;
    // A hint only: starts fetching the slot where the address's probe begins, for a caller
    // about to add or remove many members in a row.
    void Prefetch(const Object* object) const;
    // Makes room for `count` members in all without growing again.
    void Reserve(std::size_t count);
    std::size_t Size() const { return count_; }
    // The slots of the table: a power of two, 0 before the first member.
    std::size_t Capacity() const { return mask_ == 0 ? 0 : mask_ + 1; }

private:
    std::size_t Home(const Object* object) const;
    // The slot holding the address, or the empty slot where its probe ends.
    std::size_t SlotOf(const Object* object) const;
    void Rehash(std::size_t capacity);

    std::unique_ptr<const Object*[]> slots_; // null marks an empty slot
    std::size_t mask_ = 0;                   // capacity - 1
    unsigned int shift_ = 64;                // 64 - log2(capacity): the hash's top bits pick the home
    std::size_t count_ = 0;
};

} // namespace GAME
