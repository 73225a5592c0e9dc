/*
 * Reads and writes a dummy record: the base strings, then the frame.
 */
#include "graphics/scene/SceneDummyNode.h"

#include "data/streams/BinaryReader.h"
#include "data/streams/BinaryWriter.h"

namespace GAME {

bool SceneDummyNode::Read(BinaryReader& reader)
{
    BaseRecord base = ReadBase(reader);
    const Coords coords = reader.ReadCoords();
    // Both parts sit in locals until here, so a short record leaves every field of the node as it
    // was.
    if (reader.HasFailed())
        return false;
    CommitBase(std::move(base));
    coords_ = coords;
    return true;
}

void SceneDummyNode::Write(BinaryWriter& writer) const
{
    WriteBase(writer);
    writer.WriteCoords(coords_);
}

} // namespace GAME
