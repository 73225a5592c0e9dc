/*
 * Reads and writes a hit-box record: the base strings, the half extents, then the frame, in the
 * same order on both sides.
 */
#include "graphics/scene/SceneHitBoxNode.h"

#include "data/streams/BinaryReader.h"
#include "data/streams/BinaryWriter.h"

namespace GAME {

bool SceneHitBoxNode::Read(BinaryReader& reader)
{
    BaseRecord base = ReadBase(reader);
    const Vec3 extents = reader.ReadVec3();
    const Coords coords = reader.ReadCoords();
    // Nothing is committed before this check, so a failed read leaves the node unchanged.
    if (reader.HasFailed())
        return false;
    CommitBase(std::move(base));
    extents_ = extents;
    coords_ = coords;
    return true;
}

void SceneHitBoxNode::Write(BinaryWriter& writer) const
{
    WriteBase(writer);
    writer.WriteVec3(extents_);
    writer.WriteCoords(coords_);
}

} // namespace GAME
