#include "world/DayNightManager.h"

#include <cmath>

namespace GAME {

namespace {

constexpr float kDegrees = 0.017453292f;
// The day runs from sunrise to sunset, in hours.
constexpr float kSunrise = 2.016667f;
constexpr float kSunset = 22.983334f;
constexpr float kSunAzimuth = 138.0f * kDegrees;
// The sun's elevation at sunrise; it climbs through the zenith to 180 degrees less this at sunset.
constexpr float kSunLowElevation = 25.0f * kDegrees;
constexpr float kMorning = 9.0f;

} // namespace

DayNightManager::Conditions DayNightManager::Daylight()
{
    const float f = (kMorning - kSunrise) / (kSunset - kSunrise);
    const float elevation = kSunLowElevation + (3.14159265f - 2.0f * kSunLowElevation) * f;
    Conditions conditions;
    conditions.day = true;
    conditions.lightDirection = Vec3(std::cos(elevation) * std::cos(kSunAzimuth), std::sin(elevation),
                                     std::cos(elevation) * std::sin(kSunAzimuth));
    conditions.lightColor = Color(0.94f, 0.82f, 0.65f, 1.0f);
    conditions.skyAmbientColor = Color(0.52f, 0.56f, 0.64f, 1.0f);
    conditions.groundAmbientColor = Color(0.45f, 0.29f, 0.18f, 1.0f);
    return conditions;
}

} // namespace GAME
