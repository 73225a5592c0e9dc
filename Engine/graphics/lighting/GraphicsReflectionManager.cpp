#include "graphics/lighting/GraphicsReflectionManager.h"

#include "core/Engine.h"
#include "core/math/Coords.h"
#include "core/math/Frustum.h"
#include "core/math/IntVec3.h"
#include "core/objects/Name.h"
#include "core/system/Log.h"
#include "graphics/GraphicsCanvas.h"
#include "graphics/drawing/DebugRenderManager.h"
#include "graphics/lighting/GraphicsNormalRenderer.h"
#include "graphics/scene/Camera.h"
#include "world/World.h"
#include "world/coords/WorldVec3.h"
#include "world/regions/Level.h"
#include "world/regions/Region.h"

#include <cmath>

namespace GAME {

namespace {

// Planes whose normals' dot product is above this face the same way.
constexpr float kSameDirection = 0.95f;
// Planes whose centres lie less than this apart in height share a reflection.
constexpr float kSameHeight = 0.25f;
// The width and height of the surface a reflection is rendered into.
constexpr int kSurfaceSize = 512;
constexpr std::size_t kReservedMembers = 10;
constexpr std::size_t kReservedElements = 100;

const Name& ReflectionStyle()
{
    static const Name name = Name::Create("reflectionStyle");
    return name;
}

// Where a box of another region lies in the region given: its centre carried by the offsets.
ABBox CarriedBox(const Region& to, Region* from, const ABBox& box)
{
    return ABBox(to.GetRelativePosition(WorldVec3(from, box.center)), box.extents);
}

// The box with its half height replaced.
ABBox WithHalfHeight(const ABBox& box, float halfHeight)
{
    return ABBox(box.center, Vec3(box.extents.x, halfHeight, box.extents.z));
}

} // namespace

GraphicsReflectionManager::GraphicsReflectionManager() = default;
GraphicsReflectionManager::~GraphicsReflectionManager() = default;

void GraphicsReflectionManager::AddReflectionPlane(GraphicsReflectionPlane& plane)
{
    if (plane.region == nullptr)
        return;
    for (Reflection& reflection : reflections_) {
        if (Dot(reflection.plane.normal, plane.plane.normal) <= kSameDirection)
            continue;
        const ABBox carried = CarriedBox(*reflection.region, plane.region, plane.bounds);
        if (std::fabs(carried.center.y - reflection.bounds.center.y) >= kSameHeight)
            continue;
        reflection.bounds = reflection.bounds.Union(carried);
        reflection.members.push_back(&plane);
        return;
    }
    Reflection& reflection = reflections_.emplace_back();
    reflection.plane = plane.plane;
    reflection.bounds = plane.bounds;
    reflection.region = plane.region;
    reflection.members.reserve(kReservedMembers);
    reflection.members.push_back(&plane);
    reflection.elementBounds.reserve(kReservedElements);
}

void GraphicsReflectionManager::UpdatePlaneElementBounds(const GraphicsReflectionPlane* plane, const ABBox& box)
{
    if (plane == nullptr)
        return;
    for (Reflection& reflection : reflections_) {
        for (const GraphicsReflectionPlane* member : reflection.members) {
            if (member != plane)
                continue;
            reflection.elementBounds.push_back(CarriedBox(*reflection.region, plane->region, box));
            return;
        }
    }
}

int GraphicsReflectionManager::RenderReflections(GraphicsCanvas& canvas, const RenderSet& set)
{
    if (set.camera == nullptr || set.region == nullptr || set.light == nullptr) {
        LogMessage(LOG_WARNING, "Reflections not rendered: the view has no camera, region or light");
        return 0;
    }
    GatherPlanes(set);
    int rendered = 0;
    for (Reflection& reflection : reflections_) {
        if (RenderReflection(canvas, set, reflection))
            ++rendered;
    }
    return rendered;
}

void GraphicsReflectionManager::GatherPlanes(const RenderSet& set)
{
    const Frustum frustum = set.camera->GetFrustum(set.viewport);
    std::vector<Region*> regions;
    if (const World* world = set.region->GetWorld())
        world->GetRegionsInFrustum(regions, set.region, frustum, false);
    else
        regions.push_back(set.region);
    for (Region* region : regions) {
        Level* level = region->GetLevel(false);
        if (level == nullptr)
            continue;
        Frustum local = frustum;
        local.Transform(region->GetRelativeTransformation(set.region));
        level->AddReflectionPlanes(*this, local);
    }
}

bool GraphicsReflectionManager::RenderReflection(GraphicsCanvas& canvas, const RenderSet& set,
                                                 Reflection& reflection) const
{
    // Made first, so that a reflection without a surface costs no scene and draws nothing.
    RenderSurface* surface = canvas.CreateTemporaryTextureSurface(kSurfaceSize, kSurfaceSize,
                                                                  RENDER_TEXTURE_FORMAT_RGBA, RENDER_TEXTURE_FORMAT_D24);
    if (surface == nullptr) {
        LogMessage(LOG_WARNING, "Reflection skipped: no %dx%d surface could be made", kSurfaceSize, kSurfaceSize);
        return false;
    }

    // The reflection's region as seen from the view's: its origin there, and its plane moved
    // there, along the whole offset (only the height counts for a level plane).
    const Vec3 offset = ToVec3(reflection.region->GetOffsetFromWorld() - set.region->GetOffsetFromWorld());
    Plane plane = reflection.plane;
    plane.d -= Dot(plane.normal, offset);

    // The mirrored eye sees what the plane reflects; turning its x axis round keeps the frame
    // right-handed, which leaves the picture mirrored left to right for the surface to undo.
    Camera camera = *set.camera;
    camera.SetCameraAspect(set.viewport.height > 0
                               ? static_cast<float>(set.viewport.width) / static_cast<float>(set.viewport.height)
                               : 1.0f);
    Coords frame = plane.ReflectCoords(camera.GetCoords());
    frame.xAxis = -frame.xAxis;
    camera.SetCoords(frame);
    const Viewport viewport(0, 0, kSurfaceSize, kSurfaceSize);

    GraphicsNormalRenderer renderer;
    renderer.SetViewer(set.region, camera, viewport, camera.GetMinFrustum(viewport, offset, reflection.elementBounds));
    renderer.ShowLights(false);
    renderer.EnableRendering(true);
    renderer.EnableWireframe(false);
    renderer.EnableLighting(false);
    renderer.EnableShadows(false);
    renderer.EnableFog(false);
    renderer.EnableTerrain(true);
    renderer.EnableGrass(true);
    renderer.EnableGridTiles(true);
    renderer.EnableMeshes(true);
    renderer.EnableDecals(true);
    renderer.EnableEffects(true);
    renderer.EnableWater(false);
    renderer.BuildScene(false);
    renderer.SetRegionToSceneCoords(set.region, Coords::Identity());
    if (set.skyColor != nullptr)
        renderer.SetSkyAmbientColor(*set.skyColor);
    if (set.groundColor != nullptr)
        renderer.SetGroundAmbientColor(*set.groundColor);

    // The caller's target and viewport come back afterwards: its frame is not touched.
    RenderSurface* const keptTarget = canvas.GetTargetSurface();
    const Viewport keptViewport = canvas.GetViewport();
    canvas.SetDefaultState();
    reflection.surface = surface;
    canvas.SetTargetSurface(surface);
    canvas.SetViewport(viewport);
    canvas.SetClearColor(Color(0.0f, 0.0f, 0.0f, 0.0f));
    canvas.Clear(RENDER_CLEAR_COLOR | RENDER_CLEAR_DEPTH);
    // Nothing under the plane may show in its reflection.
    canvas.SetClippingPlane(0, renderer.GetClipSpacePlane(plane));
    renderer.RenderLightStyle(canvas, *set.light, ReflectionStyle(), 0);
    canvas.ClearClippingPlane(0);
    canvas.SetTargetSurface(keptTarget);
    canvas.SetViewport(keptViewport);

    const unsigned int engineFrame = gEngine != nullptr ? gEngine->GetFrameCount() : 0;
    for (GraphicsReflectionPlane* member : reflection.members) {
        member->reflectionSurface = surface;
        member->surfaceFrame = engineFrame;
    }
    return true;
}

void GraphicsReflectionManager::RenderActivePlaneBounds() const
{
    DebugRenderManager* debug = DebugRenderManager::Get();
    if (debug == nullptr)
        return;
    const Color white(1.0f, 1.0f, 1.0f, 1.0f);
    const Color element(0.5f, 0.5f, 1.0f, 1.0f);
    const Color yellow(1.0f, 1.0f, 0.0f, 1.0f);
    for (const Reflection& reflection : reflections_) {
        for (const GraphicsReflectionPlane* member : reflection.members)
            debug->RenderBox(reflection.region,
                             WithHalfHeight(CarriedBox(*reflection.region, member->region, member->bounds), 1.0f),
                             white);
        for (const ABBox& box : reflection.elementBounds)
            debug->RenderBox(reflection.region, box, element);
        debug->RenderBox(reflection.region, WithHalfHeight(reflection.bounds, 2.0f), yellow);
    }
}

} // namespace GAME
