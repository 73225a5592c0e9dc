#pragma once

#include "core/EngineApi.h"
#include "core/math/ABBox.h"
#include "core/math/Coords.h"
#include "core/math/OBBox.h"
#include "core/math/Plane.h"
#include "core/math/Triangle.h"
#include "core/objects/UniqueId.h"
#include "world/coords/WorldCoords.h"
#include "world/regions/RegionId.h"

#include <vector>

namespace GAME {

struct Frustum;
class GraphicsPrimitiveDrawer;
struct Ray;
class Region;

// One side of a doorway between two regions: a shape of triangles in the portal's own frame,
// placed in its region, naming the portal on the other side by region id and portal id.
//
// The two sides of a pair are joined at their choke points, a frame at the bottom middle of each
// shape. Each portal faces into its own region: its front (the side its triangles turn
// counter-clockwise towards, where IsFrontFacing holds) is the side of that region from which it
// is seen and crossed. The choke frames are joined face to face, turned half a turn about their
// up (y) axis, so that what passes through one portal from its front comes out of the other into
// that other portal's region, moving away from it, with left and right kept.
//
// Main thread. The path finder is told of the portal while it exists.
class GAME_API Portal {
public:
    Portal();
    virtual ~Portal();
    Portal(const Portal&) = delete;
    Portal& operator=(const Portal&) = delete;

    const UniqueId& GetId() const { return id_; }
    void SetId(const UniqueId& id) { id_ = id; }
    Region* GetRegion() const { return region_; }
    void SetRegion(Region* region) { region_ = region; }
    const Coords& GetCoords() const { return coords_; }
    // Places the portal in its region (portal frame to region frame).
    void SetCoords(const Coords& coords);
    // The shape's box, enlarged by 0.1 on every half extent, placed in the region.
    const OBBox& GetRegionBoundingBox() const { return regionBox_; }
    const ABBox& GetLocalBoundingBox() const { return localBox_; }
    const std::vector<Triangle>& GetTriangles() const { return triangles_; }
    // Takes the shape; the choke point moves to the bottom middle of its box.
    void SetTriangles(const std::vector<Triangle>& triangles);
    const Coords& GetLocalChokePoint() const { return localChokePoint_; }
    void SetLocalChokePoint(const Coords& chokePoint) { localChokePoint_ = chokePoint; }

    const RegionId& GetConnectedRegionId() const { return connectedRegionId_; }
    void SetConnectedRegionId(const RegionId& id) { connectedRegionId_ = id; }
    const UniqueId& GetConnectedPortalId() const { return connectedPortalId_; }
    void SetConnectedPortalId(const UniqueId& id) { connectedPortalId_ = id; }
    // The region on the other side (loaded ones found first), null when none has the id.
    Region* GetConnectedRegion() const;
    // The portal on the other side (its region's level need not be loaded).
    Portal* GetConnectedPortal() const;

    // The frame taking points of this portal's region through the pair into the other region,
    // and that region; false, with both outputs untouched, when there is no other side.
    bool GetFrontToBackCoords(Coords& out, Region*& region) const;
    // The frame taking points of the other region back into this portal's region.
    bool GetBackToFrontCoords(Coords& out, Region*& region) const;

    // The choke point in the region.
    WorldCoords GetChokePoint() const;
    // The plane of the first triangle in region coordinates; a portal without triangles has no
    // plane (a zero normal).
    Plane GetPlane() const;
    // Strictly in front of the plane (region coordinates); never for a portal without triangles.
    bool IsFrontFacing(const Vec3& point) const;
    // Whether the placed box meets the frustum (exact test).
    bool TestIntersection(const Frustum& frustum) const;
    // Draws the portal's triangles through the drawer (its shader, colour and matrix as they
    // are), carried by `regionToScene` from the region's space.
    void Render(GraphicsPrimitiveDrawer& drawer, const Coords& regionToScene) const;
    // The distance along a region ray to the portal's shape, seen only from the front (a ray
    // starting on the plane counts when it heads to the back); +infinity on a miss.
    float GetIntersection(const Ray& ray) const;
    // How near the plane a point counts as on it.
    static constexpr float kOnPlaneTolerance = 1e-4f;

    // The half turn about the up axis that joins the choke frames of a pair.
    static Coords GetPairJoin();

private:
    void UpdateRegionBoundingBox();

    UniqueId id_;
    ABBox localBox_;
    OBBox regionBox_;
    std::vector<Triangle> triangles_;
    Coords localChokePoint_;
    Region* region_ = nullptr;
    Coords coords_;
    RegionId connectedRegionId_;
    UniqueId connectedPortalId_;
};

} // namespace GAME
