#pragma once

#include "core/EngineApi.h"
#include "core/math/ABBox.h"
#include "core/math/Coords.h"
#include "core/math/Frustum.h"
#include "core/math/Mat4.h"
#include "core/math/Sphere.h"
#include "core/objects/Name.h"
#include "graphics/GraphicsLight.h"
#include "graphics/Viewport.h"
#include "graphics/device/RenderTypes.h"
#include "graphics/scene/Camera.h"
#include "graphics/scene/RenderablePass.h"
#include "world/coords/WorldFrustum.h"

#include <cstdint>
#include <map>
#include <vector>

namespace GAME {

class GraphicsCanvas;
class GraphicsEngine;
class GraphicsRenderable;
class GraphicsShader2;
class Region;

// Collects what one view of one frame draws, and draws it style by style. It is told who looks
// (region, camera, viewport, frustum) and how each visible region maps into scene space (the
// viewer region's space); the regions add their renderables and lights; then each style's passes
// are gathered (by a sort-order range, optionally near a sphere), sorted stably by order, shader,
// shader style and texture, and drawn with one shader begin per run of equal shader and style.
//
// Derived renderers set their own shader parameters per run (SetPassShaderParameters) and say
// how a region adds its contents (AddRegionContents). Renderables and regions are not owned and
// must outlive the renderer's frame; nothing is removed until the renderer is destroyed.
//
// Main thread.
class GAME_API GraphicsSceneRenderer {
public:
    enum RenderFlag : std::uint32_t {
        RENDER_TERRAIN = 1,
        RENDER_GRASS = 2,
        RENDER_GRID_TILES = 4,
        RENDER_MESHES = 8,
        RENDER_EFFECTS = 16,
        RENDER_DECALS = 32,
        RENDER_WATER = 64,
        RENDER_BOUNDING_BOXES = 128,
    };

    // The range RenderStyle draws.
    static constexpr int kMinSortOrder = -1;
    static constexpr int kMaxSortOrder = 20000;

    using PassList = std::vector<RenderablePass>;

    GraphicsSceneRenderer() = default;
    virtual ~GraphicsSceneRenderer() = default;
    GraphicsSceneRenderer(const GraphicsSceneRenderer&) = delete;
    GraphicsSceneRenderer& operator=(const GraphicsSceneRenderer&) = delete;

    virtual const Camera& GetCamera() const { return camera_; }
    virtual const Viewport& GetViewport() const { return viewport_; }
    virtual const Mat4& GetWorldToScreenMatrix() const { return worldToScreen_; }
    // Called once per run of passes sharing shader and style, after the style is begun.
    virtual void SetPassShaderParameters(GraphicsCanvas& canvas, GraphicsShader2* shader) = 0;
    virtual bool IsShadowOnly() const { return false; }
    // Adds what a region holds; the frustum is in the region's space. Nothing here.
    virtual void AddRegionContents(Region* region, const Coords& regionToScene, const Frustum& regionFrustum,
                                   const WorldFrustum* transparencyFrustum);

    // Set-up.
    // Stores the view; world-to-view is the inverse of the camera's frame and world-to-screen
    // the camera's projection for the viewport times it.
    void SetViewer(Region* region, const Camera& camera, const Viewport& viewport, const Frustum& frustum);
    Region* GetViewerRegion() const { return viewer_; }
    void SetWorldToScreenMatrix(const Mat4& matrix) { worldToScreen_ = matrix; }
    const Coords& GetWorldToViewCoords() const { return worldToView_; }
    // A scene-space plane in clip space (by the inverse transpose of world-to-screen): what lies
    // in front of it lies in front of the result once projected. For user clipping planes.
    Plane GetClipSpacePlane(const Plane& plane) const;
    const Frustum& GetFrustum() const { return frustum_; }
    // Sets the transparency frustum when it has a region; stores the amount in any case.
    void SetTransparency(const WorldFrustum& frustum, float amount);
    bool IsTransparencyEnabled() const { return transparency_; }
    const WorldFrustum& GetTransparencyFrustum() const { return transparencyFrustum_; }
    float GetTransparencyAmount() const { return transparencyAmount_; }
    // A region keeps the first frame it is given.
    void SetRegionToSceneCoords(Region* region, const Coords& regionToScene);
    // Identity for a region never added.
    const Coords& GetRegionToSceneCoords(Region* region) const;
    const std::map<Region*, Coords>& GetRegionToSceneCoordsMap() const { return regions_; }
    void SetGenerationId(RenderGenerationId generation) { generation_ = generation; }
    RenderGenerationId GetGenerationId() const { return generation_; }

    // True when any bit of the argument is set.
    bool IsRenderFlagSet(std::uint32_t flags) const { return (flags_ & flags) != 0; }
    std::uint32_t GetRenderFlags() const { return flags_; }
    void EnableTerrain(bool enabled) { SetFlag(RENDER_TERRAIN, enabled); }
    void EnableGrass(bool enabled) { SetFlag(RENDER_GRASS, enabled); }
    void EnableGridTiles(bool enabled) { SetFlag(RENDER_GRID_TILES, enabled); }
    void EnableMeshes(bool enabled) { SetFlag(RENDER_MESHES, enabled); }
    void EnableEffects(bool enabled) { SetFlag(RENDER_EFFECTS, enabled); }
    void EnableDecals(bool enabled) { SetFlag(RENDER_DECALS, enabled); }
    void EnableWater(bool enabled) { SetFlag(RENDER_WATER, enabled); }
    void EnableBoundingBoxes(bool enabled) { SetFlag(RENDER_BOUNDING_BOXES, enabled); }

    // Scene building.
    // Adds a region by the difference of its world offset and the viewer region's; nothing for
    // null or a region already added.
    void AddRegionToScene(Region* region);
    // Stores the frame unless the region has one, and has the region add its contents with the
    // frame given.
    void AddRegionToScene(Region* region, const Coords& regionToScene, Region* unused);
    // Takes the renderable with its box moved into scene space. Its region must have been added;
    // a renderable of another region, or with a box that is not finite, is logged and dropped.
    void AddRenderable(GraphicsRenderable* renderable, Region* region);
    // Black lights (red, green and blue all 0) are ignored.
    void AddLight(const GraphicsLight& light);
    const std::vector<GraphicsLight>& GetLights() const { return lights_; }
    std::size_t GetNumRenderables() const { return entries_.size(); }

    // Pass work.
    // Appends the passes of the style whose order lies in [minOrder, maxOrder], of renderables
    // whose box meets the sphere when one is given.
    void GatherPasses(PassList& list, const Name& style, int minOrder, int maxOrder, const Sphere* sphere) const;
    // Sorts the list and draws it.
    void RenderPassList(GraphicsCanvas& canvas, PassList& list, const Name& style);
    void RenderStyleRange(GraphicsCanvas& canvas, const Name& style, int minOrder, int maxOrder, const Sphere* sphere);
    void RenderStyle(GraphicsCanvas& canvas, const Name& style);
    int GetNumPassesWithStyle(const Name& style) const;
    // The bounds in view space of every renderable with passes; min at +infinity and max at
    // -infinity when there is none.
    void GetViewSpaceExtents(Vec3& min, Vec3& max) const;

    // The stable order of drawing: sort order, shader, shader style, texture.
    static void SortPasses(PassList& list);

    // The shader that outlines portals, shared by every renderer; loaded with the graphics
    // engine and released at its shut-down.
    static void CreateResources(GraphicsEngine& graphics);
    static void DestroyResources(GraphicsEngine& graphics);
    static GraphicsShader2* GetPortalMaskShader();

private:
    struct Entry {
        GraphicsRenderable* renderable;
        Region* region;
        const Coords* regionToScene; // into the region map
        ABBox box;                   // scene space
    };

    // Before each shader run: the device in the canvas's default state.
    static void PrepareCanvas(GraphicsCanvas& canvas);
    void SetFlag(std::uint32_t flag, bool enabled) { flags_ = enabled ? (flags_ | flag) : (flags_ & ~flag); }
    // False when the pass is dropped.
    bool FillPass(const Entry& entry, int pass, const Name& style, int minOrder, int maxOrder, const Sphere* sphere,
                  RenderablePass& out) const;

    std::vector<Entry> entries_;
    std::vector<GraphicsLight> lights_;
    Camera camera_;
    Region* viewer_ = nullptr;
    Frustum frustum_;
    bool transparency_ = false;
    WorldFrustum transparencyFrustum_;
    float transparencyAmount_ = 0.0f;
    Viewport viewport_;
    Coords worldToView_;
    Mat4 worldToScreen_;
    // A node map: the frames stay where they are while entries point at them.
    std::map<Region*, Coords> regions_;
    RenderGenerationId generation_ = RENDER_GENERATION_UNKNOWN;
    std::uint32_t flags_ = 127;
};

} // namespace GAME
