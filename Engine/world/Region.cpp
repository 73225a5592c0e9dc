/*
 * Holds one region's placement, its owned level and portals, and the list of regions it touches.
 * Every conversion between regions uses the integer offsets: the other region's offset minus this
 * one's, turned into a vector only after the subtraction. Replacing or destroying the level
 * unloads the old one and reports the change to the world's loaded list.
 */
#include "world/Region.h"

#include "core/MathUtil.h"
#include "core/Ray.h"
#include "core/UniqueId.h"
#include "world/Level.h"
#include "world/Portal.h"
#include "world/World.h"
#include "world/WorldVec3.h"

#include <algorithm>

namespace GAME {

Region::Region(World* world, int index, const std::string& name, const ABBox& box, const IntVec3& offset,
               const RegionId& id, unsigned int levelBlockOffset, unsigned int levelBlockSize)
    : world_(world),
      index_(index),
      name_(name),
      id_(id),
      offset_(offset),
      box_(box),
      levelBlockOffset_(levelBlockOffset),
      levelBlockSize_(levelBlockSize)
{
    // An invalid id from the caller is replaced by a generated one.
    if (id_.IsInvalid())
        id_.CreateUnique();
}

Region::Region(const ABBox& box) : Region(nullptr, 0, std::string(), box, IntVec3(), RegionId(), 0, 0)
{
    level_ = std::make_unique<Level>(this);
    // The level's space is sized from the box's x and z extents, and PostLoad is called at once so
    // the level is finished without a separate loading pass.
    level_->NewSpace(Vec2(box.extents.x, box.extents.z));
    level_->PostLoad(false);
}

Region::~Region()
{
    // Only a region that had a level reports itself unloaded; world_ is null for a standalone
    // region.
    if (level_ != nullptr) {
        level_->Unload(false);
        level_.reset();
        if (world_ != nullptr)
            world_->SetRegionLoaded(this, false);
    }
}

void Region::SetLevel(std::unique_ptr<Level> level)
{
    if (level_ != nullptr) {
        level_->Unload(false);
        level_.reset();
        if (world_ != nullptr)
            world_->SetRegionLoaded(this, false);
    }
    level_ = std::move(level);
    if (level_ != nullptr) {
        box_ = level_->GetBoundingBox();
        if (world_ != nullptr)
            world_->SetRegionLoaded(this, true);
    }
    // The id changes even when the new level is null.
    id_.CreateUnique();
}

void Region::UpdateBoundingBox()
{
    if (level_ != nullptr)
        box_ = level_->GetBoundingBox();
}

Coords Region::GetRelativeTransformation(const Region* other) const
{
    if (other == nullptr)
        return Coords::Identity();
    // Example: the other region at offset (100,0,0) and this one at (40,0,0) give a translation by
    // (60,0,0), so the other region's origin lands at x 60 here.
    return Coords::Translation(ToVec3(other->offset_ - offset_));
}

Vec3 Region::GetRelativePosition(const WorldVec3& point) const
{
    const Region* from = point.GetRegion();
    if (from == nullptr)
        return Vec3();
    return point.GetRegionPosition() + ToVec3(from->offset_ - offset_);
}

bool Region::IsNeighbor(const Region* other) const
{
    return other == this || std::find(connected_.begin(), connected_.end(), other) != connected_.end();
}

void Region::BuildRegionConnectivity(const std::vector<Region*>& regions)
{
    // Extents grow by 2 on each axis, so boxes with a gap of up to 2 units still connect.
    const ABBox grown(box_.center, box_.extents + Vec3(2.0f, 2.0f, 2.0f));
    for (Region* other : regions) {
        if (other == nullptr || other == this)
            continue;
        // The other region's box is moved into this region's coordinates before the test.
        const ABBox moved(other->box_.center + ToVec3(other->offset_ - offset_), other->box_.extents);
        // IsNeighbor keeps the list free of duplicates across repeated calls. The list belongs to
        // this region only, so each region must run its own pass.
        if (grown.Intersects(moved) && !IsNeighbor(other))
            connected_.push_back(other);
    }
}

void Region::RemoveConnectedRegion(const Region* region)
{
    connected_.erase(std::remove(connected_.begin(), connected_.end(), region), connected_.end());
}

Portal* Region::CreatePortal()
{
    portals_.push_back(std::make_unique<Portal>());
    portals_.back()->SetRegion(this);
    return portals_.back().get();
}

void Region::DestroyPortal(Portal* portal)
{
    const auto found = std::find_if(portals_.begin(), portals_.end(),
                                    [portal](const std::unique_ptr<Portal>& p) { return p.get() == portal; });
    if (found != portals_.end())
        portals_.erase(found);
}

Portal* Region::GetPortal(int index) const
{
    if (index < 0 || index >= GetNumPortals())
        return nullptr;
    return portals_[index].get();
}

Portal* Region::GetPortal(const UniqueId& id) const
{
    for (const auto& portal : portals_) {
        if (portal->GetId() == id)
            return portal.get();
    }
    return nullptr;
}

Portal* Region::TraceSegmentAgainstPortals(const Ray& ray, float& distance) const
{
    Portal* nearest = nullptr;
    for (const auto& portal : portals_) {
        const float t = portal->GetIntersection(ray);
        // Strictly less: a portal at exactly the current distance does not replace the one found
        // first, and distance narrows as nearer portals are found.
        if (t < distance) {
            distance = t;
            nearest = portal.get();
        }
    }
    return nearest;
}

Level* Region::GuaranteedGetLevel(bool)
{
    return level_.get();
}

bool Region::IsLevelLoaded() const
{
    // A level that exists but has not been post-loaded counts as not loaded.
    return level_ != nullptr && level_->GetPostLoadCalled();
}

} // namespace GAME
