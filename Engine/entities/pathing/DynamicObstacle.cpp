/*
 * Holds one box or sphere in the path finder as a temporary obstacle. Create stores the shape and
 * its region, Attach trades any earlier handle for a new one, Detach gives the handle back, and
 * destruction detaches. A zero sphere radius marks the stored shape as a box, and both Attach and
 * DebugRender test for it.
 */
#include "entities/pathing/DynamicObstacle.h"

#include "core/math/Color.h"
#include "entities/pathing/PathFinder.h"
#include "graphics/drawing/DebugRenderManager.h"

namespace GAME {

namespace {

const Color kObstacleColour(1.0f, 0.0f, 0.0f, 1.0f);

} // namespace

DynamicObstacle::~DynamicObstacle()
{
    Detach();
}

void DynamicObstacle::Create(Region* region, const OBBox& box)
{
    region_ = region;
    box_ = box;
    sphere_.radius = 0.0f;
}

void DynamicObstacle::Create(Region* region, const Sphere& sphere)
{
    region_ = region;
    sphere_ = sphere;
}

void DynamicObstacle::Attach()
{
    Detach();
    PathFinder* finder = PathFinder::Get();
    // Create with a box is what zeroes the radius, so a sphere stored after a box switches the
    // shape back.
    handle_ = sphere_.radius != 0.0f ? finder->CreateObstacle(region_, sphere_) : finder->CreateObstacle(region_, box_);
}

void DynamicObstacle::Detach()
{
    // A path finder made since the obstacle was attached does not know the handle and leaves it.
    if (handle_ != nullptr && PathFinder::HasInstantiated())
        PathFinder::Get()->DestroyObstacle(handle_);
    handle_ = nullptr;
}

void DynamicObstacle::DebugRender() const
{
    if (sphere_.radius != 0.0f)
        DebugRenderManager::Get()->RenderSphere(region_, sphere_, kObstacleColour);
    else
        DebugRenderManager::Get()->RenderBox(region_, box_, kObstacleColour);
}

} // namespace GAME
