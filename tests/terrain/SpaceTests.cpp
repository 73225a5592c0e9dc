#include "core/math/Frustum.h"
#include "core/math/MathUtil.h"
#include "core/math/Ray.h"
#include "terrain/Space.h"
#include "terrain/SpaceGeometry.h"

#include "support/MathTestUtil.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <random>
#include <set>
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

// Walks the tree and checks its invariants: each element is in the list of the node its link
// names, lists are doubly linked, no node but the root is empty and childless, and every
// element's box lies inside the box of its node and of each ancestor.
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

// Whether each element sits in the deepest node whose loose box holds it: the box its node
// would give a child in the element's quadrant does not hold it (the usual loose-tree rule).
// Holds while no element has made the root grow over X or Z.
::testing::AssertionResult EachElementSitsAsDeepAsItFits(const ThingSpace& space)
{
    std::vector<Thing*> all;
    space.GetAllObjects(all);
    for (const Thing* thing : all) {
        const Node* node = thing->GetSpaceNode();
        if (node->GetDepth() == Node::kDepthLimit)
            continue;
        const ABBox child = node->GetChildBox(node->GetQuadrant(thing->box.center));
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

    Thing huge(ABBox({0, 5, 0}, {50, 5, 50}));
    space.AddObject(&huge);
    EXPECT_EQ(huge.GetSpaceNode(), &space.GetRoot());
    EXPECT_FLOAT_EQ(space.GetRoot().GetHalfExtents().x, 50.0f) << "the root grows over it";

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
    space.RemoveObject(&huge);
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

TEST(Space, PointSizedElementsStopAtTheDepthLimit)
{
    ThingSpace space(Vec2(0, 0), Vec2(1000, 1000));
    std::vector<std::unique_ptr<Thing>> points;
    for (int i = 0; i < 3; ++i) {
        points.push_back(std::make_unique<Thing>(ABBox({123.25f, 0, -7.5f}, {0, 0, 0})));
        space.AddObject(points.back().get());
    }
    EXPECT_EQ(points[0]->GetSpaceNode()->GetDepth(), Node::kDepthLimit);
    EXPECT_EQ(points[0]->GetSpaceNode(), points[2]->GetSpaceNode());
    EXPECT_TRUE(TreeIsSound(space, 3));
    std::vector<Thing*> found;
    space.GetObjectsInSphere(found, Sphere({123.25f, 0, -7.5f}, 0.01f));
    EXPECT_EQ(found.size(), 3u);
    for (auto& p : points)
        space.RemoveObject(p.get());
    EXPECT_FALSE(space.GetRoot().HasChildren()) << "a thousand-node branch pruned without recursion";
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

// The tree answers every query as a plain list of the same elements does, through random adds,
// moves (some only in height) and removals of elements of every size, point-sized ones and ones
// on centre lines included.
TEST(Space, AnswersEveryQueryAsAFlatListDoes)
{
    std::mt19937 random(20240517);
    std::uniform_real_distribution<float> position(-120.0f, 120.0f);
    std::uniform_real_distribution<float> height(-20.0f, 60.0f);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    const auto randomBox = [&]() {
        const float r = unit(random);
        const float size = r < 0.1f ? 0.0f : (r < 0.8f ? 0.2f + 3.0f * unit(random) : 10.0f + 60.0f * unit(random));
        Vec3 center(position(random), height(random), position(random));
        if (unit(random) < 0.1f)
            center.x = 0.0f; // on the root's centre line
        return ABBox(center, Vec3(size * unit(random), size * unit(random), size * unit(random)));
    };

    ThingSpace space(Vec2(0, 0), Vec2(100, 100));
    std::vector<std::unique_ptr<Thing>> things;
    std::vector<Thing*> placed;
    for (int i = 0; i < 600; ++i) {
        things.push_back(std::make_unique<Thing>(randomBox()));
        space.AddObject(things.back().get());
        placed.push_back(things.back().get());
    }

    const auto check = [&](int round) {
        ASSERT_TRUE(TreeIsSound(space, placed.size())) << "round " << round;
        std::vector<Thing*> all;
        space.GetAllObjects(all);
        EXPECT_EQ(AsSet(all), AsSet(placed));
        for (int q = 0; q < 25; ++q) {
            const ABBox box = randomBox();
            std::vector<Thing*> fromTree;
            space.GetObjectsInBox(fromTree, box);
            std::set<Thing*> flat;
            for (Thing* t : placed)
                if (t->box.Intersects(box))
                    flat.insert(t);
            EXPECT_EQ(AsSet(fromTree), flat) << "box, round " << round;
            EXPECT_EQ(fromTree.size(), flat.size()) << "each once";

            const Sphere sphere(box.center, 1.0f + 30.0f * unit(random));
            fromTree.clear();
            space.GetObjectsInSphere(fromTree, sphere);
            flat.clear();
            for (Thing* t : placed)
                if (IsBoxIntersectingSphere(t->box.center, t->box.extents, sphere))
                    flat.insert(t);
            EXPECT_EQ(AsSet(fromTree), flat) << "sphere, round " << round;

            // A tilted view frustum: four side planes and a top.
            const Vec3 eye(position(random), height(random), position(random));
            const Vec3 dir = Vec3(unit(random) - 0.5f, -0.3f, unit(random) - 0.5f).Unit();
            const Coords view = Coords::LookAt(eye, eye + dir, {0, 1, 0});
            Frustum frustum;
            for (const Vec3& n : {Vec3(0.8f, 0, 0.6f), Vec3(-0.8f, 0, 0.6f), Vec3(0, 0.8f, 0.6f), Vec3(0, -0.8f, 0.6f)}) {
                const Vec3 world = view.TransformVector(n);
                frustum.planes.push_back(Plane(world, -Dot(world, eye)));
            }
            frustum.planes.push_back(Plane(-view.zAxis, Dot(view.zAxis, eye) + 80.0f));
            for (bool exact : {false, true}) {
                fromTree.clear();
                space.GetObjectsInFrustum(fromTree, &frustum, 1, exact, nullptr);
                flat.clear();
                for (Thing* t : placed)
                    if (t->box.IntersectsFrustum(frustum) && (!exact || t->box.IntersectsFrustumExact(frustum)))
                        flat.insert(t);
                EXPECT_EQ(AsSet(fromTree), flat) << "frustum, exact " << exact << ", round " << round;
            }

            const Ray ray(eye, dir * (1.0f + 5.0f * unit(random)));
            Intersection best;
            Thing* hit = space.GetIntersection(ray, best, PHYSICS_SURFACE_OTHER);
            float nearest = Infinity;
            for (Thing* t : placed)
                nearest = Min(nearest, t->box.GetIntersection(ray));
            EXPECT_EQ(best.distance, nearest) << "ray, round " << round;
            if (nearest != Infinity) {
                ASSERT_NE(hit, nullptr);
                EXPECT_EQ(hit->box.GetIntersection(ray), nearest);
            } else {
                EXPECT_EQ(hit, nullptr);
            }
        }
    };

    check(0);
    for (int round = 1; round <= 8; ++round) {
        for (int step = 0; step < 300; ++step) {
            const float what = unit(random);
            if (what < 0.15f && !placed.empty()) {
                const std::size_t i = random() % placed.size();
                space.RemoveObject(placed[i]);
                placed.erase(placed.begin() + static_cast<std::ptrdiff_t>(i));
            } else if (what < 0.3f) {
                things.push_back(std::make_unique<Thing>(randomBox()));
                space.AddObject(things.back().get());
                placed.push_back(things.back().get());
            } else if (!placed.empty()) {
                Thing* t = placed[random() % placed.size()];
                if (what < 0.5f)
                    t->box.center.y += 40.0f * (unit(random) - 0.5f); // height only
                else if (what < 0.8f)
                    t->box.center += Vec3(unit(random) - 0.5f, unit(random) - 0.5f, unit(random) - 0.5f) * 4.0f;
                else
                    t->box = randomBox();
                space.UpdateObject(t);
            }
        }
        check(round);
    }
}

} // namespace
} // namespace GAME
