/*
 * Holds the map from each group type to the entity classes it accepts, and owns the groups through
 * unique pointers in list order. Each method takes lock_ before it touches the lists. A group
 * pointer handed out stays valid until that group is deleted or the list is cleared. Groups
 * consult FilterEntity when members are added. Entity bookkeeping, ray picking and the saved
 * stream all walk the groups in index order.
 */
#include "world/groups/InstanceGroupManager.h"

#include "core/math/Geometry.h"
#include "core/math/MathUtil.h"
#include "core/math/Sphere.h"
#include "core/objects/RTTI_ClassInfo.h"
#include "core/system/Log.h"
#include "data/streams/BinaryReader.h"
#include "data/streams/ChunkedBinaryWriter.h"
#include "entities/Entity.h"
#include "world/coords/WorldRay.h"
#include "world/regions/Region.h"

#include <algorithm>

namespace GAME {

namespace {

// The smallest group record: its version word.
constexpr std::size_t kSmallestGroup = 4;
// The radius of the sphere round a group's centre that picking hits.
constexpr float kSelectionRadius = 0.5f;

} // namespace

void InstanceGroupManager::AddGroupAffiliation(const std::string& type, const RTTI_ClassInfo* classInfo)
{
    CriticalSectionLock lock(lock_);
    auto found = std::find_if(affiliations_.begin(), affiliations_.end(),
                              [&type](const Affiliation& affiliation) { return affiliation.first == type; });
    // Types keep their order of first registration, which is the index GetKeyIndex reports.
    if (found == affiliations_.end())
        found = affiliations_.insert(affiliations_.end(), Affiliation(type, {}));
    // A type is registered even with a null class, and then accepts no entity.
    if (classInfo != nullptr)
        found->second.push_back(classInfo);
}

bool InstanceGroupManager::FilterEntity(const std::string& type, const Entity* entity) const
{
    if (entity == nullptr)
        return false;
    CriticalSectionLock lock(lock_);
    const auto found = std::find_if(affiliations_.begin(), affiliations_.end(),
                                    [&type](const Affiliation& affiliation) { return affiliation.first == type; });
    if (found == affiliations_.end())
        return false;
    const RTTI_ClassInfo* classInfo = entity->GetClassInfo();
    // IsA also accepts subclasses of any listed class. A type with an empty list refuses
    // everything.
    return std::any_of(found->second.begin(), found->second.end(),
                       [classInfo](const RTTI_ClassInfo* accepted) { return classInfo->IsA(accepted); });
}

void InstanceGroupManager::GetGroupTypes(std::vector<std::string>& types) const
{
    CriticalSectionLock lock(lock_);
    for (const Affiliation& affiliation : affiliations_)
        types.push_back(affiliation.first);
}

int InstanceGroupManager::GetKeyIndex(const char* type) const
{
    if (type == nullptr)
        return -1;
    CriticalSectionLock lock(lock_);
    for (std::size_t i = 0; i < affiliations_.size(); ++i) {
        if (affiliations_[i].first == type)
            return static_cast<int>(i);
    }
    return -1;
}

int InstanceGroupManager::GetNumGroups() const
{
    CriticalSectionLock lock(lock_);
    return static_cast<int>(groups_.size());
}

InstanceGroup* InstanceGroupManager::GetGroup(int index) const
{
    CriticalSectionLock lock(lock_);
    if (index < 0 || index >= static_cast<int>(groups_.size()))
        return nullptr;
    return groups_[index].get();
}

InstanceGroup* InstanceGroupManager::GetGroup(const std::string& name) const
{
    CriticalSectionLock lock(lock_);
    for (const auto& group : groups_) {
        if (group->GetName() == name)
            return group.get();
    }
    return nullptr;
}

InstanceGroup* InstanceGroupManager::GetGroup(const UniqueId& id) const
{
    CriticalSectionLock lock(lock_);
    for (const auto& group : groups_) {
        if (group->GetGroupID() == id)
            return group.get();
    }
    return nullptr;
}

void InstanceGroupManager::GetGroupsOfType(const std::string& type, std::vector<int>& indexes) const
{
    CriticalSectionLock lock(lock_);
    for (std::size_t i = 0; i < groups_.size(); ++i) {
        if (groups_[i]->GetType() == type)
            indexes.push_back(static_cast<int>(i));
    }
}

void InstanceGroupManager::GetGroupsThatContain(const UniqueId& id, std::vector<int>& indexes) const
{
    CriticalSectionLock lock(lock_);
    for (std::size_t i = 0; i < groups_.size(); ++i) {
        if (groups_[i]->ListContains(id))
            indexes.push_back(static_cast<int>(i));
    }
}

const InstanceGroup::EntityData* InstanceGroupManager::GetEntityData(const UniqueId& id) const
{
    CriticalSectionLock lock(lock_);
    for (const auto& group : groups_) {
        if (const InstanceGroup::EntityData* data = group->GetEntityData(id))
            return data;
    }
    return nullptr;
}

InstanceGroup* InstanceGroupManager::CreateNewGroup()
{
    CriticalSectionLock lock(lock_);
    // A new group takes the first registered type, or the empty type when none is registered,
    // which accepts nothing.
    const std::string type = affiliations_.empty() ? std::string() : affiliations_.front().first;
    groups_.push_back(std::make_unique<InstanceGroup>(type));
    groups_.back()->SetName("New Group");
    return groups_.back().get();
}

void InstanceGroupManager::DeleteGroup(int index)
{
    CriticalSectionLock lock(lock_);
    if (index < 0 || index >= static_cast<int>(groups_.size()))
        return;
    // Moved out before the erase, so the group still exists while links to it are cleared. The
    // indexes of later groups drop by one.
    const std::unique_ptr<InstanceGroup> doomed = std::move(groups_[index]);
    groups_.erase(groups_.begin() + index);
    // Runs with lock_ held and takes it again inside.
    RemoveAllLinksTo(doomed.get());
}

void InstanceGroupManager::DeleteAllGroups()
{
    CriticalSectionLock lock(lock_);
    // Child links need no clearing here, since every group goes.
    groups_.clear();
}

void InstanceGroupManager::RemoveAllLinksTo(const InstanceGroup* group)
{
    CriticalSectionLock lock(lock_);
    for (const auto& other : groups_)
        other->RemoveChild(group);
}

void InstanceGroupManager::UpdateEntityData(Entity* entity)
{
    if (entity == nullptr || !entity->HasUniqueID())
        return;
    const UniqueId& id = entity->GetUniqueID();
    CriticalSectionLock lock(lock_);
    for (const auto& group : groups_) {
        // Only groups listing the id are touched, and each of them updates every entry of that id.
        if (group->ListContains(id))
            group->UpdateEntityData(entity);
    }
}

void InstanceGroupManager::DisavowAllKnowledge(Entity* entity)
{
    if (entity == nullptr || !entity->HasUniqueID())
        return;
    const UniqueId id = entity->GetUniqueID();
    CriticalSectionLock lock(lock_);
    for (const auto& group : groups_) {
        // RemoveID drops every entry of the id and works the group's centre out again.
        if (group->ListContains(id))
            group->RemoveID(id);
    }
}

int InstanceGroupManager::WorldGroupSelection(const WorldRay& ray) const
{
    // No region, or a zero direction, picks nothing.
    if (ray.GetRegion() == nullptr || ray.direction.LengthSquared() == 0.0f)
        return -1;
    CriticalSectionLock lock(lock_);
    for (std::size_t i = 0; i < groups_.size(); ++i) {
        const WorldVec3& center = groups_[i]->GetCenter();
        const Region* region = center.GetRegion();
        if (region == nullptr)
            continue;
        Vec3 point;
        const Sphere sphere(center.GetRegionPosition(), kSelectionRadius);
        // The ray's origin is moved into the centre's region; its direction is kept, since offsets
        // only translate. The first group hit in list order wins, not the nearest.
        if (IsFinite(IntersectRaySphere(region->GetRelativePosition(ray.origin), ray.direction, sphere, point)))
            return static_cast<int>(i);
    }
    return -1;
}

void InstanceGroupManager::Save(ChunkedBinaryWriter& writer) const
{
    CriticalSectionLock lock(lock_);
    writer.WriteUInt32(0);
    // Manager version 0, then the group count, then each group's own record.
    writer.WriteUInt32(static_cast<std::uint32_t>(groups_.size()));
    for (const auto& group : groups_)
        group->Save(writer);
}

bool InstanceGroupManager::Load(BinaryReader& reader, bool append)
{
    CriticalSectionLock lock(lock_);
    reader.ReadUInt32(); // the version is not checked
    const std::uint32_t count = reader.ReadUInt32();
    // Without append, the current groups are dropped before the count is checked, so a damaged
    // header leaves the manager empty.
    if (!append)
        groups_.clear();
    // With 40 bytes left, at most 10 groups can fit, so a larger count is refused before any group
    // is made.
    if (reader.HasFailed() || count > reader.GetRemaining() / kSmallestGroup) {
        LogMessage(LOG_WARNING, "Instance groups are damaged");
        return false;
    }
    for (std::uint32_t i = 0; i < count; ++i) {
        // SetType replaces the placeholder type when the record is version 1 or later.
        auto group = std::make_unique<InstanceGroup>("Temporary");
        if (!group->Load(reader)) {
            LogMessage(LOG_WARNING, "Instance group %u is damaged; the rest are not read", i);
            // Groups read before the damaged one stay in the list.
            return false;
        }
        groups_.push_back(std::move(group));
    }
    return true;
}

} // namespace GAME
