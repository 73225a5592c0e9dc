#pragma once

#include "core/EngineApi.h"
#include "core/math/IntABBox.h"
#include "core/math/IntVec3.h"
#include "core/system/RandomGenerator.h"
#include "entities/pathing/BoxTreeNode.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace GAME {

class BoxTreeLeaf;
class PathMesh;

// Path meshes filed under their integer boxes in a binary tree of boxes, so that box and point
// queries visit only the part of the tree near them. A leaf that holds more items than the
// capacity splits at the centre of its box on the axis that divides its items most evenly; items
// whose centres lie on the split plane go either way at random. Items are named, never owned.
//
// Boxes match loosely, as path-finding cells do: two boxes overlap when the gap between them is at
// most 3 units on every axis, and a point lies in a box when it is at most 3 units outside it.
//
// One thread at a time (the path finder calls it under its own lock).
class GAME_API BoxTree {
public:
    // The seed drives the random choices for items on a split plane.
    explicit BoxTree(std::size_t capacity, std::uint32_t seed = 1);
    ~BoxTree();
    BoxTree(const BoxTree&) = delete;
    BoxTree& operator=(const BoxTree&) = delete;

    // Files the item in the leaf its centre leads to; only that leaf and the branches above it
    // change, so an insert costs the depth of the tree.
    void Insert(PathMesh* item, const IntABBox& box);
    // Drops the item from every leaf that holds it. Nodes stay and keep their boxes.
    void Remove(const PathMesh* item);

    // Appends every item whose box overlaps the box.
    void Query(const IntABBox& box, std::vector<PathMesh*>& result) const;
    // Appends every item whose box holds the point on x and z; height is not compared.
    void Query(const IntVec3& point, std::vector<PathMesh*>& result) const;

    std::size_t GetCapacity() const { return capacity_; }
    const BoxTreeNode& GetRoot() const { return *root_; }

    // The loose box tests the queries use.
    static bool Overlaps(const IntABBox& a, const IntABBox& b);

private:
    // Fits the leaf's box to its items and splits it while it holds more than the capacity.
    void SettleLeaf(std::unique_ptr<BoxTreeNode>& leaf);
    void Split(std::unique_ptr<BoxTreeNode>& node);
    // Minus one or one, at random.
    int Coin() { return (random_.Next() & 1) != 0 ? 1 : -1; }

    std::size_t capacity_;
    RandomGenerator random_;
    std::unique_ptr<BoxTreeNode> root_;
};

} // namespace GAME
