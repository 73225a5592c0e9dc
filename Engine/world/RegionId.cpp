/*
 * Fills, reads and writes a region id as four 32-bit words, always in word order 0 to 3.
 */
#include "world/RegionId.h"

#include "core/UniqueId.h"
#include "data/BinaryReader.h"
#include "data/BinaryWriter.h"
#include "data/ChunkedBinaryWriter.h"

namespace GAME {

void RegionId::CreateUnique()
{
    const UniqueId guid = UniqueId::Generate();
    for (int i = 0; i < 4; ++i)
        words_[i] = guid.GetWord(i);
}

void RegionId::Read(BinaryReader& reader)
{
    std::uint32_t words[4];
    for (std::uint32_t& word : words)
        word = reader.ReadUInt32();
    // Words are read into a temporary first, so a reader that fails part-way leaves the id as it
    // was.
    if (reader.HasFailed())
        return;
    for (int i = 0; i < 4; ++i)
        words_[i] = words[i];
}

void RegionId::Write(BinaryWriter& writer) const
{
    for (const std::uint32_t word : words_)
        writer.WriteUInt32(word);
}

void RegionId::Write(ChunkedBinaryWriter& writer) const
{
    for (const std::uint32_t word : words_)
        writer.WriteUInt32(word);
}

} // namespace GAME
