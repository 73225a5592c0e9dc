/*
 * Tests how GraphicsTransparencyManager fades each region's blend amount toward 1 while the target
 * position is in that region, and toward 0 for the other regions. The fixture builds a world of
 * three test regions and drives game time through a fake OS clock, so time moves only when Step is
 * called. Each test calls Step and then SetTargetPosition. The amounts change only when
 * SetTargetPosition is called after time has moved, and the test reads them back through
 * GetRegionBlendAmount.
 */
#include "graphics/lighting/GraphicsTransparencyManager.h"

#include "core/system/TimeSystem.h"
#include "world/World.h"
#include "world/regions/Region.h"

#include "support/FakeOs.h"
#include "support/TestEngine.h"
#include "support/WorldBuilder.h"

#include <gtest/gtest.h>

namespace GAME {
namespace {

// Three regions of a world, game time on a clock only the test moves.
class TransparencyManagerTest : public ::testing::Test {
protected:
    // Game time runs at scale 1 and is unpaused, so each millisecond the fake clock advances
    // counts in full. The index in the loop is read before the push, so the regions sit at x = 0,
    // 64 and 128.
    void SetUp() override
    {
        SetTimeScale(1.0f);
        InitializeTimeSystem();
        UnpauseGameTime();
        World& world = engine.MakeWorld();
        for (const char* name : {"a.lvl", "b.lvl", "c.lvl"})
            regions.push_back(TestSupport::AddTestRegion(world, name, IntVec3(64 * static_cast<int>(regions.size()), 0, 0)));
    }
    void TearDown() override { engine.GetWorld()->Unload(); }

    // The fake clock moves first and UpdateTime then reads it, so game time advances by exactly
    // ms.
    void Step(int ms)
    {
        os.AdvanceMilliseconds(ms);
        UpdateTime();
    }
    float Amount(int region) const { return manager.GetRegionBlendAmount(regions[region]); }

    TestSupport::FakeOs os;
    TestSupport::TestEngine engine;
    std::vector<Region*> regions;
    GraphicsTransparencyManager manager;
};

// Ten steps of 35 ms take the target's region from 0 to 1, a tenth a step; the region the
// target left goes down at the same rate.
TEST_F(TransparencyManagerTest, TargetRegionFadesInAndTheOthersOut)
{
    // The first call only sets the target; each later call after a Step applies the time that has
    // passed since the last one.
    manager.SetTargetPosition(WorldVec3(regions[0], Vec3(1, 0, 1)));
    for (int i = 0; i < 10; ++i) {
        Step(35);
        manager.SetTargetPosition(WorldVec3(regions[0], Vec3(1, 0, 1)));
        EXPECT_NEAR(Amount(0), 0.1f * static_cast<float>(i + 1), 1e-5f) << "step " << i;
    }
    EXPECT_EQ(Amount(0), 1.0f);
    Step(35);
    manager.SetTargetPosition(WorldVec3(regions[0], Vec3()));
    EXPECT_EQ(Amount(0), 1.0f) << "held at 1";

    // After four 35 ms steps with the target in region 1, region 0 drops from 1.0 to 0.6 and
    // region 1 rises to 0.4. Region 2 was never the target and stays at 0.
    for (int i = 0; i < 4; ++i) {
        Step(35);
        manager.SetTargetPosition(WorldVec3(regions[1], Vec3()));
    }
    EXPECT_NEAR(Amount(0), 0.6f, 1e-5f);
    EXPECT_NEAR(Amount(1), 0.4f, 1e-5f);
    EXPECT_EQ(Amount(2), 0.0f) << "held at 0";
}

TEST_F(TransparencyManagerTest, TargetWithoutRegionChangesNothing)
{
    manager.SetTargetPosition(WorldVec3(regions[2], Vec3()));
    Step(100);
    manager.SetTargetPosition(WorldVec3(regions[2], Vec3()));
    const float before = Amount(2);
    ASSERT_GT(before, 0.0f);
    Step(100);
    // A target with no region leaves every amount where it was, so region 2 keeps its value from
    // the first 100 ms.
    manager.SetTargetPosition(WorldVec3(nullptr, Vec3(5, 5, 5)));
    EXPECT_EQ(Amount(2), before);
    EXPECT_EQ(manager.GetTargetPosition().GetRegion(), nullptr) << "the target is stored all the same";
}

TEST_F(TransparencyManagerTest, RegionsWithoutAnAmountReadZero)
{
    Region outside(ABBox(Vec3(), Vec3(1, 1, 1)));
    EXPECT_EQ(manager.GetRegionBlendAmount(nullptr), 0.0f);
    EXPECT_EQ(Amount(0), 0.0f) << "no amounts before the first target";
    manager.SetTargetPosition(WorldVec3(regions[0], Vec3()));
    // 350 ms is ten 35 ms steps' worth, so one call takes region 0 from 0 straight to 1.
    Step(350);
    manager.SetTargetPosition(WorldVec3(regions[0], Vec3()));
    EXPECT_EQ(Amount(0), 1.0f);
    // With three regions, index 3 is one past the last slot and index -1 is before the first; both
    // read 0, just like a null region.
    outside.SetRegionIndex(3);
    EXPECT_EQ(manager.GetRegionBlendAmount(&outside), 0.0f) << "index at the end of the array";
    outside.SetRegionIndex(-1);
    EXPECT_EQ(manager.GetRegionBlendAmount(&outside), 0.0f);
}

} // namespace
} // namespace GAME
