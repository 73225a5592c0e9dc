// The day-night manager's light before anything sets it: nine in the morning.
#include "world/DayNightManager.h"

#include <gtest/gtest.h>

#include <cmath>

namespace GAME {
namespace {

TEST(DayNightManagerTest, AnswersTheLightOfNineInTheMorning)
{
    const DayNightManager::Conditions day = DayNightManager::Daylight();
    EXPECT_TRUE(day.day);
    EXPECT_EQ(day.lightColor, Color(0.94f, 0.82f, 0.65f, 1.0f));
    EXPECT_EQ(day.skyAmbientColor, Color(0.52f, 0.56f, 0.64f, 1.0f));
    EXPECT_EQ(day.groundAmbientColor, Color(0.45f, 0.29f, 0.18f, 1.0f));
    // A third of the way from sunrise (2:01) to sunset (22:59): the sun has climbed from 25 degrees
    // to about 68.3, at an azimuth of 138 degrees.
    const Vec3& d = day.lightDirection;
    EXPECT_NEAR(d.Length(), 1.0f, 1e-5f);
    EXPECT_NEAR(std::asin(d.y) / 0.017453292f, 68.30f, 0.01f);
    EXPECT_NEAR(std::atan2(d.z, d.x) / 0.017453292f, 138.0f, 0.01f);

    DayNightManager& manager = *DayNightManager::Get();
    const DayNightManager::Conditions kept = manager.GetConditions();
    DayNightManager::Conditions night = day;
    night.day = false;
    night.lightColor = Color(0.1f, 0.2f, 0.5f, 1.0f);
    manager.SetConditions(night);
    EXPECT_FALSE(manager.IsDay());
    EXPECT_EQ(manager.GetLightColor(), night.lightColor);
    manager.SetConditions(kept);
}

} // namespace
} // namespace GAME
