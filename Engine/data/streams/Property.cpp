/*
 * Implements the value encoding of each Property kind. Write emits the variable's bytes, Read
 * fills the variable from a BinaryReader, and MatchesRecord compares the variable with the
 * LoadTable entry of the property's name. The fixed-size kinds check that four bytes remain before
 * reading, so a short read leaves the variable untouched while still marking the reader failed.
 */
#include "data/streams/Property.h"

#include "data/database/LoadTable.h"
#include "data/streams/BinaryReader.h"
#include "data/streams/BinaryWriter.h"


namespace GAME {

void StringProperty::Write(BinaryWriter& writer) const
{
    writer.WriteString(variable_);
}

bool StringProperty::Read(BinaryReader& reader)
{
    return reader.ReadString(variable_);
}

bool StringProperty::MatchesRecord(const LoadTable& table) const
{
    const char* value = table.GetValue(GetName(), "");
    // A missing value and an empty one both compare as the empty string.
    return variable_ == (value != nullptr ? value : "");
}

bool StringProperty::IsValueOfSize(const BinaryReader& reader, std::uint32_t size) const
{
    // size covers the 4-byte length plus the bytes: size 9 holds a string of length 5.
    if (size < 4 || reader.GetRemaining() < 4)
        return false;
    const std::uint8_t* at = reader.GetData() + reader.Tell();
    const std::uint32_t length = std::uint32_t(at[0]) | (std::uint32_t(at[1]) << 8) |
                                 (std::uint32_t(at[2]) << 16) | (std::uint32_t(at[3]) << 24);
    // The length must account for the whole size, not just fit inside it, so a value of another
    // kind laid out in these bytes is rejected.
    return length == size - 4 && length <= BinaryReader::kMaxStringLength;
}

void IntProperty::Write(BinaryWriter& writer) const
{
    writer.WriteUInt32(static_cast<std::uint32_t>(variable_));
}

bool IntProperty::Read(BinaryReader& reader)
{
    if (reader.GetRemaining() < 4) {
        reader.ReadUInt32(); // marks the reader failed
        return false;
    }
    variable_ = reader.ReadInt32();
    return true;
}

bool IntProperty::MatchesRecord(const LoadTable& table) const
{
    return variable_ == table.GetInt(GetName(), 0);
}

void FloatProperty::Write(BinaryWriter& writer) const
{
    writer.WriteFloat(variable_);
}

bool FloatProperty::Read(BinaryReader& reader)
{
    if (reader.GetRemaining() < 4) {
        // Reading a word from too short a buffer records the overrun on the reader, as
        // IntProperty::Read does.
        reader.ReadUInt32();
        return false;
    }
    variable_ = reader.ReadFloat();
    return true;
}

bool FloatProperty::MatchesRecord(const LoadTable& table) const
{
    return variable_ == table.GetFloat(GetName(), 0.0f);
}

void BoolProperty::Write(BinaryWriter& writer) const
{
    writer.WriteBool(variable_);
}

bool BoolProperty::Read(BinaryReader& reader)
{
    if (reader.GetRemaining() < 4) {
        reader.ReadUInt32();
        return false;
    }
    variable_ = reader.ReadBool();
    return true;
}

bool BoolProperty::MatchesRecord(const LoadTable& table) const
{
    return variable_ == table.GetBool(GetName(), false);
}

} // namespace GAME
