// The day-and-night manager: the time table of day, night, sun and moon, the clock strings, the
// colour spline (by hand at midnight), the clock on game time with Enable, and a long run of
// frames that keeps to the exact time.
#include "world/DayNightManager.h"

#include "core/system/TimeSystem.h"

#include "support/FakeOs.h"
#include "support/MathTestUtil.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace GAME {
namespace {

constexpr float kDegrees = 0.017453292f;

// A manager of its own, frozen at a time unless a test runs its clock; the singleton is made anew
// for each test.
class DayNightTest : public ::testing::Test {
protected:
    void SetUp() override { DayNightManager::Destroy(); }
    void TearDown() override { DayNightManager::Destroy(); }

    DayNightManager& Frozen(float hours)
    {
        DayNightManager& manager = *DayNightManager::Get();
        manager.Enable(false);
        manager.SetTime(hours);
        return manager;
    }
};

TEST_F(DayNightTest, TimeTableOfDayNightSunAndMoon)
{
    DayNightManager& manager = *DayNightManager::Get();
    manager.Enable(false);
    EXPECT_FLOAT_EQ(manager.GetTimeInHours(), 9.0f) << "nine in the morning when made";
    EXPECT_NEAR(manager.GetSunrise(), 2.016667f, 1e-6f);
    EXPECT_NEAR(manager.GetSunset(), 22.983334f, 1e-6f);

    struct Case {
        const char* clock;
        bool day;
        Color light;
    };
    // At a setup's own time the colour is the setup's.
    const Case cases[] = {
        {" 9:00 am", true, Color(0.94f, 0.82f, 0.65f, 1.0f)},
        {" 5:00 pm", true, Color(0.94f, 0.82f, 0.65f, 1.0f)},
        {" 2:01 am (sunrise)", true, Color(0.0f, 0.0f, 0.0f, 1.0f)},
        {" 2:00 am (moonset)", false, Color(0.0f, 0.0f, 0.0f, 1.0f)},
        {"10:59 pm (sunset)", false, Color(0.0f, 0.0f, 0.0f, 1.0f)},
        {"11:10 pm (the last setup)", false, Color(0.165f, 0.198f, 0.55f, 1.0f)},
        {" 1:00 am (the first setup)", false, Color(0.165f, 0.198f, 0.55f, 1.0f)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.clock);
        manager.SetTime(DayNightManager::ParseClockTime(c.clock));
        EXPECT_EQ(manager.IsDay(), c.day);
        const Color light = manager.GetLightColor();
        EXPECT_NEAR(light.r, c.light.r, 1e-5f);
        EXPECT_NEAR(light.g, c.light.g, 1e-5f);
        EXPECT_NEAR(light.b, c.light.b, 1e-5f);
        EXPECT_EQ(light.a, 1.0f);
    }

    // Between moonrise (23:00) and moonset (2:00), across midnight.
    float f = -1.0f;
    EXPECT_TRUE(manager.IsTimeBetween(23.5f, 23.0f, 2.0f, f));
    EXPECT_NEAR(f, 0.5f / 3.0f, 1e-6f);
    EXPECT_TRUE(manager.IsTimeBetween(1.5f, 23.0f, 2.0f, f));
    EXPECT_NEAR(f, 2.5f / 3.0f, 1e-6f);
    EXPECT_FALSE(manager.IsTimeBetween(2.0f, 23.0f, 2.0f, f)) << "the end is outside";
    EXPECT_FLOAT_EQ(f, 1.0f) << "the fraction is written all the same";
    EXPECT_FALSE(manager.IsTimeBetween(12.0f, 23.0f, 2.0f, f));
    // An empty span holds no time: no division by zero.
    for (const float t : {5.0f, 4.0f, 20.0f}) {
        f = -1.0f;
        EXPECT_FALSE(manager.IsTimeBetween(t, 5.0f, 5.0f, f)) << t;
        EXPECT_EQ(f, 0.0f) << t;
    }

    // The light: from the sun by day (at its highest half way through the day), from the moon
    // at night, and straight down between moonset (2:00) and sunrise (2:01).
    manager.SetTime((manager.GetSunrise() + manager.GetSunset()) / 2.0f);
    EXPECT_TRUE(TestSupport::Near(manager.GetLightDirection(), Vec3(0, 1, 0), 1e-5f));
    manager.SetTime(2.005f);
    EXPECT_EQ(manager.GetLightDirection(), Vec3(0, 1, 0));
    manager.SetTime(2.5f);
    Vec3 d = manager.GetLightDirection();
    const float sunUp = 25.0f + 130.0f * (2.5f - 2.016667f) / (22.983334f - 2.016667f);
    EXPECT_NEAR(std::asin(d.y) / kDegrees, sunUp, 1e-3f);
    EXPECT_NEAR(std::atan2(d.z, d.x) / kDegrees, 138.0f, 1e-3f);
    manager.SetTime(23.5f);
    d = manager.GetLightDirection();
    EXPECT_NEAR(std::asin(d.y) / kDegrees, 40.0f + 100.0f / 6.0f, 1e-3f) << "the moon, a sixth of its way";
    EXPECT_NEAR(d.Length(), 1.0f, 1e-5f);
}

TEST_F(DayNightTest, ClockStrings)
{
    const struct {
        const char* text;
        float hours;
    } cases[] = {
        {"12:30 pm", 0.5f},     {"12:30 am", 12.5f},     {"12:30 PM", 0.5f},    {" 2:01 AM", 2.016667f},
        {"10:59 PM", 22.983334f}, {"11:00 pm", 23.0f},   {" 9 : 15 Am ", 9.25f}, {"3:00", 0.0f},
        {"", 0.0f},             {"noon", 0.0f},
    };
    for (const auto& c : cases)
        EXPECT_NEAR(DayNightManager::ParseClockTime(c.text), c.hours, 1e-5f) << '"' << c.text << '"';
}

// Midnight lies between the last setup (11:10 pm) and the first (1:00 am): the spline runs through
// the moonrise, 11:10 pm, 1:00 am and moonset setups, f = (24 - 23.1667) / 1.8333 = 5/11. With
// the same colour P at both ends and black outside, each channel is P + P/2 * f * (1 - f).
TEST_F(DayNightTest, ColourAtMidnightByHand)
{
    DayNightManager& manager = Frozen(0.0f);
    const float f = 5.0f / 11.0f;
    const float k = 1.0f + 0.5f * f * (1.0f - f);
    const DayNightManager::LightSetup setup = manager.GetInterpolatedLightSetup(0.0f);
    EXPECT_EQ(setup.time, 0.0f);
    EXPECT_NEAR(setup.lightColor.r, 0.165f * k, 1e-5f);
    EXPECT_NEAR(setup.lightColor.g, 0.198f * k, 1e-5f);
    EXPECT_NEAR(setup.lightColor.b, 0.55f * k, 1e-5f);
    EXPECT_NEAR(setup.lightColor.r, 0.185455f, 1e-5f);
    EXPECT_EQ(manager.GetLightColor(), setup.lightColor);

    // Colours leave 0..1 nowhere: the spline overshoots at the night's edges.
    for (float t = 0.0f; t < 24.0f; t += 0.01f) {
        const DayNightManager::LightSetup s = manager.GetInterpolatedLightSetup(t);
        for (const Color& c : {s.lightColor, s.skyAmbientColor, s.groundAmbientColor}) {
            ASSERT_GE(std::min({c.r, c.g, c.b}), 0.0f) << t;
            ASSERT_LE(std::max({c.r, c.g, c.b}), 1.0f) << t;
        }
    }

    // A setup added at noon goes after the setups before it and is the colour at noon.
    const Color red(1, 0, 0, 1);
    manager.SetLightSetup(36.0f, red, red, red);
    EXPECT_EQ(manager.GetInterpolatedLightSetup(12.0f).lightColor, red);
    EXPECT_EQ(manager.GetInterpolatedLightSetup(9.0f).lightColor, Color(0.94f, 0.82f, 0.65f, 1.0f));
}

// The manager's clock on game time, under a clock that only the test moves.
class DayNightClockTest : public DayNightTest {
protected:
    void SetUp() override
    {
        DayNightTest::SetUp();
        SetTimeScale(1.0f);
        PauseGameTime();
        InitializeTimeSystem();
        UnpauseGameTime();
    }
    void TearDown() override
    {
        PauseGameTime();
        DayNightTest::TearDown();
    }

    void Advance(std::int64_t ms)
    {
        os.AdvanceMilliseconds(ms);
        UpdateTime();
    }

    TestSupport::FakeOs os;
};

// 30 game hours to the real hour; disabled the clock stands still, and enabled again it goes on
// from where it stood.
TEST_F(DayNightClockTest, ClockRunsOnGameTimeAndEnableResumesWithoutAJump)
{
    DayNightManager& manager = *DayNightManager::Get();
    Advance(5000);
    EXPECT_FLOAT_EQ(manager.GetTimeInHours(), 9.0f) << "the first query starts the clock";
    Advance(120000); // two real minutes: one game hour
    EXPECT_NEAR(manager.GetTimeInHours(), 10.0f, 1e-5f);

    manager.Enable(false);
    Advance(600000);
    EXPECT_NEAR(manager.GetTimeInHours(), 10.0f, 1e-5f) << "frozen";
    manager.Enable(true);
    Advance(600000);
    EXPECT_NEAR(manager.GetTimeInHours(), 10.0f, 1e-5f) << "the disabled span does not count";
    Advance(60000);
    EXPECT_NEAR(manager.GetTimeInHours(), 10.5f, 1e-5f);

    // Paused game time stops the clock too.
    PauseGameTime();
    Advance(120000);
    EXPECT_NEAR(manager.GetTimeInHours(), 10.5f, 1e-5f);
    UnpauseGameTime();
    Advance(120000);
    EXPECT_NEAR(manager.GetTimeInHours(), 11.5f, 1e-5f);

    // Across midnight the time wraps.
    manager.SetStartTime(23.5f);
    Advance(120000);
    EXPECT_NEAR(manager.GetTimeInHours(), 0.5f, 1e-5f);
}

// A real week of 16 ms frames (210 game days, ending at nine in the morning again): the time of
// day keeps to the exact one, well within a game minute. Summing the frames into one growing
// float would leave it hours out.
TEST_F(DayNightClockTest, AWeekOfFramesKeepsTheExactTime)
{
    DayNightManager& manager = *DayNightManager::Get();
    manager.GetTimeInHours();
    constexpr std::int64_t kFrame = 16;
    constexpr std::int64_t kWeek = 7LL * 24 * 3600 * 1000;
    float hours = 0.0f;
    float lowest = 24.0f;
    float highest = 0.0f;
    for (std::int64_t elapsed = 0; elapsed < kWeek; elapsed += kFrame) {
        Advance(kFrame);
        hours = manager.GetTimeInHours();
        lowest = std::min(lowest, hours);
        highest = std::max(highest, hours);
    }
    EXPECT_GE(lowest, 0.0f);
    EXPECT_LT(highest, 24.0f);
    EXPECT_NEAR(hours, 9.0f, 1.0f / 60.0f);
}

} // namespace
} // namespace GAME
