/*
 * Implements the test entity's reactions to a level. It reads size and collision settings from its
 * record and keeps data and health in the level and save streams. It counts lifecycle calls and
 * derives its box, ray hits and collision proxy from its size and position.
 */
#include "support/WorldTestEntity.h"

#include "core/math/Ray.h"
#include "data/database/LoadTable.h"
#include "data/streams/BinaryReader.h"
#include "data/streams/BinaryWriter.h"

namespace GAME::TestSupport {

GAME_DEFINE_CLASS(WorldTestEntity, Entity)
GAME_DEFINE_CLASS(WorldTestChest, WorldTestEntity)
GAME_DEFINE_CLASS(WorldTestMonster, WorldTestEntity)
GAME_DEFINE_CLASS(WorldTestSpawnedChest, WorldTestEntity)
GAME_DEFINE_CLASS(WorldTestPlayer, WorldTestEntity)
GAME_DEFINE_CLASS(WorldTestStays, WorldTestEntity)

void WorldTestEntity::Load(const LoadTable& table)
{
    size = table.GetFloat("size", 0.5f);
    collisionBoxes = table.GetInt("collisionBoxes", 0);
    solid = table.GetInt("solid", 0) != 0;
}

void WorldTestEntity::Read(BinaryReader& reader)
{
    // A failed read leaves data unchanged, which matters because Write stores nothing when data is
    // 0.
    const int value = reader.ReadInt32();
    if (!reader.HasFailed())
        data = value;
}

void WorldTestEntity::Write(BinaryWriter& writer) const
{
    if (data != 0)
        writer.WriteUInt32(static_cast<std::uint32_t>(data));
}

void WorldTestEntity::PreLoad(bool)
{
    ++preloads;
}

void WorldTestEntity::UpdateBoundingBox()
{
    // The box is centred on the region position with half extent size: size 2 at (10, 0, 5) spans
    // (8, -2, 3) to (12, 2, 7).
    SetRegionBoundingBox(ABBox(GetCoords().GetOrigin().GetRegionPosition(), Vec3(size, size, size)));
}

void WorldTestEntity::InitialUpdate()
{
    Entity::InitialUpdate();
    ++initialUpdates;
}

void WorldTestEntity::GetIntersection(const Ray& ray, Intersection& hit, PhysicsSurface surface) const
{
    // Resetting first makes a non-solid entity return a default hit, not the caller's previous
    // one.
    hit = Intersection();
    if (!solid)
        return;
    hit.distance = GetRegionBoundingBox().GetIntersection(ray);
    // Infinity marks a miss, so the point is set only on a hit.
    if (hit.distance < Infinity)
        hit.point = ray.GetPoint(hit.distance);
    hit.surface = surface;
}

bool WorldTestEntity::GetCollisionProxy(OBBox& box) const
{
    if (hasProxy)
        box = OBBox::FromABBox(GetRegionBoundingBox());
    return hasProxy;
}

void WorldTestEntity::UpdateSelf(int)
{
    ++updates;
    if (growth != 0.0f) {
        size += growth;
        // Re-deriving the box on each growing update lets the level see the entity's extent
        // change.
        UpdateBoundingBox();
    }
}

void WorldTestEntity::SaveState(BinaryWriter& writer) const
{
    Entity::SaveState(writer);
    writer.WriteUInt32(static_cast<std::uint32_t>(health));
}

void WorldTestEntity::RestoreState(BinaryReader& reader)
{
    Entity::RestoreState(reader);
    const int value = reader.ReadInt32();
    if (!reader.HasFailed())
        health = value;
    ++restores;
}

} // namespace GAME::TestSupport
