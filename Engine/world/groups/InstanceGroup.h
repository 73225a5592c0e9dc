#pragma once

#include "core/EngineApi.h"
#include "core/math/Vec3.h"
#include "core/objects/UniqueId.h"
#include "world/coords/WorldVec3.h"
#include "world/regions/RegionId.h"

#include <string>
#include <vector>

namespace GAME {

class BinaryReader;
class ChunkedBinaryWriter;
class Entity;
class GraphicsPrimitiveDrawer;
class Region;

// A named, typed set of placed entities, known by their unique ids, with the last known place of
// each member and links to child groups. Held by the instance-group manager.
//
// Threads: the member lists change under the manager's group-list lock (the editor's loading
// threads report the moves of the entities they place); whoever reads them from another thread
// takes that lock too (InstanceGroupManager::LockGroupList). Everything that looks at live
// entities (AddEntity, RemoveID, Render) belongs to the main thread.
class GAME_API InstanceGroup {
public:
    // Where a member was last seen.
    struct EntityData {
        RegionId regionId;
        Vec3 position;
    };

    // A new group id, the type, no name, no members.
    explicit InstanceGroup(const std::string& type);

    const UniqueId& GetGroupID() const { return id_; }
    const std::string& GetType() const { return type_; }
    const char* GetTypeString() const { return type_.c_str(); }
    // Changing the type empties the group.
    void SetType(const char* type);
    const std::string& GetName() const { return name_; }
    void SetName(const char* name) { name_ = name != nullptr ? name : ""; }

    // Adds the entity (with its current place) when its class is one the group's type accepts
    // and it is not a member yet; the centre is worked out again either way.
    void AddEntity(Entity* entity);
    // Removes the entity's id, when it has one.
    void RemoveEntity(Entity* entity);
    // Removes one member; nothing for an index out of range.
    void RemoveEntity(int index);
    // Removes every member with the id.
    void RemoveID(const UniqueId& id);
    bool ListContains(const UniqueId& id) const;

    int GetNumID() const { return static_cast<int>(members_.size()); }
    // The null id for an index out of range.
    const UniqueId& GetID(int index) const;
    void FillIdList(std::vector<UniqueId>& ids) const;
    // Where a member was last seen; an empty record (null region id) for an index out of range.
    const EntityData& GetEntityData(int index) const;
    // Null when the id is no member.
    const EntityData* GetEntityData(const UniqueId& id) const;
    // Records the entity's current region and position for each member of its id; nothing for
    // an entity without a region.
    void UpdateEntityData(Entity* entity);
    // Swap a member with the one before or after it; false (nothing changed) at the ends.
    bool MoveEntityUp(int index);
    bool MoveEntityDown(int index);

    // Child links, by group id, each once.
    void AddChild(const InstanceGroup* child);
    void RemoveChild(const InstanceGroup* child);
    unsigned int GetNumChildren() const { return static_cast<unsigned int>(children_.size()); }
    // The null id for an index out of range.
    const UniqueId& GetChildId(unsigned int index) const;

    // The mean of the live members' box centres, in the region of the first of them; kept as it
    // was while no member is alive.
    const WorldVec3& GetCenter() const { return center_; }
    // The editor's picture of the group, relative to the view region: a box round each live
    // member (whose place is recorded again), lines from the members to the centre, a disc at
    // the centre and arrows to the child groups; dark red when selected, else black.
    void Render(Region* view, GraphicsPrimitiveDrawer& drawer, bool selected);

    // The group's record of the instance-group payload (version 2): name, type, the members
    // (id, region id, position), the group id and the child ids; ids in words 0 to 3.
    void Save(ChunkedBinaryWriter& writer) const;
    // Reads a record of version 0 to 2 (a version-1 record keeps the id made at creation and has
    // no children). False when the record is damaged.
    bool Load(BinaryReader& reader);

private:
    bool FilterEntity(Entity* entity) const;
    void CalcCenter();
    void RemoveMember(std::size_t index);

    UniqueId id_;
    std::string type_;
    std::string name_;
    std::vector<UniqueId> members_;
    std::vector<EntityData> memberData_; // parallel to members_
    WorldVec3 center_;
    std::vector<UniqueId> children_;
};

} // namespace GAME
