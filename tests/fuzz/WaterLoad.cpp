// Arbitrary bytes as the water chunk of a level, read into a water of 64 by 64 cells on the
// software back end. Reading stays within the data; a water that loads holds every object its
// counts name (none left out, for the next save to drop) and saves a chunk that loads again to
// the same bytes, and one that does not load is left empty. Either way no water type is
// left behind once the water is gone.
#include "core/objects/ObjectManager.h"
#include "data/streams/BinaryReader.h"
#include "data/streams/BinaryWriter.h"
#include "terrain/water/Water.h"
#include "terrain/water/WaterTypeManager.h"

#include "support/RunningEngine.h"

#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

std::vector<std::uint8_t> Saved(GAME::Water& water)
{
    GAME::BinaryWriter writer;
    water.Save(writer);
    return {writer.GetBuffer(), writer.GetBuffer() + writer.GetSize()};
}

bool EverySlotFilled(const GAME::Water& water)
{
    for (unsigned int i = 0; i < water.GetNumLayers(); ++i)
        if (water.GetLayer(i) == nullptr)
            return false;
    for (unsigned int i = 0; i < water.GetNumPaths(); ++i)
        if (water.GetPath(i) == nullptr)
            return false;
    for (unsigned int i = 0; i < water.GetNumWaveSets(); ++i)
        if (water.GetWaveSet(i) == nullptr)
            return false;
    return true;
}

std::size_t NumTypes()
{
    std::vector<std::string> names;
    GAME::WaterTypeManager::Get()->GetWaterTypeNames(names);
    return names.size();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // Kept for the whole run and destroyed at exit, which takes its temporary folder with it.
    static GAME::TestSupport::RunningEngine running;
    const std::size_t typesBefore = NumTypes();
    {
        GAME::Water water(nullptr);
        water.Initialize(64, 64, nullptr, nullptr);
        GAME::BinaryReader reader(data, size);
        if (water.Load(reader)) {
            if (reader.Tell() > size || !EverySlotFilled(water))
                std::abort();
            const std::vector<std::uint8_t> first = Saved(water);
            GAME::Water again(nullptr);
            again.Initialize(64, 64, nullptr, nullptr);
            GAME::BinaryReader saved(first.data(), first.size());
            if (!again.Load(saved) || saved.GetRemaining() != 0 || Saved(again) != first)
                std::abort(); // what the water writes, it reads back whole
        } else if (water.GetNumLayers() != 0 || water.GetNumPaths() != 0 || water.GetNumWaveSets() != 0) {
            std::abort(); // a failed load leaves the water empty
        }
    }
    if (NumTypes() != typesBefore)
        std::abort(); // the load's own references are given back
    GAME::ObjectManager::Get()->DestroyPendingObjects(UINT_MAX);
    running.Engine().ClearMessages();
    return 0;
}
