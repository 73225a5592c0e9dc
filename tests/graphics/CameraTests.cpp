/*
 * Checks Camera against numbers worked out by hand and against its own methods. It covers the
 * default settings and the frustum they give, and the camera-to-screen matrix for perspective,
 * orthographic and unrecognised types. It checks that the world-to-screen matrix agrees with
 * Project and ProjectToImageSpace, and that being inside the frustum matches projecting into the
 * image. It also covers sub-frusta, the minimum frustum around boxes, image points and picking
 * rays, and the plane and matrix helpers. The randomised tests use fixed seeds, so every run draws
 * the same cameras and points.
 */
#include "graphics/scene/Camera.h"

#include "core/math/MathUtil.h"

#include "support/MathTestUtil.h"

#include <gtest/gtest.h>

#include <cmath>

namespace GAME {
namespace {

using TestSupport::Near;
using TestSupport::RandomSource;

// The viewport is 320 by 200, so its aspect is 1.6. The expected pixels elsewhere leave out its
// 10, 20 offset, so Project's pixels count from the viewport's own corner.
const Viewport kWide(10, 20, 320, 200);

// Planes are compared as stored, with no normalising, so the same plane written with a scaled
// normal and d does not count as near.
bool Near(const Plane& a, const Plane& b, float tolerance = 1e-5f)
{
    return Near(a.normal, b.normal, tolerance) && std::fabs(a.d - b.d) <= tolerance;
}

// A point is inside when its signed distance to every plane is at least zero. An empty plane list
// counts as outside, so the empty frustum of an unrecognised camera type never passes as holding
// everything.
bool Inside(const Frustum& frustum, const Vec3& p)
{
    for (const Plane& plane : frustum.planes)
        if (plane.GetDistance(p) < 0.0f)
            return false;
    return !frustum.planes.empty();
}

// The near distance of 0.5 and far distance of 80 set here are the numbers the depth formula and
// the clearly-in bounds below are written against; change them together.
Camera PerspectiveAt(const Coords& coords)
{
    Camera camera;
    camera.SetCoords(coords);
    camera.SetFOV(1.1f);
    camera.SetNearPlane(0.5f);
    camera.SetFarPlane(80.0f);
    return camera;
}

TEST(Camera, DefaultsAndTheirFrustum)
{
    const Camera camera;
    EXPECT_EQ(camera.GetType(), CAMERA_PERSPECTIVE);
    // 60 degrees, held in radians.
    EXPECT_FLOAT_EQ(camera.GetFOV(), 60.0f * 0.017453292f);
    EXPECT_EQ(camera.GetNearPlane(), 1.0f);
    EXPECT_EQ(camera.GetFarPlane(), 100.0f);
    EXPECT_EQ(camera.GetCameraAspect(), 1.0f);
    EXPECT_EQ(camera.GetCoords(), Coords());

    // Four side planes through the eye, then the far plane; no near plane.
    const Frustum frustum = camera.GetFrustum(kWide);
    ASSERT_EQ(frustum.planes.size(), 5u);
    // With normal -z and d 100, the distance is 100 − z, so the default camera looks down +z and
    // keeps points up to z = 100.
    EXPECT_TRUE(Near(frustum.planes[4], Plane({0, 0, -1}, 100.0f)));
    for (int i = 0; i < 4; ++i)
        EXPECT_FLOAT_EQ(frustum.planes[i].d, 0.0f);

    // Moved and turned, the far plane follows the frame.
    Camera moved = camera;
    // A quarter turn about y takes the +z view direction to +x. The far plane becomes 100 − x, and
    // moving the eye along z leaves it unchanged.
    moved.SetCoords(Coords::Translation({0, 0, 5}) * Coords::Rotation({0, 1, 0}, Pi / 2));
    const Frustum turned = moved.GetFrustum(kWide);
    EXPECT_TRUE(Near(turned.planes[4], Plane({-1, 0, 0}, 100.0f)));
    EXPECT_TRUE(Inside(turned, {99.0f, 0.0f, 5.0f}));
    EXPECT_FALSE(Inside(turned, {101.0f, 0.0f, 5.0f}));
    EXPECT_FALSE(Inside(turned, {-1.0f, 0.0f, 5.0f}));
}

TEST(Camera, ScreenMatrixOfEachTypeAndAnInfiniteFarPlane)
{
    Camera camera;
    camera.SetFarPlane(Infinity);
    camera.SetNearPlane(2.0f);
    Mat4 matrix;
    camera.GetCameraToScreenMatrix(matrix, Viewport(0, 0, 200, 100));
    const float t = std::tan(camera.GetFOV() / 2);
    // Taken as rows, the x scale is −1/(t·aspect) with aspect 200/100 = 2, so it is negated. The
    // third row gives z − 2, that is z minus the near distance, and the fourth gives w = z. Depth
    // is then (z − near)/z: 0 at the near plane, tending to 1 as z grows.
    const float expected[16] = {-1 / (t * 2), 0, 0, 0, 0, 1 / t, 0, 0, 0, 0, 1, -2, 0, 0, 1, 0};
    for (int i = 0; i < 16; ++i)
        EXPECT_FLOAT_EQ(matrix.m[i], expected[i]) << i;
    // An infinite far distance drops the far plane, leaving the four side planes.
    EXPECT_EQ(camera.GetFrustum(kWide).planes.size(), 4u);

    camera.SetType(CAMERA_ORTHOGRAPHIC);
    camera.SetWidth(4.0f);
    camera.SetHeight(2.0f);
    camera.SetFarPlane(50.0f);
    camera.GetCameraToScreenMatrix(matrix, kWide);
    // −2/width = −0.5, 2/height = 1 and 1/far = 0.02. The near distance of 2 and the viewport's
    // aspect do not enter the orthographic matrix.
    const float ortho[16] = {-0.5f, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0.02f, 0, 0, 0, 0, 1};
    for (int i = 0; i < 16; ++i)
        EXPECT_FLOAT_EQ(matrix.m[i], ortho[i]) << i;

    // An unrecognised type leaves the matrix as it was. The m[0] of 1 shows that a fresh Mat4
    // starts with that entry set.
    camera.SetType(static_cast<CameraType>(7));
    Mat4 untouched;
    untouched.m[5] = 42.0f;
    camera.GetCameraToScreenMatrix(untouched, kWide);
    EXPECT_EQ(untouched.m[5], 42.0f);
    EXPECT_EQ(untouched.m[0], 1.0f);
}

// The world-to-screen matrix the renderers form takes a point to the pixel Project gives, with
// depth 0 at the near plane and 1 at the far plane.
TEST(Camera, MatrixAgreesWithProjectionForBothTypes)
{
    RandomSource random(7);
    for (const CameraType type : {CAMERA_PERSPECTIVE, CAMERA_ORTHOGRAPHIC}) {
        for (int round = 0; round < 50; ++round) {
            Camera camera = PerspectiveAt(random.Frame());
            camera.SetType(type);
            camera.SetWidth(6.0f);
            camera.SetHeight(4.0f);
            Mat4 toScreen;
            camera.GetCameraToScreenMatrix(toScreen, kWide);
            // The camera-to-screen matrix applied after the inverse of the camera frame takes
            // world points straight to normalised device coordinates.
            const Mat4 worldToScreen = toScreen * Mat4::FromCoords(camera.GetCoords().Inverse());
            const float depth = random.Uniform(0.5f, 80.0f);
            const Vec3 local(random.Uniform(-1, 1), random.Uniform(-1, 1), depth);
            const Vec3 point = camera.GetCoords().TransformPoint(local);
            const Vec3 ndc = worldToScreen.TransformPoint(point);
            const Vec2 pixel = camera.Project(point, kWide);
            // NDC x from −1 to 1 spans 0 to width. y is flipped, because NDC +y is the image's top
            // row, pixel y = 0.
            EXPECT_NEAR((ndc.x + 1) * 0.5f * kWide.width, pixel.x, 2e-3f);
            EXPECT_NEAR((1 - ndc.y) * 0.5f * kWide.height, pixel.y, 2e-3f);
            // For example, depth 0.5 gives 0, depth 80 gives 79.5/79.5 · 80/80 = 1, and depth 40
            // gives 39.5/79.5 · 2 ≈ 0.994.
            const float expectedDepth = type == CAMERA_PERSPECTIVE ? (depth - 0.5f) / (80.0f - 0.5f) * 80.0f / depth
                                                                    : depth / 80.0f;
            EXPECT_NEAR(ndc.z, expectedDepth, 1e-4f);
            // Image space is the pixel divided by the viewport's size, 0 to 1 across.
            const Vec2 image = camera.ProjectToImageSpace(point, kWide);
            EXPECT_NEAR(image.x * kWide.width, pixel.x, 1e-3f);
            EXPECT_NEAR(image.y * kWide.height, pixel.y, 1e-3f);
        }
    }
}

// A point is inside the perspective frustum exactly when it projects into the image in front of
// the eye and short of the far plane.
TEST(Camera, InsideTheFrustumIsProjectingIntoTheImage)
{
    RandomSource random(11);
    int inside = 0;
    for (int round = 0; round < 4000; ++round) {
        const Camera camera = PerspectiveAt(random.Frame(3.0f));
        const Frustum frustum = camera.GetFrustum(kWide);
        const Vec3 local = random.InBox(60.0f);
        // Points almost level with the eye are skipped, since projecting them divides by a depth
        // near zero.
        if (std::fabs(local.z) < 0.01f)
            continue;
        const Vec3 point = camera.GetCoords().TransformPoint(local);
        const Vec2 image = camera.ProjectToImageSpace(point, kWide);
        // Points within a hair of a plane may go either way.
        const float margin = 1e-3f;
        const bool clearlyIn = local.z > 0 && local.z < 80.0f - margin && image.x > margin && image.x < 1 - margin &&
                               image.y > margin && image.y < 1 - margin;
        const bool clearlyOut = local.z < 0 || local.z > 80.0f + margin || image.x < -margin || image.x > 1 + margin ||
                                image.y < -margin || image.y > 1 + margin;
        // Points that are neither clearly in nor clearly out are not checked either way.
        if (clearlyIn) {
            ++inside;
            EXPECT_TRUE(Inside(frustum, point)) << local;
        } else if (clearlyOut) {
            EXPECT_FALSE(Inside(frustum, point)) << local;
        }
    }
    // Guards against a draw in which the inside branch hardly ran.
    EXPECT_GT(inside, 100);
}

TEST(Camera, SubFrustaIgnoreCornerOrderAndStandParallelWhenFlat)
{
    Camera camera;
    camera.SetCoords(Coords::Translation({1, 2, 3}));
    // The other three pairs below name the same rectangle by its other corner orderings. Each must
    // give the same planes in the same order.
    const Frustum forward = camera.GetSubFrustum({0.2f, 0.3f}, {0.6f, 0.9f}, kWide);
    for (const auto& [a, b] : {std::pair{Vec2(0.6f, 0.9f), Vec2(0.2f, 0.3f)}, {Vec2(0.2f, 0.9f), Vec2(0.6f, 0.3f)},
                               {Vec2(0.6f, 0.3f), Vec2(0.2f, 0.9f)}}) {
        const Frustum other = camera.GetSubFrustum(a, b, kWide);
        ASSERT_EQ(other.planes.size(), forward.planes.size());
        for (std::size_t i = 0; i < other.planes.size(); ++i)
            EXPECT_TRUE(Near(other.planes[i], forward.planes[i])) << i;
    }

    // A rectangle of no height: the x planes stand parallel to the view direction. Of no width:
    // the y planes.
    const float t = std::tan(camera.GetFOV() / 2);
    const float s = kWide.GetAspectRatio();
    camera.SetCoords(Coords());
    // Image x 0.25 and 0.75 lie half-way to the edges, whose half-width at unit distance is t·s.
    // So the x planes sit at x = ±0.5·t·s, with the image's left on the camera's +x side. The
    // Infinity argument leaves out a far plane, giving four planes.
    const Frustum flat = camera.GetSubFrustum({0.25f, 0.5f}, {0.75f, 0.5f}, Infinity, kWide);
    ASSERT_EQ(flat.planes.size(), 4u);
    EXPECT_TRUE(Near(flat.planes[0], Plane({-1, 0, 0}, 0.5f * t * s)));
    EXPECT_TRUE(Near(flat.planes[1], Plane({1, 0, 0}, 0.5f * t * s)));
    EXPECT_FLOAT_EQ(flat.planes[2].d, 0.0f);
    const Frustum thin = camera.GetSubFrustum({0.5f, 0.25f}, {0.5f, 0.75f}, Infinity, kWide);
    // The y planes use t alone, since the aspect only widens x.
    EXPECT_TRUE(Near(thin.planes[2], Plane({0, -1, 0}, 0.5f * t)));
    EXPECT_TRUE(Near(thin.planes[3], Plane({0, 1, 0}, 0.5f * t)));
}

TEST(Camera, OrthographicFrustumHasSixPlanesInOrder)
{
    Camera camera;
    camera.SetType(CAMERA_ORTHOGRAPHIC);
    camera.SetWidth(8.0f);
    camera.SetHeight(6.0f);
    camera.SetNearPlane(2.0f);
    camera.SetFarPlane(Infinity);
    const Frustum frustum = camera.GetFrustum(kWide);
    // Width 8 and height 6 give side planes at ±4 and ±3. The far plane has d = Infinity, and the
    // near plane keeps z ≥ 2.
    const Plane expected[6] = {{{-1, 0, 0}, 4}, {{1, 0, 0}, 4}, {{0, -1, 0}, 3}, {{0, 1, 0}, 3},
                               {{0, 0, -1}, Infinity}, {{0, 0, 1}, -2}};
    ASSERT_EQ(frustum.planes.size(), 6u);
    for (int i = 0; i < 6; ++i)
        EXPECT_TRUE(Near(frustum.planes[i], expected[i]) || frustum.planes[i] == expected[i]) << i;

    // Picking: a ray from the image point along the view.
    const Ray ray = camera.GetRayThroughImagePoint({0.0f, 1.0f}, kWide);
    // Image (0, 1) is the bottom-left corner: left is the camera's +x, so x is +4, and bottom is y
    // = −3.
    EXPECT_TRUE(Near(ray.origin, {4, -3, 1}));
    EXPECT_TRUE(Near(ray.direction, {0, 0, 1}));
}

TEST(Camera, MinimumFrustumHoldsTheBoxesAndFallsBackToTheWholeView)
{
    RandomSource random(3);
    const Camera camera = PerspectiveAt(Coords::LookAt({0, 5, -20}, {0, 0, 0}, {0, 1, 0}));
    const Frustum whole = camera.GetFrustum(kWide);
    // With no boxes, the minimum frustum falls back to the whole view, plane for plane.
    const Frustum none = camera.GetMinFrustum(kWide, {}, {});
    ASSERT_EQ(none.planes.size(), whole.planes.size());
    for (std::size_t i = 0; i < whole.planes.size(); ++i)
        EXPECT_TRUE(Near(none.planes[i], whole.planes[i]));

    const Vec3 offset(1, 0, 0);
    std::vector<ABBox> boxes = {{{-2, 0, 0}, {0.5f, 0.5f, 0.5f}}, {{3, 1, 2}, {1, 0.2f, 0.3f}}};
    // Each box is taken with its centre moved by the offset, so the corners tested below are
    // shifted the same way.
    const Frustum tight = camera.GetMinFrustum(kWide, offset, boxes);
    for (const ABBox& box : boxes) {
        Vec3 corners[8];
        ABBox(box.center + offset, box.extents).GetCorners(corners);
        for (const Vec3& corner : corners) {
            for (const Plane& plane : tight.planes)
                EXPECT_GE(plane.GetDistance(corner), -1e-4f) << corner;
        }
    }
    // Tighter than the whole view: a point on the image's edge is outside.
    EXPECT_FALSE(Inside(tight, camera.GetImagePoint({0.02f, 0.5f}, kWide)));

    // A box reaching beyond the image is clamped to it.
    boxes.push_back({{0, 0, 0}, {100, 1, 1}});
    // A box of x extent 100 reaches past both sides of the image. Only the two x planes are
    // compared, because the other boxes still bound y.
    const Frustum clamped = camera.GetMinFrustum(kWide, offset, boxes);
    const Frustum expected = camera.GetSubFrustum({0.0f, 0.0f}, {1.0f, 1.0f}, kWide);
    EXPECT_TRUE(Near(clamped.planes[0], expected.planes[0]));
    EXPECT_TRUE(Near(clamped.planes[1], expected.planes[1]));
}

TEST(Camera, ImagePointsRaysAndAnUnknownType)
{
    Camera camera = PerspectiveAt(Coords::LookAt({1, 2, 3}, {4, 2, 3}, {0, 1, 0}));
    // The image centre comes back one unit ahead of the eye, (2, 2, 3), not on the near plane at
    // 0.5.
    EXPECT_TRUE(Near(camera.GetImagePoint({0.5f, 0.5f}, kWide), Vec3(2, 2, 3)));
    const Ray centre = camera.GetRayThroughImagePoint({0.5f, 0.5f}, kWide);
    EXPECT_TRUE(Near(centre.origin, {1, 2, 3}));
    EXPECT_TRUE(Near(centre.direction, {1, 0, 0}));
    // The top-left corner lies on the camera's +x and +y side, and projects back to (0, 0).
    const Vec3 corner = camera.GetImagePoint({0.0f, 0.0f}, kWide);
    const Vec3 local = camera.GetCoords().Inverse().TransformPoint(corner);
    EXPECT_GT(local.x, 0.0f);
    EXPECT_GT(local.y, 0.0f);
    EXPECT_NEAR(camera.ProjectToImageSpace(corner, kWide).x, 0.0f, 1e-5f);
    EXPECT_NEAR(camera.Project(corner, kWide).y, 0.0f, 1e-4f);
    const Ray ray = camera.GetRayThroughImagePoint({0.1f, 0.8f}, kWide);
    EXPECT_NEAR(ray.direction.Length(), 1.0f, 1e-6f);
    // Any point along the picking ray, here 7 units out, projects back to the image point the ray
    // was made from.
    const Vec2 back = camera.ProjectToImageSpace(ray.GetPoint(7.0f), kWide);
    EXPECT_NEAR(back.x, 0.1f, 1e-5f);
    EXPECT_NEAR(back.y, 0.8f, 1e-5f);

    // For an unrecognised type, image points are the zero vector and both frustum methods return
    // no planes, even with a box given.
    camera.SetType(static_cast<CameraType>(2));
    EXPECT_EQ(camera.GetImagePoint({0.3f, 0.3f}, kWide), Vec3());
    EXPECT_TRUE(camera.GetFrustum(kWide).planes.empty());
    EXPECT_TRUE(camera.GetMinFrustum(kWide, {}, {{{}, {1, 1, 1}}}).planes.empty());
}

TEST(Camera, PlaneAndMatrixHelpers)
{
    RandomSource random(5);
    for (int round = 0; round < 100; ++round) {
        const Coords frame = random.Frame();
        const Plane plane(random.UnitVector(), random.Uniform(-3, 3));
        const Vec3 p = random.InBox(5.0f);
        // Moving both the plane and the point by the same frame keeps the signed distance.
        EXPECT_NEAR(TransformPlane(frame, plane).GetDistance(frame.TransformPoint(p)), plane.GetDistance(p), 1e-4f);
        // Mirroring twice gives the frame back; the mirrored origin is as far behind the plane.
        const Coords mirrored = plane.ReflectCoords(frame);
        EXPECT_NEAR(plane.GetDistance(mirrored.origin), -plane.GetDistance(frame.origin), 1e-4f);
        EXPECT_TRUE(mirrored.IsMirrored());
        EXPECT_TRUE(Near(plane.ReflectCoords(mirrored), frame, 1e-4f));
        EXPECT_TRUE(Near(Mat4::FromCoords(frame).TransformPoint(p), frame.TransformPoint(p), 1e-4f));
    }
    const Plane loose = Plane::FromNormalAndPoint({0, 2, 0}, {5, 3, 1});
    EXPECT_EQ(loose.normal, Vec3(0, 2, 0));
    // The normal is not normalised: d = −(n·p) = −(2·3) = −6.
    EXPECT_EQ(loose.d, -6.0f);
    EXPECT_EQ(DotProduct({1, 2, 3}, {4, 5, 6}), 32.0f);
    EXPECT_EQ(CrossProduct({1, 0, 0}, {0, 1, 0}), Vec3(0, 0, 1));
    EXPECT_EQ(Vec2(3, 4).Unit(), Vec2(0.6f, 0.8f));

    Mat4 projective;
    projective.At(3, 2) = 1.0f;
    projective.At(3, 3) = 0.0f;
    // Row 3 set to (0, 0, 1, 0) makes w equal z, so (2, 4, 2) is divided by 2 to give (1, 2, 1).
    EXPECT_EQ(projective.TransformPoint({2, 4, 2}), Vec3(1, 2, 1));
    // TransformVec4 returns w = z = 3 without dividing by it.
    EXPECT_EQ(projective.TransformVec4({1, 2, 3, 4}), (std::array<float, 4>{1, 2, 3, 3}));
}

} // namespace
} // namespace GAME
