#pragma once

#include <algorithm>
#include <cstddef>
#include <memory>
#include <new>
#include <type_traits>
#include <utility>
#include <vector>

namespace GAME {

// The storage of one tree's nodes: blocks that double in size as the tree grows, from a few
// nodes for a small level, and the nodes given back by pruning, kept for reuse. Every node goes
// with the pool, block by block: a large tree emptied and discarded hands the heap a few large
// blocks, not one small allocation a node for the allocator to sort out in some later frame.
// Owned by its tree, and as single-threaded.
template <class Node>
class SpaceNodePool {
    static_assert(std::is_trivially_destructible_v<Node>, "the pool frees nodes without running destructors");

public:
    static constexpr std::size_t kFirstBlock = 8;
    static constexpr std::size_t kLargestBlock = 1024;

    SpaceNodePool() = default;
    SpaceNodePool(const SpaceNodePool&) = delete;
    SpaceNodePool& operator=(const SpaceNodePool&) = delete;

    template <class... Args>
    Node* Make(Args&&... args)
    {
        Slot* slot = free_;
        if (slot != nullptr) {
            free_ = slot->next;
        } else {
            if (used_ == blockSize_)
                AddBlock();
            slot = &blocks_.back()[used_++];
        }
        return ::new (static_cast<void*>(slot->bytes)) Node(std::forward<Args>(args)...);
    }

    // The node's storage is kept for the next Make.
    void Release(Node* node)
    {
        auto* slot = ::new (static_cast<void*>(node)) Slot;
        slot->next = free_;
        free_ = slot;
    }

private:
    union Slot {
        Slot* next;
        alignas(Node) std::byte bytes[sizeof(Node)];
    };

    void AddBlock()
    {
        blockSize_ = blocks_.empty() ? kFirstBlock : std::min(blockSize_ * 2, kLargestBlock);
        blocks_.push_back(std::make_unique_for_overwrite<Slot[]>(blockSize_));
        used_ = 0;
    }

    std::vector<std::unique_ptr<Slot[]>> blocks_;
    std::size_t blockSize_ = 0;
    std::size_t used_ = 0; // slots of the last block handed out
    Slot* free_ = nullptr;
};

} // namespace GAME
