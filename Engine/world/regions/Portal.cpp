/*
 * Holds one side of a portal pair: its triangle shape, its placement in a region and the ids of
 * the other side. SetTriangles derives the padded box and the bottom-middle choke point, and
 * SetCoords re-registers the portal with the path finder and moves the box. The other side is
 * found through the world by region id and portal id. The pair's transforms chain both placements
 * and choke frames through the half-turn join. The plane, facing and ray tests all work in region
 * coordinates.
 */
#include "world/regions/Portal.h"

#include "core/math/Frustum.h"
#include "core/math/Geometry.h"
#include "core/math/MathUtil.h"
#include "core/math/Ray.h"

#include <cmath>
#include "entities/pathing/PathFinder.h"
#include "graphics/drawing/GraphicsPrimitiveDrawer.h"
#include "world/World.h"
#include "world/regions/Region.h"

namespace GAME {

Portal::Portal()
{
    // Each new portal starts with a fresh id, which SetId can overwrite.
    id_ = UniqueId::Generate();
}

Portal::~Portal()
{
    // Checked first, so destroying a portal never asks for a path finder when none has been made.
    if (PathFinder::HasInstantiated())
        PathFinder::Get()->RemovePortal(this);
}

void Portal::SetCoords(const Coords& coords)
{
    PathFinder* pathFinder = PathFinder::Get();
    // Removed before the move and added after, so the path finder never holds the portal under its
    // old placement.
    pathFinder->RemovePortal(this);
    coords_ = coords;
    UpdateRegionBoundingBox();
    pathFinder->AddPortal(this);
}

void Portal::SetTriangles(const std::vector<Triangle>& triangles)
{
    triangles_ = triangles;
    Vec3 low(Infinity, Infinity, Infinity);
    Vec3 high(-Infinity, -Infinity, -Infinity);
    for (const Triangle& triangle : triangles_) {
        for (const Vec3& vertex : triangle.vertices) {
            low = Min(low, vertex);
            high = Max(high, vertex);
        }
    }
    const Vec3 center = (low + high) * 0.5f;
    // The 0.1 padding also lowers the choke point: vertices from y 0 to y 2 give a centre of 1 and
    // a half extent of 1.1, so the choke point sits at y -0.1.
    const Vec3 half = (high - low) * 0.5f + Vec3(0.1f, 0.1f, 0.1f);
    localBox_ = ABBox(center, half);
    // Only the box is refreshed here; the path finder is not told of the new shape.
    UpdateRegionBoundingBox();
    localChokePoint_ = Coords::Translation(Vec3(center.x, center.y - half.y, center.z));
}

void Portal::UpdateRegionBoundingBox()
{
    regionBox_ = TransformABBox(coords_, localBox_);
}

Region* Portal::GetConnectedRegion() const
{
    const World* world = World::Of(region_);
    return world != nullptr ? world->GetRegionById(connectedRegionId_, true) : nullptr;
}

Portal* Portal::GetConnectedPortal() const
{
    // Portals belong to their regions, so the other side is found without loading its level:
    // a view touching a portal must not force a load on the main thread.
    const Region* other = GetConnectedRegion();
    return other != nullptr ? other->GetPortal(connectedPortalId_) : nullptr;
}

Coords Portal::GetPairJoin()
{
    // Maps x to -x and z to -z and keeps y; applied twice it is the identity, so it is its own
    // inverse.
    return Coords({-1.0f, 0.0f, 0.0f}, {0.0f, 1.0f, 0.0f}, {0.0f, 0.0f, -1.0f}, {});
}

bool Portal::GetFrontToBackCoords(Coords& out, Region*& region) const
{
    const Portal* other = GetConnectedPortal();
    if (other == nullptr)
        return false;
    // Read from the right: a region point goes into this portal's frame, into its choke frame,
    // through the join, then out through the other choke frame and the other portal's placement.
    out = other->coords_ * other->localChokePoint_ * GetPairJoin() * localChokePoint_.Inverse() * coords_.Inverse();
    region = other->region_;
    return true;
}

bool Portal::GetBackToFrontCoords(Coords& out, Region*& region) const
{
    const Portal* other = GetConnectedPortal();
    if (other == nullptr)
        return false;
    // The exact inverse of the front-to-back product, because the join is its own inverse.
    out = coords_ * localChokePoint_ * GetPairJoin() * other->localChokePoint_.Inverse() * other->coords_.Inverse();
    region = other->region_;
    return true;
}

WorldCoords Portal::GetChokePoint() const
{
    return WorldCoords(region_, coords_ * localChokePoint_);
}

Plane Portal::GetPlane() const
{
    if (triangles_.empty())
        return Plane();
    const Triangle& first = triangles_.front();
    // Only the first triangle sets the plane, and its winding decides which side is the front.
    return Plane::FromPoints(coords_.TransformPoint(first.vertices[0]), coords_.TransformPoint(first.vertices[1]),
                             coords_.TransformPoint(first.vertices[2]));
}

bool Portal::IsFrontFacing(const Vec3& point) const
{
    if (triangles_.empty())
        return false;
    return GetPlane().GetDistance(point) > 0.0f;
}

bool Portal::TestIntersection(const Frustum& frustum) const
{
    if (triangles_.empty())
        return false;
    return regionBox_.IntersectsFrustumExact(frustum);
}

float Portal::GetIntersection(const Ray& ray) const
{
    // The placed box is tested first, so a clear miss skips the plane and triangle work.
    if (triangles_.empty() || regionBox_.GetIntersection(ray) == Infinity)
        return Infinity;
    // Seen only from the front; a ray that starts on the plane (within rounding) counts when it
    // heads through to the back, or a point that stepped exactly onto a doorway could never pass.
    const Plane plane = GetPlane();
    const float side = plane.GetDistance(ray.origin);
    const bool onPlane = std::fabs(side) <= kOnPlaneTolerance;
    // A ray passes when it starts strictly in front beyond the tolerance, or on the plane heading
    // against the normal. A side of 5e-5 counts as on the plane; a side of -0.01 is behind and
    // misses.
    if (!(side > 0.0f && !onPlane) && !(onPlane && Dot(plane.normal, ray.direction) < 0.0f))
        return Infinity;
    // The ray is moved into the portal's frame once, rather than moving every triangle into the
    // region.
    const Coords toPortal = coords_.Inverse();
    const Vec3 origin = toPortal.TransformPoint(ray.origin);
    const Vec3 direction = toPortal.TransformVector(ray.direction);
    float best = Infinity;
    for (const Triangle& triangle : triangles_) {
        Vec3 point;
        const float t = IntersectRayTriangle(origin, direction, triangle.vertices[0], triangle.vertices[1],
                                             triangle.vertices[2], point);
        // The nearest hit over all the triangles is kept.
        best = Min(best, t);
    }
    return best;
}

void Portal::Render(GraphicsPrimitiveDrawer& drawer, const Coords& regionToScene) const
{
    if (triangles_.empty())
        return;
    const Coords toScene = regionToScene * coords_;
    drawer.Begin(GraphicsPrimitiveDrawer::TRIANGLES);
    for (const Triangle& triangle : triangles_) {
        for (const Vec3& corner : triangle.vertices)
            drawer.SetVertex(toScene.TransformPoint(corner));
    }
    drawer.End();
}

} // namespace GAME
