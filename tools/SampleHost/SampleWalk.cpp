/*
 * Builds each frame's view volume from the walking camera, then moves the camera on. The camera
 * holds still while the region just past its sight has not loaded its level.
 */
#include "SampleWalk.h"

#include "core/math/Frustum.h"
#include "world/World.h"
#include "world/regions/Region.h"

SampleWalk::SampleWalk(const GAME::World& world, GAME::Region* start)
    : world_(world), camera_(GAME::WorldVec3(start, {10, 1, 32}), {0, 0, -1}, {0, 1, 0}, {1, 0, 0})
{
}

const GAME::WorldFrustum* SampleWalk::View()
{
    GAME::Region* region = camera_.GetRegion();
    if (region == nullptr)
        return nullptr;
    const GAME::Coords view = camera_.GetRegionCoords();
    GAME::Frustum frustum;
    // Four side planes pass through the camera's origin, with normals leaning 0.8 sideways or up
    // and down against 0.6 along the view axis, turned into region space. A fifth plane lies
    // kSight along the view axis.
    for (const GAME::Vec3& n : {GAME::Vec3(0.8f, 0, 0.6f), GAME::Vec3(-0.8f, 0, 0.6f), GAME::Vec3(0, 0.8f, 0.6f),
                                GAME::Vec3(0, -0.8f, 0.6f)}) {
        const GAME::Vec3 normal = view.TransformVector(n);
        frustum.planes.emplace_back(normal, -GAME::Dot(normal, view.origin));
    }
    frustum.planes.emplace_back(-view.zAxis, GAME::Dot(view.zAxis, view.origin) + kSight);
    view_ = GAME::WorldFrustum(region, frustum);

    // The point probed is 21 units ahead, one past the far plane. If no region contains that
    // point, the step is not blocked; otherwise the camera moves 0.5 in x only once that region's
    // level is loaded.
    const GAME::Vec3 ahead = view.origin + view.zAxis * (kSight + 1.0f);
    const GAME::Region* next = world_.GetRegionContainingPoint(region, ahead);
    if (next == nullptr || next->IsLevelLoaded())
        camera_.Translate({0.5f, 0, 0});
    return &view_;
}
