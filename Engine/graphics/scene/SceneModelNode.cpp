/*
 * Holds the string and size helpers that every record reader shares, and the read, commit and
 * write of the base strings.
 */
#include "graphics/scene/SceneModelNode.h"

#include "data/streams/BinaryReader.h"
#include "data/streams/BinaryWriter.h"

namespace GAME {

void SceneModelNode::ReadRecordString(BinaryReader& reader, std::string& text)
{
    // An over-long length returns without reading its bytes and leaves text as it was; the
    // string's bytes stay unread.
    const std::uint32_t length = reader.ReadUInt32();
    if (reader.HasFailed() || length > BinaryReader::kMaxStringLength)
        return;
    if (length > reader.GetRemaining()) {
        reader.ReadBytes(nullptr, length); // fails the reader: the data ran out
        return;
    }
    std::string read(length, '\0');
    reader.ReadBytes(read.data(), length);
    text = std::move(read);
}

bool SceneModelNode::Fits(const BinaryReader& reader, std::uint64_t count, std::uint64_t recordSize)
{
    // Both factors are below 2^32, so the product cannot wrap.
    return count * recordSize <= reader.GetRemaining();
}

SceneModelNode::BaseRecord SceneModelNode::ReadBase(BinaryReader& reader) const
{
    // Starting from the current strings is what lets a skipped string keep its old value; nothing
    // reaches the node until CommitBase.
    BaseRecord base{name_, parentName_, userData_};
    ReadRecordString(reader, base.name);
    ReadRecordString(reader, base.parentName);
    ReadRecordString(reader, base.userData);
    return base;
}

void SceneModelNode::CommitBase(BaseRecord&& base)
{
    name_ = std::move(base.name);
    parentName_ = std::move(base.parentName);
    userData_ = std::move(base.userData);
}

void SceneModelNode::WriteBase(BinaryWriter& writer) const
{
    writer.WriteString(name_);
    writer.WriteString(parentName_);
    writer.WriteString(userData_);
}

} // namespace GAME
