#pragma once

#include "core/EngineApi.h"
#include "core/math/IntABBox.h"
#include "entities/pathing/BoxTreeNode.h"

#include <cstddef>
#include <vector>

namespace GAME {

class PathMesh;

// A box-tree node that holds items, each filed under its box. The items are only named, never
// owned. Same threading as BoxTreeNode.
class GAME_API BoxTreeLeaf : public BoxTreeNode {
public:
    BoxTreeLeaf() { SetLeaf(); }

    // The union of the items' boxes; an empty leaf keeps the box it had.
    void UpdateBounds() override;

    void Add(PathMesh* item, const IntABBox& box);
    // Drops the first entry of the item, keeping the order of the rest; false when absent.
    bool Remove(const PathMesh* item);

    std::size_t GetNumItems() const { return items_.size(); }
    PathMesh* GetItem(std::size_t i) const { return items_[i]; }
    const IntABBox& GetItemBox(std::size_t i) const { return boxes_[i]; }

    // Set on the leaf that took every item of the split that made it; a second such split in a
    // row is not made, so that items with equal boxes cannot split without end.
    bool IsFromOneSidedSplit() const { return fromOneSidedSplit_; }
    void SetFromOneSidedSplit(bool set) { fromOneSidedSplit_ = set; }

private:
    std::vector<PathMesh*> items_;
    std::vector<IntABBox> boxes_;
    bool fromOneSidedSplit_ = false;
};

} // namespace GAME
