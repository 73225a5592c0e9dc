#pragma once

#include "core/math/ABBox.h"
#include "core/math/Coords.h"
#include "core/math/Frustum.h"
#include "core/math/IntVec3.h"
#include "core/math/Triangle.h"
#include "entities/Entity.h"
#include "world/World.h"
#include "world/coords/WorldCoords.h"
#include "world/regions/Portal.h"
#include "world/regions/Region.h"
#include "world/regions/RegionId.h"

#include "WorldGenerator/WorldGenerator.h"
#include "support/WorldTestData.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace GAME::TestSupport {

// The box every region of the test worlds has: 64 by 32 by 64 units from the region's origin.
inline ABBox RegionBox()
{
    return ABBox(Vec3(32.0f, 16.0f, 32.0f), Vec3(32.0f, 16.0f, 32.0f));
}

// A region of the world with the test box at the offset; returns it.
inline Region* AddTestRegion(World& world, const char* name, const IntVec3& offset, const ABBox& box = RegionBox())
{
    RegionId id;
    id.CreateUnique();
    return world.GetRegion(world.AddRegion(name, offset, box, id));
}

// A 2 by 2 doorway shape in the portal's x-y plane facing its +z axis.
inline std::vector<Triangle> DoorwayTriangles()
{
    return {Triangle{{{-1, 0, 0}, {1, 0, 0}, {1, 2, 0}}}, Triangle{{{-1, 0, 0}, {1, 2, 0}, {-1, 2, 0}}}};
}

// The frame of a portal standing at `origin` whose front (its +z axis) faces along `facing`, a
// horizontal unit vector.
inline Coords PortalFrame(const Vec3& origin, const Vec3& facing)
{
    const Vec3 up(0.0f, 1.0f, 0.0f);
    return Coords(Cross(up, facing), up, facing, origin);
}

// Joins two regions by a doorway: one portal on a's high-x face (x = 64) facing back into a,
// the other on b's low-x face (x = 0) facing into b, both centred at z = 32.
struct PortalPair {
    Portal* inA = nullptr;
    Portal* inB = nullptr;
};

inline PortalPair JoinByDoorway(Region& a, Region& b)
{
    PortalPair pair;
    pair.inA = a.CreatePortal();
    pair.inB = b.CreatePortal();
    pair.inA->SetTriangles(DoorwayTriangles());
    pair.inB->SetTriangles(DoorwayTriangles());
    pair.inA->SetCoords(PortalFrame(Vec3(64.0f, 0.0f, 32.0f), Vec3(-1.0f, 0.0f, 0.0f)));
    pair.inB->SetCoords(PortalFrame(Vec3(0.0f, 0.0f, 32.0f), Vec3(1.0f, 0.0f, 0.0f)));
    pair.inA->SetConnectedRegionId(b.GetId());
    pair.inA->SetConnectedPortalId(pair.inB->GetId());
    pair.inB->SetConnectedRegionId(a.GetId());
    pair.inB->SetConnectedPortalId(pair.inA->GetId());
    return pair;
}

// The view frustum of a camera frame looking along its z axis: four side planes about 53 degrees
// off the axis, a near plane one unit ahead and a far plane.
inline Frustum ViewFrustum(const Coords& view, float farDistance)
{
    Frustum f;
    for (const Vec3& n : {Vec3(0.8f, 0, 0.6f), Vec3(-0.8f, 0, 0.6f), Vec3(0, 0.8f, 0.6f), Vec3(0, -0.8f, 0.6f)}) {
        const Vec3 normal = view.TransformVector(n);
        f.planes.push_back(Plane(normal, -Dot(normal, view.origin)));
    }
    f.planes.push_back(Plane(view.zAxis, -Dot(view.zAxis, view.origin) - 1.0f));
    f.planes.push_back(Plane(-view.zAxis, Dot(view.zAxis, view.origin) + farDistance));
    return f;
}

// Writes the regions as the world file `name` in the data's folder, starts the engine, loads the
// world and joins each region to the next by a doorway. Null (with the reason logged to the test)
// when any step fails.
inline World* LoadJoinedRow(WorldTestData& data, TestEngine& engine, const std::string& name,
                            const std::vector<Tools::WorldGenerator::Region>& regions)
{
    std::string error;
    if (!Tools::WorldGenerator::WriteWorld(data.folder.Path().string(), name, regions, error)) {
        ADD_FAILURE() << error;
        return nullptr;
    }
    data.StartEngine();
    World* world = engine.GetWorld();
    if (world == nullptr || !world->Load(name.c_str(), false)) {
        ADD_FAILURE() << "cannot load " << name;
        return nullptr;
    }
    for (int r = 0; r + 1 < world->GetNumRegions(); ++r)
        JoinByDoorway(*world->GetRegion(r), *world->GetRegion(r + 1));
    return world;
}

// A camera walking a row of regions joined by doorways back and forth along X, one step a frame,
// turning round near the ends of the row, with an entity in tow if one is given.
class RowWalk {
public:
    explicit RowWalk(int regions) : regions_(regions) {}

    void Step(World& world, WorldCoords& camera, Entity* towed)
    {
        const int at = camera.GetRegion()->GetRegionIndex();
        const float x = camera.GetOrigin().GetRegionPosition().x;
        if ((at == regions_ - 1 && step_ > 0 && x > 40) || (at == 0 && step_ < 0 && x < 20)) {
            step_ = -step_;
            camera = WorldCoords(camera.GetOrigin(), {0, 0, step_ > 0 ? -1.0f : 1.0f}, {0, 1, 0},
                                 {step_ > 0 ? 1.0f : -1.0f, 0, 0});
            ++turns_;
        }
        camera.Translate({step_, 0, 0});
        if (towed == nullptr)
            return;
        WorldCoords coords = towed->GetCoords();
        coords.Translate({step_, 0, 0});
        world.SetCoords(towed, coords);
    }

    // +1 while walking up the row, -1 while walking down.
    float GetDirection() const { return step_; }
    int GetTurns() const { return turns_; }

private:
    const int regions_;
    float step_ = 1.0f;
    int turns_ = 0;
};

} // namespace GAME::TestSupport
