/*
 * Checks three convex-geometry routines. GetConvexVertices should return the corners of a region
 * bounded by planes, and ExtrudePlanes the volume swept from it along a light direction.
 * FindOBBoxCollisions should give contacts between two oriented boxes. Helpers build the planes of
 * a box, and of a 45-degree view down +z, in the convention that a point with distance ≥ 0 is
 * inside. The random cases use fixed seeds.
 */
#include "graphics/ConvexGeometry.h"

#include "core/math/Frustum.h"
#include "core/math/OBBox.h"
#include "core/math/Ray.h"

#include "support/MathTestUtil.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace GAME {
namespace {

using TestSupport::Near;
using TestSupport::RandomSource;

std::vector<Plane> BoxPlanes(const OBBox& box)
{
    const Vec3& e = box.extents;
    // In box space the planes keep x ≥ −e.x, x ≤ e.x and so on, in the order +x, −x, +y, −y, +z,
    // −z. The test of facing planes relies on index 2 being the +y normal, y ≥ −e.y. Transform
    // then moves them into the box's frame.
    Frustum f{{{{1, 0, 0}, e.x}, {{-1, 0, 0}, e.x}, {{0, 1, 0}, e.y}, {{0, -1, 0}, e.y}, {{0, 0, 1}, e.z}, {{0, 0, -1}, e.z}}};
    f.Transform(box.coords);
    return f.planes;
}

// A perspective view from the origin down +z: four side planes at 45 degrees, then the far plane.
std::vector<Plane> PerspectivePlanes(float farZ)
{
    const float s = std::sqrt(0.5f);
    // Side plane (s, 0, s) keeps x + z ≥ 0, that is x ≥ −z. The far plane keeps z ≤ farZ.
    return {{{s, 0, s}, 0}, {{-s, 0, s}, 0}, {{0, s, s}, 0}, {{0, -s, s}, 0}, {{0, 0, -1}, farZ}};
}

std::vector<Vec3> Corners(const std::vector<Plane>& planes, unsigned capacity = 200)
{
    std::vector<Vec3> out(capacity);
    // The buffer of 200 is room to spare; it is cut to the count GetConvexVertices returns.
    out.resize(GetConvexVertices(out.data(), capacity, planes));
    return out;
}

int CountNear(const std::vector<Vec3>& points, const Vec3& p)
{
    // Counting within 1e-4 catches one corner reported twice where more than three planes meet.
    return static_cast<int>(std::count_if(points.begin(), points.end(), [&](const Vec3& q) { return Near(q, p, 1e-4f); }));
}

TEST(ConvexVerticesTest, BoxesGiveTheirEightCornersOnce)
{
    RandomSource random(71);
    for (int i = 0; i < 100; ++i) {
        const OBBox box{{random.Uniform(0.5f, 3), random.Uniform(0.5f, 3), random.Uniform(0.5f, 3)}, random.Frame(5)};
        const std::vector<Vec3> corners = Corners(BoxPlanes(box));
        ASSERT_EQ(corners.size(), 8u) << "case " << i;
        Vec3 expected[8];
        box.GetCorners(expected);
        for (const Vec3& c : expected)
            ASSERT_EQ(CountNear(corners, c), 1) << "case " << i << " corner " << c;
    }
}

TEST(ConvexVerticesTest, PerspectiveFrustums)
{
    const std::vector<Vec3> closed = Corners(PerspectivePlanes(10));
    for (const Vec3& far : {Vec3(10, 10, 10), Vec3(-10, 10, 10), Vec3(10, -10, 10), Vec3(-10, -10, 10)})
        EXPECT_EQ(CountNear(closed, far), 1) << far;
    const int eyes = CountNear(closed, {0, 0, 0});
    EXPECT_GE(eyes, 1);
    // All four side planes meet at the eye, so the eye may be listed more than once. The far
    // corners must appear exactly once each.
    EXPECT_EQ(closed.size(), 4u + eyes);

    std::vector<Plane> open = PerspectivePlanes(10);
    // Without the far plane the region is an open cone, and its only corner is the apex.
    open.pop_back();
    const std::vector<Vec3> apex = Corners(open);
    ASSERT_FALSE(apex.empty());
    EXPECT_EQ(CountNear(apex, {0, 0, 0}), static_cast<int>(apex.size()));

    // Two planes cannot meet in a corner, so nothing is written and a null buffer is allowed.
    EXPECT_EQ(GetConvexVertices(nullptr, 200, {{{1, 0, 0}, 0}, {{0, 1, 0}, 0}}), 0u);
}

TEST(ConvexVerticesTest, ToleranceAndCapacity)
{
    const OBBox cube{{1, 1, 1}, Coords::Identity()};
    const Vec3 n = Vec3(-1, -1, -1).Unit();
    for (const auto& [outside, kept] : {std::pair{0.0005f, true}, std::pair{0.002f, false}}) {
        // A seventh plane that leaves the corner (1, 1, 1) just outside.
        std::vector<Plane> planes = BoxPlanes(cube);
        // The distance of (1, 1, 1) to this plane is −outside. Cutting it at 0.002 but keeping it
        // at 0.0005 puts the vertex tolerance between the two.
        planes.push_back({n, -Dot(n, {1, 1, 1}) - outside});
        EXPECT_EQ(CountNear(Corners(planes), {1, 1, 1}) > 0, kept) << outside;
    }

    std::vector<Vec3> out(8, Vec3(99, 99, 99));
    EXPECT_EQ(GetConvexVertices(out.data(), 3, BoxPlanes(cube)), 3u);
    // A capacity of 3 stops at three corners and writes nothing past them.
    EXPECT_EQ(out[3], Vec3(99, 99, 99));
}

// The extruded volume must hold every point from which light along the direction reaches the
// volume, and should hold little else.
TEST(ExtrudePlanesTest, HoldsTheSweptVolume)
{
    RandomSource random(73);
    for (int i = 0; i < 200; ++i) {
        const OBBox box{{random.Uniform(0.5f, 3), random.Uniform(0.5f, 3), random.Uniform(0.5f, 3)}, random.Frame(5)};
        const Vec3 light = random.UnitVector();
        const std::vector<Plane> extruded = ExtrudePlanes(BoxPlanes(box), light);
        ASSERT_FALSE(extruded.empty());
        const auto inside = [&](const Vec3& p, float tolerance) {
            return std::all_of(extruded.begin(), extruded.end(), [&](const Plane& plane) {
                return plane.GetDistance(p) >= -tolerance;
            });
        };
        for (int k = 0; k < 100; ++k) {
            // A point of the box, moved back towards the light.
            const Vec3 local{random.Uniform(-1, 1) * box.extents.x, random.Uniform(-1, 1) * box.extents.y,
                random.Uniform(-1, 1) * box.extents.z};
            // Light travelling along the direction from this point passes through the box.
            const Vec3 caster = box.coords.TransformPoint(local) - light * random.Uniform(0, 50);
            ASSERT_TRUE(inside(caster, 1e-3f)) << "case " << i;
            // A point whose light misses the box by a clear margin is cut away.
            const Vec3 p = box.coords.origin + random.InBox(8);
            OBBox grown = box;
            grown.extents += Vec3(0.05f, 0.05f, 0.05f);
            // The box is grown by 0.05 so that points whose light only grazes it are not tested.
            // Infinity from GetIntersection means the ray misses.
            if (grown.GetIntersection(Ray(p, light)) == Infinity) {
                ASSERT_FALSE(inside(p, 0)) << "case " << i << " point " << p;
            }
        }
    }
    // A direction along every plane faces none of them.
    EXPECT_TRUE(ExtrudePlanes({{{1, 0, 0}, 1}, {{-1, 0, 0}, 1}, {{0, 1, 0}, 1}}, {0, 0, 1}).empty());
}

// The side planes of a view meet at the eye, off the cut-off volume; their edge planes must still
// keep every caster.
TEST(ExtrudePlanesTest, HoldsTheSweptViewFrustum)
{
    RandomSource random(79);
    for (int i = 0; i < 200; ++i) {
        std::vector<Plane> planes = PerspectivePlanes(20);
        planes.push_back({{0, 0, 1}, -1}); // near plane at z = 1
        const Coords frame = random.Frame(5);
        Frustum view{planes};
        view.Transform(frame);
        const Vec3 light = random.UnitVector();
        const std::vector<Plane> extruded = ExtrudePlanes(view.planes, light);
        for (int k = 0; k < 100; ++k) {
            const float z = random.Uniform(1, 20);
            // |x| and |y| no more than z keep the point inside the 45-degree view between the near
            // plane and z = 20.
            const Vec3 local{random.Uniform(-z, z), random.Uniform(-z, z), z};
            const Vec3 caster = frame.TransformPoint(local) - light * random.Uniform(0, 50);
            for (const Plane& plane : extruded)
                ASSERT_GE(plane.GetDistance(caster), -1e-2f) << "case " << i << " point " << local;
        }
    }
}

TEST(ExtrudePlanesTest, KeepsFacingPlanesEachFollowedByItsEdges)
{
    const std::vector<Plane> cube = BoxPlanes({{1, 1, 1}, Coords::Identity()});
    // The light points down −y.
    const std::vector<Plane> extruded = ExtrudePlanes(cube, {0, -1, 0});
    // Only y >= -1 faces against the light; the four side planes give its four edges, the top is
    // parallel to it.
    ASSERT_EQ(extruded.size(), 5u);
    EXPECT_EQ(extruded[0], cube[2]);
    for (std::size_t k = 1; k < 5; ++k) {
        EXPECT_NEAR(extruded[k].normal.y, 0.0f, 1e-6f);
        // Each edge plane stands vertical, one unit from the cube's centre.
        EXPECT_NEAR(extruded[k].d, 1.0f, 1e-6f);
    }
}

OBBox Box(const Vec3& extents, const Vec3& center, const Coords& rotation = Coords::Identity())
{
    Coords frame = rotation;
    // The rotation's frame is kept with its origin replaced by the centre.
    frame.origin = center;
    return {extents, frame};
}

TEST(OBBoxCollisionTest, SeparateBoxesTouchNothing)
{
    CollisionContact out[4];
    // The depth of 42 marks the slot; finding it unchanged shows no contact was written.
    out[0].depth = 42;
    EXPECT_EQ(FindOBBoxCollisions(Box({1, 1, 1}, {0, 0, 0}), Box({1, 1, 1}, {0, 2.5f, 0}), out, 4), 0);
    EXPECT_EQ(out[0].depth, 42.0f);
    // These boxes overlap, but a capacity of 0 returns no contacts and writes none.
    EXPECT_EQ(FindOBBoxCollisions(Box({1, 1, 1}, {0, 0, 0}), Box({1, 1, 1}, {0, 1, 0}), out, 0), 0);
    EXPECT_EQ(out[0].depth, 42.0f);
}

TEST(OBBoxCollisionTest, OverlappingBoxesGiveContacts)
{
    const OBBox b = Box({1, 1, 1}, {0, 0, 0});
    // Turning about y keeps a's bottom face level, at 1.8 − 1 = 0.8. Against b's top at 1, that
    // gives a depth of 0.2.
    const OBBox a = Box({1, 1, 1}, {0.3f, 1.8f, -0.2f}, Coords::Rotation({0, 1, 0}, 0.4f));
    CollisionContact out[8];
    int marker = 0;
    for (CollisionContact& c : out)
        c.entity = reinterpret_cast<Entity*>(&marker);
    const int found = FindOBBoxCollisions(a, b, out, 8);
    ASSERT_GE(found, 1);
    ASSERT_LE(found, 8);
    for (int i = 0; i < found; ++i) {
        // a sits on b: the normal points from b towards a, up.
        EXPECT_TRUE(Near(out[i].normal, {0, 1, 0}, 1e-5f)) << i;
        EXPECT_NEAR(out[i].depth, 0.2f, 1e-3f) << i;
        EXPECT_EQ(out[i].surface, PHYSICS_SURFACE_OTHER);
        EXPECT_EQ(out[i].entity, reinterpret_cast<Entity*>(&marker)) << "left as it was";
        // Contacts lie in the overlap band, between y = 0.8 and 1.0, and within b's x and z
        // extent.
        EXPECT_NEAR(out[i].position.y, 0.9f, 0.11f) << i;
        EXPECT_LE(std::fabs(out[i].position.x), 1.0f + 1e-4f);
        EXPECT_LE(std::fabs(out[i].position.z), 1.0f + 1e-4f);
    }
    CollisionContact one[1];
    // A capacity of 1 caps the count at one contact.
    EXPECT_EQ(FindOBBoxCollisions(a, b, one, 1), 1);
}

} // namespace
} // namespace GAME
