#include "entities/pathing/PathMesh.h"
#include "entities/pathing/BoxTree.h"
#include "entities/pathing/BoxTreeBranch.h"
#include "entities/pathing/BoxTreeLeaf.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <functional>
#include <map>
#include <random>
#include <vector>

namespace GAME {
namespace {

// The reference answers, written per axis on 64-bit faces: boxes match when the gap between them
// is at most 3; a point matches when it is at most 3 outside on x and z.
std::int64_t Low(const IntABBox& b, int axis)
{
    const IntVec3& c = b.center;
    const IntVec3& e = b.extents;
    return axis == 0 ? std::int64_t{c.x} - e.x : axis == 1 ? std::int64_t{c.y} - e.y : std::int64_t{c.z} - e.z;
}

std::int64_t High(const IntABBox& b, int axis)
{
    const IntVec3& c = b.center;
    const IntVec3& e = b.extents;
    return axis == 0 ? std::int64_t{c.x} + e.x : axis == 1 ? std::int64_t{c.y} + e.y : std::int64_t{c.z} + e.z;
}

bool LooseOverlap(const IntABBox& a, const IntABBox& b)
{
    for (int axis = 0; axis < 3; ++axis)
        if (std::max(Low(a, axis), Low(b, axis)) - std::min(High(a, axis), High(b, axis)) > 3)
            return false;
    return true;
}

bool LooseHoldsXZ(const IntABBox& b, const IntVec3& p)
{
    return p.x >= Low(b, 0) - 3 && p.x <= High(b, 0) + 3 && p.z >= Low(b, 2) - 3 && p.z <= High(b, 2) + 3;
}

bool Encloses(const IntABBox& outer, const IntABBox& inner)
{
    for (int axis = 0; axis < 3; ++axis)
        if (Low(outer, axis) > Low(inner, axis) || High(outer, axis) < High(inner, axis))
            return false;
    return true;
}

// Items filed in a tree beside the same items in a flat list.
struct Filed {
    std::vector<PathMesh> meshes;
    std::vector<IntABBox> boxes;
    std::vector<bool> present;

    explicit Filed(std::size_t n) : meshes(n), boxes(n), present(n, false) {}

    std::vector<PathMesh*> Scan(const std::function<bool(const IntABBox&)>& match)
    {
        std::vector<PathMesh*> out;
        for (std::size_t i = 0; i < meshes.size(); ++i)
            if (present[i] && match(boxes[i]))
                out.push_back(&meshes[i]);
        std::sort(out.begin(), out.end());
        return out;
    }
};

std::vector<PathMesh*> Sorted(std::vector<PathMesh*> v)
{
    std::sort(v.begin(), v.end());
    return v;
}

std::vector<PathMesh*> QueryBox(const BoxTree& tree, const IntABBox& box)
{
    std::vector<PathMesh*> out;
    tree.Query(box, out);
    return Sorted(out);
}

std::vector<PathMesh*> QueryPoint(const BoxTree& tree, const IntVec3& p)
{
    std::vector<PathMesh*> out;
    tree.Query(p, out);
    return Sorted(out);
}

// Walks the tree: how often each item is filed, the deepest leaf, and whether every node's box
// holds everything below it.
struct TreeShape {
    std::map<const PathMesh*, int> filed;
    int depth = 0;
    int leaves = 0;
    bool enclosed = true;
    const BoxTreeLeaf* firstLeafOf = nullptr;

    explicit TreeShape(const BoxTreeNode& root) { Walk(root, 1); }

    void Walk(const BoxTreeNode& node, int level)
    {
        depth = std::max(depth, level);
        if (node.IsLeaf()) {
            const auto& leaf = static_cast<const BoxTreeLeaf&>(node);
            ++leaves;
            for (std::size_t i = 0; i < leaf.GetNumItems(); ++i) {
                ++filed[leaf.GetItem(i)];
                enclosed = enclosed && Encloses(leaf.GetBox(), leaf.GetItemBox(i));
            }
            return;
        }
        const auto& branch = static_cast<const BoxTreeBranch&>(node);
        for (const BoxTreeNode* child : {branch.GetFirstChild(), branch.GetSecondChild()}) {
            ASSERT_NE(child, nullptr);
            enclosed = enclosed && Encloses(branch.GetBox(), child->GetBox());
            Walk(*child, level + 1);
        }
    }
};

IntABBox RandomBox(std::mt19937& random, int spread, int maxExtent)
{
    std::uniform_int_distribution<int> at(-spread, spread);
    std::uniform_int_distribution<int> extent(0, maxExtent);
    // Centres on a coarse grid now and then, so that many items share a centre on some axis.
    const auto coord = [&] { return (random() % 4 == 0) ? at(random) / 16 * 16 : at(random); };
    return {{coord(), coord(), coord()}, {extent(random), extent(random), extent(random)}};
}

TEST(BoxTreeTest, QueriesMatchAFlatScanOverRandomBoxes)
{
    struct Case {
        std::uint32_t seed;
        std::size_t capacity;
        int spread;
        int maxExtent;
    };
    const Case cases[] = {
        {1, 1, 200, 20}, {2, 1, 60, 40}, {3, 4, 200, 20}, {4, 1, 30, 3}, {5, 8, 500, 200}, {6, 2, 2000000000, 100000000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "seed " << c.seed << " capacity " << c.capacity);
        std::mt19937 random(c.seed);
        Filed filed(300);
        BoxTree tree(c.capacity, c.seed);
        for (std::size_t i = 0; i < filed.meshes.size(); ++i) {
            filed.boxes[i] = RandomBox(random, c.spread, c.maxExtent);
            filed.present[i] = true;
            tree.Insert(&filed.meshes[i], filed.boxes[i]);
        }

        const auto compare = [&] {
            for (int q = 0; q < 400; ++q) {
                const IntABBox box = RandomBox(random, c.spread, c.maxExtent);
                ASSERT_EQ(QueryBox(tree, box), filed.Scan([&](const IntABBox& b) { return LooseOverlap(b, box); }));
                // Points at item faces, just past the margin and anywhere.
                const IntABBox& near = filed.boxes[random() % filed.boxes.size()];
                const int offsets[] = {0, 3, 4, -3, -4};
                const int off = offsets[random() % 5];
                const IntVec3 points[] = {
                    box.center,
                    {static_cast<std::int32_t>(std::clamp<std::int64_t>(High(near, 0) + off, INT32_MIN, INT32_MAX)), near.center.y + 1000,
                     static_cast<std::int32_t>(std::clamp<std::int64_t>(Low(near, 2) - off, INT32_MIN, INT32_MAX))},
                };
                for (const IntVec3& p : points)
                    ASSERT_EQ(QueryPoint(tree, p), filed.Scan([&](const IntABBox& b) { return LooseHoldsXZ(b, p); }));
            }
        };
        compare();

        // Half of them leave; the rest are still found, the departed never.
        for (std::size_t i = 0; i < filed.meshes.size(); i += 2) {
            tree.Remove(&filed.meshes[i]);
            filed.present[i] = false;
        }
        compare();

        const TreeShape shape(tree.GetRoot());
        EXPECT_TRUE(shape.enclosed);
    }
}

TEST(BoxTreeTest, InsertsAfterRemovalsStillMatchAFlatScan)
{
    // An insert settles only the way down to its leaf; boxes elsewhere keep what they had before
    // removals, which may widen them but never hide an item.
    std::mt19937 random(31);
    Filed filed(2000);
    BoxTree tree(1, 31);
    std::size_t next = 0;
    for (int round = 0; round < 20; ++round) {
        for (int i = 0; i < 100; ++i, ++next) {
            filed.boxes[next] = RandomBox(random, 400, 30);
            filed.present[next] = true;
            tree.Insert(&filed.meshes[next], filed.boxes[next]);
        }
        for (int i = 0; i < 40; ++i) {
            const std::size_t gone = random() % next;
            tree.Remove(&filed.meshes[gone]);
            filed.present[gone] = false;
        }
        for (int q = 0; q < 50; ++q) {
            const IntABBox box = RandomBox(random, 400, 30);
            ASSERT_EQ(QueryBox(tree, box), filed.Scan([&](const IntABBox& b) { return LooseOverlap(b, box); }))
                << "round " << round;
            ASSERT_EQ(QueryPoint(tree, box.center),
                      filed.Scan([&](const IntABBox& b) { return LooseHoldsXZ(b, box.center); }))
                << "round " << round;
        }
    }
    EXPECT_TRUE(TreeShape(tree.GetRoot()).enclosed);
}

TEST(BoxTreeTest, EveryItemSitsInExactlyOneLeafUnderBoxesThatHoldIt)
{
    for (std::uint32_t seed : {11u, 12u, 13u}) {
        std::mt19937 random(seed);
        Filed filed(100);
        BoxTree tree(1, seed);
        for (std::size_t i = 0; i < filed.meshes.size(); ++i)
            tree.Insert(&filed.meshes[i], RandomBox(random, 100, 10));

        const TreeShape shape(tree.GetRoot());
        ASSERT_EQ(shape.filed.size(), filed.meshes.size());
        for (const auto& [item, count] : shape.filed)
            EXPECT_EQ(count, 1);
        EXPECT_TRUE(shape.enclosed);
        EXPECT_GT(shape.leaves, 50);
    }
}

TEST(BoxTreeTest, NodeBoxesHoldOddSpansWhole)
{
    // [-5, -3] and [0, 0] span an odd width: a box halved with truncation ends at -4 and loses
    // the first item's face, so a point 3 units past it would not be found.
    PathMesh a, b;
    BoxTree tree(2);
    const IntABBox boxA{{-4, 0, 0}, {1, 0, 0}};
    tree.Insert(&a, boxA);
    tree.Insert(&b, {{0, 0, 0}, {0, 0, 0}});
    EXPECT_EQ(QueryPoint(tree, {-8, 0, 0}), std::vector<PathMesh*>{&a});
    EXPECT_EQ(QueryBox(tree, {{-9, 0, 0}, {1, 0, 0}}), std::vector<PathMesh*>{&a});

    const struct {
        IntABBox first, second;
    } pairs[] = {
        {{{-4, 0, 0}, {1, 0, 0}}, {{0, 0, 0}, {0, 0, 0}}},
        {{{-7, -7, -7}, {0, 2, 3}}, {{4, 9, -2}, {1, 0, 5}}},
        {{{INT32_MIN + 5, 0, 0}, {5, 0, 0}}, {{INT32_MAX / 2, 0, 0}, {7, 0, 0}}},
        {{{INT32_MAX, 0, 0}, {0, 0, 0}}, {{INT32_MAX - 2, 0, 0}, {0, 0, 0}}},
    };
    for (const auto& p : pairs) {
        const IntABBox box = BoxTreeNode::Enclose(p.first, p.second);
        EXPECT_TRUE(Encloses(box, p.first));
        EXPECT_TRUE(Encloses(box, p.second));
        // At most one unit wider than the span on each axis.
        for (int axis = 0; axis < 3; ++axis)
            EXPECT_LE(High(box, axis) - Low(box, axis),
                      std::max(High(p.first, axis), High(p.second, axis)) - std::min(Low(p.first, axis), Low(p.second, axis)) + 1);
    }
}

TEST(BoxTreeTest, ItemsWithOneCentreAreSeparatedAtRandomAndBothFound)
{
    int firstSide = 0;
    int secondSide = 0;
    for (std::uint32_t seed = 1; seed <= 24; ++seed) {
        PathMesh a, b;
        BoxTree tree(1, seed);
        tree.Insert(&a, {{50, 10, -20}, {5, 5, 5}});
        tree.Insert(&b, {{50, 10, -20}, {9, 2, 7}});

        EXPECT_EQ(QueryPoint(tree, {50, 10, -20}), Sorted({&a, &b}));
        EXPECT_EQ(QueryBox(tree, {{50, 10, -20}, {0, 0, 0}}), Sorted({&a, &b}));
        ASSERT_TRUE(tree.GetRoot().IsBranch());
        const auto& root = static_cast<const BoxTreeBranch&>(tree.GetRoot());
        const BoxTreeNode* first = root.GetFirstChild();
        if (first->IsLeaf()) {
            const auto& leaf = static_cast<const BoxTreeLeaf&>(*first);
            if (leaf.GetNumItems() > 0 && leaf.GetItem(0) == &a)
                ++firstSide;
            else if (leaf.GetNumItems() == 1 && leaf.GetItem(0) == &b)
                ++secondSide;
        }
    }
    // Over many seeds the first item lands on either side at least once.
    EXPECT_GT(firstSide, 0);
    EXPECT_GT(secondSide, 0);
}

TEST(BoxTreeTest, AfterRemovingEverythingQueriesFindNothing)
{
    std::mt19937 random(7);
    Filed filed(40);
    BoxTree tree(1, 7);
    for (std::size_t i = 0; i < filed.meshes.size(); ++i) {
        filed.boxes[i] = RandomBox(random, 50, 10);
        tree.Insert(&filed.meshes[i], filed.boxes[i]);
    }
    const IntABBox before = tree.GetRoot().GetBox();
    for (PathMesh& mesh : filed.meshes)
        tree.Remove(&mesh);
    tree.Remove(&filed.meshes[0]); // already gone: nothing happens

    for (const IntABBox& box : filed.boxes) {
        EXPECT_TRUE(QueryBox(tree, box).empty());
        EXPECT_TRUE(QueryPoint(tree, box.center).empty());
    }
    EXPECT_TRUE(TreeShape(tree.GetRoot()).filed.empty());
    // The nodes stay, with the boxes they had.
    EXPECT_EQ(tree.GetRoot().GetBox(), before);
}

TEST(BoxTreeTest, RemovingOneOfTwoEntriesOfAnItemInALeafKeepsTheOther)
{
    PathMesh a, b;
    BoxTree tree(4);
    const IntABBox box{{0, 0, 0}, {1, 1, 1}};
    tree.Insert(&a, box);
    tree.Insert(&b, box);
    tree.Insert(&a, box);
    tree.Remove(&a);
    EXPECT_EQ(QueryBox(tree, box), Sorted({&a, &b}));
    tree.Remove(&a);
    EXPECT_EQ(QueryBox(tree, box), std::vector<PathMesh*>{&b});
}

TEST(BoxTreeTest, ManyIdenticalBoxesInsertWithoutDeepRecursion)
{
    Filed filed(1000);
    BoxTree tree(1, 3);
    const IntABBox box{{100, -5, 100}, {8, 8, 8}};
    for (PathMesh& mesh : filed.meshes)
        tree.Insert(&mesh, box);

    const TreeShape shape(tree.GetRoot());
    // Halving a thousand items at random takes about ten levels; a split that keeps them all
    // together is tried at most twice in a row.
    EXPECT_LT(shape.depth, 64);
    ASSERT_EQ(shape.filed.size(), filed.meshes.size());
    for (const auto& [item, count] : shape.filed)
        EXPECT_EQ(count, 1);
    EXPECT_EQ(QueryPoint(tree, box.center).size(), filed.meshes.size());

    // A tree that may hold nothing in a leaf still stops splitting a lone item.
    BoxTree empty(0);
    empty.Insert(&filed.meshes[0], box);
    empty.Insert(&filed.meshes[1], {{0, 0, 0}, {1, 1, 1}});
    EXPECT_EQ(QueryBox(empty, box), std::vector<PathMesh*>{&filed.meshes[0]});
    EXPECT_EQ(TreeShape(empty.GetRoot()).filed.size(), 2u);
}

} // namespace
} // namespace GAME
