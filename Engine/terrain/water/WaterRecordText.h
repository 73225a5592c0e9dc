#pragma once

#include "data/streams/BinaryReader.h"

#include <cstdint>
#include <string>

namespace GAME {

// A string of a water record: a 32-bit length, then the bytes. A length above the format's limit
// reads as an empty string and only the length word is taken, as the format says; a string that
// runs past the end marks the reader failed. Any thread.
inline void ReadWaterRecordText(BinaryReader& reader, std::string& text)
{
    text.clear();
    const std::size_t before = reader.Tell();
    const std::uint32_t length = reader.ReadUInt32();
    if (reader.Tell() == before || length > BinaryReader::kMaxStringLength)
        return;
    reader.Seek(before);
    reader.ReadString(text);
}

} // namespace GAME
