/*
 * Checks ColorPulse, which moves a colour linearly between A and B over its pulse time and turns
 * back at each end. The tests count finished pulses and limit the number of cycles, ending on a
 * default colour or holding when there is none. They also cover a zero pulse time, syncing one
 * pulse to another, and building a pulse from a database record. Reset is called before the first
 * Update, except where the test is about leaving it out.
 */
#include "graphics/effects/ColorPulse.h"

#include "core/objects/ObjectManager.h"
#include "data/files/FileSystem.h"

#include "DatabaseBuilder/DatabaseBuilder.h"
#include "support/TempFolder.h"
#include "support/TestEngine.h"

#include <gtest/gtest.h>

namespace GAME {
namespace {

constexpr Color kBlack(0, 0, 0, 1);
constexpr Color kWhite(1, 1, 1, 1);
constexpr Color kRed(1, 0, 0, 1);
// All −1 marks "no default colour"; a record without a default comes back with this value.
constexpr Color kNoDefault(-1, -1, -1, -1);

void ExpectColour(const Color& actual, const Color& expected)
{
    EXPECT_NEAR(actual.r, expected.r, 1e-5f);
    EXPECT_NEAR(actual.g, expected.g, 1e-5f);
    EXPECT_NEAR(actual.b, expected.b, 1e-5f);
    EXPECT_NEAR(actual.a, expected.a, 1e-5f);
}

TEST(ColorPulse, HalfAPulseIsHalfWayAndTheEndTurnsBack)
{
    ColorPulse pulse(1000, kBlack, kWhite);
    pulse.Reset();
    // 500 ms of a 1000 ms pulse is half-way from black to white.
    ExpectColour(pulse.Update(500), Color(0.5f, 0.5f, 0.5f, 1));
    EXPECT_TRUE(pulse.IsRising());
    // Reaching B turns the pulse to falling, counts one pulse and restores the full 1000 ms, so
    // 250 ms more gives 0.75.
    ExpectColour(pulse.Update(500), kWhite);
    EXPECT_FALSE(pulse.IsRising());
    EXPECT_EQ(pulse.GetPulsesDone(), 1);
    EXPECT_EQ(pulse.GetTimeLeft(), 1000);
    ExpectColour(pulse.Update(250), Color(0.75f, 0.75f, 0.75f, 1));
}

TEST(ColorPulse, WithoutResetTheFirstUpdateJumpsToB)
{
    ColorPulse pulse(1000, kBlack, kWhite);
    ExpectColour(pulse.Update(16), kWhite);
    EXPECT_FALSE(pulse.IsRising());
    EXPECT_EQ(pulse.GetTimeLeft(), 1000);
}

// One counted pulse, then the third half-pulse runs to the default colour, or (without one)
// only counts the pulse and holds the colour.
TEST(ColorPulse, OneCycleEndsOnTheDefaultColour)
{
    ColorPulse pulse(1000, kBlack, kWhite);
    pulse.SetNumberOfCycles(1);
    pulse.SetDefaultColor(kRed);
    pulse.Reset();

    ExpectColour(pulse.Update(1000), kWhite);
    EXPECT_TRUE(pulse.IsPulsing());
    ExpectColour(pulse.Update(1000), kBlack);
    EXPECT_TRUE(pulse.IsPulsing());
    // The third half-pulse runs from black towards red: after 500 of 1000 ms it is (0.5, 0, 0, 1).
    ExpectColour(pulse.Update(500), Color(0.5f, 0, 0, 1));
    EXPECT_TRUE(pulse.IsPulsing());
    ExpectColour(pulse.Update(500), kRed);
    EXPECT_FALSE(pulse.IsPulsing());
}

TEST(ColorPulse, OneCycleWithoutADefaultHoldsItsColour)
{
    ColorPulse pulse(1000, kBlack, kWhite);
    pulse.SetNumberOfCycles(1);
    pulse.SetDefaultColor(kNoDefault);
    pulse.Reset();
    pulse.Update(1000);
    ExpectColour(pulse.Update(1000), kBlack);
    EXPECT_TRUE(pulse.IsPulsing());

    // With no default colour, the third half-pulse ends after 500 ms on black, having only counted
    // the second pulse.
    ExpectColour(pulse.Update(500), kBlack);
    EXPECT_EQ(pulse.GetPulsesDone(), 2);
    EXPECT_FALSE(pulse.IsPulsing());
}

TEST(ColorPulse, NoCyclesIsNeverPulsingAndNegativeForEver)
{
    ColorPulse pulse(100, kBlack, kWhite);
    // A freshly built pulse keeps pulsing through 50 full pulses; only a cycle count of 0 stops
    // it.
    EXPECT_TRUE(pulse.IsPulsing());
    for (int i = 0; i < 50; ++i)
        pulse.Update(100);
    EXPECT_TRUE(pulse.IsPulsing());
    pulse.SetNumberOfCycles(0);
    EXPECT_FALSE(pulse.IsPulsing());
}

TEST(ColorPulse, PulseTimeZeroJumpsBetweenTheEnds)
{
    ColorPulse pulse(0, kBlack, kWhite);
    pulse.Reset();
    ExpectColour(pulse.Update(0), kWhite);
    ExpectColour(pulse.Update(0), kBlack);
    // With a pulse time of zero, each Update jumps to the other end whatever time passes. The two
    // arrivals at white make the count 2.
    ExpectColour(pulse.Update(7), kWhite);
    EXPECT_EQ(pulse.GetPulsesDone(), 2);
}

TEST(ColorPulse, SyncTakesTheOthersPlaceClampedToItsOwnTime)
{
    ColorPulse leader(2000, kBlack, kWhite);
    leader.Reset();
    leader.Update(2000);
    leader.Update(300); // falling, 1700 ms left

    ColorPulse follower(1000, kBlack, kWhite);
    follower.Reset();
    follower.Update(1000); // one pulse done
    follower.Update(1000);
    follower.SyncToColorPulse(leader);
    // The follower takes the leader's direction and its 1700 ms left, cut down to its own 1000 ms
    // pulse time.
    EXPECT_EQ(follower.GetTimeLeft(), 1000);
    EXPECT_FALSE(follower.IsRising());
    EXPECT_EQ(follower.GetPulsesDone(), 0);

    ColorPulse fresh(1000, kBlack, kWhite);
    fresh.SyncToColorPulse(leader);
    EXPECT_EQ(fresh.GetPulsesDone(), 0) << "never below zero";
}

// Records keep the key order red, blue, green: "...Blue" fills green and "...Green" blue.
TEST(ColorPulse, RecordsFillGreenFromTheBlueKey)
{
    TestSupport::TempFolder folder;
    Tools::DatabaseBuilder builder;
    builder.AddTextRecord("Records/UI/Pulse.dbr",
                          "pulseTime,400,\nnumberOfCycles,3,\npulseColorABlue,1.0,\npulseColorAAlpha,1.0,\n"
                          "pulseColorBRed,0.5,\npulseColorBGreen,0.25,\n");
    folder.Write("database.arz", builder.Build());
    FileSystem files;
    ASSERT_TRUE(files.AddSource(folder.Path().string(), false, false, false));
    {
        TestSupport::TestEngine engine;
        engine.SetFileSystem(&files);
        ASSERT_TRUE(engine.LoadDatabase("database.arz"));

        ColorPulse pulse("Records/UI/Pulse.dbr");
        EXPECT_EQ(pulse.GetColorA(), Color(0, 1, 0, 1));
        // The B green key's 0.25 lands in blue, and B alpha, never set, is 0.
        EXPECT_EQ(pulse.GetColorB(), Color(0.5f, 0, 0.25f, 0));
        EXPECT_EQ(pulse.GetDefaultColor(), kNoDefault);
        EXPECT_EQ(pulse.GetTimeLeft(), 400);
        EXPECT_EQ(pulse.GetNumberOfCycles(), 3);

        ColorPulse missing("Records/UI/NoSuchPulse.dbr");
        // A record that does not exist leaves a cycle count of −1 and a default-constructed B.
        EXPECT_EQ(missing.GetNumberOfCycles(), -1);
        EXPECT_EQ(missing.GetColorB(), Color());
        // The engine is detached from the files before it is destroyed at the end of this scope.
        engine.SetFileSystem(nullptr);
    }
    ObjectManager::Destroy();
}

} // namespace
} // namespace GAME
