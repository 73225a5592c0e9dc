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

// A named, typed set of placed entities, known by their unique ids, with the last known place of
// each member and links to child groups. Held by the instance-group manager.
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
    // Changing the type empties the group.
    void SetType(const char* type);
    const std::string& GetName() const { return name_; }
    void SetName(const char* name) { name_ = name != nullptr ? name : ""; }

    int GetNumID() const { return static_cast<int>(members_.size()); }
    const UniqueId& GetID(int index) const { return members_[index]; }
    const EntityData& GetEntityData(int index) const { return memberData_[index]; }
    bool ListContains(const UniqueId& id) const;
    // Removes every member with the id.
    void RemoveID(const UniqueId& id);

    void AddChild(const InstanceGroup* child);
    void RemoveChild(const InstanceGroup* child);
    unsigned int GetNumChildren() const { return static_cast<unsigned int>(children_.size()); }
    const UniqueId& GetChildId(unsigned int index) const { return children_[index]; }

    // The group's record of the instance-group payload (version 2): name, type, the members
    // (id, region id, position), the group id and the child ids; ids in words 0 to 3.
    void Save(ChunkedBinaryWriter& writer) const;
    // Reads a record of version 0 to 2 (a version-1 record keeps the id made at creation and has
    // no children). False when the record is damaged.
    bool Load(BinaryReader& reader);

private:
    UniqueId id_;
    std::string type_;
    std::string name_;
    std::vector<UniqueId> members_;
    std::vector<EntityData> memberData_;
    WorldVec3 center_;
    std::vector<UniqueId> children_;
};

} // namespace GAME
