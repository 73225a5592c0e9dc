// Rivers: segment steps and fades in the vertices the device holds, the hit test, the flow, the
// editor's picking, mirrors and the path record.
#include "terrain/water/WaterPath.h"

#include "data/streams/BinaryReader.h"
#include "data/streams/BinaryWriter.h"
#include "graphics/GraphicsCanvas.h"
#include "graphics/GraphicsEngine.h"
#include "graphics/device/RenderDynamicVertexBuffer.h"
#include "graphics/drawing/GraphicsPrimitiveDrawer.h"
#include "graphics/shaders/GraphicsShader2.h"
#include "world/coords/WorldCoords.h"

#include "WaterFixture.h"

#include "support/ControlPoints.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

namespace GAME {
namespace {

ControlPoint Point(float x, float z, float tangentX, float tangentZ, float width)
{
    return TestSupport::MakeControlPoint(x, z, tangentX, tangentZ, width);
}

// A straight stretch along X of that length from (x, z), its handles a third of the way in.
std::pair<ControlPoint, ControlPoint> Straight(float x, float z, float length, float width = 3.0f)
{
    // Both tangents point along +X, so the curve stays on the line through z and only the spacing
    // of its points along X depends on their length.
    return {Point(x, z, length / 3, 0, width), Point(x + length, z, length / 3, 0, width)};
}

// Adds path-building and vertex-reading helpers to the shared water fixture, whose water, pond
// type and running engine every test here uses.
class WaterPathTest : public TestSupport::WaterFixture {
protected:
    std::unique_ptr<WaterPath> MakePath(const std::vector<ControlPoint>& points, const char* type = "Pond",
                                        float height = 2.0f)
    {
        // Builds on the fixture's water with id 0. Initialize takes the first point and each later
        // AddControlPoint appends one segment, so n points give n - 1 segments. Callers must pass
        // at least one point, since front() on an empty vector is undefined.
        auto path = std::make_unique<WaterPath>(0, *water.GetSpace(), *water.GetDevice(), &water);
        path->Initialize(type, height, points.front());
        for (std::size_t i = 1; i < points.size(); ++i)
            path->AddControlPoint(points[i]);
        return path;
    }
    // The alpha byte of each row of a segment.
    std::vector<std::uint32_t> RowAlphas(const WaterPathSegment& segment)
    {
        std::vector<std::uint32_t> alphas;
        const std::vector<WaterVertex> vertices = ReadVertices(segment.GetVertexBuffer());
        // Each row across the river holds 10 vertices, so row r covers indices r*10 to r*10+9; for
        // example, 210 vertices give 21 rows.
        for (std::size_t row = 0; row * 10 < vertices.size(); ++row) {
            for (std::size_t k = 1; k < 10; ++k)
                EXPECT_EQ(vertices[row * 10 + k].packed >> 24, vertices[row * 10].packed >> 24) << "row " << row;
            alphas.push_back(vertices[row * 10].packed >> 24);
        }
        return alphas;
    }
    // Rays start 12 up and point straight down, so a hit on water at height h lies 12 - h away: 10
    // for the default height of 2.
    static Ray Down(float x, float z) { return Ray(Vec3(x, 12.0f, z), Vec3(0.0f, -1.0f, 0.0f)); }
};

TEST_F(WaterPathTest, AStepPerTwoUnitsUpTo64AndNoneUnderTwo)
{
    const struct {
        float length;
        unsigned steps;
    } cases[] = {{40.0f, 20}, {200.0f, 64}, {4.0f, 2}, {1.5f, 0}};
    for (const auto& c : cases) {
        const auto [a, b] = Straight(0, 10, c.length);
        auto path = MakePath({a, b});
        ASSERT_EQ(path->GetNumSegments(), 1u);
        const WaterPathSegment& segment = *path->GetSegment(0);
        EXPECT_EQ(segment.GetNumSteps(), c.steps) << c.length;
        EXPECT_TRUE(segment.IsInSpace());
        // Clears the record so that Draws() sees only this segment's own calls.
        running.Control().ClearCalls();
        segment.Render(running.Device(), 0);
        const std::vector<SoftRenderCall> draws = Draws();
        if (c.steps == 0) {
            // A segment with no steps holds no vertex buffer at all, and rendering it must not
            // reach the device.
            EXPECT_EQ(segment.GetVertexBuffer(), nullptr);
            EXPECT_TRUE(draws.empty()) << "a segment under two units draws nothing";
            continue;
        }
        const std::vector<WaterVertex> vertices = ReadVertices(segment.GetVertexBuffer());
        // n steps give n + 1 rows of 10 vertices, for example 21 rows and 210 vertices for 20
        // steps.
        ASSERT_EQ(vertices.size(), (c.steps + 1) * 10);
        ASSERT_EQ(draws.size(), 1u);
        EXPECT_EQ(draws[0].Int(0), RENDER_PRIMITIVE_TRIANGLE_STRIP);
        // Int(2) must equal the vertex count, and Int(3) must be steps*20 - 2, for example 398 for
        // 20 steps.
        EXPECT_EQ(draws[0].Int(2), std::int64_t(c.steps + 1) * 10);
        EXPECT_EQ(draws[0].Int(3), std::int64_t(c.steps) * 20 - 2);
        // Rows run along the river and across it from the + edge to the - edge.
        const WaterVertex& first = vertices[0];
        const WaterVertex& last = vertices[vertices.size() - 1];
        EXPECT_NEAR(first.position.x, 0.0f, 1e-4f);
        // A width of 3 puts the edges 3 either side of the centre line at z 10, so the first
        // vertex lies at z 13 and the last at z 7.
        EXPECT_NEAR(first.position.z, 13.0f, 1e-4f);
        EXPECT_NEAR(last.position.x, c.length, 1e-3f);
        EXPECT_NEAR(last.position.z, 7.0f, 1e-4f);
        EXPECT_EQ(first.position.y, 2.0f);
        EXPECT_NEAR(last.texCoord.x, 3.0f / 16.0f, 1e-5f) << "across: the width over the type's V scale";
        // For length 40 this is floor(40/16) = 2. For length 4, floor(0.25) = 0 is raised to 1, so
        // even a short segment shows one whole repeat.
        EXPECT_NEAR(last.texCoord.y, std::max(std::floor(c.length / 16.0f), 1.0f), 1e-3f)
            << "along: whole repeats of the type's U scale";
        EXPECT_NEAR(first.textureDirection.x, 0.0f, 1e-6f);
        // A river running along +X is expected to have the texture direction (0, -1).
        EXPECT_NEAR(first.textureDirection.y, -1.0f, 1e-6f);
        EXPECT_EQ(first.packed & 0xFFFFu, 0x0200u) << "2 deep over flat ground";
    }
}

TEST_F(WaterPathTest, OnlyTheOuterEndsOfARiverFade)
{
    const auto [a, b] = Straight(2, 10, 40);
    auto path = MakePath({a, b});
    // 20 steps give 21 rows. A lone segment is both first and last, so both end rows are clear (0)
    // and their neighbours are half (0x7F).
    std::vector<std::uint32_t> alone(21, 0xFF);
    alone[0] = alone[20] = 0;
    alone[1] = alone[19] = 0x7F;
    EXPECT_EQ(RowAlphas(*path->GetSegment(0)), alone);

    // A third point adds a second segment, and segment 0 is rebuilt so that only its start fades.
    path->AddControlPoint(Point(62, 20, 5, 0, 3));
    std::vector<std::uint32_t> first(21, 0xFF);
    first[0] = 0;
    first[1] = 0x7F;
    EXPECT_EQ(RowAlphas(*path->GetSegment(0)), first) << "no longer the last";
    // Segment 1's step count depends on its own curve, so only its first row and its last two rows
    // are checked.
    const std::vector<std::uint32_t> second = RowAlphas(*path->GetSegment(1));
    ASSERT_GE(second.size(), 3u);
    EXPECT_EQ(second.front(), 0xFFu);
    EXPECT_EQ(second[second.size() - 2], 0x7Fu);
    EXPECT_EQ(second.back(), 0u);

    // Dropping the end point removes segment 1. Segment 0 keeps the vertices it had until Update
    // rebuilds it with both ends faded again.
    path->RemoveEndControlPoint();
    EXPECT_EQ(path->GetNumSegments(), 1u);
    EXPECT_EQ(path->GetNumControlPoints(), 2u);
    EXPECT_EQ(RowAlphas(*path->GetSegment(0)), first) << "the new last segment keeps its geometry";
    path->Update();
    EXPECT_EQ(RowAlphas(*path->GetSegment(0)), alone);
}

TEST_F(WaterPathTest, TheRiverLiesBetweenItsEndsAndWithinItsWidth)
{
    // Runs from (10,20) to (40,20) with width 3, so the river covers x 10 to 40 and z 17 to 23.
    const auto [a, b] = Straight(10, 20, 30, 3.0f);
    auto path = MakePath({a, b});
    const struct {
        float x, z;
        bool hit;
    } cases[] = {
        {9.9f, 20.0f, false}, // just before the first point, though within the width
        {10.1f, 20.0f, true},
        {25.0f, 22.9f, true},
        {25.0f, 23.1f, false},
        {25.0f, 17.1f, true},
        {40.1f, 20.0f, false}, // past the last point
    };
    for (const auto& c : cases) {
        unsigned segment = 99;
        float t = -1.0f;
        // On a miss the result is Infinity. On a hit it is 10, and t runs from 0 to 1 along the
        // segment: x 25 gives (25 - 10)/30 = 0.5, within 0.05.
        const float distance = path->RayIntersection(Down(c.x, c.z), Infinity, segment, t);
        if (!c.hit) {
            EXPECT_EQ(distance, Infinity) << c.x << ", " << c.z;
            continue;
        }
        EXPECT_FLOAT_EQ(distance, 10.0f) << c.x << ", " << c.z;
        EXPECT_EQ(segment, 0u);
        EXPECT_NEAR(t, (c.x - 10.0f) / 30.0f, 0.05f);
    }
    unsigned segment = 0;
    float t = 0.0f;
    // The hit lies exactly 10 away and the maximum is also 10, yet the test expects a miss, so a
    // hit counts only when strictly closer than the maximum.
    EXPECT_EQ(path->RayIntersection(Down(25, 20), 10.0f, segment, t), Infinity) << "not below the maximum";
}

// The river asks only the segments whose boxes hold a point: a river that winds back over itself,
// wide enough for its segments to overlap, must answer every point as a try of every segment in
// order does (the first that holds it), and go on doing so as it is edited.
TEST_F(WaterPathTest, APointIsAnsweredByTheFirstSegmentThatHoldsItAsATryOfEverySegmentWould)
{
    // The fifth point at (10,10) returns close to the first at (6,6), so the six segments, with
    // widths from 2 to 6, overlap where the path crosses itself.
    auto path = MakePath({Point(6, 6, 8, 0, 4), Point(40, 8, 4, 6, 5), Point(44, 40, -6, 4, 3), Point(8, 44, -4, -6, 5),
                          Point(10, 10, 8, 2, 4), Point(50, 30, 6, 6, 2), Point(20, 24, -8, 0, 6)});
    // At each sample point, compares RayIntersection with a brute-force HitTest of every segment
    // in index order, keeping the first segment that holds the point and its t.
    const auto check = [&](const char* stage, bool crosses) {
        SCOPED_TRACE(stage);
        int hits = 0;
        int overlapping = 0;
        // Samples x and z from -4 to 60 in steps of 0.71 and 0.73, about 90 by 88 points.
        for (float z = -4.0f; z < 60.0f; z += 0.73f) {
            for (float x = -4.0f; x < 60.0f; x += 0.71f) {
                unsigned int first = 99;
                float firstT = -1.0f;
                int holding = 0;
                for (unsigned int i = 0; i < path->GetNumSegments(); ++i) {
                    float t = 0.0f;
                    if (path->GetSegment(i)->HitTest(Vec2(x, z), t)) {
                        // holding++ == 0 is true only for the first holder, so first and firstT
                        // keep the lowest-index segment even when later ones also hold the point.
                        if (holding++ == 0) {
                            first = i;
                            firstT = t;
                        }
                    }
                }
                unsigned int segment = 99;
                float t = -1.0f;
                const float distance = path->RayIntersection(Down(x, z), Infinity, segment, t);
                if (holding == 0) {
                    // An ASSERT inside the lambda returns from the lambda only, so a mismatch ends
                    // that stage's scan while the later stages still run.
                    ASSERT_EQ(distance, Infinity) << x << ", " << z;
                    continue;
                }
                ++hits;
                overlapping += holding > 1 ? 1 : 0;
                // The ray starts at 12, so a hit with the default height of 2 must be 10 away.
                ASSERT_FLOAT_EQ(distance, 12.0f - path->GetHeight()) << x << ", " << z;
                ASSERT_EQ(segment, first) << x << ", " << z;
                // An exact match is required, so the t reported must be the one the holding
                // segment's own HitTest gives.
                ASSERT_EQ(t, firstT) << x << ", " << z;
            }
        }
        // A crossing path must hit more than 500 samples and a single segment more than 50.
        EXPECT_GT(hits, crosses ? 500 : 50) << "the river covers much of the area";
        if (crosses) {
            EXPECT_GT(overlapping, 20) << "where it crosses itself, more than one segment holds a point";
        }
    };
    check("as made", true);
    path->RemoveEndControlPoint();
    check("its last point gone", true);
    *path->GetCurrentControlPoint() = Point(30, 52, 0, -9, 7);
    path->UpdateCurrentControlPoint();
    check("its new last point moved", true);
    path->AddControlPoint(Point(2, 30, -3, -3, 3));
    // MirrorX about 30 maps each x to 60 - x; for example, the point just added at x 2 goes to 58.
    path->MirrorX(30.0f);
    check("lengthened and mirrored", true);
    // Two points leave one segment, which cannot cross itself, so this stage passes false and
    // skips the overlap count.
    while (path->GetNumControlPoints() > 2)
        path->RemoveEndControlPoint();
    check("one segment left", false);
}

TEST_F(WaterPathTest, TheFlowFollowsTheCurveAndTheLastTangentNearItsEnd)
{
    // The pond type's scroll speed of 3 is expected to be the length of every velocity returned.
    pond->ScrollSpeed() = 3.0f;
    // A quarter turn, leaving along +X and arriving along +Z.
    auto path = MakePath({Point(0, 0, 10, 0, 2), Point(20, 20, 0, 10, 2)});
    Vec3 velocity;
    // At t 0.97 the flow is expected to be exactly the second tangent (0,10) scaled to speed 3,
    // that is (0,0,3).
    path->CalcSurfaceVelocity(0, 0.97f, velocity);
    EXPECT_NEAR(velocity.x, 0.0f, 1e-6f);
    EXPECT_EQ(velocity.y, 0.0f);
    EXPECT_FLOAT_EQ(velocity.z, 3.0f) << "along the second point's tangent";
    // At t 0 the flow still has length 3 and lies almost wholly along the first tangent (+X).
    path->CalcSurfaceVelocity(0, 0.0f, velocity);
    EXPECT_NEAR(std::hypot(velocity.x, velocity.z), 3.0f, 1e-5f);
    EXPECT_GT(velocity.x, 2.9f) << "starting along the first tangent";
    path->CalcSurfaceVelocity(0, 0.5f, velocity);
    EXPECT_NEAR(std::hypot(velocity.x, velocity.z), 3.0f, 1e-5f);
    EXPECT_GT(velocity.x, 0.5f);
    EXPECT_GT(velocity.z, 0.5f);

    // Sets a marker value so that an untouched output shows: segment 1 does not exist on a
    // one-segment path, and the type name "Nothing" finds no type, so both calls leave velocity
    // alone.
    velocity = Vec3(7, 7, 7);
    path->CalcSurfaceVelocity(1, 0.5f, velocity);
    EXPECT_EQ(velocity, Vec3(7, 7, 7)) << "no such segment";
    auto untyped = MakePath({Point(0, 0, 10, 0, 2), Point(20, 20, 0, 10, 2)}, "Nothing");
    EXPECT_EQ(untyped->GetWaterType(), nullptr);
    untyped->CalcSurfaceVelocity(0, 0.5f, velocity);
    EXPECT_EQ(velocity, Vec3(7, 7, 7)) << "no type";
}

TEST_F(WaterPathTest, PickingAPointItsRingOrAHandle)
{
    auto path = MakePath({Point(10, 10, 4, 0, 2), Point(30, 10, 4, 0, 2)});
    // The second frame's first axis is world Z, so each ring case swaps between along and across
    // when the camera changes.
    const WorldCoords alongX(nullptr, Coords());
    const WorldCoords alongZ(nullptr, Coords(Vec3(0, 0, 1), Vec3(0, 1, 0), Vec3(-1, 0, 0), Vec3()));
    const struct {
        float x, z;
        WaterCurve::SelectionType xCamera, zCamera;
        unsigned current;
    } cases[] = {
        {10.2f, 10.1f, WaterCurve::SELECT_POINT, WaterCurve::SELECT_POINT, 0},
        {10.8f, 10.0f, WaterCurve::SELECT_RING_ALONG_CAMERA_X, WaterCurve::SELECT_RING_ACROSS_CAMERA_X, 0},
        {10.0f, 9.2f, WaterCurve::SELECT_RING_ACROSS_CAMERA_X, WaterCurve::SELECT_RING_ALONG_CAMERA_X, 0},
        {14.6f, 10.1f, WaterCurve::SELECT_OUT_HANDLE, WaterCurve::SELECT_OUT_HANDLE, 0}, // 10 + 4 + 0.5
        {25.5f, 9.8f, WaterCurve::SELECT_IN_HANDLE, WaterCurve::SELECT_IN_HANDLE, 1},    // 30 - 4 - 0.5
        {29.9f, 10.0f, WaterCurve::SELECT_POINT, WaterCurve::SELECT_POINT, 1},
    };
    for (const auto& c : cases) {
        // Adding and removing a far point moves the current index away, so each SelectPoint must
        // set it again.
        path->AddControlPoint(Point(50, 50, 1, 0, 1)); // moves the current point away
        path->RemoveEndControlPoint();
        EXPECT_EQ(path->SelectPoint(Down(c.x, c.z), alongX), c.xCamera) << c.x << ", " << c.z;
        EXPECT_EQ(path->GetCurrentControlPointIndex(), c.current);
        EXPECT_EQ(path->SelectPoint(Down(c.x, c.z), alongZ), c.zCamera) << c.x << ", " << c.z;
    }
    // (20,20) lies 10 off the river and selects nothing, and a level ray at height 12 never
    // reaches it.
    EXPECT_EQ(path->SelectPoint(Down(20, 20), alongX), WaterCurve::SELECT_NONE);
    EXPECT_EQ(path->SelectPoint(Ray(Vec3(0, 12, 0), Vec3(1, 0, 0)), alongX), WaterCurve::SELECT_NONE);
}

TEST_F(WaterPathTest, AZeroTangentGivesAZeroNormalAndFiniteGeometry)
{
    // With both tangents zero, the normal must be the zero vector rather than the result of
    // normalising a zero length, and every vertex and box value must stay finite.
    auto path = MakePath({Point(10, 10, 0, 0, 2), Point(30, 12, 0, 0, 2)});
    EXPECT_EQ(path->GetControlPoint(0).normal, Vec2());
    const WaterPathSegment& segment = *path->GetSegment(0);
    ASSERT_GT(segment.GetNumSteps(), 0u);
    for (const WaterVertex& vertex : ReadVertices(segment.GetVertexBuffer())) {
        ASSERT_TRUE(std::isfinite(vertex.position.x) && std::isfinite(vertex.position.z));
        ASSERT_TRUE(std::isfinite(vertex.texCoord.x) && std::isfinite(vertex.texCoord.y));
        ASSERT_TRUE(std::isfinite(vertex.textureDirection.x) && std::isfinite(vertex.textureDirection.y));
    }
    const ABBox& box = segment.GetBoundingBox();
    EXPECT_TRUE(std::isfinite(box.extents.x) && std::isfinite(box.extents.z));
}

TEST_F(WaterPathTest, HeightMirrorsAndTheReflectionPlaneFollowTheSegments)
{
    auto path = MakePath({Point(10, 10, 5, 0, 2), Point(30, 10, 5, 5, 3), Point(40, 30, 0, 5, 2)});
    const GraphicsReflectionPlane& plane = path->GetReflectionPlane();
    // The reflection plane is expected to cover both segment boxes.
    const ABBox all = path->GetSegment(0)->GetBoundingBox().Union(path->GetSegment(1)->GetBoundingBox());
    const float firstCentre = path->GetSegment(0)->GetBoundingBox().center.x;
    // Plane normal (0,1,0) with d = -2 holds the points with y = 2, the path's height.
    EXPECT_EQ(plane.plane, Plane(Vec3(0, 1, 0), -2.0f));
    EXPECT_EQ(plane.bounds.center, Vec3(all.center.x, 2.0f, all.center.z));
    EXPECT_EQ(plane.bounds.extents, all.extents);

    // Raising the height to 5 moves the plane, its bounds, the vertices and every segment box.
    path->UpdateHeight(5.0f);
    EXPECT_EQ(plane.plane.d, -5.0f);
    EXPECT_EQ(plane.bounds.center.y, 5.0f);
    EXPECT_EQ(ReadVertices(path->GetSegment(1)->GetVertexBuffer())[0].position.y, 5.0f);
    EXPECT_EQ(path->GetSegment(1)->GetBoundingBox().center.y, 5.0f);

    // MirrorX(32) maps x to 64 - x, so point 2 moves from x 40 to 24, the tangent (5,5) becomes
    // (-5,5) and the normal follows it, and segment 0's box centre moves to 64 minus its old x.
    path->MirrorX(32.0f);
    EXPECT_EQ(path->GetControlPoint(2).position, Vec2(24, 30));
    EXPECT_EQ(path->GetControlPoint(1).tangent, Vec2(-5, 5));
    EXPECT_NEAR(path->GetControlPoint(1).normal.x, -std::sqrt(0.5f), 1e-6f);
    EXPECT_NEAR(path->GetControlPoint(1).normal.y, -std::sqrt(0.5f), 1e-6f);
    EXPECT_NEAR(path->GetSegment(0)->GetBoundingBox().center.x, 64.0f - firstCentre, 1e-4f) << "rebuilt";
    // MirrorZ(0) maps z to -z: 30 becomes -30.
    path->MirrorZ(0.0f);
    EXPECT_EQ(path->GetControlPoint(2).position, Vec2(24, -30));
    // MirrorXZ swaps x and z, so (24,-30) becomes (-30,24); the tangent (-5,5) turns into (-5,-5)
    // after the Z mirror and then stays the same under the swap.
    path->MirrorXZ();
    EXPECT_EQ(path->GetControlPoint(2).position, Vec2(-30, 24));
    EXPECT_EQ(path->GetControlPoint(1).tangent, Vec2(-5, -5));

    Water oblong(nullptr);
    // A 64 by 30 water is not square, so the X-Z swap is refused, the point stays at (3,4) and a
    // message is logged.
    oblong.Initialize(64, 30, nullptr, nullptr);
    WaterPath across(1, *oblong.GetSpace(), *oblong.GetDevice(), &oblong);
    across.Initialize("Pond", 1.0f, Point(3, 4, 1, 0, 1));
    across.MirrorXZ();
    EXPECT_EQ(across.GetControlPoint(0).position, Vec2(3, 4));
    EXPECT_TRUE(running.Engine().Logged("Water X-Z swap skipped"));
}

TEST_F(WaterPathTest, TheRecordRoundTripsAndAMissingTypeFailsIt)
{
    auto path = MakePath({Point(10, 10, 5, 0, 2), Point(30, 10, 5, 5, 3), Point(40, 30, 0, 5, 2)}, "Pond", 1.5f);
    BinaryWriter writer;
    path->Save(writer);
    const std::vector<std::uint8_t> bytes(writer.GetBuffer(), writer.GetBuffer() + writer.GetSize());
    // 208 bytes: the type name in the first 8 (the Lava case rewrites exactly these with a name of
    // equal length), two 4-byte fields, then 64 bytes for each of the three points.
    EXPECT_EQ(bytes.size(), 8u + 4 + 4 + 3 * 64);

    WaterPath read(1, *water.GetSpace(), *water.GetDevice(), &water);
    BinaryReader reader(bytes.data(), bytes.size());
    // Loads with version 2 and must consume every byte.
    ASSERT_TRUE(read.Load(reader, 2));
    EXPECT_EQ(reader.GetRemaining(), 0u);
    EXPECT_EQ(read.GetWaterType(), pond);
    EXPECT_EQ(read.GetHeight(), 1.5f);
    ASSERT_EQ(read.GetNumSegments(), 2u);
    EXPECT_EQ(read.GetControlPoint(1).tangent, Vec2(5, 5));
    EXPECT_EQ(read.GetReflectionPlane().bounds, path->GetReflectionPlane().bounds);
    EXPECT_EQ(RowAlphas(*read.GetSegment(1)), RowAlphas(*path->GetSegment(1))) << "the end fades as it was built";
    BinaryWriter again;
    read.Save(again);
    // Saving the loaded path must reproduce the original bytes exactly.
    EXPECT_EQ(std::vector<std::uint8_t>(again.GetBuffer(), again.GetBuffer() + again.GetSize()), bytes);

    // Another type name: read to its end and refused.
    BinaryWriter lava;
    lava.WriteString("Lava");
    // Copies everything after the name unchanged.
    lava.WriteBytes(bytes.data() + 8, bytes.size() - 8);
    WaterPath refused(2, *water.GetSpace(), *water.GetDevice(), &water);
    BinaryReader lavaReader(lava.GetBuffer(), lava.GetSize());
    EXPECT_FALSE(refused.Load(lavaReader, 2));
    // Even when it refuses the type, Load reads the record to its end.
    EXPECT_EQ(lavaReader.GetRemaining(), 0u);
    EXPECT_TRUE(running.Engine().Logged("Failed to load water type 'Lava' for water path."));

    // More points than the data holds: refused before anything is made.
    std::vector<std::uint8_t> more = bytes;
    // Byte 12 begins the second 4-byte field after the name; setting it to 200 asks for 200 × 64
    // bytes of points when only 192 remain.
    more[12] = 200;
    BinaryReader moreReader(more.data(), more.size());
    EXPECT_FALSE(refused.Load(moreReader, 2));
    // The path refused twice must still hold no points and no segments.
    EXPECT_EQ(refused.GetNumControlPoints(), 0u);
    EXPECT_EQ(refused.GetNumSegments(), 0u);
}

// The editor's drawing: the centre curve in white, then each point's tangent line and the two
// handle circles (16 lines each) in blue; selection shows two circles of 20 lines and a cross.
TEST_F(WaterPathTest, EditorDrawingShowsTheCurveHandlesAndSelectionPoints)
{
    using Drawer = GraphicsPrimitiveDrawer;
    // The basic shader must be available before the drawer uses it.
    running.Graphics().GetBasicShader()->EnsureAvailable();
    const auto [a, b] = Straight(2, 10, 40); // 20 steps
    auto path = MakePath({a, b});
    // Runs a drawing callback on a fresh drawer whose scope ends before the record is read, then
    // gathers the vertices of each DrawDynamic call, each expected to be a line list.
    const auto drawn = [&](auto draw) {
        running.Control().ClearCalls();
        {
            Drawer drawer(*running.Graphics().GetCanvas());
            drawer.SetShader(running.Graphics().GetBasicShader());
            draw(drawer);
        }
        std::vector<Drawer::Vertex> vertices;
        for (const SoftRenderCall& call : running.Control().GetCalls("DrawDynamic")) {
            EXPECT_EQ(call.Int(1), RENDER_PRIMITIVE_LINE_LIST);
            const unsigned count = unsigned(call.Int(2));
            RenderDynamicVertexBuffer* buffer = running.Graphics().GetCanvas()->GetDynamicVertexBuffer();
            // Each call's vertices are read from the start of the canvas's dynamic buffer, count
            // of them.
            const auto* first = static_cast<const Drawer::Vertex*>(buffer->Lock(count * sizeof(Drawer::Vertex)));
            vertices.insert(vertices.end(), first, first + count);
            buffer->Unlock();
        }
        return vertices;
    };

    const std::vector<Drawer::Vertex> editing = drawn([&](Drawer& d) { path->DrawEditing(d, Vec3(0, 1, 0)); });
    // The 20 curve lines give 40 vertices. Each of the two points adds 2 for its tangent line and
    // 32 for each handle circle, 66 per point, 172 in all.
    ASSERT_EQ(editing.size(), 40u + 2 * (2 + 32 + 32));
    const auto white = Drawer::EncodeColor(Color(1, 1, 1, 0.9f));
    const auto blue = Drawer::EncodeColor(Color(0, 0, 1, 1));
    for (std::size_t i = 0; i < editing.size(); ++i) {
        // The offset (0,1,0) raises every vertex from height 2 to 3.
        EXPECT_EQ(editing[i].position[1], 3.0f) << "at the height, moved by the offset";
        // The first 40 vertices form the white curve and the rest are blue.
        const auto& expected = i < 40 ? white : blue;
        EXPECT_TRUE(std::equal(expected.begin(), expected.end(), editing[i].colour)) << i;
    }
    // The curve runs from x 2 to 42, the straight stretch's ends.
    EXPECT_EQ(editing[0].position[0], 2.0f);
    EXPECT_EQ(editing[39].position[0], 42.0f);

    const std::vector<Drawer::Vertex> selection = drawn([&](Drawer& d) { path->DrawSelectionPoints(d, Vec3()); });
    // Per point, two circles of 20 lines (40 vertices each) and a cross of two lines (4), so 84
    // per point and 168 for both.
    EXPECT_EQ(selection.size(), 2u * (40 + 40 + 4));
}

TEST_F(WaterPathTest, ASegmentWithoutAVertexBufferLogsAndDrawsNothing)
{
    const auto [a, b] = Straight(0, 10, 40);
    // Makes the next vertex buffer created fail, which is the one for MakePath's only segment.
    running.Control().FailNextCreate(SoftResourceKind::VertexBuffer, false);
    auto path = MakePath({a, b});
    const WaterPathSegment& segment = *path->GetSegment(0);
    EXPECT_EQ(segment.GetVertexBuffer(), nullptr);
    EXPECT_TRUE(running.Engine().Logged("Failed to create vertex buffer for water segment."));
    running.Control().ClearCalls();
    segment.Render(running.Device(), 0);
    EXPECT_TRUE(Draws().empty());
    // Without a buffer, UpdateGeometry returns false and logs the failure.
    EXPECT_FALSE(path->GetSegment(0)->UpdateGeometry(water.GetGround()));
    EXPECT_TRUE(running.Engine().Logged("Failed to update water segment, vertex buffer not allocated."));
}

} // namespace
} // namespace GAME
