/*
 * Stores a navigation mesh as raw bytes: Load takes everything left in the reader, and Save writes
 * the same bytes back unchanged.
 */
#include "entities/PathMesh.h"

#include "data/streams/BinaryReader.h"
#include "data/streams/BinaryWriter.h"

namespace GAME {

bool PathMesh::Load(BinaryReader& reader)
{
    const std::size_t size = reader.GetRemaining();
    if (size == 0)
        return false;
    std::vector<std::uint8_t> data(size);
    if (!reader.ReadBytes(data.data(), size))
        return false;
    // Replaced only after a full read, so a failed load keeps the old bytes.
    data_ = std::move(data);
    return true;
}

void PathMesh::Save(BinaryWriter& writer) const
{
    writer.WriteBytes(data_.data(), data_.size());
}

} // namespace GAME
