// Arbitrary bytes as a world file (.wrl), then its icon and instance-group chunks as the world
// reads them. Reading stays within the data.
#include "data/streams/BinaryReader.h"
#include "world/WorldFile.h"
#include "world/groups/InstanceGroupManager.h"
#include "world/regions/Region.h"

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    GAME::WorldFile file;
    GAME::BinaryReader reader(data, size);
    if (!file.Read(reader))
        return 0;
    if (!file.GetIconData().empty()) {
        GAME::BinaryReader icons(file.GetIconData().data(), file.GetIconData().size());
        GAME::Region region(nullptr, 0, "fuzz", GAME::ABBox(), GAME::IntVec3(), GAME::RegionId(1, 1, 1, 1), 0, 0);
        for (unsigned int i = 0; i < file.GetNumRegions() && region.LoadRegionIcon(icons); ++i) {
        }
    }
    if (!file.GetInstanceData().empty()) {
        GAME::BinaryReader groups(file.GetInstanceData().data(), file.GetInstanceData().size());
        GAME::InstanceGroupManager::Get()->Load(groups, false);
    }
    return 0;
}
