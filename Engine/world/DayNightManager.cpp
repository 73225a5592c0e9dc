/*
 * Keeps a time of day that advances with the engine's game time at a set rate, and derives from it
 * the direction of the sun or moon light and three light colours. GetTimeInHours is the only place
 * the clock moves, so IsDay, GetLightDirection, the colour getters and DisplayInfo each advance it
 * first. Directions come from the sunrise/sunset and moonrise/moonset spans through IsTimeBetween
 * and GetLightElevation. Colours come from a Catmull-Rom spline through setups_, which the
 * constructor and SetLightSetup keep sorted by time.
 */
#include "world/DayNightManager.h"

#include "core/Engine.h"
#include "core/system/TimeSystem.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>

namespace GAME {

namespace {

constexpr float kDegrees = 0.017453292f;
constexpr float kPi = 3.14159265f;
constexpr double kHoursPerMillisecond = 1.0 / 3600000.0;

// Folds any count of hours into [0, 24): -1 becomes 23, since ceil(1/24) = 1 day is added, and 49
// becomes 1, since two days are taken off.
double Wrap(double hours)
{
    if (hours < 0.0)
        hours += std::ceil(-hours / 24.0) * 24.0;
    if (hours >= 24.0)
        hours -= std::floor(hours / 24.0) * 24.0;
    // Rounding may leave a value a hair below 0 or at 24.
    return hours >= 0.0 && hours < 24.0 ? hours : 0.0;
}

// A value in hours as a float of the day: rounding to float must not make 23.99999999 into 24.
float DayFloat(double hours)
{
    const float value = static_cast<float>(hours);
    return value < DayNightManager::kHoursPerDay ? value : 0.0f;
}

float CatmullRom(float p0, float p1, float p2, float p3, float f)
{
    // The uniform Catmull-Rom cubic passes through p1 at f = 0 and p2 at f = 1, with its tangents
    // taken from p0 and p3; the clamp cuts any overshoot past the 0..1 colour range.
    const float value = 0.5f * (2.0f * p1 + (p2 - p0) * f + (2.0f * p0 - 5.0f * p1 + 4.0f * p2 - p3) * f * f +
                                (3.0f * p1 - p0 - 3.0f * p2 + p3) * f * f * f);
    return std::clamp(value, 0.0f, 1.0f);
}

Color CatmullRom(const Color& p0, const Color& p1, const Color& p2, const Color& p3, float f)
{
    return Color(CatmullRom(p0.r, p1.r, p2.r, p3.r, f), CatmullRom(p0.g, p1.g, p2.g, p3.g, f),
                 CatmullRom(p0.b, p1.b, p2.b, p3.b, f), 1.0f);
}

Vec3 DirectionOf(float elevation, float azimuth)
{
    // A unit vector with y up: an elevation of pi/2 gives (0, 1, 0) whatever the azimuth.
    return Vec3(std::cos(elevation) * std::cos(azimuth), std::sin(elevation), std::cos(elevation) * std::sin(azimuth));
}

std::size_t WrapIndex(long index, std::size_t count)
{
    const long n = static_cast<long>(count);
    // Plain % keeps the sign of a negative index, so n is added before a second %: with 11 setups,
    // -2 becomes 9. count must not be 0.
    return static_cast<std::size_t>(((index % n) + n) % n);
}

} // namespace

float DayNightManager::ParseClockTime(const char* text)
{
    if (text == nullptr)
        return 0.0f;
    int hours = 0;
    int minutes = 0;
    char suffix[3] = {};
    if (std::sscanf(text, " %d : %d %2s ", &hours, &minutes, suffix) != 3)
        return 0.0f;
    // Any suffix other than "pm" in any case, including a single letter, leaves the hours as
    // written.
    const bool pm = std::tolower(static_cast<unsigned char>(suffix[0])) == 'p' &&
                    std::tolower(static_cast<unsigned char>(suffix[1])) == 'm' && suffix[2] == '\0';
    if (pm)
        hours += 12;
    // Minutes become a fraction of an hour, so "10:59 PM" is 22 + 59/60, about 22.983.
    return DayFloat(Wrap(static_cast<float>(hours) + static_cast<float>(minutes) * 0.016666668f));
}

DayNightManager::DayNightManager()
    : sunrise_(ParseClockTime(" 2:01 AM")), sunset_(ParseClockTime("10:59 PM")), sunAzimuth_(138.0f * kDegrees),
      sunLowElevation_(25.0f * kDegrees), moonrise_(ParseClockTime("11:00 PM")), moonset_(ParseClockTime(" 2:00 AM")),
      moonAzimuth_(138.0f * kDegrees), moonLowElevation_(40.0f * kDegrees)
{
    const auto rgb = [](float r, float g, float b) { return Color(r, g, b, 1.0f); };
    const Color night = rgb(0.165f, 0.198f, 0.55f);
    const Color nightSky = rgb(0.12f, 0.26f, 0.59f);
    const Color nightGround = rgb(0.11f, 0.15f, 0.24f);
    const Color dark = rgb(0.0f, 0.0f, 0.0f);
    const Color moonSky = rgb(0.156f, 0.338f, 0.897f);
    const Color sunSky = rgb(0.168f, 0.364f, 0.966f);
    const Color day = rgb(0.94f, 0.82f, 0.65f);
    const Color daySky = rgb(0.52f, 0.56f, 0.64f);
    const Color dayGround = rgb(0.45f, 0.29f, 0.18f);
    // The setups must stay in ascending time order, here 1:00 through 23:10, because
    // GetInterpolatedLightSetup finds its neighbours by the first later time.
    setups_ = {
        {ParseClockTime(" 1:00 AM"), night, nightSky, nightGround},
        {moonset_, dark, moonSky, nightGround},
        {sunrise_, dark, sunSky, nightGround},
        {ParseClockTime(" 3:10 AM"), rgb(1.0f, 0.81f, 0.59f), rgb(0.26f, 0.15f, 0.35f), rgb(0.65f, 0.38f, 0.11f)},
        {ParseClockTime(" 9:00 AM"), day, daySky, dayGround},
        {ParseClockTime(" 5:00 PM"), day, daySky, dayGround},
        {ParseClockTime(" 6:00 PM"), rgb(0.94f, 0.78f, 0.65f), rgb(0.5f, 0.45f, 0.38f), dayGround},
        {ParseClockTime("10:00 PM"), rgb(1.0f, 0.6f, 0.35f), rgb(0.2f, 0.32f, 0.5f), rgb(0.5f, 0.27f, 0.21f)},
        {sunset_, dark, sunSky, nightGround},
        {moonrise_, dark, moonSky, nightGround},
        {ParseClockTime("11:10 PM"), night, nightSky, nightGround},
    };
}

void DayNightManager::SetStartTime(float hours)
{
    startTime_ = hours;
    time_ = hours;
}

void DayNightManager::SetTime(float hours)
{
    time_ = hours;
}

void DayNightManager::Enable(bool enabled)
{
    enabled_ = enabled;
    resync_ = true;
}

float DayNightManager::GetTimeInHours() const
{
    if (enabled_) {
        const std::int32_t now = GetGameTime();
        if (resync_) {
            lastGameTime_ = now;
            resync_ = false;
        }
        // Game time is a wrapping 32-bit count of milliseconds.
        const std::uint32_t elapsed = static_cast<std::uint32_t>(now) - static_cast<std::uint32_t>(lastGameTime_);
        lastGameTime_ = now;
        // At the default rate of 30, 1000 ms of game time adds 1000 / 3600000 * 30, about 0.0083
        // hours, which is half a clock minute.
        time_ = Wrap(time_ + static_cast<double>(elapsed) * kHoursPerMillisecond * rate_);
    }
    // SetTime and SetStartTime may leave time_ outside [0, 24), so it is wrapped again even while
    // the clock is disabled.
    return DayFloat(Wrap(time_));
}

bool DayNightManager::IsTimeBetween(float time, float start, float end, float& fraction) const
{
    // A span that crosses midnight, and a time before its start, are moved into the next day:
    // moonrise 23 to moonset 2 becomes 23..26, so 1:00 becomes 25 with fraction 2/3, and 12:00
    // becomes 36 with fraction about 4.3, which is outside.
    if (end < start)
        end += kHoursPerDay;
    if (time < start)
        time += kHoursPerDay;
    if (end == start) {
        fraction = 0.0f;
        return false;
    }
    fraction = (time - start) / (end - start);
    return fraction >= 0.0f && fraction < 1.0f;
}

bool DayNightManager::IsDay() const
{
    float fraction = 0.0f;
    return IsTimeBetween(GetTimeInHours(), sunrise_, sunset_, fraction);
}

bool DayNightManager::GetLightElevation(float time, float& elevation, float& azimuth) const
{
    float fraction = 0.0f;
    // The sun is tried first, so it wins wherever its span overlaps the moon's. Fraction 0 gives
    // the low elevation, 0.5 gives pi/2, and a fraction near 1 gives pi minus the low elevation.
    if (IsTimeBetween(time, sunrise_, sunset_, fraction)) {
        // The sun climbs from its low elevation through the zenith and sets on the other side.
        elevation = sunLowElevation_ + (kPi - 2.0f * sunLowElevation_) * fraction;
        azimuth = sunAzimuth_;
        return true;
    }
    if (IsTimeBetween(time, moonrise_, moonset_, fraction)) {
        elevation = moonLowElevation_ + (kPi - 2.0f * moonLowElevation_) * fraction;
        azimuth = moonAzimuth_;
        return true;
    }
    return false;
}

Vec3 DayNightManager::GetLightDirection() const
{
    float elevation = 0.0f;
    float azimuth = 0.0f;
    if (!GetLightElevation(GetTimeInHours(), elevation, azimuth))
        return Vec3(0.0f, 1.0f, 0.0f);
    return DirectionOf(elevation, azimuth);
}

DayNightManager::LightSetup DayNightManager::GetInterpolatedLightSetup(float hours) const
{
    LightSetup result;
    result.time = hours;
    if (setups_.empty())
        return result;
    const std::size_t n = setups_.size();
    const auto later = std::find_if(setups_.begin(), setups_.end(), [hours](const LightSetup& s) { return s.time > hours; });
    // c is the first setup later than hours, or 0 when there is none; the spline runs from c - 1
    // to c, with one more setup on each side as a control point.
    const long c = later != setups_.end() ? static_cast<long>(later - setups_.begin()) : 0;
    const LightSetup& before2 = setups_[WrapIndex(c - 2, n)];
    const LightSetup& before = setups_[WrapIndex(c - 1, n)];
    const LightSetup& next = setups_[WrapIndex(c, n)];
    const LightSetup& after = setups_[WrapIndex(c + 1, n)];

    // With the default table, 12:00 lies between 9:00 and 17:00, so f = 3/8. At 0:30, before is
    // 23:10 and next is 1:00, the span is 1.83 hours and hours is moved to 24.5, so f is about
    // 0.73. Two setups at the same time give span 0 and f = 0, which yields the colours of before.
    float span = next.time - before.time;
    if (span < 0.0f)
        span += kHoursPerDay;
    float f = 0.0f;
    if (span != 0.0f) {
        const float u = hours < before.time ? hours + kHoursPerDay : hours;
        f = (u - before.time) / span;
    }
    result.lightColor = CatmullRom(before2.lightColor, before.lightColor, next.lightColor, after.lightColor, f);
    result.skyAmbientColor =
        CatmullRom(before2.skyAmbientColor, before.skyAmbientColor, next.skyAmbientColor, after.skyAmbientColor, f);
    result.groundAmbientColor = CatmullRom(before2.groundAmbientColor, before.groundAmbientColor,
                                           next.groundAmbientColor, after.groundAmbientColor, f);
    return result;
}

Color DayNightManager::GetLightColor() const
{
    return GetInterpolatedLightSetup(GetTimeInHours()).lightColor;
}

Color DayNightManager::GetSkyAmbientColor() const
{
    return GetInterpolatedLightSetup(GetTimeInHours()).skyAmbientColor;
}

Color DayNightManager::GetGroundAmbientColor() const
{
    return GetInterpolatedLightSetup(GetTimeInHours()).groundAmbientColor;
}

void DayNightManager::SetLightSetup(float hours, const Color& light, const Color& skyAmbient, const Color& groundAmbient)
{
    const float time = DayFloat(Wrap(hours));
    const auto later = std::find_if(setups_.begin(), setups_.end(), [time](const LightSetup& s) { return s.time > time; });
    // Inserting before the first later setup keeps setups_ sorted and puts the new setup after any
    // setup of equal time.
    setups_.insert(later, LightSetup{time, light, skyAmbient, groundAmbient});
}

void DayNightManager::DisplayInfo() const
{
    if (gEngine == nullptr)
        return;
    const float time = GetTimeInHours();
    const int hours = static_cast<int>(time);
    // The minutes are the whole minutes past the hour: 13.75 gives 825 % 60 = 45, shown as 13:45.
    gEngine->AddStatisticText("%i:%02i", hours, static_cast<int>(time * 60.0f) % 60);
    float elevation = 0.0f;
    float azimuth = 0.0f;
    if (!GetLightElevation(time, elevation, azimuth))
        elevation = 0.0f;
    gEngine->AddStatisticText("Light angle: %2f", elevation / kDegrees);
    const Color light = GetInterpolatedLightSetup(time).lightColor;
    gEngine->AddStatisticText("Light color: (%2f, %2f, %2f)", light.r, light.g, light.b);
}

} // namespace GAME
