// Arbitrary bytes as a sector-data stream (.sd, map chunk 24). Reading stays within the data and
// what was read saves again.
#include "data/streams/BinaryReader.h"
#include "data/streams/BinaryWriter.h"
#include "world/sectors/SectorDataManager.h"

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    GAME::SectorDataManager manager;
    GAME::BinaryReader reader(data, size);
    manager.Load(reader);
    GAME::BinaryWriter writer;
    manager.Save(writer);
    return 0;
}
