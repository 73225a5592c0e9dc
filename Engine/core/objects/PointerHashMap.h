#pragma once

#include "core/EngineApi.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace GAME {

// A hash map from an address-sized key (usually a pointer) to an address-sized value. Entries
// live in one pool that doubles when full; chains link entries by pool index, so growth moves
// nothing a caller holds except entry pointers, which stay valid only until the next Insert.
// A key inserted twice keeps both entries; Find answers the newest.
// Not locked: the owner guards it. Concurrent Find and GetNext calls without Insert are safe.
class GAME_API PointerHashMap {
public:
    struct Entry {
        std::uintptr_t key = 0;
        std::uintptr_t value = 0;
        std::uint32_t next = kNone; // pool index of the next entry of the chain
    };

    // The key is shifted right by `keyShift` before it picks a bucket, so that aligned
    // addresses do not all land in the same few buckets.
    explicit PointerHashMap(unsigned int keyShift = 0);

    // 2^k buckets with k = floor(log2(sizeHint)) clamped to 2..16, and room for `capacity`
    // entries. Forgets every entry.
    void Initialize(unsigned int sizeHint, unsigned int capacity);
    void Clear();

    // Initialises with a small default size when needed. Always true.
    bool Insert(std::uintptr_t key, std::uintptr_t value);
    Entry* Find(std::uintptr_t key);
    const Entry* Find(std::uintptr_t key) const;

    // Iteration: null gives the first entry; each bucket's chain newest first, buckets in
    // order. Null at the end.
    const Entry* GetNext(const Entry* entry) const;

    unsigned int GetBucketCount() const { return static_cast<unsigned int>(buckets_.size()); }
    unsigned int GetCapacity() const { return capacity_; }
    unsigned int GetCount() const { return static_cast<unsigned int>(entries_.size()); }

private:
    static constexpr std::uint32_t kNone = 0xFFFFFFFFu;

    std::size_t BucketOf(std::uintptr_t key) const { return (key >> keyShift_) & mask_; }
    const Entry* FirstFrom(std::size_t bucket) const;

    unsigned int keyShift_;
    std::uintptr_t mask_ = 0;
    unsigned int capacity_ = 0;
    std::vector<std::uint32_t> buckets_; // head entry index per bucket
    std::vector<Entry> entries_;         // the pool: reserved to capacity_, grown by doubling
};

} // namespace GAME
