#pragma once

#include "core/EngineApi.h"
#include "core/math/Color.h"
#include "core/math/Vec3.h"
#include "core/objects/Singleton.h"

namespace GAME {

// The light of the time of day: whether it is day, the direction of the sun or moon light (from
// the ground towards the light) and the light, sky-ambient and ground-ambient colours. The
// graphics engine lights outdoor regions with them.
//
// The clock does not run yet: the manager answers the light of nine in the morning until a host
// (or a test) sets other conditions. One per process (Get makes it on first use); main thread.
class GAME_API DayNightManager : public Singleton<DayNightManager> {
public:
    // What the manager answers.
    struct Conditions {
        bool day = true;
        Vec3 lightDirection;
        Color lightColor;
        Color skyAmbientColor;
        Color groundAmbientColor;
    };

    // The sun's place and the colours at nine in the morning.
    static Conditions Daylight();

    bool IsDay() const { return conditions_.day; }
    Vec3 GetLightDirection() const { return conditions_.lightDirection; }
    Color GetLightColor() const { return conditions_.lightColor; }
    Color GetSkyAmbientColor() const { return conditions_.skyAmbientColor; }
    Color GetGroundAmbientColor() const { return conditions_.groundAmbientColor; }

    void SetConditions(const Conditions& conditions) { conditions_ = conditions; }
    const Conditions& GetConditions() const { return conditions_; }

private:
    friend class Singleton<DayNightManager>;
    DayNightManager() : conditions_(Daylight()) {}

    Conditions conditions_;
};

} // namespace GAME
