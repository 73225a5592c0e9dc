#pragma once

#include "core/EngineApi.h"
#include "core/math/IntABBox.h"

namespace GAME {

// A node of a box tree: a branch with two children or a leaf with items. Its box encloses
// everything below it. Owned by its parent (the root by the tree); used under the tree's owner's
// lock, one thread at a time.
class GAME_API BoxTreeNode {
public:
    virtual ~BoxTreeNode() = default;
    BoxTreeNode(const BoxTreeNode&) = delete;
    BoxTreeNode& operator=(const BoxTreeNode&) = delete;

    // Recomputes the box from what lies below.
    virtual void UpdateBounds() = 0;

    const IntABBox& GetBox() const { return box_; }
    void SetBox(const IntABBox& box) { box_ = box; }

    bool IsLeaf() const { return leaf_; }
    bool IsBranch() const { return branch_; }
    void SetLeaf()
    {
        leaf_ = true;
        branch_ = false;
    }
    void SetBranch()
    {
        leaf_ = false;
        branch_ = true;
    }

    // The smallest integer box that holds both boxes whole. IntABBox::Union halves with
    // truncation and can lose a unit at a face, which would let a query prune a subtree that
    // still holds a match; here the centre rounds down and the extent up instead.
    static IntABBox Enclose(const IntABBox& a, const IntABBox& b);

protected:
    BoxTreeNode() = default;

private:
    IntABBox box_;
    bool leaf_ = false;
    bool branch_ = false;
};

} // namespace GAME
