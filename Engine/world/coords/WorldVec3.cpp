/*
 * Implements the region-relative point. Differences between points are worked out from the
 * regions' integer offsets. A move first follows a crossed portal, and otherwise asks the world
 * for the region whose box holds the end point. Floor snapping tries the level's path mesh before
 * the world's floor height, and one stream form serves both writer kinds.
 */
#include "world/coords/WorldVec3.h"

#include "core/math/Coords.h"
#include "core/math/MathUtil.h"
#include "core/math/Ray.h"
#include "data/streams/BinaryReader.h"
#include "data/streams/BinaryWriter.h"
#include "data/streams/ChunkedBinaryWriter.h"
#include "world/World.h"
#include "world/regions/Level.h"
#include "world/regions/Portal.h"
#include "world/regions/Region.h"
#include "world/regions/RegionId.h"

namespace GAME {

namespace {

// One template serves both writer types. A null region is written as a default RegionId, which
// Read turns back into a null region.
template <class Writer>
void WritePoint(Writer& writer, const Region* region, const Vec3& position)
{
    writer.WriteVec3(position);
    if (region != nullptr)
        region->GetId().Write(writer);
    else
        RegionId().Write(writer);
}

} // namespace

Vec3 WorldVec3::operator-(const WorldVec3& other) const
{
    if (region_ == nullptr || other.region_ == nullptr)
        return {Infinity, Infinity, Infinity};
    const IntVec3 k = region_->GetOffsetFromWorld() - other.region_->GetOffsetFromWorld();
    // The float difference first, then the offsets: the same rounding as everywhere else.
    const Vec3 d = position_ - other.position_;
    // Own offset (100,0,0), other's offset (0,0,0), positions (1,0,0) and (2,0,0): d is (-1,0,0)
    // and the result is (99,0,0).
    return {d.x + static_cast<float>(k.x), d.y + static_cast<float>(k.y), d.z + static_cast<float>(k.z)};
}

void WorldVec3::MakeRelative(Region* region)
{
    if (region == nullptr)
        return;
    position_ = region->GetRelativePosition(*this);
    region_ = region;
}

void WorldVec3::Translate(const Vec3& delta, bool ignorePortals)
{
    if (region_ == nullptr)
        return;
    const Portal* portal = nullptr;
    if (!ignorePortals) {
        // The trace covers the segment from the position to position plus delta; distance starts
        // at 1, which is the whole of it.
        float distance = 1.0f;
        portal = region_->TraceSegmentAgainstPortals(Ray(position_, delta), distance);
    }
    // The move is applied first, so the portal's transform maps the end point rather than the
    // start.
    position_ += delta;

    if (portal != nullptr) {
        Coords through;
        Region* other = region_;
        // other starts as the current region. When the portal yields no coordinates, the point
        // falls through to the box test in its old region.
        if (portal->GetFrontToBackCoords(through, other)) {
            position_ = through.TransformPoint(position_);
            region_ = other;
            return;
        }
    }
    if (region_->GetBoundingBox().Contains(position_))
        return;
    const World* world = World::Of(region_);
    if (world == nullptr)
        return;
    // When no region holds the point, it stays outside its old region's box.
    if (Region* home = world->GetRegionContainingPoint(region_, position_))
        MakeRelative(home);
}

bool WorldVec3::TranslateToFloor(const Vec3& delta)
{
    Translate(delta, false);
    return PutOnFloor();
}

bool WorldVec3::PutOnFloor()
{
    if (region_ == nullptr)
        return false;
    // The level's path mesh knows the floor best (a bridge or an upper storey over the ground).
    if (Level* level = region_->GuaranteedGetLevel(false)) {
        // The world's floor height is asked only when the path mesh finds nothing.
        if (level->GetPathMesh().FindFloorPosition(*this, 2.0f))
            return true;
    }
    const World* world = World::Of(region_);
    if (world == nullptr)
        return false;
    const float height = world->GetNearestFloorHeight(*this);
    // A non-finite height means there is no floor, and the point is left unchanged.
    if (!IsFinite(height))
        return false;
    position_.y = height;
    return true;
}

void WorldVec3::Read(BinaryReader& reader)
{
    const Vec3 position = reader.ReadVec3();
    RegionId id;
    id.Read(reader);
    // A failed read leaves the point as it was.
    if (reader.HasFailed())
        return;
    position_ = position;
    // Cleared first, so an invalid id, or one that names no region, gives a null region.
    region_ = nullptr;
    if (id.IsInvalid())
        return;
    if (const World* world = World::Of(nullptr))
        region_ = world->GetRegionById(id, false);
}

void WorldVec3::Write(BinaryWriter& writer) const
{
    WritePoint(writer, region_, position_);
}

void WorldVec3::Write(ChunkedBinaryWriter& writer) const
{
    WritePoint(writer, region_, position_);
}

bool operator==(const WorldVec3& a, const WorldVec3& b)
{
    if (a.GetRegion() != b.GetRegion())
        return false;
    return a.GetRegion() == nullptr || a.GetRegionPosition() == b.GetRegionPosition();
}

WorldVec3 Lerp(const WorldVec3& a, const WorldVec3& b, float t)
{
    WorldVec3 result = a;
    // Points without a common region have no way between them: a stays where it is.
    const Vec3 way = b - a;
    if (way.IsFinite())
        result.Translate(way * t, false);
    return result;
}

} // namespace GAME
