#pragma once

#include "core/EngineApi.h"
#include "online/PlatformMemory.h"

#include <cstddef>
#include <memory>

namespace GAME {

// A growable array of fixed-size elements stored by value, the online services' basic
// container. Elements are raw bytes; an optional free function is called on an element before
// the array discards it (delete, replace, clear, destruction), never on removal. Memory comes
// from the allocation hooks. Indexes are checked, capacity growth is checked for overflow, and a
// failed growth keeps the old block and reports failure. One thread at a time.
class GAME_API DynArray : public PlatformAllocated {
public:
    using FreeFunction = void (*)(void* element);
    using MapFunction = void (*)(void* element, void* argument);
    // 0 when key and element are equal; with a sorted search a negative result means the key
    // lies after the element.
    using CompareFunction = int (*)(const void* key, const void* element);

    // The initial capacity is the given one, or 8 when it is 0 or less; a full array grows by that
    // much or by its whole capacity, whichever is more. Null when the element size is not
    // positive or memory runs out.
    static std::unique_ptr<DynArray> Create(int elementSize, int initialCapacity, FreeFunction freeFunction);
    // Frees every element in index order, then the block.
    ~DynArray();
    DynArray(const DynArray&) = delete;
    DynArray& operator=(const DynArray&) = delete;

    int Count() const { return count_; }
    int Capacity() const { return capacity_; }
    int ElementSize() const { return elementSize_; }
    // The element at the index, or null outside 0 to count - 1.
    void* Nth(int index);
    const void* Nth(int index) const;

    // Each returns false, changing nothing, for an index out of range or a failed growth.
    // Insertion takes 0 to count; the others 0 to count - 1.
    bool InsertAt(const void* element, int index);
    bool Append(const void* element);
    // Takes the element out without calling the free function.
    bool RemoveAt(int index);
    // Frees the element, then takes it out.
    bool DeleteAt(int index);
    // Frees the old element and copies the new one over it.
    bool ReplaceAt(const void* element, int index);
    // Deletes every element, last first.
    void Clear();

    // Calls function(element, argument) in index order, reading the count again after each call
    // (so elements that the function appends are visited too).
    void Map(MapFunction function, void* argument);
    // The index of an element equal to the key, or -1. Unsorted: the first match from fromIndex
    // on. Sorted: a binary search over the elements from fromIndex on.
    int Search(const void* key, CompareFunction compare, int fromIndex, bool sorted) const;

private:
    DynArray(int elementSize, int capacity, FreeFunction freeFunction);
    bool Grow();
    unsigned char* At(int index) const { return data_ + static_cast<std::size_t>(index) * elementSize_; }

    int count_ = 0;
    int capacity_ = 0;
    const int elementSize_;
    const int growthStep_; // the least a growth adds
    const FreeFunction freeFunction_;
    unsigned char* data_ = nullptr; // capacity_ elements, from the hooks
};

} // namespace GAME
