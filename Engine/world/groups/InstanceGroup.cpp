#include "world/groups/InstanceGroup.h"

#include "data/streams/BinaryReader.h"
#include "data/streams/ChunkedBinaryWriter.h"

#include <algorithm>

namespace GAME {

namespace {

constexpr std::size_t kMemberBytes = 16 + 16 + 12;
constexpr std::size_t kIdBytes = 16;

} // namespace

InstanceGroup::InstanceGroup(const std::string& type) : id_(UniqueId::Generate()), type_(type) {}

void InstanceGroup::SetType(const char* type)
{
    type_ = type != nullptr ? type : "";
    members_.clear();
    memberData_.clear();
}

bool InstanceGroup::ListContains(const UniqueId& id) const
{
    return std::find(members_.begin(), members_.end(), id) != members_.end();
}

void InstanceGroup::RemoveID(const UniqueId& id)
{
    for (std::size_t i = members_.size(); i-- > 0;) {
        if (members_[i] == id) {
            members_.erase(members_.begin() + static_cast<std::ptrdiff_t>(i));
            memberData_.erase(memberData_.begin() + static_cast<std::ptrdiff_t>(i));
        }
    }
}

void InstanceGroup::AddChild(const InstanceGroup* child)
{
    if (child != nullptr && std::find(children_.begin(), children_.end(), child->id_) == children_.end())
        children_.push_back(child->id_);
}

void InstanceGroup::RemoveChild(const InstanceGroup* child)
{
    if (child != nullptr)
        children_.erase(std::remove(children_.begin(), children_.end(), child->id_), children_.end());
}

void InstanceGroup::Save(ChunkedBinaryWriter& writer) const
{
    writer.WriteUInt32(2);
    writer.WriteString(name_);
    writer.WriteString(type_);
    writer.WriteUInt32(static_cast<std::uint32_t>(members_.size()));
    for (std::size_t i = 0; i < members_.size(); ++i) {
        writer.WriteUniqueId(members_[i]);
        memberData_[i].regionId.Write(writer);
        writer.WriteVec3(memberData_[i].position);
    }
    writer.WriteUniqueId(id_);
    writer.WriteUInt32(static_cast<std::uint32_t>(children_.size()));
    for (const UniqueId& child : children_)
        writer.WriteUniqueId(child);
}

bool InstanceGroup::Load(BinaryReader& reader)
{
    const std::uint32_t version = reader.ReadUInt32();
    if (version >= 1) {
        reader.ReadString(name_);
        std::string type;
        reader.ReadString(type);
        SetType(type.c_str());
        const std::uint32_t count = reader.ReadUInt32();
        if (reader.HasFailed() || count > reader.GetRemaining() / kMemberBytes)
            return false;
        members_.resize(count);
        memberData_.resize(count);
        for (std::uint32_t i = 0; i < count; ++i) {
            members_[i] = reader.ReadUniqueId();
            memberData_[i].regionId.Read(reader);
            memberData_[i].position = reader.ReadVec3();
        }
    }
    if (version >= 2) {
        id_ = reader.ReadUniqueId();
        const std::uint32_t count = reader.ReadUInt32();
        if (reader.HasFailed() || count > reader.GetRemaining() / kIdBytes)
            return false;
        children_.resize(count);
        for (UniqueId& child : children_)
            child = reader.ReadUniqueId();
    }
    return !reader.HasFailed();
}

} // namespace GAME
