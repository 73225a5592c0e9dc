#pragma once

#include "core/EngineApi.h"
#include "core/math/Color.h"
#include "world/coords/WorldCoords.h"

namespace GAME {

// One light as the scene renderer collects it each frame. Plain value, any thread.
class GAME_API GraphicsLight {
public:
    enum Type : int {
        TYPE_DIRECTIONAL = 0, // shines along its frame's z axis
        TYPE_POINT = 1,       // shines from its frame's position
    };

    void SetType(Type type) { type_ = type; }
    Type GetType() const { return type_; }
    void SetObjectToWorldCoords(const WorldCoords& coords) { objectToWorld_ = coords; }
    const WorldCoords& GetObjectToWorldCoords() const { return objectToWorld_; }
    void SetColor(const Color& colour) { colour_ = colour; }
    const Color& GetColor() const { return colour_; }
    // In world units.
    void SetRadius(float radius) { radius_ = radius; }
    float GetRadius() const { return radius_; }
    void SetShadowIntensity(float intensity) { shadowIntensity_ = intensity; }
    float GetShadowIntensity() const { return shadowIntensity_; }
    void SetCastsShadows(bool casts) { castsShadows_ = casts; }
    bool GetCastsShadows() const { return castsShadows_; }

private:
    Type type_ = TYPE_POINT;
    WorldCoords objectToWorld_;
    Color colour_{1.0f, 1.0f, 1.0f, 1.0f};
    float radius_ = 10.0f;
    float shadowIntensity_ = 1.0f;
    bool castsShadows_ = false;
};

} // namespace GAME
