#pragma once

#include "core/EngineApi.h"
#include "entities/pathing/BoxTreeNode.h"

#include <memory>

namespace GAME {

// A box-tree node that divides its items between two children at the centre of its box on one
// axis. Owns both children. Same threading as BoxTreeNode.
class GAME_API BoxTreeBranch : public BoxTreeNode {
public:
    BoxTreeBranch() { SetBranch(); }

    // Updates both children first, then encloses their boxes.
    void UpdateBounds() override;
    // Encloses the children's boxes as they stand.
    void EncloseChildren();

    // 0 x, 1 y, 2 z.
    int GetSplitAxis() const { return splitAxis_; }
    void SetSplitAxis(int axis) { splitAxis_ = axis; }

    BoxTreeNode* GetFirstChild() const { return first_.get(); }
    BoxTreeNode* GetSecondChild() const { return second_.get(); }
    std::unique_ptr<BoxTreeNode>& FirstChild() { return first_; }
    std::unique_ptr<BoxTreeNode>& SecondChild() { return second_; }
    void SetFirstChild(std::unique_ptr<BoxTreeNode> child) { first_ = std::move(child); }
    void SetSecondChild(std::unique_ptr<BoxTreeNode> child) { second_ = std::move(child); }

private:
    int splitAxis_ = 0;
    std::unique_ptr<BoxTreeNode> first_;
    std::unique_ptr<BoxTreeNode> second_;
};

} // namespace GAME
