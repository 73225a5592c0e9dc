/*
 * Builds the common part of a sector record and writes and reads its head, then hands over to the
 * kind's WriteFields or ReadFields for the rest.
 */
#include "world/sectors/SectorData.h"

#include "core/system/RandomGenerator.h"
#include "data/streams/BinaryReader.h"
#include "data/streams/BinaryWriter.h"

namespace GAME {

namespace {

Color RandomEditorColor()
{
    // Each channel is 0 to 0.999 in steps of 0.001 (a draw of 123456 gives 0.456); alpha is fixed
    // at 0.5.
    const float r = float(Random() % 1000) * 0.001f;
    const float g = float(Random() % 1000) * 0.001f;
    const float b = float(Random() % 1000) * 0.001f;
    return {r, g, b, 0.5f};
}

} // namespace

// Every new record gets a fresh id; a copy keeps its source's id.
SectorData::SectorData() : id_(UniqueId::Generate()), alpha_(RandomEditorColor()), omega_(RandomEditorColor()) {}

void SectorData::WriteColor(BinaryWriter& writer, const Color& color)
{
    writer.WriteFloat(color.r);
    writer.WriteFloat(color.g);
    writer.WriteFloat(color.b);
    writer.WriteFloat(color.a);
}

Color SectorData::ReadColor(BinaryReader& reader)
{
    Color color;
    color.r = reader.ReadFloat();
    color.g = reader.ReadFloat();
    color.b = reader.ReadFloat();
    color.a = reader.ReadFloat();
    return color;
}

void SectorData::Write(BinaryWriter& writer) const
{
    // The record version is always 1, and Read skips it.
    writer.WriteUInt32(1);
    writer.WriteString(name_);
    id_.Write(writer);
    WriteColor(writer, alpha_);
    WriteColor(writer, omega_);
    WriteFields(writer);
}

void SectorData::Read(BinaryReader& reader, std::uint32_t sectionVersion)
{
    reader.ReadUInt32(); // the record version is not checked
    reader.ReadString(name_);
    id_.Read(reader);
    alpha_ = ReadColor(reader);
    omega_ = ReadColor(reader);
    // The section version, not the record version, tells the kind which fields to expect.
    ReadFields(reader, sectionVersion);
}

} // namespace GAME
