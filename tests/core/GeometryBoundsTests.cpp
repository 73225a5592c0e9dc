// Bounding volumes, frustums and the overlap tests between them.
#include "core/collision/CollisionBox.h"
#include "core/math/ABBox.h"
#include "core/math/Frustum.h"
#include "core/math/Geometry.h"
#include "core/math/IntABBox.h"
#include "core/math/OBBox.h"
#include "core/math/PolygonGeometry.h"

#include "support/MathTestUtil.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace GAME {
namespace {

using TestSupport::Near;
using TestSupport::RandomSource;

// The six inward planes of an axis-aligned box, as a frustum.
Frustum BoxFrustum(const Vec3& low, const Vec3& high)
{
    // The offsets put each face on its plane: for the +x normal, d = -low.x makes the distance
    // zero at x = low.x and positive toward the inside.
    return {{{{1, 0, 0}, -low.x}, {{-1, 0, 0}, high.x}, {{0, 1, 0}, -low.y}, {{0, -1, 0}, high.y}, {{0, 0, 1}, -low.z},
        {{0, 0, -1}, high.z}}};
}

// A view frustum at the origin looking down +z: four side planes at 45 degrees, near and far.
Frustum ViewFrustum(float nearZ, float farZ)
{
    // With s = sqrt(0.5) every normal has unit length; the four side planes pass through the
    // origin, so inside means |x| <= z and |y| <= z, between z = nearZ and z = farZ.
    const float s = std::sqrt(0.5f);
    return {{{{s, 0, s}, 0}, {{-s, 0, s}, 0}, {{0, s, s}, 0}, {{0, -s, s}, 0}, {{0, 0, 1}, -nearZ}, {{0, 0, -1}, farZ}}};
}

// The inward planes of an oriented box.
Frustum OBBoxFrustum(const OBBox& box)
{
    // The planes are built around the origin from plus and minus the extents, then moved into the
    // box's frame, so they follow any rotation and translation the box has.
    Frustum f = BoxFrustum(-box.extents, box.extents);
    f.Transform(box.coords);
    return f;
}

OBBox RandomOBBox(RandomSource& random, float spread, float size)
{
    // Each extent is at least 0.1, so no box is flat; spread is passed on to Frame unchanged.
    return {{random.Uniform(0.1f, size), random.Uniform(0.1f, size), random.Uniform(0.1f, size)}, random.Frame(spread)};
}

TEST(BoxTest, ConversionsAndCorners)
{
    const OBBox turned{{2, 1, 3}, Coords::Rotation({0, 0, 1}, Pi / 4) * Coords::Identity()};
    // Same rotation, with the origin moved to (1, 2, 3), so the enclosing box is centred there.
    const ABBox around = ABBox::FromOBBox(OBBox{turned.extents, Coords(turned.coords.xAxis, turned.coords.yAxis,
                                                                       turned.coords.zAxis, {1, 2, 3})});
    // Turned 45 degrees about z, the x and y half-sizes 2 and 1 each project onto both axes as (2
    // + 1) * sqrt(0.5), about 2.12; z keeps 3.
    const float diagonal = 3.0f * std::sqrt(0.5f);
    EXPECT_TRUE(Near(around.center, {1, 2, 3}));
    EXPECT_TRUE(Near(around.extents, {diagonal, diagonal, 3}));

    const ABBox box{{1, 2, 3}, {0.5f, 1, 1.5f}};
    Vec3 corners[8];
    box.GetCorners(corners);
    // Corners run around the low-y face (x, z going low-low, high-low, high-high, low-high), then
    // the same order on the high-y face.
    const Vec3 expected[8] = {{0.5f, 1, 1.5f}, {1.5f, 1, 1.5f}, {1.5f, 1, 4.5f}, {0.5f, 1, 4.5f}, {0.5f, 3, 1.5f},
        {1.5f, 3, 1.5f}, {1.5f, 3, 4.5f}, {0.5f, 3, 4.5f}};
    Vec3 orientedCorners[8];
    OBBox::FromABBox(box).GetCorners(orientedCorners);
    for (int i = 0; i < 8; ++i) {
        EXPECT_EQ(corners[i], expected[i]) << i;
        // The oriented corners pass through a frame, so they are compared within a tolerance
        // rather than exactly.
        EXPECT_TRUE(Near(orientedCorners[i], expected[i])) << i;
    }
    EXPECT_EQ(OBBox::FromABBox(box).coords, Coords::Translation({1, 2, 3}));
}

// Mapping a box through a frame maps its corners through the frame.
TEST(BoxTest, TransformedBoxesKeepTheirCorners)
{
    RandomSource random;
    for (int i = 0; i < 200; ++i) {
        const Coords frame = random.Frame();
        const ABBox abb{random.InBox(5), {random.Uniform(0, 2), random.Uniform(0, 2), random.Uniform(0, 2)}};
        const OBBox obb = RandomOBBox(random, 5, 2);
        Vec3 before[8], after[8];
        abb.GetCorners(before);
        // The corners come back in the same order as the transformed originals, so the numbering
        // survives the frame.
        TransformABBox(frame, abb).GetCorners(after);
        for (int k = 0; k < 8; ++k)
            ASSERT_TRUE(Near(after[k], frame.TransformPoint(before[k]), 1e-4f));
        obb.GetCorners(before);
        TransformOBBox(frame, obb).GetCorners(after);
        for (int k = 0; k < 8; ++k)
            ASSERT_TRUE(Near(after[k], frame.TransformPoint(before[k]), 1e-4f));
        // The enclosing box holds every corner and touches the extremes.
        const ABBox around = ABBox::FromOBBox(obb);
        obb.GetCorners(before);
        Vec3 high = before[0];
        for (const Vec3& c : before) {
            high = Max(high, c);
            // A non-positive offset on every axis means the corner lies inside the enclosing box;
            // the max of the corners then matching its top corner shows the box is no larger than
            // needed.
            const Vec3 offset = (c - around.center).Abs() - around.extents;
            ASSERT_LE(std::max({offset.x, offset.y, offset.z}), 1e-4f);
        }
        ASSERT_TRUE(Near(high, around.center + around.extents, 1e-4f));
    }
}

TEST(BoxTest, Union)
{
    const ABBox a{{0, 0, 0}, {1, 1, 1}};
    const ABBox b{{3, 0.5f, -1}, {1, 0.5f, 0.5f}};
    // In x, a spans -1..1 and b spans 2..4, giving -1..4, centre 1.5, extent 2.5; in z, -1..1 and
    // -1.5..-0.5 give -1.5..1, centre -0.25, extent 1.25.
    EXPECT_EQ(a.Union(b), ABBox({1.5f, 0, -0.25f}, {2.5f, 1, 1.25f}));
    EXPECT_EQ(a.Union(a), a);
    EXPECT_EQ(b.Union(a), a.Union(b));
}

TEST(BoxTest, TouchingCountsAsOverlapping)
{
    const ABBox unit{{0, 0, 0}, {1, 1, 1}};
    const struct {
        ABBox other;
        bool overlaps;
    } boxes[] = {
        {{{2, 0, 0}, {1, 1, 1}}, true},       // shared face
        {{{2, 2, 2}, {1, 1, 1}}, true},       // shared corner
        {{{2.001f, 0, 0}, {1, 1, 1}}, false}, // just apart
        {{{0, 0, 0}, {0.1f, 0.1f, 0.1f}}, true},
        {{{0, 5, 0}, {1, 1, 1}}, false},
    };
    for (const auto& c : boxes) {
        EXPECT_EQ(unit.Intersects(c.other), c.overlaps) << c.other.center;
        // Both call orders are checked, so the test is symmetric.
        EXPECT_EQ(c.other.Intersects(unit), c.overlaps) << c.other.center;
    }
    const struct {
        Sphere sphere;
        bool overlaps;
    } spheres[] = {
        {{{2, 0, 0}, 1}, true},         // touches a face
        {{{2, 0, 0}, 0.999f}, false},
        {{{1.75f, 2, 0}, 1.25f}, true}, // reaches an edge
        {{{1.75f, 2, 0}, 1.24f}, false},
        {{{0.5f, 0, 0}, 0.1f}, true},   // inside
        {{{0, 0, 0}, 10}, true},        // around the box
    };
    // For the edge case, the nearest box point is the edge at (1, 1, 0): sqrt(0.75^2 + 1^2) = 1.25
    // exactly, so radius 1.25 reaches it and 1.24 does not.
    for (const auto& c : spheres)
        EXPECT_EQ(unit.IntersectsSphere(c.sphere), c.overlaps) << c.sphere.center << " r " << c.sphere.radius;
}

// Reference for two boxes, by clipping: some face of either meets the other, or one holds the
// other (the exact tests' corner check).
bool BoxesMeet(const ABBox& a, const OBBox& b)
{
    const Frustum aPlanes = BoxFrustum(a.center - a.extents, a.center + a.extents);
    const Frustum bPlanes = OBBoxFrustum(b);
    // Each box is clipped by the other's planes, so overlap found from either side counts.
    return OBBox::FromABBox(a).IntersectsFrustumExact(bPlanes) || b.IntersectsFrustumExact(aPlanes);
}

TEST(BoxTest, SeparatingAxesAgreeWithClipping)
{
    RandomSource random(7);
    int overlapping = 0;
    int apart = 0;
    for (int i = 0; i < 4000; ++i) {
        const ABBox a{random.InBox(2), {random.Uniform(0.1f, 2), random.Uniform(0.1f, 2), random.Uniform(0.1f, 2)}};
        const OBBox b = RandomOBBox(random, 4, 2);
        // Skip pairs within a hair of touching, where the test's small epsilon may decide.
        OBBox grown = b, shrunk = b;
        grown.extents += Vec3(0.01f, 0.01f, 0.01f);
        shrunk.extents -= Vec3(0.01f, 0.01f, 0.01f);
        const bool expected = BoxesMeet(a, b);
        // If growing and shrinking b by 0.01 gives different answers, the pair is within about
        // 0.01 of touching and is skipped.
        if (BoxesMeet(a, grown) != BoxesMeet(a, shrunk))
            continue;
        // The separating-axis test must agree with the clipping reference on every pair that was
        // not skipped.
        ASSERT_EQ(a.IntersectsOBBox(b), expected) << "case " << i;
        (expected ? overlapping : apart)++;
    }
    // Both outcomes are well represented.
    EXPECT_GT(overlapping, 500);
    // Guards against a random setup that only ever yields one outcome, which would make the
    // agreement check meaningless.
    EXPECT_GT(apart, 500);
}

TEST(FrustumTest, NoPlanesMeansNothingForTheVolumeTests)
{
    const Frustum empty;
    const ABBox box{{0, 0, 0}, {1, 1, 1}};
    // With no planes, every volume test reports no intersection.
    EXPECT_FALSE(empty.IntersectsSphere({{0, 0, 0}, 1}, 0));
    EXPECT_FALSE(Sphere({0, 0, 0}, 1).IntersectsFrustum(empty));
    EXPECT_FALSE(box.IntersectsFrustum(empty));
    EXPECT_FALSE(OBBox::FromABBox(box).IntersectsFrustum(empty));
    // The clipping tests keep a polygon that no plane cuts.
    EXPECT_TRUE(PolygonIntersectsFrustum(std::vector<Vec3>{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, empty));
    // An empty polygon is still rejected, while the exact box tests below keep the box.
    EXPECT_FALSE(PolygonIntersectsFrustum(std::vector<Vec3>{}, empty));
    EXPECT_TRUE(box.IntersectsFrustumExact(empty));
    EXPECT_TRUE(OBBox::FromABBox(box).IntersectsFrustumExact(empty));
}

TEST(FrustumTest, SpheresTouchingAPlaneFromOutsideIntersect)
{
    // The sphere at z = -1 with radius 2 reaches exactly z = 1, the near plane; at z = -1.01 it
    // falls 0.01 short, which a margin of 0.02 covers. At z = 12, radius 1.9 ends at 10.1, beyond
    // the far plane.
    const Frustum view = ViewFrustum(1, 10);
    const struct {
        Sphere sphere;
        float margin;
        bool meets;
    } cases[] = {
        {{{0, 0, 5}, 1}, 0, true},
        {{{0, 0, -1}, 2}, 0, true},       // touches the near plane from outside
        {{{0, 0, -1.01f}, 2}, 0, false},
        {{{0, 0, -1.01f}, 2}, 0.02f, true}, // the margin grows the sphere
        {{{0, 0, 12}, 1.9f}, 0, false},
        {{{20, 0, 5}, 1}, 0, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(view.IntersectsSphere(c.sphere, c.margin), c.meets) << c.sphere.center << " margin " << c.margin;
        // The sphere's own test takes no margin, so only zero-margin cases are compared with it.
        if (c.margin == 0) {
            EXPECT_EQ(c.sphere.IntersectsFrustum(view), c.meets) << c.sphere.center;
        }
    }
}

// The plane tests reject a box only when all its corners are behind one plane.
TEST(FrustumTest, BoxPlaneTestsAgreeWithTheCorners)
{
    RandomSource random(3);
    const Frustum view = ViewFrustum(1, 20);
    for (int i = 0; i < 3000; ++i) {
        const OBBox box = RandomOBBox(random, 12, 3);
        Vec3 corners[8];
        box.GetCorners(corners);
        // A box is rejected when, for some plane, all eight corners lie behind it by more than
        // 1e-4.
        bool rejected = false;
        for (const Plane& plane : view.planes)
            rejected = rejected
                || std::all_of(std::begin(corners), std::end(corners), [&](const Vec3& c) { return plane.GetDistance(c) < -1e-4f; });
        // Boxes whose farthest corner lies within 1e-3 of some plane are skipped, since rounding
        // could decide them either way.
        bool borderline = false;
        for (const Plane& plane : view.planes) {
            float farthest = -Infinity;
            for (const Vec3& c : corners)
                farthest = std::max(farthest, plane.GetDistance(c));
            borderline = borderline || std::fabs(farthest) < 1e-3f;
        }
        if (borderline)
            continue;
        ASSERT_EQ(box.IntersectsFrustum(view), !rejected) << "case " << i;
        // The enclosing box is checked against its own corners with a zero threshold.
        const ABBox around = ABBox::FromOBBox(box);
        around.GetCorners(corners);
        rejected = false;
        for (const Plane& plane : view.planes)
            rejected = rejected
                || std::all_of(std::begin(corners), std::end(corners), [&](const Vec3& c) { return plane.GetDistance(c) < 0; });
        ASSERT_EQ(around.IntersectsFrustum(view), !rejected) << "case " << i;
        // The exact test never keeps what the plane test rejects.
        if (!box.IntersectsFrustum(view)) {
            // The exact test may only narrow the plane test's answer, never widen it.
            ASSERT_FALSE(box.IntersectsFrustumExact(view)) << "case " << i;
        }
    }
}

TEST(FrustumTest, ExactTests)
{
    const Frustum view = ViewFrustum(1, 10);
    const struct {
        const char* what;
        ABBox box;
        bool planeTest;
        bool exact;
    } cases[] = {
        {"inside", {{0, 0, 5}, {0.5f, 0.5f, 0.5f}}, true, true},
        {"through the side", {{5, 0, 5}, {1, 1, 1}}, true, true},
        {"far away", {{0, 0, 30}, {1, 1, 1}}, false, false},
        // Beyond a corner of the frustum: no plane alone rejects it, yet it is outside.
        {"off an edge", {{11, 0, 10.5f}, {0.5f, 0.5f, 1}}, true, false},
        // Holds the whole frustum and touches none of its faces.
        {"around", {{0, 0, 0}, {50, 50, 50}}, true, true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.box.IntersectsFrustum(view), c.planeTest) << c.what;
        // In the "off an edge" case the box spans x 10.5..11.5 and z 9.5..11.5: some corner
        // satisfies x <= z and some satisfies z <= 10, but no point satisfies both, since that
        // needs x <= 10.
        EXPECT_EQ(c.box.IntersectsFrustumExact(view), c.exact) << c.what;
        // The same box turned a quarter about y is the same set of points.
        const OBBox turned{{c.box.extents.z, c.box.extents.y, c.box.extents.x},
            Coords::FromMat3(c.box.center, Mat3::FromQuaternion({0, std::sqrt(0.5f), 0, std::sqrt(0.5f)}))};
        EXPECT_EQ(turned.IntersectsFrustumExact(view), c.exact) << c.what;
        EXPECT_EQ(turned.IntersectsFrustum(view), c.planeTest) << c.what;
    }
    // A frustum open at the far end cannot be held by a box, and this box misses it.
    Frustum open = view;
    // The far plane is last in ViewFrustum's list, so this leaves the frustum open beyond z.
    open.planes.pop_back();
    // The box spans z -25..-15, wholly behind the near plane at z = 1.
    EXPECT_FALSE(ABBox({0, 0, -20}, {5, 5, 5}).IntersectsFrustumExact(open));
}

TEST(FrustumTest, TransformTranslateAndExpand)
{
    RandomSource random(11);
    const Frustum view = ViewFrustum(1, 10);
    for (int i = 0; i < 200; ++i) {
        const Coords frame = random.Frame();
        Frustum moved = view;
        // A point moved by the frame must keep its distance to each plane moved by the same frame.
        moved.Transform(frame);
        const Vec3 p = random.InBox(10);
        for (std::size_t k = 0; k < view.planes.size(); ++k)
            ASSERT_NEAR(moved.planes[k].GetDistance(frame.TransformPoint(p)), view.planes[k].GetDistance(p), 1e-3f);
        const Vec3 offset = random.InBox(5);
        Frustum shifted = view;
        // Translating the planes by an offset keeps the distance of a point shifted by the same
        // offset.
        shifted.Translate(offset);
        for (std::size_t k = 0; k < view.planes.size(); ++k)
            ASSERT_NEAR(shifted.planes[k].GetDistance(p + offset), view.planes[k].GetDistance(p), 1e-4f);
    }
    Frustum grown;
    view.GetExpanded(2, grown);
    // The box's lower face at z = 11.4 lies 1.4 past the far plane z = 10: the frustum grown by 2
    // keeps it, and the plain one rejects it.
    EXPECT_TRUE(ABBox({0, 0, 11.5f}, {0.1f, 0.1f, 0.1f}).IntersectsFrustum(grown));
    EXPECT_FALSE(ABBox({0, 0, 11.5f}, {0.1f, 0.1f, 0.1f}).IntersectsFrustum(view));
}

TEST(PlaneTest, IntersectionLineLiesOnBothPlanes)
{
    RandomSource random(5);
    for (int i = 0; i < 500; ++i) {
        const Plane a{random.UnitVector(), random.Uniform(-5, 5)};
        const Plane b{random.UnitVector(), random.Uniform(-5, 5)};
        Ray line;
        // Nearly parallel planes are skipped; their line is too poorly defined to meet the 1e-3
        // tolerance.
        if (std::fabs(Dot(a.normal, b.normal)) > 0.99f)
            continue;
        ASSERT_TRUE(a.GetIntersectionLine(b, line));
        for (const float t : {0.0f, 1.0f, -3.0f}) {
            ASSERT_NEAR(a.GetDistance(line.GetPoint(t)), 0.0f, 1e-3f);
            ASSERT_NEAR(b.GetDistance(line.GetPoint(t)), 0.0f, 1e-3f);
        }
        ASSERT_TRUE(Near(line.direction, Cross(a.normal, b.normal)));
    }
    Ray untouched{{1, 2, 3}, {4, 5, 6}};
    // The normals (0, 1, 0) and (0, -2, 0) are parallel, so there is no line, and the ray passed
    // in stays as it was.
    EXPECT_FALSE(Plane({0, 1, 0}, 1).GetIntersectionLine(Plane({0, -2, 0}, 3), untouched));
    EXPECT_EQ(untouched.origin, Vec3(1, 2, 3));
}

TEST(IntABBoxTest, LooseContainmentOverlapAndUnion)
{
    // Containment is loose: each case 3 beyond the extents on every axis is inside, while 4 beyond
    // is outside. Intersects has no such slack: at x = 14 the faces just meet, and at 15 the boxes
    // are apart.
    const IntABBox box{{10, 0, -10}, {2, 1, 2}};
    const struct {
        IntVec3 p;
        bool contains;
        bool containsXZ;
    } points[] = {
        {{10, 0, -10}, true, true},
        {{15, 4, -15}, true, true},  // 3 outside on every axis
        {{16, 0, -10}, false, false},
        {{10, 5, -10}, false, true}, // only y is out
        {{5, -4, -5}, true, true},
    };
    for (const auto& c : points) {
        EXPECT_EQ(box.Contains(c.p), c.contains) << c.p.x << ' ' << c.p.y << ' ' << c.p.z;
        EXPECT_EQ(box.ContainsXZ(c.p), c.containsXZ) << c.p.x << ' ' << c.p.y << ' ' << c.p.z;
    }
    EXPECT_TRUE(box.Intersects({{14, 0, -10}, {2, 1, 2}}));  // faces meet
    EXPECT_FALSE(box.Intersects({{15, 0, -10}, {2, 1, 2}}));
    // Odd spans halve toward zero.
    EXPECT_EQ(IntABBox({{-4, 0, 0}, {1, 1, 1}}).Union({{0, 0, 0}, {0, 1, 1}}), IntABBox({{-2, 0, 0}, {2, 1, 1}}));
    // x spans -5..-3 and -1..-1, giving -5..-1, centre -3, extent 2; in the line above, -5..0 has
    // centre -2.5, which becomes -2.
    EXPECT_EQ(IntABBox({{-4, 0, 0}, {1, 0, 0}}).Union({{-1, 0, 0}, {0, 0, 0}}), IntABBox({{-3, 0, 0}, {2, 0, 0}}));
    // Faces near the end of the integer range do not overflow.
    const IntABBox huge{{2147483000, 0, 0}, {1000, 0, 0}};
    // 2147483000 + 1000 would pass the largest int, yet the point at that maximum is still
    // contained.
    EXPECT_TRUE(huge.Contains({2147483647, 0, 0}));
    EXPECT_TRUE(huge.Intersects(huge));
}

CollisionContact Contact(float depth, const Vec3& position = {})
{
    // Only depth and position are set; other fields keep their defaults.
    CollisionContact c;
    c.depth = depth;
    c.position = position;
    return c;
}

TEST(CollisionBoxTest, KeepsTheFourDeepestWithinTheLimit)
{
    const OBBox obb{{1, 2, 3}, Coords::Rotation({0, 1, 0}, 0.3f) * Coords::Translation({5, 0, 0})};
    // 0.25 is the depth limit: 0.3 and 0.26 are refused below while shallower contacts are taken.
    // The bounds are the box's enclosing ABBox.
    CollisionBox query(obb, 0.25f);
    EXPECT_EQ(query.bounds, ABBox::FromOBBox(obb));
    EXPECT_EQ(query.numContacts, 0u);

    EXPECT_FALSE(query.AddContact(Contact(0.3f)));
    for (const float depth : {0.1f, 0.05f, 0.2f, 0.15f})
        EXPECT_TRUE(query.AddContact(Contact(depth)));
    // Four slots are filled, and the weakest is the shallowest: 0.05 at index 1.
    EXPECT_EQ(query.weakestIndex, 1u);
    // Full: equal to the weakest is not better; deeper replaces it.
    EXPECT_FALSE(query.AddContact(Contact(0.05f)));
    // 0.12 replaces the 0.05 in slot 1, and the weakest then becomes the 0.1 at index 0.
    EXPECT_TRUE(query.AddContact(Contact(0.12f, {1, 1, 1})));
    EXPECT_EQ(query.contacts[1].depth, 0.12f);
    EXPECT_EQ(query.weakestIndex, 0u);
    EXPECT_FALSE(query.AddContact(Contact(0.26f)));
    EXPECT_EQ(query.numContacts, 4u);

    // The contacts, the box origin and the bounds all move by the same offset; contact 0 kept its
    // default position, so it lands on (1, 2, 3).
    query.Translate({1, 2, 3});
    EXPECT_EQ(query.contacts[1].position, Vec3(2, 3, 4));
    EXPECT_EQ(query.contacts[0].position, Vec3(1, 2, 3));
    EXPECT_TRUE(Near(query.box.coords.origin, obb.coords.origin + Vec3(1, 2, 3)));
    EXPECT_TRUE(Near(query.bounds.center, obb.coords.origin + Vec3(1, 2, 3)));
}

} // namespace
} // namespace GAME
