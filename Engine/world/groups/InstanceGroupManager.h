#pragma once

#include "core/EngineApi.h"
#include "core/objects/Singleton.h"
#include "core/objects/UniqueId.h"
#include "core/threads/CriticalSection.h"
#include "world/groups/InstanceGroup.h"

#include <memory>
#include <string>
#include <vector>

namespace GAME {

class BinaryReader;
class ChunkedBinaryWriter;

// Every instance group of the loaded world, saved and loaded as the instance-group chunk of the
// world and map files. One per process. The group list is changed under its lock; callers that
// walk it from another thread take the lock with LockGroupList.
class GAME_API InstanceGroupManager : public Singleton<InstanceGroupManager> {
public:
    int GetNumGroups() const;
    // Null outside the range.
    InstanceGroup* GetGroup(int index) const;
    InstanceGroup* GetGroup(const std::string& name) const;
    InstanceGroup* GetGroup(const UniqueId& id) const;
    // A new group named "New Group" (of no type until the host names group types).
    InstanceGroup* CreateNewGroup();
    // Deletes the group and every child link to it.
    void DeleteGroup(int index);
    void DeleteAllGroups();

    void LockGroupList() { lock_.Enter(); }
    void UnlockGroupList() { lock_.Exit(); }

    // The payload: version 0, the group count, the groups' records.
    void Save(ChunkedBinaryWriter& writer) const;
    // Reads the payload, replacing the groups unless appending. A damaged record ends the read
    // (the groups read before it stay); false then.
    bool Load(BinaryReader& reader, bool append);

private:
    friend class Singleton<InstanceGroupManager>;
    InstanceGroupManager() = default;

    mutable CriticalSection lock_;
    std::vector<std::unique_ptr<InstanceGroup>> groups_;
};

} // namespace GAME
