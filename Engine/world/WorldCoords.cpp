/*
 * Reads and writes a frame in its 52-byte stream form. Read consumes the 16-byte region id but
 * does not use it, and leaves the origin with no region. Write emits zeros in the id's place.
 */
#include "world/WorldCoords.h"

#include "data/BinaryReader.h"
#include "data/BinaryWriter.h"

namespace GAME {

void WorldCoords::Read(BinaryReader& reader)
{
    xAxis_ = reader.ReadVec3();
    yAxis_ = reader.ReadVec3();
    zAxis_ = reader.ReadVec3();
    const Vec3 position = reader.ReadVec3();
    // These four words are the region id. They are read only to step past them.
    for (int word = 0; word < 4; ++word)
        reader.ReadUInt32();
    origin_ = WorldVec3(nullptr, position);
}

void WorldCoords::Write(BinaryWriter& writer) const
{
    writer.WriteVec3(xAxis_);
    writer.WriteVec3(yAxis_);
    writer.WriteVec3(zAxis_);
    writer.WriteVec3(origin_.GetRegionPosition());
    for (int word = 0; word < 4; ++word)
        writer.WriteUInt32(0);
}

} // namespace GAME
