#pragma once

#include "core/EngineApi.h"
#include "core/objects/Singleton.h"
#include "core/objects/UniqueId.h"
#include "core/threads/CriticalSection.h"
#include "world/groups/InstanceGroup.h"

#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace GAME {

class BinaryReader;
class ChunkedBinaryWriter;
class Entity;
class RTTI_ClassInfo;
struct WorldRay;

// Every instance group of the loaded world, saved and loaded as the instance-group chunk of the
// world and map files, and the group types with the entity classes each accepts. One per process
// (Get makes it on first use).
//
// Threads: the group list, the groups' member lists and the types are guarded by the group-list
// lock, which every operation here takes: the editor's loading threads report the entities they
// place (UpdateEntityData) and destroy (DisavowAllKnowledge) while the main thread edits. A
// caller that walks the groups from another thread, or reads a group's members while loading
// threads run, holds the lock for the walk (LockGroupList / UnlockGroupList). The rest belongs to
// the main thread.
class GAME_API InstanceGroupManager : public Singleton<InstanceGroupManager> {
public:
    // Lets groups of the type hold entities of the class and of the classes derived from it.
    // Types keep the order in which they were first named.
    void AddGroupAffiliation(const std::string& type, const RTTI_ClassInfo* classInfo);
    // Whether the type is known and the entity's class is, or derives from, one of its classes.
    bool FilterEntity(const std::string& type, const Entity* entity) const;
    // Appends every known type, in the order they were named.
    void GetGroupTypes(std::vector<std::string>& types) const;
    // The type's position in that order; -1 for an unknown type.
    int GetKeyIndex(const char* type) const;

    int GetNumGroups() const;
    // Null outside the range.
    InstanceGroup* GetGroup(int index) const;
    InstanceGroup* GetGroup(const std::string& name) const;
    InstanceGroup* GetGroup(const UniqueId& id) const;
    // Appends the indexes of the groups of the type.
    void GetGroupsOfType(const std::string& type, std::vector<int>& indexes) const;
    // Appends the indexes of the groups with the entity of that id as a member.
    void GetGroupsThatContain(const UniqueId& id, std::vector<int>& indexes) const;
    // Where the first group holding the id last saw it; null when no group holds it.
    const InstanceGroup::EntityData* GetEntityData(const UniqueId& id) const;

    // A new group named "New Group" of the first type named (of no type while none is),
    // appended.
    InstanceGroup* CreateNewGroup();
    // Deletes the group and every child link to it; nothing for an index out of range.
    void DeleteGroup(int index);
    void DeleteAllGroups();
    // Removes every child link to the group.
    void RemoveAllLinksTo(const InstanceGroup* group);

    // An entity moved: every group holding it records its new place.
    void UpdateEntityData(Entity* entity);
    // An entity is gone for good: it leaves every group.
    void DisavowAllKnowledge(Entity* entity);

    // The first group, in list order, whose centre lies in a region and whose 0.5-unit sphere
    // round it the ray meets; -1 when none does.
    int WorldGroupSelection(const WorldRay& ray) const;

    void LockGroupList() const { lock_.Enter(); }
    void UnlockGroupList() const { lock_.Exit(); }

    // The payload: version 0, the group count, the groups' records.
    void Save(ChunkedBinaryWriter& writer) const;
    // Reads the payload, replacing the groups unless appending. A damaged record ends the read
    // (the groups read before it stay); false then.
    bool Load(BinaryReader& reader, bool append);

private:
    friend class Singleton<InstanceGroupManager>;
    InstanceGroupManager() = default;

    using Affiliation = std::pair<std::string, std::vector<const RTTI_ClassInfo*>>;

    mutable CriticalSection lock_;
    std::vector<Affiliation> affiliations_; // in the order the types were named
    std::vector<std::unique_ptr<InstanceGroup>> groups_;
};

} // namespace GAME
