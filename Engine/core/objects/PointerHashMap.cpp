/*
 * Implements a chained hash map whose buckets hold the pool index of their chain's newest entry,
 * with each entry linking to the next by index. Insert appends to the pool and makes the new entry
 * its bucket's head, Find walks one chain, and GetNext walks each chain and then the buckets in
 * order. Initialize, or the first Insert, must size the bucket array before anything is stored.
 * The bucket count then stays fixed until the next Initialize or Clear, so chains only lengthen as
 * entries are added.
 */
#include "core/objects/PointerHashMap.h"

#include <algorithm>
#include <bit>

namespace GAME {

PointerHashMap::PointerHashMap(unsigned int keyShift) : keyShift_(keyShift) {}

void PointerHashMap::Initialize(unsigned int sizeHint, unsigned int capacity)
{
    // floor(log2(hint)); a hint of 0 or 1 gives the smallest table.
    const int log2Hint = sizeHint == 0 ? 0 : static_cast<int>(std::bit_width(sizeHint)) - 1;
    // A hint of 100 has bit_width 7, so log2Hint is 6 and there are 64 buckets; a hint of 0 or 1
    // gives log2Hint 0, which is raised to 2 for 4 buckets.
    const int k = std::clamp(log2Hint, 2, 16);
    buckets_.assign(std::size_t{1} << k, kNone);
    mask_ = buckets_.size() - 1;
    entries_.clear();
    // Dropping the old pool first lets reserve size it for `capacity` rather than keep a larger
    // block from earlier use.
    entries_.shrink_to_fit();
    entries_.reserve(capacity);
    capacity_ = capacity;
}

void PointerHashMap::Clear()
{
    buckets_ = {};
    entries_ = {};
    mask_ = 0;
    capacity_ = 0;
}

bool PointerHashMap::Insert(std::uintptr_t key, std::uintptr_t value)
{
    if (buckets_.empty())
        Initialize(4, 4);
    // Doubling 4 gives 8; the reserve may move the pool, which invalidates Entry pointers but not
    // the indices the chains use.
    if (entries_.size() == capacity_) {
        // A pool of 0 would stay 0 when doubled.
        capacity_ = std::max(1u, capacity_ * 2);
        entries_.reserve(capacity_);
    }
    const std::size_t bucket = BucketOf(key);
    // The new entry links to the old head, so each chain runs newest first and Find meets the
    // newest duplicate of a key.
    entries_.push_back({key, value, buckets_[bucket]});
    buckets_[bucket] = static_cast<std::uint32_t>(entries_.size() - 1);
    return true;
}

const PointerHashMap::Entry* PointerHashMap::Find(std::uintptr_t key) const
{
    if (buckets_.empty())
        return nullptr;
    for (std::uint32_t i = buckets_[BucketOf(key)]; i != kNone; i = entries_[i].next) {
        if (entries_[i].key == key)
            return &entries_[i];
    }
    return nullptr;
}

PointerHashMap::Entry* PointerHashMap::Find(std::uintptr_t key)
{
    return const_cast<Entry*>(static_cast<const PointerHashMap*>(this)->Find(key));
}

const PointerHashMap::Entry* PointerHashMap::FirstFrom(std::size_t bucket) const
{
    for (; bucket < buckets_.size(); ++bucket) {
        if (buckets_[bucket] != kNone)
            return &entries_[buckets_[bucket]];
    }
    return nullptr;
}

const PointerHashMap::Entry* PointerHashMap::GetNext(const Entry* entry) const
{
    if (entry == nullptr)
        return FirstFrom(0);
    if (entry->next != kNone)
        return &entries_[entry->next];
    // At a chain's end, the key is hashed again to find its bucket, and the search resumes at the
    // next bucket.
    return FirstFrom(BucketOf(entry->key) + 1);
}

} // namespace GAME
