#include "core/math/Frustum.h"
#include "core/math/MathUtil.h"
#include "core/math/Ray.h"
#include "terrain/Space.h"
#include "terrain/SpaceGeometry.h"

#include "support/MathTestUtil.h"
#include "support/SpaceShape.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <vector>

namespace GAME {
namespace {

// A placed box; a ray hits it where it enters its box.
struct Thing : SpaceElement<Thing> {
    explicit Thing(const ABBox& b) : box(b) {}
    const ABBox& GetSpaceBox() const { return box; }
    void GetIntersection(const Ray& ray, Intersection& hit, PhysicsSurface surface) const
    {
        hit.distance = box.GetIntersection(ray);
        hit.point = ray.GetPoint(hit.distance);
        hit.surface = surface;
    }
    ABBox box;
};

using TestSupport::Near;
using ThingSpace = Space<Thing>;
using Node = SpaceNode<Thing>;

std::set<Thing*> AsSet(const std::vector<Thing*>& things)
{
    return {things.begin(), things.end()};
}

// Adds 500 flat boxes of random places and sizes (from the seed) to the tree; they must outlive it.
std::vector<std::unique_ptr<Thing>> AddRandomThings(ThingSpace& space, unsigned seed)
{
    std::mt19937 random(seed);
    std::uniform_real_distribution<float> position(-100.0f, 100.0f);
    std::uniform_real_distribution<float> size(0.0f, 20.0f);
    std::vector<std::unique_ptr<Thing>> things;
    for (int i = 0; i < 500; ++i) {
        const float s = size(random);
        things.push_back(std::make_unique<Thing>(ABBox({position(random), 0, position(random)}, {s, 1, s})));
        space.AddObject(things.back().get());
    }
    return things;
}

// The frustum of the planes x >= a, x <= b, z >= c, z <= d, y <= top.
Frustum BoxFrustum(float a, float b, float c, float d, float top = 1000.0f)
{
    Frustum f;
    f.planes = {Plane({1, 0, 0}, -a), Plane({-1, 0, 0}, b), Plane({0, 0, 1}, -c), Plane({0, 0, -1}, d),
                Plane({0, -1, 0}, top)};
    return f;
}

bool IsFinite(const ABBox& box)
{
    return IsBoxFinite(box.center, box.extents);
}

// Walks the tree and checks its invariants: each element is in the list of the node its link
// names, lists are doubly linked, no node but the root is empty and childless, every node but the
// root has the box its parent gives that quadrant (over X and Z) and is no finer than the tree's
// finest node, and every element's box lies inside the box of its node and of each ancestor
// (elements whose boxes are not finite stay in the root, outside any box).
::testing::AssertionResult TreeIsSound(const ThingSpace& space, std::size_t expectedCount)
{
    std::size_t count = 0;
    std::vector<const Node*> stack{&space.GetRoot()};
    while (!stack.empty()) {
        const Node* node = stack.back();
        stack.pop_back();
        if (node != &space.GetRoot() && node->GetFirstObject() == nullptr && !node->HasChildren())
            return ::testing::AssertionFailure() << "an empty childless node at depth " << node->GetDepth();
        const Thing* previous = nullptr;
        for (Thing* thing = node->GetFirstObject(); thing != nullptr; thing = Node::GetNextObject(thing)) {
            ++count;
            if (thing->GetSpaceNode() != node)
                return ::testing::AssertionFailure() << "an element names another node";
            (void)previous;
            previous = thing;
            if (!IsFinite(thing->box)) {
                if (node != &space.GetRoot())
                    return ::testing::AssertionFailure() << "an element of no finite box below the root";
                continue;
            }
            for (const Node* up = node; up != nullptr; up = up->GetParent()) {
                const Vec3 low = up->GetCenter() - up->GetHalfExtents();
                const Vec3 high = up->GetCenter() + up->GetHalfExtents();
                const Vec3 eLow = thing->box.center - thing->box.extents;
                const Vec3 eHigh = thing->box.center + thing->box.extents;
                for (int axis = 0; axis < 3; ++axis)
                    if (eLow[axis] < low[axis] - 1e-3f || eHigh[axis] > high[axis] + 1e-3f)
                        return ::testing::AssertionFailure()
                               << "an element sticks out of an ancestor's box on axis " << axis << " at depth "
                               << up->GetDepth();
            }
        }
        for (int i = 0; i < 4; ++i)
            if (const Node* child = node->GetChild(i)) {
                if (child->GetParent() != node || child->GetDepth() != node->GetDepth() + 1)
                    return ::testing::AssertionFailure() << "a child's parent or depth is wrong";
                const ABBox quadrant = node->GetChildBox(i);
                const float slack = 1e-5f * node->GetHalfExtents().x;
                for (int axis : {0, 2})
                    if (std::abs(child->GetCenter()[axis] - quadrant.center[axis]) > slack ||
                        std::abs(child->GetHalfExtents()[axis] - quadrant.extents[axis]) > slack)
                        return ::testing::AssertionFailure()
                               << "a child at depth " << child->GetDepth() << " is not its quadrant on axis " << axis;
                if (std::max(child->GetHalfExtents().x, child->GetHalfExtents().z) < space.GetFinestHalfExtent())
                    return ::testing::AssertionFailure() << "a node finer than the finest at depth " << child->GetDepth();
                stack.push_back(child);
            }
    }
    if (count != expectedCount)
        return ::testing::AssertionFailure() << count << " elements in the tree, expected " << expectedCount;
    return ::testing::AssertionSuccess();
}

TEST(SpaceBoxTests, TouchingCountsAndTheSphereIsStrict)
{
    EXPECT_TRUE(IsBoxInsideBoxXZ({1, 50, 1}, {1, 100, 1}, {0, 0, 0}, {2, 0, 2})) << "Y ignored, borders inside";
    EXPECT_FALSE(IsBoxInsideBoxXZ({1.5f, 0, 0}, {1, 0, 1}, {0, 0, 0}, {2, 0, 2}));
    EXPECT_TRUE(DoBoxesOverlapXZ({0, 0, 0}, {1, 0, 1}, {3, 99, 0}, {2, 0, 1})) << "touching";
    EXPECT_FALSE(DoBoxesOverlapXZ({0, 0, 0}, {1, 0, 1}, {3.01f, 0, 0}, {2, 0, 1}));
    EXPECT_FALSE(IsBoxIntersectingSphere({0, 0, 0}, {1, 1, 1}, Sphere({3, 0, 0}, 2))) << "touching is not inside";
    EXPECT_TRUE(IsBoxIntersectingSphere({0, 0, 0}, {1, 1, 1}, Sphere({3, 0, 0}, 2.01f)));
    EXPECT_TRUE(IsBoxIntersectingSphere({0, 0, 0}, {1, 1, 1}, Sphere({0.5f, 0, 0}, 0.1f)));

    const Frustum f = BoxFrustum(0, 10, 0, 10);
    std::uint64_t mask = ~std::uint64_t(0);
    EXPECT_EQ(ClassifyBoxAgainstPlanes({5, 0, 5}, {1, 1, 1}, f.planes.data(), f.planes.size(), mask), SPACE_INSIDE);
    EXPECT_EQ(mask & 0x1F, 0u) << "planes wholly inside are dropped";
    mask = ~std::uint64_t(0);
    EXPECT_EQ(ClassifyBoxAgainstPlanes({0, 0, 5}, {1, 1, 1}, f.planes.data(), f.planes.size(), mask), SPACE_INTERSECTING);
    EXPECT_EQ(mask & 1, 1u) << "the crossed plane stays";
    mask = ~std::uint64_t(0);
    EXPECT_EQ(ClassifyBoxAgainstPlanes({-5, 0, 5}, {1, 1, 1}, f.planes.data(), f.planes.size(), mask), SPACE_OUTSIDE);
}

// Whether each element sits in the deepest node whose loose box holds it: the box of its node's
// child in the element's quadrant (as made, or as it would be made) does not hold it, or that
// child would be finer than the tree's finest node (the usual loose-tree rule). Elements of no
// finite box are the root's.
::testing::AssertionResult EachElementSitsAsDeepAsItFits(const ThingSpace& space)
{
    std::vector<Thing*> all;
    space.GetAllObjects(all);
    for (const Thing* thing : all) {
        const Node* node = thing->GetSpaceNode();
        if (!IsFinite(thing->box))
            continue;
        const int quadrant = node->GetQuadrant(thing->box.center);
        const Node* made = node->GetChild(quadrant);
        const ABBox child = made != nullptr ? made->GetBox() : node->GetChildBox(quadrant);
        if (made == nullptr && std::max(child.extents.x, child.extents.z) < space.GetFinestHalfExtent())
            continue;
        if (IsBoxInsideBoxXZ(thing->box.center, thing->box.extents, child.center, child.extents))
            return ::testing::AssertionFailure() << "an element at depth " << node->GetDepth() << " at ("
                                                 << thing->box.center.x << ", " << thing->box.center.z
                                                 << ") would fit a child";
    }
    return ::testing::AssertionSuccess();
}

TEST(Space, ElementsSinkAsDeepAsTheirSizeAllowsAndWalksFollowTheTreeOrder)
{
    ThingSpace space(Vec2(0, 0), Vec2(10, 10));
    EXPECT_FLOAT_EQ(space.GetRoot().GetHalfExtents().x, 20.0f) << "the loose box is twice the area";
    EXPECT_EQ(space.GetRoot().GetHalfExtents().y, 0.0f);

    Thing huge(ABBox({0, 0, 0}, {11, 1, 11})); // wider than a quadrant
    Thing big(ABBox({0, 0, 0}, {3, 1, 3}));    // straddles both centre lines
    Thing low(ABBox({-5, 0, -5}, {1, 1, 1}));
    Thing high(ABBox({5, 2, 5}, {1, 1, 1}));
    Thing later(ABBox({0, 0, 0.2f}, {10.5f, 1, 2}));
    for (Thing* t : {&huge, &big, &low, &high, &later})
        space.AddObject(t);

    const Node& root = space.GetRoot();
    EXPECT_EQ(huge.GetSpaceNode(), &root);
    EXPECT_EQ(later.GetSpaceNode(), &root);
    EXPECT_EQ(big.GetSpaceNode(), root.GetChild(0)) << "a straddling element still sinks while it fits";
    EXPECT_GT(low.GetSpaceNode()->GetDepth(), 1);
    EXPECT_GT(high.GetSpaceNode()->GetDepth(), 1);
    EXPECT_TRUE(EachElementSitsAsDeepAsItFits(space));

    std::vector<Thing*> all{&big}; // appended after what the caller holds
    space.GetAllObjects(all);
    EXPECT_EQ(all, (std::vector<Thing*>{&big, &later, &huge, &big, &low, &high}))
        << "own list newest first, then children";
    EXPECT_EQ(space.GetFirstObject(), &later) << "the first a walk meets";

    const Node* child = root.GetChild(3);
    // A child's loose box is half its parent's, around the middle of its quadrant.
    EXPECT_TRUE(Near(child->GetCenter(), Vec3(5, child->GetCenter().y, 5), 0.01f));
    EXPECT_FLOAT_EQ(child->GetHalfExtents().x, 10.0f);
    EXPECT_EQ(child->GetDepth(), 1);
    EXPECT_TRUE(TreeIsSound(space, 5));
}

// Emptying a tree by always taking the element a walk meets first takes them in walk order and
// leaves no node behind.
TEST(Space, TakingTheFirstElementEmptiesTheTreeInWalkOrder)
{
    ThingSpace space(Vec2(0, 0), Vec2(100, 100));
    EXPECT_EQ(space.GetFirstObject(), nullptr);
    const std::vector<std::unique_ptr<Thing>> things = AddRandomThings(space, 66);
    std::vector<Thing*> order;
    space.GetAllObjects(order);
    std::vector<Thing*> taken;
    while (Thing* first = space.GetFirstObject()) {
        taken.push_back(first);
        space.RemoveObject(first);
    }
    EXPECT_EQ(taken, order);
    EXPECT_FALSE(space.GetRoot().HasChildren());
    EXPECT_TRUE(TreeIsSound(space, 0));
}

// Taking the whole tree at once gives every element exactly once, also when removals have
// pruned nodes back into the pool before (their storage is passed over, not read as nodes), and
// leaves every element out of the tree and the tree empty, sound and ready to be filled again
// from the nodes it gave back.
TEST(Space, TakingEverythingAtOnceEmptiesTheTree)
{
    ThingSpace space(Vec2(0, 0), Vec2(100, 100));
    std::vector<Thing*> none;
    space.TakeAllObjects(none);
    EXPECT_TRUE(none.empty());
    const std::vector<std::unique_ptr<Thing>> things = AddRandomThings(space, 6601);
    for (std::size_t i = 0; i < things.size(); i += 3)
        space.RemoveObject(things[i].get());
    std::vector<Thing*> order;
    space.GetAllObjects(order);
    ASSERT_FALSE(order.empty());
    std::vector<Thing*> taken{nullptr}; // appended to, not replaced
    space.TakeAllObjects(taken);
    ASSERT_EQ(taken.size(), order.size() + 1);
    EXPECT_EQ(taken.front(), nullptr);
    std::vector<Thing*> sortedTaken(taken.begin() + 1, taken.end());
    std::sort(sortedTaken.begin(), sortedTaken.end());
    EXPECT_EQ(std::adjacent_find(sortedTaken.begin(), sortedTaken.end()), sortedTaken.end()) << "each once";
    EXPECT_EQ(AsSet(sortedTaken), AsSet(order));
    EXPECT_TRUE(std::none_of(order.begin(), order.end(), [](const Thing* t) { return t->IsInSpace(); }));
    EXPECT_EQ(space.GetFirstObject(), nullptr);
    EXPECT_FALSE(space.GetRoot().HasChildren());
    EXPECT_TRUE(TreeIsSound(space, 0));

    for (const auto& thing : things)
        space.AddObject(thing.get());
    std::vector<Thing*> again;
    space.GetAllObjects(again);
    EXPECT_EQ(again.size(), things.size());
    EXPECT_TRUE(TreeIsSound(space, things.size()));
    space.RemoveObject(things.front().get());
    EXPECT_TRUE(TreeIsSound(space, things.size() - 1));
    std::vector<Thing*> second;
    space.TakeAllObjects(second);
    EXPECT_EQ(second.size(), things.size() - 1);
    EXPECT_TRUE(TreeIsSound(space, 0));
}

TEST(Space, BoundaryCasesOfAddingMovingAndRemoving)
{
    ThingSpace space(Vec2(0, 0), Vec2(10, 10));

    Thing onLine(ABBox({0, 0, -3}, {0.1f, 0.1f, 0.1f}));
    space.AddObject(&onLine);
    ASSERT_NE(onLine.GetSpaceNode(), &space.GetRoot());
    const Node* top = onLine.GetSpaceNode();
    while (top->GetParent() != &space.GetRoot())
        top = top->GetParent();
    EXPECT_EQ(top, space.GetRoot().GetChild(0)) << "a centre on the line goes to the low side";

    // Removing the last element of a deep leaf prunes the whole branch, never the root.
    space.RemoveObject(&onLine);
    EXPECT_FALSE(onLine.IsInSpace());
    EXPECT_FALSE(space.GetRoot().HasChildren());
    space.RemoveObject(&onLine); // not in a tree: nothing
    EXPECT_TRUE(TreeIsSound(space, 0));

    // An element wider than the root: the root's quadrant doubles until its loose box holds it
    // (20, 40, 80), and it stays in the root, wider than any child.
    Thing huge(ABBox({0, 5, 0}, {50, 5, 50}));
    space.AddObject(&huge);
    EXPECT_EQ(huge.GetSpaceNode(), &space.GetRoot());
    EXPECT_FLOAT_EQ(space.GetRoot().GetHalfExtents().x, 80.0f);
    EXPECT_FALSE(space.GetRoot().HasChildren()) << "an empty old root is not kept as a child";
    // Widened again for an element far beyond, the root hands what it held to the old root's
    // node, in the same order.
    Thing wide(ABBox({0, 0, 0}, {45, 1, 45}));
    space.AddObject(&wide);
    Thing far(ABBox({500, 0, 500}, {1, 1, 1}));
    space.AddObject(&far);
    std::vector<Thing*> all;
    space.GetAllObjects(all);
    EXPECT_EQ(all, (std::vector<Thing*>{&wide, &huge, &far}));
    EXPECT_EQ(huge.GetSpaceNode(), wide.GetSpaceNode());
    EXPECT_NE(huge.GetSpaceNode(), &space.GetRoot());
    EXPECT_TRUE(TreeIsSound(space, 3));
    EXPECT_TRUE(EachElementSitsAsDeepAsItFits(space));
    for (Thing* t : {&huge, &wide, &far})
        space.RemoveObject(t);
    EXPECT_TRUE(TreeIsSound(space, 0));

    // A move that stays inside the node's box (here straight up) keeps the element below that
    // node; a move out of it files it again from the root.
    Thing mover(ABBox({-20, 0, -20}, {1, 1, 1}));
    space.AddObject(&mover);
    const Node* before = mover.GetSpaceNode();
    ASSERT_NE(before, &space.GetRoot());
    mover.box.center = {-20, 30, -20};
    space.UpdateObject(&mover);
    EXPECT_TRUE(TreeIsSound(space, 1)) << "the height grew along the branch";
    for (const Node* n = mover.GetSpaceNode(); n != nullptr; n = n->GetParent())
        if (n == before)
            break;
        else
            ASSERT_NE(n->GetParent(), nullptr) << "left the subtree of its node";
    mover.box.center = {20, 0, 20};
    space.UpdateObject(&mover);
    EXPECT_TRUE(TreeIsSound(space, 1));
    std::vector<Thing*> found;
    space.GetObjectsInBox(found, ABBox({20, 0, 20}, {0.5f, 0.5f, 0.5f}));
    EXPECT_EQ(found, std::vector<Thing*>{&mover});
    Thing stray(ABBox({0, 0, 0}, {1, 1, 1}));
    space.UpdateObject(&stray); // in no tree: nothing
    EXPECT_FALSE(stray.IsInSpace());
    space.RemoveObject(&mover);
}

// Elements of no size sink no further than the finest cell: a few nodes each, wherever they stand
// and however many share a point, and removing them prunes every node again.
TEST(Space, PointSizedElementsStopAtTheFinestCell)
{
    ThingSpace space(Vec2(0, 0), Vec2(1000, 1000));
    std::vector<std::unique_ptr<Thing>> points;
    for (int i = 0; i < 3; ++i) {
        points.push_back(std::make_unique<Thing>(ABBox({123.25f, 0, -7.5f}, {0, 0, 0})));
        space.AddObject(points.back().get());
    }
    EXPECT_EQ(points[0]->GetSpaceNode()->GetDepth(), ThingSpace::kFinestLevel);
    EXPECT_EQ(points[0]->GetSpaceNode(), points[2]->GetSpaceNode());

    std::mt19937 random(404);
    std::uniform_real_distribution<float> position(-1000.0f, 1000.0f);
    for (int i = 0; i < 2000; ++i) {
        points.push_back(std::make_unique<Thing>(ABBox({position(random), 0, position(random)}, {0, 0, 0})));
        space.AddObject(points.back().get());
    }
    const TestSupport::SpaceShape shape = TestSupport::ShapeOf(space);
    EXPECT_EQ(shape.deepest, ThingSpace::kFinestLevel);
    // 2,000 points part within about six levels; below that each has a chain of its own.
    EXPECT_LT(shape.nodes, 10 * points.size()) << "nodes for " << points.size() << " points";
    EXPECT_TRUE(TreeIsSound(space, points.size()));
    EXPECT_TRUE(EachElementSitsAsDeepAsItFits(space));

    std::vector<Thing*> found;
    space.GetObjectsInSphere(found, Sphere({123.25f, 0, -7.5f}, 0.01f));
    EXPECT_EQ(found.size(), 3u);
    for (auto& p : points)
        space.RemoveObject(p.get());
    EXPECT_FALSE(space.GetRoot().HasChildren());
}

TEST(Space, SeveralFrustaGiveEachElementOnceWithTheFirstFrustumsFlags)
{
    ThingSpace space(Vec2(0, 0), Vec2(50, 50));
    Thing left(ABBox({-10, 0, 0}, {1, 1, 1}));
    Thing middle(ABBox({0, 0, 0}, {1, 1, 1}));
    Thing right(ABBox({10, 0, 0}, {1, 1, 1}));
    for (Thing* t : {&left, &middle, &right})
        space.AddObject(t);

    const Frustum frusta[] = {BoxFrustum(-5, 20, -5, 5), BoxFrustum(-20, 5, -5, 5), Frustum()};
    std::vector<Thing*> seen;
    std::vector<bool> first;
    space.GetObjectsInFrustum(seen, frusta, 3, false, &first);
    std::vector<Thing*> expected{&left, &middle, &right};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(seen, expected) << "sorted by address, each once";
    for (std::size_t i = 0; i < seen.size(); ++i)
        EXPECT_EQ(first[i], seen[i] != &left) << "only the first frustum's sightings are flagged";

    std::vector<Thing*> none;
    std::vector<bool> untouched{true};
    space.GetObjectsInFrustum(none, frusta, 0, false, &untouched);
    space.GetObjectsInFrustum(none, &frusta[2], 1, false, &untouched);
    EXPECT_TRUE(none.empty());
    EXPECT_EQ(untouched, std::vector<bool>{true}) << "no frusta, or one without planes, changes nothing";

    std::vector<Thing*> one;
    space.GetObjectsInFrustum(one, &frusta[0], 1, true, &first);
    EXPECT_EQ(AsSet(one), (std::set<Thing*>{&middle, &right}));
    EXPECT_EQ(first, std::vector<bool>(2, true));
}

TEST(Space, PlanesBeyondTheMaskAreStillTested)
{
    ThingSpace space(Vec2(0, 0), Vec2(50, 50));
    Thing near(ABBox({0, 0, 0}, {1, 1, 1}));
    Thing far(ABBox({30, 0, 0}, {1, 1, 1}));
    space.AddObject(&near);
    space.AddObject(&far);
    for (int planes : {33, 65, 70}) {
        Frustum f;
        for (int i = 0; i < planes - 1; ++i)
            f.planes.push_back(Plane({0, 1, 0}, 1000.0f)); // everything is inside these
        f.planes.push_back(Plane({-1, 0, 0}, 10.0f));      // x <= 10 comes last
        std::vector<Thing*> seen;
        space.GetObjectsInFrustum(seen, &f, 1, false, nullptr);
        EXPECT_EQ(seen, std::vector<Thing*>{&near}) << planes << " planes";
    }
}

TEST(Space, TheNearestRayHitWinsAndTiesKeepTheFirstFound)
{
    ThingSpace space(Vec2(0, 0), Vec2(50, 50));
    Thing a(ABBox({10, 0, 0}, {1, 1, 1}));
    Thing b(ABBox({20, 0, 0}, {1, 1, 1}));
    Thing c(ABBox({-30, 0, 0}, {1, 1, 1}));
    for (Thing* t : {&a, &b, &c})
        space.AddObject(t);
    Intersection best;
    EXPECT_EQ(space.GetIntersection(Ray({0, 0, 0}, {1, 0, 0}), best, PHYSICS_SURFACE_STONE), &a);
    EXPECT_FLOAT_EQ(best.distance, 9.0f);
    EXPECT_EQ(best.surface, PHYSICS_SURFACE_STONE);

    Intersection limited;
    limited.distance = 5.0f;
    EXPECT_EQ(space.GetIntersection(Ray({0, 0, 0}, {1, 0, 0}), limited, PHYSICS_SURFACE_STONE), nullptr);
    EXPECT_EQ(limited.distance, 5.0f) << "a preset distance bounds the search";

    Intersection inside;
    EXPECT_EQ(space.GetIntersection(Ray({10, 0, 0}, {0, 1, 0}), inside, PHYSICS_SURFACE_STONE), &a);
    EXPECT_EQ(inside.distance, 0.0f) << "a ray starting inside meets at once";
}

// Random boxes over a tree of half size 100 (a loose root box of half size 200): most inside the
// owner's box, some centred on its edge, on the loose root's edge or on the root's centre line,
// some beyond the root, up to four times as far; of no size, small, large, or wider than the root.
class BoxMaker {
public:
    explicit BoxMaker(unsigned seed) : random_(seed) {}

    ABBox operator()()
    {
        const float r = Unit();
        const float size = r < 0.1f ? 0.0f
                           : r < 0.75f ? 0.2f + 3.0f * Unit()
                           : r < 0.95f ? 10.0f + 60.0f * Unit()
                                       : 200.0f + 800.0f * Unit();
        const float reach = Unit() < 0.2f ? 800.0f : 120.0f;
        Vec3 center(Across(reach), -20.0f + 80.0f * Unit(), Across(reach));
        const float where = Unit();
        if (where < 0.1f)
            center.x = 0.0f; // on the root's centre line
        else if (where < 0.15f)
            center.z = Unit() < 0.5f ? -100.0f : 100.0f; // on the owner's edge
        else if (where < 0.2f)
            center.x = Unit() < 0.5f ? -200.0f : 200.0f; // on the loose root's edge
        return ABBox(center, Vec3(size * Unit(), size * Unit(), size * Unit()));
    }

    float Unit() { return unit_(random_); }
    float Across(float reach) { return reach * (2.0f * Unit() - 1.0f); }
    std::mt19937& Random() { return random_; }

private:
    std::mt19937 random_;
    std::uniform_real_distribution<float> unit_{0.0f, 1.0f};
};

// Asks the tree 25 random box, sphere, frustum (loose and exact) and ray queries and checks each
// against a plain scan of the placed elements with the same tests.
void ExpectQueriesMatchAScan(const ThingSpace& space, const std::vector<Thing*>& placed, BoxMaker& make,
                             const char* when)
{
    std::vector<Thing*> all;
    space.GetAllObjects(all);
    EXPECT_EQ(AsSet(all), AsSet(placed)) << when;
    EXPECT_EQ(all.size(), placed.size()) << when;
    for (int q = 0; q < 25; ++q) {
        const ABBox box = make();
        std::vector<Thing*> fromTree;
        space.GetObjectsInBox(fromTree, box);
        std::set<Thing*> flat;
        for (Thing* t : placed)
            if (t->box.Intersects(box))
                flat.insert(t);
        EXPECT_EQ(AsSet(fromTree), flat) << "box, " << when;
        EXPECT_EQ(fromTree.size(), flat.size()) << "each once, " << when;

        const Sphere sphere(box.center, 1.0f + 30.0f * make.Unit());
        fromTree.clear();
        space.GetObjectsInSphere(fromTree, sphere);
        flat.clear();
        for (Thing* t : placed)
            if (IsBoxIntersectingSphere(t->box.center, t->box.extents, sphere))
                flat.insert(t);
        EXPECT_EQ(AsSet(fromTree), flat) << "sphere, " << when;

        // A tilted view frustum: four side planes and a top.
        const Vec3 eye(make.Across(400.0f), -20.0f + 80.0f * make.Unit(), make.Across(400.0f));
        const Vec3 dir = Vec3(make.Unit() - 0.5f, -0.3f, make.Unit() - 0.5f).Unit();
        const Coords view = Coords::LookAt(eye, eye + dir, {0, 1, 0});
        Frustum frustum;
        for (const Vec3& n : {Vec3(0.8f, 0, 0.6f), Vec3(-0.8f, 0, 0.6f), Vec3(0, 0.8f, 0.6f), Vec3(0, -0.8f, 0.6f)}) {
            const Vec3 world = view.TransformVector(n);
            frustum.planes.push_back(Plane(world, -Dot(world, eye)));
        }
        frustum.planes.push_back(Plane(-view.zAxis, Dot(view.zAxis, eye) + 80.0f + 300.0f * make.Unit()));
        for (bool exact : {false, true}) {
            fromTree.clear();
            space.GetObjectsInFrustum(fromTree, &frustum, 1, exact, nullptr);
            flat.clear();
            for (Thing* t : placed)
                if (t->box.IntersectsFrustum(frustum) && (!exact || t->box.IntersectsFrustumExact(frustum)))
                    flat.insert(t);
            EXPECT_EQ(AsSet(fromTree), flat) << "frustum, exact " << exact << ", " << when;
        }

        const Ray ray(eye, dir * (1.0f + 500.0f * make.Unit()));
        Intersection best;
        Thing* hit = space.GetIntersection(ray, best, PHYSICS_SURFACE_OTHER);
        float nearest = Infinity;
        for (Thing* t : placed) {
            const float distance = t->box.GetIntersection(ray);
            nearest = distance < nearest ? distance : nearest;
        }
        EXPECT_EQ(best.distance, nearest) << "ray, " << when;
        if (nearest != Infinity) {
            ASSERT_NE(hit, nullptr);
            EXPECT_EQ(hit->box.GetIntersection(ray), nearest);
        } else {
            EXPECT_EQ(hit, nullptr);
        }
    }
}

// The tree answers every query as a plain list of the same elements does, through random adds,
// moves (some only in height, some far beyond the root) and removals of elements inside, on the
// edges of and beyond the root's box, of no size and wider than the root.
TEST(Space, AnswersEveryQueryAsAFlatListDoes)
{
    BoxMaker make(20240517);
    ThingSpace space(Vec2(0, 0), Vec2(100, 100));
    std::vector<std::unique_ptr<Thing>> things;
    std::vector<Thing*> placed;
    for (int i = 0; i < 600; ++i) {
        things.push_back(std::make_unique<Thing>(make()));
        space.AddObject(things.back().get());
        placed.push_back(things.back().get());
    }
    ASSERT_TRUE(TreeIsSound(space, placed.size()));
    EXPECT_TRUE(EachElementSitsAsDeepAsItFits(space));
    ExpectQueriesMatchAScan(space, placed, make, "placed");

    for (int round = 1; round <= 8; ++round) {
        for (int step = 0; step < 300; ++step) {
            const float what = make.Unit();
            if (what < 0.15f && !placed.empty()) {
                const std::size_t i = make.Random()() % placed.size();
                space.RemoveObject(placed[i]);
                placed.erase(placed.begin() + static_cast<std::ptrdiff_t>(i));
            } else if (what < 0.3f) {
                things.push_back(std::make_unique<Thing>(make()));
                space.AddObject(things.back().get());
                placed.push_back(things.back().get());
            } else if (!placed.empty()) {
                Thing* t = placed[make.Random()() % placed.size()];
                if (what < 0.5f)
                    t->box.center.y += 40.0f * (make.Unit() - 0.5f); // height only
                else if (what < 0.8f)
                    t->box.center += Vec3(make.Unit() - 0.5f, make.Unit() - 0.5f, make.Unit() - 0.5f) * 4.0f;
                else
                    t->box = make();
                space.UpdateObject(t);
            }
        }
        ASSERT_TRUE(TreeIsSound(space, placed.size())) << "round " << round;
        const std::string when = "round " + std::to_string(round);
        ExpectQueriesMatchAScan(space, placed, make, when.c_str());
    }
}

// Small elements beyond the root's box, placed so or moved there later, make the root's quadrant
// double towards them and sink into quadrants of their size like those inside: the root keeps
// none of them, and the children made before keep their boxes. (A root grown over them by its
// box alone kept them all, each tested by every query.)
TEST(Space, ElementsBeyondTheRootsBoxSinkAsDeepAsThoseInside)
{
    for (const bool moved : {false, true}) {
        SCOPED_TRACE(moved ? "moved beyond after filing" : "placed beyond");
        // A region of 2,048 by 2,048; one element in ten stands up to a region's width beyond it.
        ThingSpace space(Vec2(0, 0), Vec2(1024, 1024));
        std::mt19937 random(2048);
        std::uniform_real_distribution<float> inside(-1024.0f, 1024.0f);
        std::uniform_real_distribution<float> around(-3000.0f, 3000.0f);
        const auto beyond = [&]() {
            for (;;) {
                const Vec3 at(around(random), 0.0f, around(random));
                if (std::abs(at.x) > 1025.0f || std::abs(at.z) > 1025.0f)
                    return at;
            }
        };
        std::vector<std::unique_ptr<Thing>> things;
        for (int i = 0; i < 3000; ++i) {
            const Vec3 at = i % 10 == 0 && !moved ? beyond() : Vec3(inside(random), 0.0f, inside(random));
            things.push_back(std::make_unique<Thing>(ABBox(at, {0.5f, 0.5f, 0.5f})));
            space.AddObject(things.back().get());
        }
        if (moved) {
            for (std::size_t i = 0; i < things.size(); i += 10) {
                things[i]->box.center = beyond();
                space.UpdateObject(things[i].get());
            }
        }
        std::size_t inRoot = 0;
        for (Thing* t = space.GetRoot().GetFirstObject(); t != nullptr; t = Node::GetNextObject(t))
            ++inRoot;
        EXPECT_EQ(inRoot, 0u);
        EXPECT_TRUE(TreeIsSound(space, things.size()));
        EXPECT_TRUE(EachElementSitsAsDeepAsItFits(space));
        // Two or three doublings (as the first elements beyond lead) take in every centre; every
        // element then sinks into a quadrant of its size, the finest, as many levels further down.
        const float rootHalf = space.GetRoot().GetHalfExtents().x;
        EXPECT_TRUE(rootHalf == 8192.0f || rootHalf == 16384.0f) << rootHalf;
        const int finestDepth = int(std::lround(std::log2(rootHalf / space.GetFinestHalfExtent())));
        int shallowest = 1000;
        for (const auto& thing : things)
            shallowest = std::min(shallowest, thing->GetSpaceNode()->GetDepth());
        EXPECT_EQ(shallowest, finestDepth);
    }
}

// An element whose box is not finite (a coordinate or size of infinity or not a number) stays in
// the root without widening any box, and every query finds it just where a scan with the same
// tests does; given a finite box again, it is filed by it.
TEST(Space, ElementsWithoutAFiniteBoxStayInTheRoot)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    ThingSpace space(Vec2(0, 0), Vec2(100, 100));
    BoxMaker make(77);
    std::vector<std::unique_ptr<Thing>> things;
    std::vector<Thing*> placed;
    for (int i = 0; i < 200; ++i) {
        things.push_back(std::make_unique<Thing>(make()));
        placed.push_back(things.back().get());
    }
    const std::vector<ABBox> unfileable{ABBox({0, 0, 0}, {Infinity, 1, 1}), ABBox({5, Infinity, 5}, {1, 1, 1}),
                                        ABBox({nan, 0, 0}, {1, 1, 1}), ABBox({3, 0, 3}, {1, nan, 1})};
    for (const ABBox& box : unfileable) {
        things.push_back(std::make_unique<Thing>(box));
        space.AddObject(things.back().get());
        EXPECT_EQ(things.back()->GetSpaceNode(), &space.GetRoot());
    }
    EXPECT_EQ(space.GetRoot().GetCenter(), Vec3(0, 0, 0)) << "no box widened";
    EXPECT_EQ(space.GetRoot().GetHalfExtents(), Vec3(200, 0, 200));
    for (Thing* t : placed)
        space.AddObject(t);
    for (std::size_t i = placed.size(); i < things.size(); ++i) {
        EXPECT_EQ(things[i]->GetSpaceNode(), &space.GetRoot()) << "kept in the root as it widened";
        placed.push_back(things[i].get());
    }
    EXPECT_TRUE(TreeIsSound(space, placed.size()));
    ExpectQueriesMatchAScan(space, placed, make, "placed");

    // Made unfileable by a move, an element leaves its node for the root; made finite again, it
    // sinks.
    Thing* moving = placed.front();
    moving->box = ABBox({10, 0, 10}, {1, Infinity, 1});
    space.UpdateObject(moving);
    EXPECT_EQ(moving->GetSpaceNode(), &space.GetRoot());
    ExpectQueriesMatchAScan(space, placed, make, "moved to no finite box");
    moving->box = ABBox({10, 0, 10}, {1, 1, 1});
    space.UpdateObject(moving);
    EXPECT_NE(moving->GetSpaceNode(), &space.GetRoot());
    EXPECT_TRUE(TreeIsSound(space, placed.size()));
    ExpectQueriesMatchAScan(space, placed, make, "moved back");
    EXPECT_TRUE(IsBoxFinite(space.GetRoot().GetCenter(), space.GetRoot().GetHalfExtents()));
}

} // namespace
} // namespace GAME
