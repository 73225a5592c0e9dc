/*
 * Copies, writes and reads the playlist fields of an ambient record; ReadFields must take the
 * strings in the order WriteFields puts them.
 */
#include "world/sectors/AmbientSectorData.h"

#include "data/streams/BinaryReader.h"
#include "data/streams/BinaryWriter.h"

namespace GAME {

void AmbientSectorData::CopyFrom(const SectorData& other)
{
    // A record of another kind goes to the base copy, which takes only the name, id and colours.
    if (const auto* ambient = dynamic_cast<const AmbientSectorData*>(&other))
        *this = *ambient;
    else
        SectorData::CopyFrom(other);
}

void AmbientSectorData::WriteFields(BinaryWriter& writer) const
{
    writer.WriteString(musicPlaylist);
    writer.WriteString(ambientPlaylist);
    writer.WriteString(eventMusic);
}

void AmbientSectorData::ReadFields(BinaryReader& reader, std::uint32_t sectionVersion)
{
    reader.ReadString(musicPlaylist);
    reader.ReadString(ambientPlaylist);
    // A version-1 section leaves eventMusic as it was.
    if (sectionVersion > 1)
        reader.ReadString(eventMusic);
}

} // namespace GAME
