#pragma once

#include "core/EngineApi.h"
#include "core/math/Color.h"
#include "core/math/Vec3.h"
#include "core/objects/Singleton.h"

#include <cstdint>
#include <vector>

namespace GAME {

// The time of day and its light: the clock runs on game time (so it stops while game time is
// paused), 30 game hours to the real hour unless set otherwise, and answers for the current time
// the direction of the sun or moon light (from the ground towards the light) and the light,
// sky-ambient and ground-ambient colours, eased between the light setups of the day. The
// graphics engine lights outdoor regions with them, the ambiance manager takes sunrise and
// sunset for its night and shadow factors, the jukebox the time for its music.
//
// One per process (Get makes it on first use). Main thread only: every query advances the clock.
class GAME_API DayNightManager : public Singleton<DayNightManager> {
public:
    // The colours of one time of day (hours, 0 <= time < 24); alpha is 1.
    struct LightSetup {
        float time = 0.0f;
        Color lightColor{0.0f, 0.0f, 0.0f, 1.0f};
        Color skyAmbientColor{0.0f, 0.0f, 0.0f, 1.0f};
        Color groundAmbientColor{0.0f, 0.0f, 0.0f, 1.0f};
    };

    static constexpr float kHoursPerDay = 24.0f;

    // A clock text " %d : %d %2s" (hours, minutes, "am" or "pm" in any case) in hours, 0 <= h < 24:
    // "pm" adds 12 hours, so "12:30 pm" is 0.5 and "12:30 am" 12.5. 0.0 unless all three parts
    // are there.
    static float ParseClockTime(const char* text);
    // The time becomes both the start time and the current time.
    void SetStartTime(float hours);
    void SetTime(float hours);
    // A disabled clock stands still; enabling it again (or disabling it) makes the next query
    // take the game time of that moment as its starting point, so the time does not jump.
    void Enable(bool enabled);
    bool IsEnabled() const { return enabled_; }
    float GetHoursPerDay() const { return kHoursPerDay; }
    float GetSunrise() const { return sunrise_; }
    float GetSunset() const { return sunset_; }

    // Advances the clock by the game time since the last query and answers the time of day.
    float GetTimeInHours() const;
    // Whether `time` lies in [start, end) of a span that may cross midnight; fraction is how far
    // along the span it lies (written even when the answer is false). An empty span (start equal
    // to end) holds no time: false, fraction 0.
    bool IsTimeBetween(float time, float start, float end, float& fraction) const;
    // Whether the sun is up.
    bool IsDay() const;
    // Towards the sun while it is up, else towards the moon while it is up, else straight up.
    Vec3 GetLightDirection() const;
    // The colours of the time, a Catmull-Rom spline through the setups around it (clamped to
    // 0..1).
    LightSetup GetInterpolatedLightSetup(float hours) const;
    Color GetLightColor() const;
    Color GetSkyAmbientColor() const;
    Color GetGroundAmbientColor() const;
    // Adds a setup after those of the same time (the time wrapped into the day).
    void SetLightSetup(float hours, const Color& light, const Color& skyAmbient, const Color& groundAmbient);

    // Three lines of the engine's statistics text: the time, the elevation of the light in
    // degrees (0 when neither sun nor moon is up) and the light colour.
    void DisplayInfo() const;

private:
    friend class Singleton<DayNightManager>;
    DayNightManager();

    // The elevation of the light above the horizon in radians; false when neither sun nor moon
    // is up.
    bool GetLightElevation(float time, float& elevation, float& azimuth) const;

    bool enabled_ = true;
    // The clock: the time is kept in double precision and wrapped after every advance, so that
    // many small frames neither lose time nor let it grow without bound.
    mutable bool resync_ = true;
    mutable std::int32_t lastGameTime_ = 0;
    mutable double time_ = 9.0;
    float rate_ = 30.0f;
    float startTime_ = 9.0f;
    float sunrise_;
    float sunset_;
    float sunAzimuth_;
    float sunLowElevation_;
    float moonrise_;
    float moonset_;
    float moonAzimuth_;
    float moonLowElevation_;
    std::vector<LightSetup> setups_;
};

} // namespace GAME
