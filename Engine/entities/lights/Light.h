#pragma once

#include "core/math/Color.h"
#include "entities/Entity.h"

namespace GAME {

// A placed point light: while enabled it hands one point light of its colour times its
// intensity to the scene each frame it reaches the view. In the editor it registers with the
// editor filter (as a light) so that the tools can hide the lights, and rays pick it by the sphere
// of its radius; in the game rays pass through it.
//
// Record keys: "radius", "color.r", "color.g", "color.b" (all 0 when missing: a light made
// from an empty record is black and adds nothing) and "castsShadows".
//
// Main thread.
class GAME_API Light : public Entity {
    GAME_DECLARE_CLASS(Light)

public:
    // Kept for the game: the scene always gets a point light.
    enum Type : int {
        TYPE_DEFAULT = 0,
    };

    Light() = default;
    ~Light() override;

    void Load(const LoadTable& table) override;
    // Nothing while disabled or when the sphere of the radius misses the frustum. Attached
    // entities are not passed on.
    void AddToScene(GraphicsSceneRenderer& renderer, const Frustum* frustum) override;
    // A cube of half extent radius about the light.
    void UpdateBoundingBox() override;
    // Only in editor mode and for a surface other than 0: the sphere of the radius.
    void GetIntersection(const Ray& ray, Intersection& hit, PhysicsSurface surface) const override;
    void InitialUpdate() override;
    void OnDestroy() override;
    bool GetShouldRenderAcrossPortals() const override { return true; }

    // Whether a map image shows the light. The region's map asks every entity through the const
    // form, which stays false for lights.
    using Entity::IncludeInMinimap;
    virtual bool IncludeInMinimap() { return true; }
    // A disabled light keeps its box.
    virtual void Enable() { enabled_ = true; }
    virtual void Disable() { enabled_ = false; }
    bool IsEnabled() const { return enabled_; }

    void SetColor(const Color& colour) { colour_ = colour; }
    const Color& GetColor() const { return colour_; }
    // Kept within [0, 1].
    void SetIntensity(float intensity);
    float GetIntensity() const { return intensity_; }
    void SetType(Type type) { type_ = type; }
    Type GetType() const { return type_; }
    // Also updates the box.
    void SetRadius(float radius);
    float GetRadius() const { return radius_; }
    void SetShadowIntensity(float intensity) { shadowIntensity_ = intensity; }
    float GetShadowIntensity() const { return shadowIntensity_; }
    void SetShadowCasting(bool casts) { castsShadows_ = casts; }
    bool GetShadowCasting() const { return castsShadows_; }
    // Casts shadows even with low-quality lighting.
    void SetForceShadows(bool force) { forceShadows_ = force; }
    bool GetForceShadows() const { return forceShadows_; }

private:
    // A light registered in the editor leaves the filter when it goes, for a later object may
    // get its id.
    void LeaveEditorFilter();

    Type type_ = TYPE_DEFAULT;
    Color colour_{1.0f, 1.0f, 1.0f, 1.0f};
    float intensity_ = 1.0f;
    float radius_ = 10.0f;
    float shadowIntensity_ = 1.0f;
    bool castsShadows_ = false;
    bool forceShadows_ = false;
    bool enabled_ = true;
    bool inEditorFilter_ = false;
};

} // namespace GAME
