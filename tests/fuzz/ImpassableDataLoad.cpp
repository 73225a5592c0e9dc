// Arbitrary bytes as the impassable cells of a level (its chunk 3). Reading stays within the
// data; data that loads saves bytes that load again to the same bytes, also after transposing
// twice; data that does not load leaves no cells and no buffers behind.
#include "data/streams/BinaryReader.h"
#include "data/streams/BinaryWriter.h"
#include "terrain/mesh/ImpassableData.h"

#include <cstdint>
#include <cstdlib>
#include <vector>

namespace {

std::vector<std::uint8_t> Saved(const GAME::ImpassableData& data)
{
    GAME::BinaryWriter writer;
    data.Save(writer);
    return {writer.GetBuffer(), writer.GetBuffer() + writer.GetSize()};
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size)
{
    GAME::ImpassableData data;
    data.PrimeForTerrain(2, 2);
    GAME::BinaryReader reader(bytes, size);
    if (!data.Load(reader)) {
        if (data.HasBeenLoadedOrPrimed() || data.GetImpassableBuffer() != nullptr || data.GetTokBufferLength() != 0)
            std::abort(); // a failed load leaves nothing
        return 0;
    }
    if (reader.Tell() > size)
        std::abort();
    // Every cell can be asked; without flags every cell reads impassable. (Without flags the
    // sizes are not bounded by the data, so only small grids are walked.)
    const std::int64_t cells = std::int64_t(data.GetSizeX()) * data.GetSizeZ();
    // A grid without cells has nothing to walk, however long its other side.
    if (cells > 0 && (data.GetImpassableBuffer() != nullptr || cells <= 65536)) {
        std::int64_t impassable = 0;
        for (int z = 0; z < data.GetSizeZ(); ++z)
            for (int x = 0; x < data.GetSizeX(); ++x)
                impassable += data.GetImpassable(x, z) ? 1 : 0;
        if (data.GetImpassableBuffer() == nullptr && impassable != cells)
            std::abort();
    }

    const std::vector<std::uint8_t> first = Saved(data);
    GAME::ImpassableData again;
    GAME::BinaryReader saved(first.data(), first.size());
    if (!again.Load(saved) || saved.GetRemaining() != 0 || Saved(again) != first)
        std::abort(); // what it writes, it reads back whole
    again.MirrorXZ();
    again.MirrorXZ();
    if (Saved(again) != first)
        std::abort();
    return 0;
}
