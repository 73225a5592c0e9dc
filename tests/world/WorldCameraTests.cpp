// The world camera's orbit, smoothing, missing target and frame across a portal.
#include "world/WorldCamera.h"

#include "core/math/MathUtil.h"
#include "world/World.h"
#include "world/regions/Region.h"

#include "support/TestEngine.h"
#include "support/WorldBuilder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <optional>

namespace GAME {
namespace {

using TestSupport::AddTestRegion;
using TestSupport::TestEngine;

// A camera that follows a point of the test's choice; its view position may be forced.
class PointCamera final : public WorldCamera {
public:
    WorldVec3 GetTargetPosition() const override { return target; }
    WorldVec3 CalculateViewPosition(const WorldVec3& wanted) override
    {
        return forcedView ? *forcedView : WorldCamera::CalculateViewPosition(wanted);
    }
    void ProcessInput() override {}

    WorldVec3 target;
    std::optional<WorldVec3> forcedView;
};

bool Near(const Vec3& a, const Vec3& b, float tolerance = 1e-3f)
{
    return (a - b).Length() <= tolerance;
}

// Two regions of the engine's world: a at the origin, b 100 units along x.
class WorldCameraTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        World& world = engine.MakeWorld();
        a = AddTestRegion(world, "levels/a.lvl", IntVec3(0, 0, 0));
        b = AddTestRegion(world, "levels/b.lvl", IntVec3(100, 0, 0));
    }

    Vec3 Eye(const PointCamera& camera) const { return camera.GetRegionCamera().GetCoords().origin; }

    TestEngine engine;
    Region* a = nullptr;
    Region* b = nullptr;
};

TEST_F(WorldCameraTest, OrbitPlacesTheViewAroundTheTarget)
{
    struct Case {
        float yawDegrees, pitchDegrees, distance;
        Vec3 offset;
    } cases[] = {
        {0, 0, 10, {0, 0, 10}},
        {0, 90, 10, {0, 10, 0}},
        {90, 0, 4, {4, 0, 0}},
    };
    for (const Case& c : cases) {
        PointCamera camera;
        camera.target = WorldVec3(a, {1, 2, 3});
        camera.SetCameraYaw(DegreesToRadians(c.yawDegrees));
        camera.SetCameraPitch(DegreesToRadians(c.pitchDegrees));
        camera.SetCameraDistance(c.distance);
        camera.Update();
        EXPECT_TRUE(Near(Eye(camera), Vec3(1, 2, 3) + c.offset)) << c.yawDegrees << " " << c.pitchDegrees;
        EXPECT_EQ(camera.GetRegion(), a);
        EXPECT_EQ(camera.GetCoords().GetRegion(), a);
    }
}

TEST_F(WorldCameraTest, SmoothingEasesNearViewsAndJumpsToFarOnes)
{
    PointCamera camera;
    camera.SetCameraYaw(0.0f);
    camera.SetCameraPitch(0.0f);
    camera.SetCameraDistance(10.0f);
    camera.target = WorldVec3(a, {10, 0, 10});
    camera.Update();
    ASSERT_TRUE(Near(Eye(camera), Vec3(10, 0, 20)));

    camera.SetAcceleration(0.5f);
    camera.target = WorldVec3(a, {14, 0, 10}); // the wanted view 4 units away
    camera.Update();
    EXPECT_TRUE(Near(Eye(camera), Vec3(12, 0, 20))) << "half of 4";
    camera.target = WorldVec3(a, {24, 0, 10}); // 12 units away
    camera.Update();
    EXPECT_TRUE(Near(Eye(camera), Vec3(24, 0, 20))) << "jumps";
}

TEST_F(WorldCameraTest, WithoutATargetNothingChanges)
{
    PointCamera camera;
    Camera plain;
    plain.SetCoords(Coords::Translation({5, 6, 7}));
    camera.SetRegionCamera(plain);
    camera.Update(); // the target has no region
    EXPECT_EQ(Eye(camera), Vec3(5, 6, 7));
    EXPECT_EQ(camera.GetRegion(), nullptr);
    camera.SetListenerPosition(); // no target, no sound manager: nothing happens
}

// A view that a subclass (or smoothing through a portal) gives in another region is taken into
// the target's region first: the frame is the one made within that region.
TEST_F(WorldCameraTest, AViewInAnotherRegionGivesTheSameFrame)
{
    PointCamera within;
    within.SetCameraYaw(DegreesToRadians(30.0f));
    within.target = WorldVec3(b, {2, 1, 3});
    within.Update();

    PointCamera across;
    across.SetCameraYaw(DegreesToRadians(30.0f));
    across.target = within.target;
    WorldVec3 view = across.WorldCamera::CalculateViewPosition(across.target);
    view.MakeRelative(a);
    ASSERT_EQ(view.GetRegion(), a);
    across.forcedView = view;
    across.Update();

    const Coords expected = within.GetRegionCamera().GetCoords();
    const Coords actual = across.GetRegionCamera().GetCoords();
    EXPECT_TRUE(Near(actual.origin, expected.origin));
    EXPECT_TRUE(Near(actual.zAxis, expected.zAxis));
    EXPECT_TRUE(Near(actual.yAxis, expected.yAxis));
}

} // namespace
} // namespace GAME
