/*
 * Makes, reads and writes the four-word region id. A new id copies the words of a generated unique
 * id one by one, and a read changes the id only when all 16 bytes came through.
 */
#include "world/regions/RegionId.h"

#include "core/objects/UniqueId.h"
#include "data/streams/BinaryReader.h"
#include "data/streams/BinaryWriter.h"
#include "data/streams/ChunkedBinaryWriter.h"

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
    // On a short or failed stream the old id stays whole rather than half overwritten.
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
