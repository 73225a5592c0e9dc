#include "core/system/TimeSystem.h"
#include "core/threads/Timer.h"

#include "support/FakeOs.h"
#include "support/TestEngine.h"

#include <gtest/gtest.h>

namespace GAME {
namespace {

// Every test starts from a fresh time system on a clock that only the test moves.
class TimeTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        SetTimeScale(1.0f);
        PauseGameTime();
        InitializeTimeSystem();
        baseGameTime = GetGameTime();
    }
    void TearDown() override { SetTimeScale(1.0f); }

    void Frame(int ms)
    {
        os.AdvanceMilliseconds(ms);
        UpdateTime();
    }

    TestSupport::FakeOs os;
    int baseGameTime = 0;
};

TEST_F(TimeTest, PausedGameTimeStandsStillWhileSystemTimeAdvances)
{
    Frame(100);
    EXPECT_EQ(GetSystemTime(), 100);
    EXPECT_EQ(GetGameTime(), baseGameTime);
    EXPECT_EQ(GetMachineTime(), 100);
}

TEST_F(TimeTest, UnpauseContinuesWithoutAJump)
{
    Frame(500); // paused span
    UnpauseGameTime();
    Frame(16);
    EXPECT_EQ(GetGameTime(), baseGameTime + 16);
    PauseGameTime();
    Frame(1000);
    EXPECT_EQ(GetGameTime(), baseGameTime + 16);
    UnpauseGameTime();
    Frame(10);
    EXPECT_EQ(GetGameTime(), baseGameTime + 26);
}

TEST_F(TimeTest, TimeScaleMultipliesGameTime)
{
    UnpauseGameTime();
    SetTimeScale(2.0f);
    Frame(10);
    EXPECT_EQ(GetGameTime(), baseGameTime + 20);
    SetTimeScale(0.5f);
    Frame(9);
    EXPECT_EQ(GetGameTime(), baseGameTime + 24) << "whole milliseconds, truncated";
}

// 17 ms frames: past 2^24 ms (4.7 hours) a float game time could no longer add them exactly.
TEST_F(TimeTest, TwelveHoursOfFramesKeepEveryMillisecond)
{
    UnpauseGameTime();
    const int frames = 12 * 3600 * 1000 / 17;
    for (int i = 0; i < frames; ++i)
        Frame(17);
    EXPECT_EQ(GetGameTime(), baseGameTime + frames * 17);
}

// Over many frames game time is the scaled machine time, within a millisecond, whatever the
// scale: the fraction of a millisecond that each frame leaves is not dropped.
TEST_F(TimeTest, ScaledGameTimeKeepsTheFractionsOfEveryFrame)
{
    const struct {
        float scale;
        int frameMs;
        int frames;
    } cases[] = {
        {0.1f, 9, 1000},   // 0.9 ms a frame: nothing at all when fractions are dropped
        {0.5f, 17, 1000},  // 8.5 ms a frame
        {0.33f, 16, 3000}, {1.0f, 17, 500}, {2.5f, 3, 2000}, {0.01f, 33, 1000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "scale " << c.scale << ", " << c.frameMs << " ms frames");
        PauseGameTime();
        UpdateTime();
        SetTimeScale(c.scale);
        const int start = GetGameTime();
        UnpauseGameTime();
        for (int i = 0; i < c.frames; ++i)
            Frame(c.frameMs);
        const double expected = static_cast<double>(c.scale) * c.frameMs * c.frames;
        EXPECT_NEAR(GetGameTime() - start, expected, 1.0);
    }
}

TEST_F(TimeTest, GameTimerReportsElapsedGameTime)
{
    UnpauseGameTime();
    GameTimer gameTimer;
    SystemTimer systemTimer;
    Frame(30);
    gameTimer.Update();
    systemTimer.Update();
    EXPECT_EQ(gameTimer.GetElapsedTime(), 30);
    EXPECT_EQ(systemTimer.GetElapsedTime(), 30);

    PauseGameTime();
    Frame(40);
    gameTimer.Update();
    systemTimer.Update();
    EXPECT_EQ(gameTimer.GetElapsedTime(), 0) << "paused";
    EXPECT_EQ(systemTimer.GetElapsedTime(), 40);
    EXPECT_EQ(systemTimer.GetTotalElapsedTime(), 70);

    gameTimer.Reset();
    EXPECT_EQ(gameTimer.GetElapsedTime(), 0);
    EXPECT_EQ(gameTimer.GetTotalElapsedTime(), 0);
}

TEST_F(TimeTest, UnpauseResetsTheEngineUpdateTimer)
{
    TestSupport::TestEngine engine;
    UnpauseGameTime();
    Frame(50);
    engine.Update(nullptr, false); // the frame updates the engine's update timer
    ASSERT_EQ(engine.GetUpdateTime(), 50);
    PauseGameTime();
    Frame(40);
    UnpauseGameTime();
    EXPECT_EQ(engine.GetUpdateTime(), 0) << "the time before the pause does not count as a frame";
}

TEST_F(TimeTest, CounterConversions)
{
    EXPECT_EQ(GetMachineClockTicksPerSecond(), 1000000000u);
    const std::int64_t from = GetPerformanceCounter();
    os.AdvanceNanoseconds(2500000);
    EXPECT_FLOAT_EQ(ElapsedMilliseconds(from, GetPerformanceCounter()), 2.5f);
    // Ten hours: the span that overflowed a ×1,000,000 computation.
    const std::int64_t tenHours = std::int64_t(10) * 3600 * 1000000000;
    EXPECT_FLOAT_EQ(ElapsedMilliseconds(0, tenHours), 36000000.0f);
    const unsigned int ticks = GetMachineClockTicks();
    os.AdvanceNanoseconds(1000);
    EXPECT_EQ(GetMachineClockTicks() - ticks, 1000u);
}

} // namespace
} // namespace GAME
