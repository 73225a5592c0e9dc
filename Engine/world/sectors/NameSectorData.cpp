/*
 * Copies, writes and reads a name record: the display name, then the text-cinematic flag, then the
 * show-once flag.
 */
#include "world/sectors/NameSectorData.h"

#include "data/streams/BinaryReader.h"
#include "data/streams/BinaryWriter.h"

namespace GAME {

void NameSectorData::CopyFrom(const SectorData& other)
{
    if (const auto* name = dynamic_cast<const NameSectorData*>(&other))
        *this = *name;
    else
        SectorData::CopyFrom(other);
}

void NameSectorData::WriteFields(BinaryWriter& writer) const
{
    writer.WriteString(displayName);
    writer.WriteBool(textCinematic);
    // The stream puts textCinematic before onlyShowOnce, the reverse of their declaration order.
    writer.WriteBool(onlyShowOnce);
}

void NameSectorData::ReadFields(BinaryReader& reader, std::uint32_t sectionVersion)
{
    reader.ReadString(displayName);
    textCinematic = reader.ReadBool();
    // A version-1 section leaves onlyShowOnce as it was, which is true on a fresh record.
    if (sectionVersion > 1)
        onlyShowOnce = reader.ReadBool();
}

} // namespace GAME
