#pragma once

#include "core/EngineApi.h"
#include "core/math/Color.h"
#include "core/math/Coords.h"
#include "core/math/Frustum.h"
#include "core/math/Mat4.h"
#include "core/math/Vec3.h"
#include "graphics/GraphicsLight.h"
#include "graphics/scene/RenderablePass.h"

#include <vector>

namespace GAME {

class Camera;
class GraphicsCanvas;
class Region;
class RenderSurface;

// The depth of one light's shadow casters, rendered into a surface, and the matrix that takes
// scene points (the viewer region's space) into that map: x and y as map coordinates 0..1, z as
// the depth 0..1 growing away from the light. The normal renderer makes one per shadowed light
// and frame, hands it the light's shadow-casting passes (which bound the map; AddSurface) and
// renders it; the casters drawn are the entities the region finds in the volume that can throw
// shadows into the view.
//
// Lives inside one light's shadow step of one frame. Main thread.
class GAME_API GraphicsShadowMap {
public:
    enum Algorithm : int {
        ALGORITHM_ORTHOGRAPHIC = 0,
        ALGORITHM_LIGHT_SPACE_PERSPECTIVE = 1, // what the normal renderer uses
        ALGORITHM_TRAPEZOID = 2,               // focus at kTrapezoidFocus along the view
    };
    static constexpr float kTrapezoidFocus = 40.0f;
    // The most corner points of the caster volume a fit looks at.
    static constexpr unsigned kMaxVolumeCorners = 200;

    // `region` is the viewer region, the space of the scene; a point light is placed relative to
    // it.
    GraphicsShadowMap(const GraphicsLight& light, Region* region);

    // Takes a pass whose box bounds part of what the map must hold. False, with the light-space
    // bounds untouched and the pass not kept, for a box that is not finite.
    bool AddSurface(const RenderablePass& pass);

    // Fits the map to the casters that can shadow the view and renders them into the surface;
    // worldToShadow receives the matrix. False for a null surface, a caster volume that is not
    // finite or has no corners, or an unknown algorithm; then nothing is drawn. With no surfaces
    // added the map is only cleared and worldToShadow maps everything onto it unshadowed.
    bool RenderDirectional(GraphicsCanvas& canvas, const Camera& camera, const Frustum& viewFrustum,
                           Algorithm algorithm, RenderSurface* surface, Mat4& worldToShadow);
    // Renders the casters within the light's radius as seen from the light, with `axis` as the
    // view's down direction; worldToShadow receives the view matrix at the light (no projection:
    // the point shadow programs map distance themselves). False, drawing nothing, for a null
    // surface. The map is cleared even when nothing is in range.
    bool RenderPoint(GraphicsCanvas& canvas, const Vec3& axis, RenderSurface* surface, Mat4& worldToShadow);

    // Statistic texts: the surface count and the light-space extent in x and y.
    void DebugStatistics() const;
    // Queues the text at each surface's box centre with the debug render manager.
    void DrawLabels(const char* text, const Color& colour) const;

    int GetNumSurfaces() const { return static_cast<int>(surfaces_.size()); }
    const Coords& GetLightToSceneCoords() const { return lightToScene_; }
    const Vec3& GetLightSpaceMin() const { return lightMin_; }
    const Vec3& GetLightSpaceMax() const { return lightMax_; }
    const Vec3& GetSceneMin() const { return sceneMin_; }
    const Vec3& GetSceneMax() const { return sceneMax_; }
    // The caster volume of the last RenderDirectional that had surfaces (scene space).
    const Frustum& GetCasterVolume() const { return casterVolume_; }
    // The fitted view-projection of the last RenderDirectional.
    const Mat4& GetFittedMatrix() const { return fitted_; }

private:
    // The direction the light shines in, in scene space (directional lights).
    Vec3 ShineDirection() const { return -lightToScene_.zAxis; }
    void BuildCasterVolume(const Frustum& viewFrustum);

    // The view the trapezoid fit works from, shared by every map: taken from the camera on each
    // call, except while caps lock is on, which freezes it so that the fitting view can be looked
    // at from elsewhere. Main thread.
    struct TrapezoidView {
        Vec3 eye;
        Vec3 direction;
    };
    static inline TrapezoidView trapezoidView_;
    static inline bool hasTrapezoidView_ = false;

    std::vector<RenderablePass> surfaces_;
    GraphicsLight light_;
    Region* region_ = nullptr;
    Coords sceneToLight_;
    Coords lightToScene_;
    Vec3 lightMin_;
    Vec3 lightMax_;
    Vec3 sceneMin_;
    Vec3 sceneMax_;
    Frustum casterVolume_;
    Mat4 fitted_;
};

} // namespace GAME
