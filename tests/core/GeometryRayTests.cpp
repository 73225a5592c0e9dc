// Ray casts, sphere sweeps, closest points and the cone test.
#include "core/math/Geometry.h"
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

// Distances compare within a tolerance, the no-hit distance exactly.
::testing::AssertionResult SameDistance(float actual, float expected, float tolerance = 1e-4f)
{
    // An expected Infinity demands an exact Infinity. The tolerance branch could never pass it,
    // because Infinity minus Infinity is NaN and a NaN difference fails the <= comparison.
    if (expected == Infinity ? actual == Infinity : std::fabs(actual - expected) <= tolerance)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "distance " << actual << ", expected " << expected;
}

TEST(RayPlaneTest, Cases)
{
    const Plane ground{{0, 1, 0}, -2}; // y = 2, front above
    // Distances are in units of the direction vector. The plane is y = 2, so from y = -1 with
    // direction (0, 0.5, 0) the gap of 3 takes t = 3 / 0.5 = 6. A ray that lies in the plane or
    // starts on it gets 0.
    const struct {
        const char* what;
        Vec3 origin, direction;
        float distance;
    } cases[] = {
        {"down onto it", {1, 5, 1}, {0, -1, 0}, 3},
        {"up from behind", {1, -1, 1}, {0, 0.5f, 0}, 6},
        {"slanted", {0, 4, 0}, {1, -1, 0}, 2},
        {"away", {1, 5, 1}, {0, 1, 0}, Infinity},
        {"parallel above", {1, 5, 1}, {1, 0, 0}, Infinity},
        {"parallel on it", {1, 2, 1}, {1, 0, 0}, 0},
        {"starting on it", {3, 2, -4}, {0, 1, 0}, 0},
    };
    for (const auto& c : cases) {
        // The sentinel makes any write visible. The hit point is checked only for finite
        // distances, against origin + direction * t.
        Vec3 point{99, 99, 99};
        const float t = IntersectRayPlane(c.origin, c.direction, ground, point);
        EXPECT_FLOAT_EQ(t, c.distance) << c.what;
        if (t != Infinity) {
            EXPECT_TRUE(Near(point, c.origin + c.direction * t)) << c.what;
        }
    }
}

TEST(RaySphereTest, Cases)
{
    // Head on from the origin, the ray meets this sphere at 10 - 2 = 8, and a direction of length
    // 4 gives 8 / 4 = 2. A ray starting on the near surface and heading inwards expects the far
    // crossing, 12 - 8 = 4. Heading outwards from the same point expects 0.
    const Sphere sphere{{0, 0, 10}, 2};
    const struct {
        const char* what;
        Vec3 origin, direction;
        float distance;
    } cases[] = {
        {"head on", {0, 0, 0}, {0, 0, 1}, 8},
        {"head on, long direction", {0, 0, 0}, {0, 0, 4}, 2},
        {"grazing", {2, 0, 0}, {0, 0, 1}, 10},
        {"missing", {2.01f, 0, 0}, {0, 0, 1}, Infinity},
        {"pointing away", {0, 0, 0}, {0, 0, -1}, Infinity},
        {"inside", {0, 1, 10}, {1, 0, 0}, 0},
        {"on the surface, going in", {0, 0, 8}, {0, 0, 1}, 4},
        {"on the surface, going out", {0, 0, 8}, {0, 0, -1}, 0},
    };
    for (const auto& c : cases) {
        Vec3 point{99, 99, 99};
        const float t = IntersectRaySphere(c.origin, c.direction, sphere, point);
        EXPECT_TRUE(SameDistance(t, c.distance)) << c.what;
        if (t != Infinity && t != 0) {
            EXPECT_TRUE(Near(point, c.origin + c.direction * t, 1e-4f)) << c.what;
        }
        // Only the strictly inside case must leave the sentinel untouched. The on-the-surface,
        // going-out case also returns 0, but its point is not checked.
        if (c.distance == 0 && std::string(c.what) == "inside") {
            EXPECT_EQ(point, Vec3(99, 99, 99)) << "no point is written from inside";
        }
        // Sphere::GetIntersection is given a unit direction, so its expected distance is the free
        // function's distance times the direction's length. The long-direction case gives 2 * 4 =
        // 8.
        const float unitLength = c.direction.Length();
        EXPECT_TRUE(SameDistance(sphere.GetIntersection(Ray(c.origin, c.direction.Unit())),
            c.distance == Infinity ? Infinity : c.distance * unitLength))
            << c.what;
    }
}

// Reference: the first sample along the ray that lies in the volume, refined by bisection.
template <typename Inside> float MarchRay(const Ray& ray, float far, Inside inside)
{
    // With far = 40 each step is 0.01. A ray whose chord through the volume is shorter than that
    // can slip between samples, so the callers skip near-tangent rays.
    const int steps = 4000;
    float previous = 0;
    for (int i = 0; i <= steps; ++i) {
        const float t = far * i / steps;
        if (inside(ray.GetPoint(t))) {
            // A first sample already inside means the ray starts in the volume, which counts as
            // distance 0.
            if (i == 0)
                return 0;
            // Bisection keeps low outside and high inside. Thirty halvings shrink one step far
            // below float resolution, and returning high yields a point inside, never one outside.
            float low = previous, high = t;
            for (int k = 0; k < 30; ++k) {
                const float mid = 0.5f * (low + high);
                (inside(ray.GetPoint(mid)) ? high : low) = mid;
            }
            return high;
        }
        previous = t;
    }
    return Infinity;
}

TEST(RaySphereTest, AgreesWithMarchingAlongTheRay)
{
    // A fixed seed keeps the random cases, and so any reported case number, the same from run to
    // run.
    RandomSource random(21);
    int hits = 0;
    for (int i = 0; i < 300; ++i) {
        const Sphere sphere{random.InBox(5), random.Uniform(0.5f, 3)};
        // Aimed near the sphere, so that about half the rays hit.
        const Vec3 origin = random.InBox(10);
        const Ray ray{origin, (sphere.center + random.InBox(4) - origin).Unit()};
        const float expected = MarchRay(ray, 40, [&](const Vec3& p) { return (p - sphere.center).Length() <= sphere.radius; });
        // Grazing rays are too close to call for the marcher.
        const Vec3 toCenter = sphere.center - ray.origin;
        // ray.direction is unit, so miss is the distance from the centre to the infinite line
        // through the ray. Within 0.01 of the radius the ray is near-tangent and the marcher's
        // verdict cannot be trusted.
        const float miss = (toCenter - ray.direction * Dot(toCenter, ray.direction)).Length();
        if (std::fabs(miss - sphere.radius) < 0.01f)
            continue;
        const float t = sphere.GetIntersection(ray);
        // The tolerance of 0.02 allows two marching steps.
        ASSERT_TRUE(SameDistance(t, expected, 0.02f)) << "case " << i;
        hits += expected != Infinity;
    }
    // Requiring more than 30 hits out of 300 keeps the comparison from passing on misses alone.
    EXPECT_GT(hits, 30);
}

TEST(RayOBBoxTest, Cases)
{
    // The box spans x in [9, 11], y in [-2, 2], z in [-3, 3]. The diagonal ray from (5, -5, 0)
    // reaches y = -2 after 3 units per axis, at x = 8, outside. It reaches x = 9 after 4, where y
    // = -1 is inside, so the distance is 4 * sqrt 2. A ray along the face y = 2 counts as a hit,
    // and one starting on x = 9 going in reports the exit 11 - 9 = 2.
    const OBBox box{{1, 2, 3}, Coords::Translation({10, 0, 0})};
    const struct {
        const char* what;
        Ray ray;
        float distance;
    } cases[] = {
        {"from the left", {{0, 0, 0}, {1, 0, 0}}, 9},
        {"from the right", {{20, 1, -1}, {-1, 0, 0}}, 9},
        {"away", {{0, 0, 0}, {-1, 0, 0}}, Infinity},
        {"parallel beside", {{0, 2.5f, 0}, {1, 0, 0}}, Infinity},
        {"parallel along a face", {{0, 2, 0}, {1, 0, 0}}, 9},
        {"strictly inside", {{10.5f, 1, 2}, {0, 1, 0}}, 0},
        {"on a face, going through", {{9, 0, 0}, {1, 0, 0}}, 2},
        {"diagonal", {{5, -5, 0}, Vec3(1, 1, 0).Unit()}, 4 * std::sqrt(2.0f)},
    };
    for (const auto& c : cases)
        EXPECT_TRUE(SameDistance(box.GetIntersection(c.ray), c.distance)) << c.what;
}

TEST(RayOBBoxTest, AgreesWithMarchingAlongTheRay)
{
    RandomSource random(22);
    int hits = 0;
    for (int i = 0; i < 300; ++i) {
        const OBBox box{{random.Uniform(0.5f, 3), random.Uniform(0.5f, 3), random.Uniform(0.5f, 3)}, random.Frame(4)};
        const Vec3 origin = random.InBox(10);
        const Ray ray{origin, (box.coords.origin + random.InBox(4) - origin).Unit()};
        // The inverse is computed once so both lambdas can test points in the box's own axes.
        const Coords toBox = box.coords.Inverse();
        const auto inside = [&](const Vec3& p) {
            const Vec3 local = toBox.TransformPoint(p).Abs();
            return local.x <= box.extents.x && local.y <= box.extents.y && local.z <= box.extents.z;
        };
        // margin is the largest per-axis excess of |local| over the extents: negative inside, zero
        // on the surface, positive outside.
        const auto margin = [&](const Vec3& p) {
            const Vec3 local = toBox.TransformPoint(p).Abs() - box.extents;
            return std::max({local.x, local.y, local.z});
        };
        const float expected = MarchRay(ray, 40, inside);
        // Skip rays that only graze an edge or start on a face.
        float closest = Infinity;
        // Every hitting ray crosses the surface, so closest is near zero for every hit. The skip
        // therefore drops misses that pass within 0.02 of the box, but drops hits only when the
        // origin itself lies within 0.02 of a face.
        for (int k = 0; k <= 4000; ++k)
            closest = std::min(closest, std::fabs(margin(ray.GetPoint(40.0f * k / 4000))));
        if (closest < 0.02f && (expected == Infinity || std::fabs(margin(ray.origin)) < 0.02f))
            continue;
        const float t = box.GetIntersection(ray);
        ASSERT_TRUE(SameDistance(t, expected, 0.02f)) << "case " << i;
        hits += expected != Infinity;
    }
    EXPECT_GT(hits, 30);
}

TEST(SweepTest, SphereAgainstPlane)
{
    // Falling from y = 5 with radius 1, the centre descends 4 and touches at (0, 0, 0). Along (1,
    // -2, 0) it needs t = 4 / 2 = 2 and touches at x = 2. A sphere already touching or sunk in
    // gets 0, with the contact point straight below its centre, whatever its direction.
    const Plane ground{{0, 1, 0}, 0};
    const struct {
        const char* what;
        Sphere sphere;
        Vec3 direction;
        float distance;
        Vec3 point;
    } cases[] = {
        {"falling", {{0, 5, 0}, 1}, {0, -1, 0}, 4, {0, 0, 0}},
        {"falling at a slant", {{0, 5, 0}, 1}, {1, -2, 0}, 2, {2, 0, 0}},
        {"rising away", {{0, 5, 0}, 1}, {0, 1, 0}, Infinity, {}},
        {"resting on it", {{3, 1, 0}, 1}, {0, -1, 0}, 0, {3, 0, 0}},
        {"sunk into it", {{3, 0.5f, 0}, 1}, {1, 0, 0}, 0, {3, 0, 0}},
        {"sliding above", {{0, 5, 0}, 1}, {1, 0, 0}, Infinity, {}},
    };
    for (const auto& c : cases) {
        // The point is read only for finite distances.
        Vec3 point;
        const float t = SweepSpherePlane(c.sphere, c.direction, ground, point);
        EXPECT_FLOAT_EQ(t, c.distance) << c.what;
        if (t != Infinity) {
            EXPECT_TRUE(Near(point, c.point)) << c.what;
        }
    }
}

TEST(TriangleTest, PointInTriangleOnEveryProjection)
{
    // The same triangle laid in each axis plane, so each dominant axis is dropped once.
    const Vec3 flat[3] = {{0, 0, 0}, {4, 0, 0}, {0, 4, 0}};
    // Boundaries count as inside. (0, 0) and (4, 0) are vertices and (2, 2) lies on the hypotenuse
    // u + v = 4, while (2.1, 2.1) and the points 0.01 or 0.1 outside a leg are out.
    const struct {
        float u, v;
        bool inside;
    } points[] = {{1, 1, true}, {2, 2, true}, {0, 0, true}, {4, 0, true}, {2.1f, 2.1f, false}, {-0.1f, 1, false}, {1, -0.01f, false}};
    // Each layout sends u and v to two axes and 7 to the third, so the triangle's normal lies
    // along z, then x, then y.
    const int layouts[3][3] = {{0, 1, 2}, {1, 2, 0}, {2, 0, 1}};
    for (const auto& layout : layouts) {
        const auto place = [&](float u, float v) {
            Vec3 p;
            p[layout[0]] = u;
            p[layout[1]] = v;
            p[layout[2]] = 7;
            return p;
        };
        const Vec3 a = place(flat[0].x, flat[0].y), b = place(flat[1].x, flat[1].y), c = place(flat[2].x, flat[2].y);
        // The normal is left unnormalized. For the first layout it is (4, 0, 0) x (0, 4, 0) = (0,
        // 0, 16).
        const Vec3 normal = Cross(b - a, c - a);
        for (const auto& p : points) {
            EXPECT_EQ(PointInTriangle(a, b, c, normal, place(p.u, p.v)), p.inside) << p.u << ", " << p.v;
            // Reversing the winding together with negating the normal must give the same answers.
            EXPECT_EQ(PointInTriangle(a, c, b, -normal, place(p.u, p.v)), p.inside) << "reversed " << p.u << ", " << p.v;
        }
    }
}

TEST(TriangleTest, RayAndSweptSphere)
{
    const Vec3 a{0, 0, 0}, b{0, 0, 4}, c{4, 0, 0}; // in y = 0, front facing +y
    Vec3 point;
    EXPECT_FLOAT_EQ(IntersectRayTriangle({1, 5, 1}, {0, -1, 0}, a, b, c, point), 5);
    EXPECT_TRUE(Near(point, {1, 0, 1}));
    // From y = -5 with direction (0, 2, 0), the back face is expected to be hit at t = 5 / 2 =
    // 2.5, so facing does not reject the ray.
    EXPECT_FLOAT_EQ(IntersectRayTriangle({1, -5, 1}, {0, 2, 0}, a, b, c, point), 2.5f);
    // (3, 5, 3) has x + z = 6 > 4, beyond the hypotenuse.
    EXPECT_EQ(IntersectRayTriangle({3, 5, 3}, {0, -1, 0}, a, b, c, point), Infinity);
    EXPECT_EQ(IntersectRayTriangle({1, 5, 1}, {0, 1, 0}, a, b, c, point), Infinity);

    // Onto the face.
    EXPECT_FLOAT_EQ(SweepSphereTriangle({{1, 5, 1}, 1}, {0, -1, 0}, a, b, c, point), 4);
    EXPECT_TRUE(Near(point, {1, 0, 1}));
    // Past the hypotenuse: the sphere comes down until its surface reaches the edge.
    const Sphere beside{{2.5f, 5, 2.5f}, 1};
    // The centre projects to (2.5, 2.5), which is sqrt 0.5 from the nearest edge point (2, 0, 2).
    // The unit sphere therefore touches when its centre is sqrt(1 - 0.5) = sqrt 0.5 above the
    // plane, giving t = 5 - sqrt 0.5.
    const float t = SweepSphereTriangle(beside, {0, -1, 0}, a, b, c, point);
    ASSERT_NE(t, Infinity);
    const Vec3 edgePoint{2, 0, 2};
    EXPECT_NEAR(((beside.center + Vec3(0, -t, 0)) - edgePoint).Length(), 1.0f, 1e-4f);
    EXPECT_NEAR(t, 5 - std::sqrt(0.5f), 1e-4f);
    // Too far from the edge to touch it.
    EXPECT_EQ(SweepSphereTriangle({{5, 5, 5}, 1}, {0, -1, 0}, a, b, c, point), Infinity);
    // Moving away from the front.
    EXPECT_EQ(SweepSphereTriangle({{1, 5, 1}, 1}, {0, 1, 0}, a, b, c, point), Infinity);
}

TEST(ClosestPointTest, SegmentsAndTriangleEdges)
{
    const struct {
        Vec3 p, expected;
    } cases[] = {
        {{-3, 1, 0}, {0, 0, 0}}, {{5, 2, 0}, {2, 0, 0}}, {{1.5f, 3, -1}, {1.5f, 0, 0}}, {{0, 0, 0}, {0, 0, 0}},
    };
    for (const auto& c : cases)
        EXPECT_TRUE(Near(ClosestPointOnSegment({0, 0, 0}, {2, 0, 0}, c.p), c.expected)) << c.p;
    // A segment with equal ends returns that single point.
    EXPECT_EQ(ClosestPointOnSegment({1, 1, 1}, {1, 1, 1}, {5, 5, 5}), Vec3(1, 1, 1));

    const Vec3 a{0, 0, 0}, b{4, 0, 0}, c{0, 4, 0};
    Vec3 point;
    // The result is a squared distance. (2, -3, 0) is 3 from (2, 0, 0), giving 9, and (3, 3, 1) is
    // offset (1, 1, 1) from (2, 2, 0) on the hypotenuse, giving 3.
    EXPECT_FLOAT_EQ(ClosestPointOnTriangleEdges(a, b, c, {2, -3, 0}, point), 9);
    EXPECT_TRUE(Near(point, {2, 0, 0}));
    EXPECT_FLOAT_EQ(ClosestPointOnTriangleEdges(a, b, c, {3, 3, 1}, point), 3);
    EXPECT_TRUE(Near(point, {2, 2, 0}));
    // At a, edges a-b and c-a tie: c-a wins, giving a through the c end's segment.
    EXPECT_FLOAT_EQ(ClosestPointOnTriangleEdges(a, b, c, {-1, -1, 0}, point), 2);
    EXPECT_EQ(point, a);
    // Equidistant from a-b and c-a inside the triangle: c-a wins.
    EXPECT_FLOAT_EQ(ClosestPointOnTriangleEdges(a, b, c, {1, 1, 0}, point), 1);
    EXPECT_TRUE(Near(point, {0, 1, 0}));
}

TEST(ReflectTest, BouncesOffTheSphereAtTheHitPoint)
{
    // The hit point is origin + direction * t = (0, 1, 0), and its normal from the centre is (0,
    // 1, 0). The expected bounce has unit length although the incoming direction has length 2.
    EXPECT_TRUE(Near(ReflectOffSphere({0, 5, 0}, {0, -2, 0}, 2, {0, 0, 0}), {0, 1, 0}));
    const Vec3 out = ReflectOffSphere({-5, 1, 0}, {1, 0, 0}, 5 - std::sqrt(3.0f), {0, 0, 0}) * 1.0f;
    // Hitting at (-sqrt 3, 1, 0): the normal is 30 degrees up, so the ray turns 120 degrees.
    EXPECT_TRUE(Near(out, {-0.5f, std::sqrt(3.0f) / 2, 0}, 1e-5f));
}

// Reference distance from a point to a cone of one nappe (apex, unit axis, half angle).
float DistanceToCone(const Vec3& apex, const Vec3& axis, float angle, const Vec3& q)
{
    const Vec3 v = q - apex;
    const float length = v.Length();
    // A zero-length v is the apex itself, which lies on the cone. Returning here also avoids
    // dividing by zero below.
    if (length == 0)
        return 0;
    // The clamp stops rounding from pushing the cosine past ±1, where acos yields NaN. axis must
    // be unit for the result to be an angle.
    const float fromAxis = std::acos(std::clamp(Dot(v, axis) / length, -1.0f, 1.0f));
    if (fromAxis <= angle)
        return 0;
    // More than a right angle beyond the nearest generator, the apex is the closest point. In
    // between, the distance to that generator line is length * sin(fromAxis - angle).
    if (fromAxis >= angle + Pi / 2)
        return length;
    return length * std::sin(fromAxis - angle);
}

TEST(ConeTest, SphereAgainstConeAgreesWithTheDistance)
{
    RandomSource random(31);
    int meeting = 0;
    for (int i = 0; i < 5000; ++i) {
        const Vec3 apex = random.InBox(3);
        const Vec3 axis = random.UnitVector();
        const float angle = random.Uniform(0.1f, 1.4f);
        const Vec3 center = random.InBox(8);
        const float radius = random.Uniform(0.1f, 3);
        const float gap = DistanceToCone(apex, axis, angle, center) - radius;
        // Spheres within 0.001 of touching are too close to call in float and are skipped.
        if (std::fabs(gap) < 1e-3f)
            continue;
        ASSERT_EQ(SphereIntersectsCone(apex, axis, angle, center, radius), gap <= 0) << "case " << i;
        meeting += gap <= 0;
    }
    // The two bounds ensure that both touching and separate cases occur in quantity.
    EXPECT_GT(meeting, 500);
    EXPECT_LT(meeting, 4500);
}

} // namespace
} // namespace GAME
