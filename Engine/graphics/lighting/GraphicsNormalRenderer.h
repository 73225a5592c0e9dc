#pragma once

#include "core/EngineApi.h"
#include "core/math/Color.h"
#include "core/math/Mat4.h"
#include "core/math/OBBox.h"
#include "core/math/Plane.h"
#include "core/math/Rect.h"
#include "core/math/Sphere.h"
#include "core/math/Vec3.h"
#include "core/objects/Name.h"
#include "graphics/scene/GraphicsSceneRenderer.h"

#include <cstdint>
#include <vector>

namespace GAME {

class GraphicsCanvas;
class GraphicsEngine;
class GraphicsTexture;
class LightingRenderTargets;
class Region;
class RenderSurface;
class RenderTexture;

// The scene renderer of a lit, shadowed, fogged view. Each frame it gives every light that
// reaches the screen a record with its scissor rectangle and a shadow map (or the white surface),
// lays the opaque passes down once per light with the lights' styles (the first with ambient),
// draws the transparency mask, the emissive passes, the faded objects farthest first and the
// fog, and can blur its picture into a mask and composite it over another with a fade and the
// portals' outlines.
//
// The render targets it draws through outlive frames and are shared by every normal renderer
// (CreateRenderTargets); a renderer itself lives for one view of one frame. Main thread.
class GAME_API GraphicsNormalRenderer : public GraphicsSceneRenderer {
public:
    // The styles the shaders provide.
    static const Name& AmbientLightStyle();
    static const Name& DirectionalAmbientStyle();
    static const Name& PointAmbientStyle();
    static const Name& DirectionalStyle();
    static const Name& PointStyle();
    static const Name& DepthStyle();
    static const Name& TransparencyMaskStyle();
    static const Name& EmissiveStyle();
    static const Name& FogStyle();
    static const Name& MaskStyle();

    // The sort orders of the passes: opaque, a second lit class, faded.
    static constexpr int kOpaqueMax = 999;
    static constexpr int kSecondMin = 1000;
    static constexpr int kSecondMax = 9999;
    static constexpr int kTransparentOrder = 10000;
    // Point lights that get a shadow map in one frame.
    static constexpr int kMaxPointShadows = 8;
    // A fog whose end equals its start steps from nothing to its maximum there: the inverse
    // range stays this finite number rather than infinity.
    static constexpr float kStepFogInverseRange = 1e6f;

    // One light that reaches the screen this frame.
    struct LightRecord {
        const GraphicsLight* light = nullptr; // in the scene's light array
        Rect scissor;
        RenderSurface* shadowSurface = nullptr; // a shadow map, or the white surface
        Mat4 worldToShadow;
        Sphere sphere{Vec3(), 0.0f}; // scene space; point lights only
    };

    GraphicsNormalRenderer();

    // --- Settings ---
    void SetClearFlags(unsigned int flags) { clearFlags_ = flags; }
    // Alpha is forced to 1.
    void SetBackgroundColor(const Color& colour);
    void SetBackgroundTexture(const GraphicsTexture* texture) { backgroundTexture_ = texture; }
    void SetShadowSoftness(float softness) { shadowSoftness_ = softness; }
    void ShowLights(bool enabled) { showLights_ = enabled; }
    void EnableShadows(bool enabled) { shadows_ = enabled; }
    void EnableLighting(bool enabled) { lighting_ = enabled; }
    void EnableTransparency(bool enabled) { transparency_ = enabled; }
    void EnableFog(bool enabled) { fog_ = enabled; }
    void EnableRendering(bool enabled) { rendering_ = enabled; }
    void EnableWireframe(bool enabled) { wireframe_ = enabled; }
    // Also sets the flag; nothing clears it.
    void SetClippingPlane(const Plane& plane);
    // The caller's list, read during Render.
    void SetPortalRegions(const std::vector<Region*>* regions) { portalRegions_ = regions; }
    void SetTransparencyTarget(const Vec3& target) { transparencyTarget_ = target; }
    void SetSkyAmbientColor(const Color& colour) { skyAmbient_ = colour; }
    void SetGroundAmbientColor(const Color& colour) { groundAmbient_ = colour; }
    void SetFogColor(const Color& colour) { fogColour_ = colour; }
    // Each stores (start, 1 / (end - start), maximum).
    void SetDepthFogParams(float start, float end, float maximum);
    void SetHeightFogParams(float start, float end, float maximum);

    const Color& GetBackgroundColor() const { return background_; }
    const Color& GetSkyAmbientColor() const { return skyAmbient_; }
    const Color& GetGroundAmbientColor() const { return groundAmbient_; }
    bool HasClippingPlane() const { return hasClippingPlane_; }
    // Scene space; meaningful only while HasClippingPlane.
    const Plane& GetClippingPlane() const { return clippingPlane_; }
    const std::vector<Region*>* GetPortalRegions() const { return portalRegions_; }
    const Vec3& GetDepthFogParams() const { return depthFog_; }
    const Vec3& GetHeightFogParams() const { return heightFog_; }
    const Vec3& GetTransparencyTarget() const { return transparencyTarget_; }

    // --- Scene building ---
    // Adds the regions the viewer region sees in the view frustum whose level is loaded, or all
    // of them with includeUnloaded.
    void BuildScene(bool includeUnloaded);
    // Adds the entities of the region's level inside the box that draw across portals.
    void AddElementsInBox(Region* region, const OBBox& box, const Coords& regionToScene);
    // Forwards to the region.
    void AddRegionContents(Region* region, const Coords& regionToScene, const Frustum& regionFrustum,
                           const WorldFrustum* transparencyFrustum) override;

    // --- Rendering ---
    // The frame; the blurred mask's texture when makeMask is set, else null. With toSceneTarget
    // the scene is drawn into the scene target and composited into `target` with the blend.
    // Nothing at all happens while rendering is disabled.
    RenderTexture* Render(GraphicsCanvas& canvas, float blend, RenderTexture* blendTexture, bool makeMask,
                          bool toSceneTarget, RenderSurface* target, bool unused);
    RenderTexture* Render(GraphicsCanvas& canvas, bool makeMask, bool unused);
    RenderTexture* RenderBlended(GraphicsCanvas& canvas, float blend, RenderTexture* blendTexture, bool makeMask,
                                 bool unused);
    // The whole scene in one style with one light over the whole viewport, unshadowed; clears
    // first with the background colour when clearFlags is not 0.
    void RenderLightStyle(GraphicsCanvas& canvas, const GraphicsLight& light, const Name& style,
                          unsigned int clearFlags);

    void SetPassShaderParameters(GraphicsCanvas& canvas, GraphicsShader2* shader) override;

    // The records of the last Render, in their sorted order.
    const std::vector<LightRecord>& GetLightRecords() const { return records_; }

    // The shared targets, made with the graphics engine's canvas; null until made.
    static void CreateRenderTargets(GraphicsEngine& graphics, int directionalSize, int pointSize);
    static void DestroyRenderTargets();
    static const LightingRenderTargets* GetRenderTargets();

private:
    // A point light's sphere in scene space: its position mapped by its region's frame, and its
    // radius.
    Sphere SceneSphere(const GraphicsLight& light) const;
    void BuildLightRecords(GraphicsCanvas& canvas);
    void AssignShadowMaps(GraphicsCanvas& canvas);
    void RenderScenePasses(GraphicsCanvas& canvas, RenderSurface* target);
    void RenderLitRange(GraphicsCanvas& canvas, int minOrder, int maxOrder, bool withAmbient);
    // The records lit with every light, each re-resolved for the light's style.
    void RenderLitList(GraphicsCanvas& canvas, const PassList& list);
    void RenderTransparency(GraphicsCanvas& canvas, PassList& list);
    RenderTexture* RenderBlurredMask(GraphicsCanvas& canvas);
    void Composite(GraphicsCanvas& canvas, float blend, RenderTexture* blendTexture, RenderSurface* target);
    void RenderShadowDebugView(GraphicsCanvas& canvas) const;
    // The style of a light for a pass with or without ambient; null for a type without one.
    static const Name* LightStyle(const GraphicsLight& light, bool withAmbient);
    // Copies of the records with their style index for the style; records whose shader lacks it
    // are left out.
    PassList Reresolve(const PassList& list, const Name& style) const;
    Rect FullRect() const { return drawViewport_.GetRect(); }

    const std::vector<Region*>* portalRegions_ = nullptr;
    Vec3 transparencyTarget_;
    RenderTexture* alphaMaskTexture_ = nullptr;
    float alphaMaskFactor_ = 1.0f;
    const GraphicsTexture* backgroundTexture_ = nullptr;
    std::uint32_t creationTime_ = 0;
    int pointShadowsHandedOut_ = 0;
    Color background_{0.0f, 0.0f, 0.0f, 1.0f};
    bool shadows_ = true;
    bool lighting_ = true;
    bool wireframe_ = false;
    bool rendering_ = true;
    bool fog_ = false;
    bool showLights_ = false;
    bool transparency_ = true;
    Color skyAmbient_{0.0f, 0.0f, 0.0f, 1.0f};
    Color groundAmbient_{0.0f, 0.0f, 0.0f, 1.0f};
    Color fogColour_{0.0f, 0.0f, 0.0f, 1.0f};
    Vec3 depthFog_;
    Vec3 heightFog_;
    float shadowSoftness_ = 0.0f;
    const LightRecord* currentLight_ = nullptr;
    Plane clippingPlane_;
    Plane clipSpacePlane_;
    bool hasClippingPlane_ = false;
    unsigned int clearFlags_ = RENDER_CLEAR_COLOR | RENDER_CLEAR_DEPTH;

    std::vector<LightRecord> records_;
    // The viewport the passes of this frame draw in (clamped to the target).
    Viewport drawViewport_;
};

} // namespace GAME
