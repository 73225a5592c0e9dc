/*
 * Implements the box tree. Insert descends by comparing the item's centre with each branch's split
 * plane, files the item in a leaf, lets SettleLeaf split that leaf when it exceeds the capacity,
 * and then re-encloses the branches on the path bottom up. Queries recurse from the root and skip
 * any node whose box fails the loose test. Remove searches every leaf. The single random
 * generator, shared by Insert and Split, decides items whose centres lie on a plane.
 */
#include "entities/pathing/BoxTree.h"

#include "entities/pathing/BoxTreeBranch.h"
#include "entities/pathing/BoxTreeLeaf.h"

#include <cstdlib>

namespace GAME {

namespace {

// This is the slack, in units, that Overlaps allows between the faces of two boxes on each axis.
constexpr std::int64_t kMargin = 3;

std::int64_t Component(const IntVec3& v, int axis)
{
    return axis == 0 ? v.x : (axis == 1 ? v.y : v.z);
}

// -1 when the centre lies below the plane, 1 above, 0 on it.
int SideOf(const IntABBox& item, const IntABBox& plane, int axis)
{
    const std::int64_t c = Component(item.center, axis);
    const std::int64_t p = Component(plane.center, axis);
    // Only the centre is compared, so an item whose box straddles the plane still goes to one
    // side.
    return c < p ? -1 : (c > p ? 1 : 0);
}

// a, b and c are how unevenly the items divide on x, y and z.
int ChooseAxis(int a, int b, int c)
{
    // The axis with the lowest imbalance usually wins. For example, (2, 5, 4) gives 0, (3, 1, 2)
    // gives 1 and (3, 2, 1) gives 2.
    if (b > a && a < c)
        return 0;
    if (b >= a)
        return 2;
    if (b < c)
        return 1;
    return 2;
}

void QueryBox(const BoxTreeNode& node, const IntABBox& box, std::vector<PathMesh*>& result)
{
    if (!BoxTree::Overlaps(node.GetBox(), box))
        return;
    if (node.IsLeaf()) {
        const auto& leaf = static_cast<const BoxTreeLeaf&>(node);
        // A leaf's box is the union of its items, so each item is tested again on its own.
        for (std::size_t i = 0; i < leaf.GetNumItems(); ++i)
            if (BoxTree::Overlaps(leaf.GetItemBox(i), box))
                result.push_back(leaf.GetItem(i));
        return;
    }
    const auto& branch = static_cast<const BoxTreeBranch&>(node);
    if (branch.GetFirstChild() != nullptr)
        QueryBox(*branch.GetFirstChild(), box, result);
    if (branch.GetSecondChild() != nullptr)
        QueryBox(*branch.GetSecondChild(), box, result);
}

// Nodes are pruned on x and z only, as items are matched: pruning on height as well would make
// the answer depend on which items happen to share a leaf.
void QueryPoint(const BoxTreeNode& node, const IntVec3& point, std::vector<PathMesh*>& result)
{
    if (!node.GetBox().ContainsXZ(point))
        return;
    if (node.IsLeaf()) {
        const auto& leaf = static_cast<const BoxTreeLeaf&>(node);
        for (std::size_t i = 0; i < leaf.GetNumItems(); ++i)
            if (leaf.GetItemBox(i).ContainsXZ(point))
                result.push_back(leaf.GetItem(i));
        return;
    }
    const auto& branch = static_cast<const BoxTreeBranch&>(node);
    if (branch.GetFirstChild() != nullptr)
        QueryPoint(*branch.GetFirstChild(), point, result);
    if (branch.GetSecondChild() != nullptr)
        QueryPoint(*branch.GetSecondChild(), point, result);
}

// The whole tree is walked, because no box is given to find the item's leaf. Each leaf drops at
// most one entry for the item.
void RemoveFrom(BoxTreeNode& node, const PathMesh* item)
{
    if (node.IsLeaf()) {
        static_cast<BoxTreeLeaf&>(node).Remove(item);
        return;
    }
    auto& branch = static_cast<BoxTreeBranch&>(node);
    if (branch.GetFirstChild() != nullptr)
        RemoveFrom(*branch.GetFirstChild(), item);
    if (branch.GetSecondChild() != nullptr)
        RemoveFrom(*branch.GetSecondChild(), item);
}

} // namespace

BoxTree::BoxTree(std::size_t capacity, std::uint32_t seed)
    : capacity_(capacity), random_(seed), root_(std::make_unique<BoxTreeLeaf>())
{
}

BoxTree::~BoxTree() = default;

bool BoxTree::Overlaps(const IntABBox& a, const IntABBox& b)
{
    for (int axis = 0; axis < 3; ++axis) {
        const std::int64_t aLow = Component(a.center, axis) - Component(a.extents, axis);
        const std::int64_t aHigh = Component(a.center, axis) + Component(a.extents, axis);
        const std::int64_t bLow = Component(b.center, axis) - Component(b.extents, axis);
        const std::int64_t bHigh = Component(b.center, axis) + Component(b.extents, axis);
        // Suppose a spans 0 to 10 on x. If b starts at 13, then 10 + 3 < 13 fails and the boxes
        // overlap. If b starts at 14, they do not.
        if (aHigh + kMargin < bLow || bHigh + kMargin < aLow)
            return false;
    }
    return true;
}

void BoxTree::Insert(PathMesh* item, const IntABBox& box)
{
    // Only the way down to the item's leaf changes: the leaf takes the item and splits when it
    // holds too many, then the branches above it widen to hold what is below them.
    std::vector<BoxTreeBranch*> path;
    // A pointer to the owning unique_ptr is kept because SettleLeaf may replace the leaf in place
    // with a branch.
    std::unique_ptr<BoxTreeNode>* slot = &root_;
    while ((*slot)->IsBranch()) {
        auto* branch = static_cast<BoxTreeBranch*>(slot->get());
        path.push_back(branch);
        int side = SideOf(box, branch->GetBox(), branch->GetSplitAxis());
        if (side == 0)
            side = Coin();
        slot = side < 0 ? &branch->FirstChild() : &branch->SecondChild();
    }
    static_cast<BoxTreeLeaf&>(**slot).Add(item, box);
    SettleLeaf(*slot);
    // The branches are walked in reverse, deepest first, so each one encloses children that are
    // already updated.
    for (auto branch = path.rbegin(); branch != path.rend(); ++branch)
        (*branch)->EncloseChildren();
}

void BoxTree::Remove(const PathMesh* item)
{
    RemoveFrom(*root_, item);
}

void BoxTree::Query(const IntABBox& box, std::vector<PathMesh*>& result) const
{
    QueryBox(*root_, box, result);
}

void BoxTree::Query(const IntVec3& point, std::vector<PathMesh*>& result) const
{
    QueryPoint(*root_, point, result);
}

void BoxTree::SettleLeaf(std::unique_ptr<BoxTreeNode>& leaf)
{
    leaf->UpdateBounds();
    // A leaf that holds exactly the capacity stays whole.
    if (static_cast<BoxTreeLeaf&>(*leaf).GetNumItems() > capacity_)
        Split(leaf);
}

void BoxTree::Split(std::unique_ptr<BoxTreeNode>& node)
{
    const auto& leaf = static_cast<const BoxTreeLeaf&>(*node);
    const IntABBox plane = leaf.GetBox();

    // An item below the plane counts +1, above it -1, and on it a random ±1. For example, three
    // items below and one above on x give a balance of 2, which is the imbalance passed to
    // ChooseAxis.
    int balance[3] = {0, 0, 0};
    for (std::size_t i = 0; i < leaf.GetNumItems(); ++i)
        for (int axis = 0; axis < 3; ++axis) {
            const int side = SideOf(leaf.GetItemBox(i), plane, axis);
            balance[axis] += side < 0 ? 1 : (side > 0 ? -1 : Coin());
        }
    const int axis = ChooseAxis(std::abs(balance[0]), std::abs(balance[1]), std::abs(balance[2]));

    // Both halves start with the old box, so that an empty one widens nothing.
    auto first = std::make_unique<BoxTreeLeaf>();
    auto second = std::make_unique<BoxTreeLeaf>();
    first->SetBox(plane);
    second->SetBox(plane);
    for (std::size_t i = 0; i < leaf.GetNumItems(); ++i) {
        int side = SideOf(leaf.GetItemBox(i), plane, axis);
        if (side == 0)
            side = Coin();
        (side < 0 ? *first : *second).Add(leaf.GetItem(i), leaf.GetItemBox(i));
    }

    // full is the half that took every item, when the other half is empty.
    BoxTreeLeaf* const full = first->GetNumItems() == 0 ? second.get() : (second->GetNumItems() == 0 ? first.get() : nullptr);
    if (full != nullptr) {
        // A leaf already made by a one-sided split is left unsplit. The new halves are discarded,
        // and the node stays the overfull leaf.
        if (leaf.IsFromOneSidedSplit())
            return;
        full->SetFromOneSidedSplit(true);
    }

    auto branch = std::make_unique<BoxTreeBranch>();
    branch->SetSplitAxis(axis);
    branch->SetFirstChild(std::move(first));
    branch->SetSecondChild(std::move(second));
    // The children settle recursively and may split again.
    SettleLeaf(branch->FirstChild());
    SettleLeaf(branch->SecondChild());
    branch->EncloseChildren();
    // leaf refers into *node, so the replacement must come after its last use; the assignment
    // destroys the old leaf.
    node = std::move(branch);
}

} // namespace GAME
