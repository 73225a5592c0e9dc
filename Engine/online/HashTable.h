#pragma once

#include "core/EngineApi.h"
#include "online/DynArray.h"
#include "online/PlatformMemory.h"

#include <memory>
#include <vector>

namespace GAME {

// A hash table of fixed-size elements over a number of buckets that changes only when its owner
// rehashes it, each a DynArray searched linearly. The hash and compare functions see whole elements (a key is an element whose key
// fields are set). The free function runs on every element the table discards. One thread at a
// time.
class GAME_API HashTable : public PlatformAllocated {
public:
    // A bucket index for the element; taken modulo the bucket count.
    using HashFunction = unsigned int (*)(const void* element, int bucketCount);
    // 0 for equal elements.
    using CompareFunction = int (*)(const void* first, const void* second);

    // Null when a count or size is not positive, a function is missing, or memory runs out.
    static std::unique_ptr<HashTable> Create(int elementSize, int bucketCount, int bucketCapacity, HashFunction hash,
                                             CompareFunction compare, DynArray::FreeFunction freeFunction);
    // Frees every element.
    ~HashTable();
    HashTable(const HashTable&) = delete;
    HashTable& operator=(const HashTable&) = delete;

    int Count() const { return count_; }
    int BucketCount() const { return static_cast<int>(buckets_.size()); }
    // Spreads the elements over bucketCount buckets, freeing none; false, the table as it was,
    // when the count is not positive or memory runs out.
    bool Rehash(int bucketCount);
    // Replaces an equal element (freeing the old one) or appends the element to its bucket;
    // false when the bucket cannot grow.
    bool Enter(const void* element);
    // Deletes the equal element (freeing it); false when there is none.
    bool Remove(const void* element);
    // The stored equal element, or null.
    void* Find(const void* element);
    const void* Find(const void* element) const;
    // DynArray::Map over every bucket in bucket order.
    void Map(DynArray::MapFunction function, void* argument);

private:
    HashTable(int elementSize, int bucketCapacity, HashFunction hash, CompareFunction compare,
              DynArray::FreeFunction freeFunction)
        : elementSize_(elementSize), bucketCapacity_(bucketCapacity), hash_(hash), compare_(compare),
          freeFunction_(freeFunction)
    {
    }
    DynArray& BucketOf(const void* element) const;

    using BucketList = std::vector<std::unique_ptr<DynArray>, PlatformAllocator<std::unique_ptr<DynArray>>>;
    BucketList buckets_;
    int count_ = 0;
    const int elementSize_;
    const int bucketCapacity_;
    const HashFunction hash_;
    const CompareFunction compare_;
    const DynArray::FreeFunction freeFunction_;
};

} // namespace GAME
