#pragma once

#include "core/EngineApi.h"
#include "core/math/Coords.h"
#include "core/math/Frustum.h"
#include "core/math/Plane.h"
#include "core/math/Vec3.h"
#include "graphics/Viewport.h"
#include "graphics/scene/Camera.h"

#include <string>
#include <vector>

namespace GAME {

class GraphicsCanvas;
class GraphicsNormalRenderer;
class GraphicsTransparencyManager;
class Portal;
class Region;
class RenderTexture;

// Draws what a camera in one region sees, region by region through the portals that join
// regions. Each region gets a normal renderer of its own, lit by the sun (or the underground
// ambience), the time of day and the sector ambience, with its reflections drawn first. Portals
// near the viewer (or the faded target) blend the regions on their two sides through the normal
// renderers' blurred masks and composites.
//
// Portal recursion is bounded: regions are drawn at most kMaxDepth portals deep, and a region
// already being drawn further up the chain is not drawn again through a portal, so that a
// cycle of regions ends.
//
// Hosts make one per view and frame and call Render; everything it builds is freed before
// Render returns. Main thread only. A region whose level is still loading on its thread is drawn
// without it that frame.
class GAME_API GraphicsPortalRenderer {
public:
    static constexpr float kDefaultFadeStart = 8.0f;
    static constexpr float kDefaultFadeEnd = 11.0f;
    // How many portals deep regions are drawn.
    static constexpr int kMaxDepth = 8;
    // The region-list texts indent by depth up to this many minus signs.
    static constexpr int kMaxIndent = 15;
    // How far behind a back-facing portal its region is still drawn.
    static constexpr float kClipPlaneOffset = 3.0f;

    // `underground`: regions that are underground ask only for the regions connected to them.
    GraphicsPortalRenderer(GraphicsCanvas& canvas, Region* viewer, const Camera& camera, const Viewport& viewport,
                           bool underground);
    virtual ~GraphicsPortalRenderer();
    GraphicsPortalRenderer(const GraphicsPortalRenderer&) = delete;
    GraphicsPortalRenderer& operator=(const GraphicsPortalRenderer&) = delete;

    // Not owned; null fades portals from the camera position and blends every portal fully.
    void SetTransparencyManager(const GraphicsTransparencyManager* manager) { transparencyManager_ = manager; }
    void SetFadeParameters(float start, float end);
    void EnableWireframe(bool enabled) { wireframe_ = enabled; }

    // Draws the view.
    void Render();

    // How much of a portal shows from a point of its region: 1 within `start` of it, 0 beyond
    // `end`, linear between, by the smaller of the distance in front of its plane and the
    // distance across it from its choke point. With end equal to start it steps at start.
    static float GetPortalFade(const Portal& portal, const Vec3& point, float start, float end);
    // 1 - clamp((distance - start) / (end - start), 0, 1), a step at start when end equals start.
    static float FadeByDistance(float distance, float start, float end);
    // The minus signs that indent the region-list texts of a depth.
    static std::string GetRegionListIndent(int depth);

protected:
    // How one region's own view is drawn.
    struct RegionView {
        Region* region = nullptr;
        int depth = 0;
        float blend = 0.0f;
        RenderTexture* blendTexture = nullptr;
        bool makeMask = false;
        bool toSceneTarget = false;
        bool underground = false;
    };

    // Draws a region's prepared renderer and returns the mask it made (null when none).
    virtual RenderTexture* RenderRegionView(GraphicsNormalRenderer& renderer, const RegionView& view);

private:
    // A portal found fading (or in view) and the listed region it belongs to.
    struct FadingPortal {
        const Portal* portal = nullptr;
        Region* region = nullptr;
        float fade = 0.0f;
    };
    // One region being drawn: its frame into the viewer's space and the regions it sees.
    struct RegionPass {
        Region* region = nullptr;
        Coords toViewer;
        Coords fromViewer;
        std::vector<Region*> regions;
        Frustum frustum; // in the region's space
        Vec3 cameraPoint;
        Vec3 fadePoint;
        int depth = 0;
    };

    // A portal of a region a pass sees, with what is measured of it in that region's space.
    struct PortalSight {
        Region* region = nullptr;
        const Portal* portal = nullptr;
        Coords toRegion; // from the pass's region
        Frustum frustum; // the pass's frustum in the portal's region
        float fade = 0.0f;
    };

    // Calls `visit(const PortalSight&)` for each portal of the pass's regions, in order, that
    // faces the camera as asked, until it returns true.
    template <typename Visit>
    void VisitPortals(const RegionPass& pass, bool frontFacing, Visit&& visit) const;
    RenderTexture* DrawRegion(Region* region, const Coords& toViewer, Region* cameFrom, float blend,
                              RenderTexture* mask, int depth);
    FadingPortal FindFadingPortal(const RegionPass& pass, bool frontFacing) const;
    RenderTexture* DrawPortals(const RegionPass& pass, bool frontFacing, Region* excluded, int depth,
                               RenderTexture* mask);
    RenderTexture* DrawOwnView(const RegionPass& pass, float blend, RenderTexture* mask, const FadingPortal& back,
                               bool clipAtBack, bool frontFound);
    float GetPortalFade(const Portal& portal, const Vec3& point) const;
    bool IsOnPath(const Region* region) const;

    const GraphicsTransparencyManager* transparencyManager_ = nullptr;
    GraphicsCanvas& canvas_;
    Viewport viewport_;
    Region* viewer_;
    Camera camera_;
    Frustum frustum_;
    float fadeStart_ = kDefaultFadeStart;
    float fadeEnd_ = kDefaultFadeEnd;
    bool underground_;
    bool regionList_ = false;
    bool wireframe_ = false;
    // Where portal fades are measured from, in the viewer's space: the transparency target, or
    // the camera without one.
    Vec3 fadePoint_;
    // The regions being drawn, outermost first.
    std::vector<Region*> path_;
};

} // namespace GAME
