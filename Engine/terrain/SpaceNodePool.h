#pragma once

#include <algorithm>
#include <cstddef>
#include <functional>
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
            slot = &blocks_.back().slots[used_++];
        }
        ++live_;
        return ::new (static_cast<void*>(slot->bytes)) Node(std::forward<Args>(args)...);
    }

    // The node's storage is kept for the next Make.
    void Release(Node* node)
    {
        auto* slot = ::new (static_cast<void*>(node)) Slot;
        slot->next = free_;
        free_ = slot;
        --live_;
    }

    // Calls visit(node) for every node made and not released, in the order of the pool's
    // storage, then gives back every node but the first one made (a tree's root, which must not
    // have been released). A large tree is met in the order of memory this way rather than
    // jumping from node to node as a walk down the tree does, which on a tree of many thousand
    // nodes waited on memory at every node. The first block stays and the others go whole:
    // writing each node into the free list dirtied every line of a large tree once more.
    template <class Visit>
    void ReleaseAllButFirst(Visit&& visit)
    {
        Node* const first = std::launder(reinterpret_cast<Node*>(blocks_.front().slots[0].bytes));
        // A pool emptied before holds nothing else: its released slots need not be sorted out.
        if (live_ == 1) {
            visit(first);
            return;
        }
        VisitLive(visit);
        blocks_.erase(blocks_.begin() + 1, blocks_.end());
        blockSize_ = blocks_.front().size;
        used_ = 1;
        live_ = 1;
        free_ = nullptr;
    }

private:
    union Slot {
        Slot* next;
        alignas(Node) std::byte bytes[sizeof(Node)];
    };

    // Calls visit(node) for every node made and not released, in the order of storage: the
    // slots released before are skipped, sorted and passed in step with the blocks.
    template <class Visit>
    void VisitLive(Visit&& visit) const
    {
        std::vector<const Slot*> released;
        for (const Slot* slot = free_; slot != nullptr; slot = slot->next)
            released.push_back(slot);
        std::sort(released.begin(), released.end(), std::less<>());
        for (std::size_t b = 0; b < blocks_.size(); ++b) {
            Slot* const begin = blocks_[b].slots.get();
            Slot* const end = begin + (b + 1 == blocks_.size() ? used_ : blocks_[b].size);
            auto skip = std::lower_bound(released.begin(), released.end(), begin, std::less<>());
            for (Slot* slot = begin; slot != end; ++slot) {
                if (skip != released.end() && *skip == slot) {
                    ++skip;
                    continue;
                }
                visit(std::launder(reinterpret_cast<Node*>(slot->bytes)));
            }
        }
    }

    void AddBlock()
    {
        blockSize_ = blocks_.empty() ? kFirstBlock : std::min(blockSize_ * 2, kLargestBlock);
        blocks_.push_back({std::make_unique_for_overwrite<Slot[]>(blockSize_), blockSize_});
        used_ = 0;
    }

    struct Block {
        std::unique_ptr<Slot[]> slots;
        std::size_t size;
    };

    std::vector<Block> blocks_;
    std::size_t blockSize_ = 0;
    std::size_t used_ = 0; // slots of the last block handed out
    std::size_t live_ = 0; // nodes made and not released
    Slot* free_ = nullptr;
};

} // namespace GAME
