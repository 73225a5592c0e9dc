#include "world/groups/InstanceGroupManager.h"

#include "core/system/Log.h"
#include "data/streams/BinaryReader.h"
#include "data/streams/ChunkedBinaryWriter.h"

namespace GAME {

namespace {

// The smallest group record: its version word.
constexpr std::size_t kSmallestGroup = 4;

} // namespace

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

InstanceGroup* InstanceGroupManager::CreateNewGroup()
{
    CriticalSectionLock lock(lock_);
    groups_.push_back(std::make_unique<InstanceGroup>(std::string()));
    groups_.back()->SetName("New Group");
    return groups_.back().get();
}

void InstanceGroupManager::DeleteGroup(int index)
{
    CriticalSectionLock lock(lock_);
    if (index < 0 || index >= static_cast<int>(groups_.size()))
        return;
    const std::unique_ptr<InstanceGroup> doomed = std::move(groups_[index]);
    groups_.erase(groups_.begin() + index);
    for (const auto& group : groups_)
        group->RemoveChild(doomed.get());
}

void InstanceGroupManager::DeleteAllGroups()
{
    CriticalSectionLock lock(lock_);
    groups_.clear();
}

void InstanceGroupManager::Save(ChunkedBinaryWriter& writer) const
{
    CriticalSectionLock lock(lock_);
    writer.WriteUInt32(0);
    writer.WriteUInt32(static_cast<std::uint32_t>(groups_.size()));
    for (const auto& group : groups_)
        group->Save(writer);
}

bool InstanceGroupManager::Load(BinaryReader& reader, bool append)
{
    CriticalSectionLock lock(lock_);
    reader.ReadUInt32(); // the version is not checked
    const std::uint32_t count = reader.ReadUInt32();
    if (!append)
        groups_.clear();
    if (reader.HasFailed() || count > reader.GetRemaining() / kSmallestGroup) {
        LogMessage(LOG_WARNING, "Instance groups are damaged");
        return false;
    }
    for (std::uint32_t i = 0; i < count; ++i) {
        auto group = std::make_unique<InstanceGroup>("Temporary");
        if (!group->Load(reader)) {
            LogMessage(LOG_WARNING, "Instance group %u is damaged; the rest are not read", i);
            return false;
        }
        groups_.push_back(std::move(group));
    }
    return true;
}

} // namespace GAME
