#pragma once

#include "data/streams/BinaryReader.h"

#include <cstdint>
#include <string>

namespace GAME {

// A string of a water record: a 32-bit length, then the bytes. A length above the format's limit
// reads as an empty string and only the length word is taken, as the format says; a string that
// runs past the end marks the reader failed. True when the string was read as written: an empty
// string read from a length above the limit is not one the writer wrote. Any thread.
inline bool ReadWaterRecordText(BinaryReader& reader, std::string& text)
{
    text.clear();
    const std::size_t before = reader.Tell();
    const std::uint32_t length = reader.ReadUInt32();
    if (reader.Tell() == before || length > BinaryReader::kMaxStringLength)
        return false;
    reader.Seek(before);
    return reader.ReadString(text);
}

} // namespace GAME
