#pragma once

#include "core/math/Color.h"
#include "core/math/Plane.h"
#include "graphics/GraphicsLight.h"
#include "graphics/lighting/GraphicsNormalRenderer.h"
#include "graphics/lighting/GraphicsPortalRenderer.h"

#include <vector>

namespace GAME::TestSupport {

// One region's own view as the portal renderer drew it.
struct DrawnView {
    Region* region = nullptr;
    int depth = 0;
    float blend = 0.0f;
    bool blendTexture = false;
    bool makeMask = false;
    bool toSceneTarget = false;
    bool clipped = false;
    Plane clip; // scene space, when clipped
    std::vector<GraphicsLight> lights;
    Color sky;
    Color ground;
    std::vector<Region*> regions; // the regions added to the view's scene
    std::size_t renderables = 0;
};

// A portal renderer that notes every region view before drawing it as usual.
class RecordingPortalRenderer final : public GraphicsPortalRenderer {
public:
    using GraphicsPortalRenderer::GraphicsPortalRenderer;

    std::vector<DrawnView> drawn;

protected:
    RenderTexture* RenderRegionView(GraphicsNormalRenderer& renderer, const RegionView& view) override
    {
        DrawnView d;
        d.region = view.region;
        d.depth = view.depth;
        d.blend = view.blend;
        d.blendTexture = view.blendTexture != nullptr;
        d.makeMask = view.makeMask;
        d.toSceneTarget = view.toSceneTarget;
        d.clipped = renderer.HasClippingPlane();
        d.clip = renderer.GetClippingPlane();
        d.lights = renderer.GetLights();
        d.sky = renderer.GetSkyAmbientColor();
        d.ground = renderer.GetGroundAmbientColor();
        if (renderer.GetPortalRegions() != nullptr)
            d.regions = *renderer.GetPortalRegions();
        d.renderables = renderer.GetNumRenderables();
        drawn.push_back(d);
        return GraphicsPortalRenderer::RenderRegionView(renderer, view);
    }
};

} // namespace GAME::TestSupport
