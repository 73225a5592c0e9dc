/*
 * Runs one view's frame. SetViewer fixes the view and its matrices, each added region gets a frame
 * in a map keyed by region, and each added renderable becomes an entry with a pointer into that
 * map and its box in scene space. Drawing a style gathers the entries' passes through FillPass and
 * sorts them stably. Each shader style is then begun once per run of equal shader and style. The
 * portal mask shader is a file-level pointer shared by every renderer; only the static resource
 * calls load and release it.
 */
#include "graphics/scene/GraphicsSceneRenderer.h"

#include "core/Engine.h"
#include "core/math/MathUtil.h"
#include "core/math/OBBox.h"
#include "core/system/Log.h"
#include "graphics/GraphicsCanvas.h"
#include "graphics/GraphicsEngine.h"
#include "graphics/scene/GraphicsRenderable.h"
#include "graphics/shaders/GraphicsShader2.h"
#include "world/regions/Region.h"

#include <algorithm>
#include <cmath>

namespace GAME {

namespace {

// Shared by every renderer; main thread.
GraphicsShader2* gPortalMaskShader = nullptr;

constexpr const char* kPortalMaskShader = "Shaders/PortalMask.ssh";

// Fails if any component of the centre or the extents is not finite.
bool IsFinite(const ABBox& box)
{
    return box.center.IsFinite() && box.extents.IsFinite();
}

// The axis-aligned box around a box carried by a frame.
ABBox TransformBox(const ABBox& box, const Coords& frame)
{
    // Keeps the extents, turns them by the frame's axes around the moved centre, and takes the
    // axis-aligned box around the result.
    return ABBox::FromOBBox(OBBox(box.extents, Coords(frame.xAxis, frame.yAxis, frame.zAxis,
                                                      frame.TransformPoint(box.center))));
}

const Coords kIdentity;

} // namespace

void GraphicsSceneRenderer::AddRegionContents(Region*, const Coords&, const Frustum&, const WorldFrustum*) {}

// --- Set-up ---

void GraphicsSceneRenderer::SetViewer(Region* region, const Camera& camera, const Viewport& viewport,
                                      const Frustum& frustum)
{
    viewer_ = region;
    camera_ = camera;
    viewport_ = viewport;
    frustum_ = frustum;
    // The view transform is applied first: for column vectors, cameraToScreen * view projects only
    // after moving into camera space.
    worldToView_ = camera.GetCoords().Inverse();
    Mat4 cameraToScreen;
    camera.GetCameraToScreenMatrix(cameraToScreen, viewport);
    worldToScreen_ = cameraToScreen * Mat4::FromCoords(worldToView_);
}

Plane GraphicsSceneRenderer::GetClipSpacePlane(const Plane& plane) const
{
    // Planes map by the inverse transpose: with q = M^-T (n, d) and p' = M p, q·p' equals (n,
    // d)·p, so a point keeps its side of the plane. The result is not rescaled to a unit normal.
    const Mat4 toClip = worldToScreen_.GetInverse().GetTranspose();
    const std::array<float, 4> q = toClip.TransformVec4({plane.normal.x, plane.normal.y, plane.normal.z, plane.d});
    return Plane(Vec3(q[0], q[1], q[2]), q[3]);
}

void GraphicsSceneRenderer::SetTransparency(const WorldFrustum& frustum, float amount)
{
    // Nothing here clears the flag: once a frustum with a region is given, transparency stays
    // enabled.
    if (frustum.GetRegion() != nullptr) {
        transparency_ = true;
        transparencyFrustum_ = frustum;
    }
    transparencyAmount_ = amount;
}

void GraphicsSceneRenderer::SetRegionToSceneCoords(Region* region, const Coords& regionToScene)
{
    // emplace keeps an existing entry, so frames that entries already point at are never replaced.
    regions_.emplace(region, regionToScene);
}

const Coords& GraphicsSceneRenderer::GetRegionToSceneCoords(Region* region) const
{
    const auto found = regions_.find(region);
    return found != regions_.end() ? found->second : kIdentity;
}

// --- Scene building ---

void GraphicsSceneRenderer::AddRegionToScene(Region* region)
{
    if (region == nullptr || regions_.contains(region))
        return;
    // With region offset (100, 0, 0) and viewer offset (40, 0, 0), the frame is a translation by
    // (60, 0, 0). Without a viewer, the region's own offset is used.
    const Vec3 regionOffset = ToVec3(region->GetOffsetFromWorld());
    const Vec3 viewerOffset = viewer_ != nullptr ? ToVec3(viewer_->GetOffsetFromWorld()) : Vec3();
    AddRegionToScene(region, Coords::Translation(regionOffset - viewerOffset), nullptr);
}

void GraphicsSceneRenderer::AddRegionToScene(Region* region, const Coords& regionToScene, Region*)
{
    if (region == nullptr)
        return;
    // Unlike the one-argument overload, nothing skips a region already present. Its stored frame
    // stays the first one, yet its contents are added again with the frame passed here.
    regions_.emplace(region, regionToScene);
    Frustum regionFrustum = frustum_;
    // frustum_ is in scene space; the inverse frame carries it into the region's space for the
    // region's own culling.
    regionFrustum.Transform(regionToScene.Inverse());
    AddRegionContents(region, regionToScene, regionFrustum, transparency_ ? &transparencyFrustum_ : nullptr);
}

void GraphicsSceneRenderer::AddRenderable(GraphicsRenderable* renderable, Region* region)
{
    if (renderable == nullptr || region == nullptr)
        return;
    const auto found = regions_.find(region);
    if (found == regions_.end()) {
        LogCategoryMessage(LOG_WARNING, gLogGraphics, "Renderable %p of a region not in the scene is not drawn",
                           static_cast<const void*>(renderable));
        return;
    }
    const Coords& frame = found->second;
    const ABBox box = TransformBox(renderable->GetRenderPassBoundingBox(), frame);
    // A non-finite box is reported with the frame's origin and the renderable's own log text, and
    // the renderable is not stored.
    if (!IsFinite(box)) {
        const char* separator = "=======================================";
        LogMessage(LOG_ERROR, "%s", separator);
        LogMessage(LOG_ERROR, "Invalid bounding box for renderable %p", static_cast<const void*>(renderable));
        LogMessage(LOG_INFO, "Region to scene coords: (%f, %f, %f)", frame.origin.x, frame.origin.y, frame.origin.z);
        renderable->LogInfo();
        LogMessage(LOG_ERROR, "%s", separator);
        return;
    }
    entries_.push_back({renderable, region, &frame, box});
}

void GraphicsSceneRenderer::AddLight(const GraphicsLight& light)
{
    const Color& colour = light.GetColor();
    if (colour.r == 0.0f && colour.g == 0.0f && colour.b == 0.0f)
        return;
    lights_.push_back(light);
}

// --- Passes ---

bool GraphicsSceneRenderer::FillPass(const Entry& entry, int pass, const Name& style, int minOrder, int maxOrder,
                                     const Sphere* sphere, RenderablePass& out) const
{
    // The order of these questions matters: a dropped pass is asked nothing further.
    GraphicsRenderable& renderable = *entry.renderable;
    // The order is filtered on an inclusive range. The shader and its style follow, and only
    // passes that survive are asked for texture and opacity.
    const int order = renderable.GetRenderPassSortOrder(pass, style, generation_);
    if (order < minOrder || order > maxOrder)
        return false;
    GraphicsShader2* shader = renderable.GetShader2(pass, style);
    if (shader == nullptr)
        return false;
    const unsigned int shaderStyle = shader->FindStyleByName(renderable.GetShaderStyle(pass, style, generation_));
    if (shaderStyle == GraphicsShader2::kNoStyle)
        return false;

    out.texture = renderable.GetTexture(pass, style);
    out.renderable = entry.renderable;
    out.region = entry.region;
    out.pass = pass;
    out.shader = shader;
    out.shaderStyle = shaderStyle;
    out.regionToScene = *entry.regionToScene;
    out.boundingBox = entry.box;
    out.sortOrder = order;
    out.opacity = renderable.GetOpacity(pass, style);
    // Only the frame's origin is subtracted, so the sphere is moved but not turned: centre (10, 0,
    // 0) with origin (60, 0, 0) becomes (-50, 0, 0).
    out.sphere = sphere != nullptr ? Sphere(sphere->center - entry.regionToScene->origin, sphere->radius)
                                   : Sphere(Vec3(), 0.0f);
    return true;
}

void GraphicsSceneRenderer::GatherPasses(PassList& list, const Name& style, int minOrder, int maxOrder,
                                         const Sphere* sphere) const
{
    for (const Entry& entry : entries_) {
        // The sphere is tested against the scene-space box before any pass is asked for.
        if (sphere != nullptr && !entry.box.IntersectsSphere(*sphere))
            continue;
        const int count = entry.renderable->GetNumRenderPasses(style, generation_);
        // Passes are appended in entry order, then pass order; the stable sort keeps that order
        // among equal keys.
        for (int pass = 0; pass < count; ++pass) {
            RenderablePass record;
            if (FillPass(entry, pass, style, minOrder, maxOrder, sphere, record))
                list.push_back(record);
        }
    }
}

void GraphicsSceneRenderer::SortPasses(PassList& list)
{
    // std::less gives a total order on pointers, so shaders and textures of unrelated objects
    // still compare.
    std::stable_sort(list.begin(), list.end(), [](const RenderablePass& a, const RenderablePass& b) {
        if (a.sortOrder != b.sortOrder)
            return a.sortOrder < b.sortOrder;
        if (a.shader != b.shader)
            return std::less<const GraphicsShader2*>()(a.shader, b.shader);
        if (a.shaderStyle != b.shaderStyle)
            return a.shaderStyle < b.shaderStyle;
        return std::less<const GraphicsTexture*>()(a.texture, b.texture);
    });
}

void GraphicsSceneRenderer::PrepareCanvas(GraphicsCanvas& canvas)
{
    canvas.SetDefaultState();
}

void GraphicsSceneRenderer::RenderPassList(GraphicsCanvas& canvas, PassList& list, const Name& style)
{
    // Sorts the caller's list in place.
    SortPasses(list);
    GraphicsShader2* current = nullptr;
    unsigned int currentStyle = GraphicsShader2::kNoStyle;
    for (const RenderablePass& pass : list) {
        // A run changes only with shader or shader style, not texture: passes (S, 1), (S, 1), (S,
        // 2) give two Begin calls. The previous style ends before the canvas reset, and parameters
        // are set after Begin.
        if (pass.shader != current || pass.shaderStyle != currentStyle) {
            if (current != nullptr)
                current->End();
            PrepareCanvas(canvas);
            current = pass.shader;
            currentStyle = pass.shaderStyle;
            current->Begin(currentStyle);
            SetPassShaderParameters(canvas, current);
        }
        pass.renderable->RenderPass(pass, style, canvas, *this);
    }
    // Ends the last run; an empty list begins and ends nothing.
    if (current != nullptr)
        current->End();
}

void GraphicsSceneRenderer::RenderStyleRange(GraphicsCanvas& canvas, const Name& style, int minOrder, int maxOrder,
                                             const Sphere* sphere)
{
    PassList list;
    GatherPasses(list, style, minOrder, maxOrder, sphere);
    RenderPassList(canvas, list, style);
}

void GraphicsSceneRenderer::RenderStyle(GraphicsCanvas& canvas, const Name& style)
{
    // Orders outside -1..20000 are never drawn by this call.
    RenderStyleRange(canvas, style, kMinSortOrder, kMaxSortOrder, nullptr);
}

int GraphicsSceneRenderer::GetNumPassesWithStyle(const Name& style) const
{
    int count = 0;
    // Sums raw pass counts, including passes FillPass would drop.
    for (const Entry& entry : entries_)
        count += entry.renderable->GetNumRenderPasses(style, generation_);
    return count;
}

void GraphicsSceneRenderer::GetViewSpaceExtents(Vec3& min, Vec3& max) const
{
    min = Vec3(Infinity, Infinity, Infinity);
    max = Vec3(-Infinity, -Infinity, -Infinity);
    const Vec3 viewerOffset = viewer_ != nullptr ? ToVec3(viewer_->GetOffsetFromWorld()) : Vec3();
    // Entries with no passes for a default-constructed Name are left out.
    const Name anyStyle;
    const Vec3 axes[3] = {camera_.GetCoords().xAxis, camera_.GetCoords().yAxis, camera_.GetCoords().zAxis};
    for (const Entry& entry : entries_) {
        if (entry.renderable->GetNumRenderPasses(anyStyle, generation_) <= 0)
            continue;
        // Uses the renderable's own box, moved by its region's offset less the viewer's, not the
        // stored scene frame.
        const ABBox box = entry.renderable->GetRenderPassBoundingBox();
        const Vec3 offset = ToVec3(entry.region->GetOffsetFromWorld()) - viewerOffset;
        const Vec3 centre = worldToView_.TransformPoint(box.center + offset);
        Vec3 extent;
        for (int axis = 0; axis < 3; ++axis) {
            // The half extent along each camera axis is the sum of |extent_i * axis_i|. Extents
            // (1, 2, 3) along axis (0.6, 0.8, 0) give 0.6 + 1.6 = 2.2.
            extent[axis] = std::fabs(box.extents.x * axes[axis].x) + std::fabs(box.extents.y * axes[axis].y) +
                           std::fabs(box.extents.z * axes[axis].z);
        }
        min = Min(min, centre - extent);
        max = Max(max, centre + extent);
    }
}

// --- Shared resources ---

void GraphicsSceneRenderer::CreateResources(GraphicsEngine& graphics)
{
    // Loads once; later calls keep the first shader.
    if (gPortalMaskShader == nullptr)
        gPortalMaskShader = graphics.LoadShader2(kPortalMaskShader);
}

void GraphicsSceneRenderer::DestroyResources(GraphicsEngine& graphics)
{
    if (gPortalMaskShader != nullptr)
        graphics.UnloadShader2(gPortalMaskShader);
    // Cleared so that a later CreateResources loads the shader again.
    gPortalMaskShader = nullptr;
}

GraphicsShader2* GraphicsSceneRenderer::GetPortalMaskShader()
{
    return gPortalMaskShader;
}

} // namespace GAME
