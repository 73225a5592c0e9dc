/*
 * Stores a leaf's items and boxes as parallel vectors, where entries at the same index belong
 * together. UpdateBounds encloses them all.
 */
#include "entities/pathing/BoxTreeLeaf.h"

#include <algorithm>

namespace GAME {

void BoxTreeLeaf::UpdateBounds()
{
    if (boxes_.empty())
        return;
    IntABBox box = boxes_.front();
    for (std::size_t i = 1; i < boxes_.size(); ++i)
        box = Enclose(box, boxes_[i]);
    SetBox(box);
}

void BoxTreeLeaf::Add(PathMesh* item, const IntABBox& box)
{
    items_.push_back(item);
    boxes_.push_back(box);
}

bool BoxTreeLeaf::Remove(const PathMesh* item)
{
    const auto found = std::find(items_.begin(), items_.end(), item);
    if (found == items_.end())
        return false;
    // The index is taken before erase, which invalidates found, so that the matching box can also
    // be erased.
    const auto index = found - items_.begin();
    items_.erase(found);
    boxes_.erase(boxes_.begin() + index);
    return true;
}

} // namespace GAME
