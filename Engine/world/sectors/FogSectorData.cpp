/*
 * Copies, writes and reads a fog record: the four colours, then the two densities, then the four
 * parameters, in the same fixed order on both sides.
 */
#include "world/sectors/FogSectorData.h"

#include "data/streams/BinaryReader.h"
#include "data/streams/BinaryWriter.h"

namespace GAME {

void FogSectorData::CopyFrom(const SectorData& other)
{
    if (const auto* fog = dynamic_cast<const FogSectorData*>(&other))
        *this = *fog;
    else
        SectorData::CopyFrom(other);
}

void FogSectorData::WriteFields(BinaryWriter& writer) const
{
    // This colour order is the stream's order; ReadFields walks the same list.
    for (const Color* color : {&fogColor, &lightColor, &skyAmbientColor, &groundAmbientColor})
        WriteColor(writer, *color);
    writer.WriteFloat(depthFogDensity);
    writer.WriteFloat(heightFogDensity);
    // The int parameters are stored as 32-bit words.
    for (const int parameter : {depthFogParameter1, depthFogParameter2, heightFogParameter1, heightFogParameter2})
        writer.WriteUInt32(static_cast<std::uint32_t>(parameter));
}

// Every field is read whatever the section version.
void FogSectorData::ReadFields(BinaryReader& reader, std::uint32_t)
{
    for (Color* color : {&fogColor, &lightColor, &skyAmbientColor, &groundAmbientColor})
        *color = ReadColor(reader);
    depthFogDensity = reader.ReadFloat();
    heightFogDensity = reader.ReadFloat();
    for (int* parameter : {&depthFogParameter1, &depthFogParameter2, &heightFogParameter1, &heightFogParameter2})
        *parameter = reader.ReadInt32();
}

} // namespace GAME
