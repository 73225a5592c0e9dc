// Arbitrary bytes as the sector-layer stream of a level file. A stream that is refused leaves the
// layers as they were; one that is taken saves again to what it loads from, answers look-ups
// anywhere and loses every mapping to a world without sector records.
#include "data/streams/BinaryReader.h"
#include "data/streams/BinaryWriter.h"
#include "world/sectors/SectorDataManager.h"
#include "world/sectors/SectorLayers.h"

#include <cstdint>
#include <cstdlib>
#include <string>

namespace {

std::string Saved(const GAME::SectorLayers& layers)
{
    GAME::BinaryWriter writer;
    layers.Save(writer);
    return std::string(reinterpret_cast<const char*>(writer.GetBuffer()), writer.GetSize());
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    GAME::SectorLayers layers;
    layers.Initialize(3, 2);
    layers.PrimeForEdit(1, GAME::UniqueId(1, 2, 3, 4));
    layers.Edit(2, 1, true);
    const std::string before = Saved(layers);

    GAME::BinaryReader reader(data, size);
    if (!layers.Load(reader)) {
        if (Saved(layers) != before)
            std::abort();
        return 0;
    }
    const std::string loaded = Saved(layers);
    GAME::SectorLayers again;
    GAME::BinaryReader back(loaded.data(), loaded.size());
    if (!again.Load(back) || Saved(again) != loaded)
        std::abort();
    for (int layer = 0; layer < GAME::SectorLayers::kNumLayers; ++layer) {
        layers.GetTargetId(layer, -1, -1);
        layers.GetTargetId(layer, 1 << 20, 1 << 20);
    }
    const GAME::SectorDataManager none;
    layers.ValidateMapping(none);
    for (int layer = 0; layer < GAME::SectorLayers::kNumLayers; ++layer) {
        if (!layers.GetMappings(layer).empty() || !layers.GetTargetId(layer, 0, 0).IsNull())
            std::abort();
    }
    return 0;
}
