// Arbitrary bytes as a map file (.map) loaded into a world, whose regions then read their levels
// from it and whose sector data and instance groups come from its chunks. Reading stays within
// the file.
#include "core/objects/ObjectManager.h"
#include "world/World.h"

#include "support/TestEngine.h"
#include "support/WorldTestData.h"

#include <climits>
#include <cstdint>
#include <string>

namespace {

struct Setup {
    GAME::TestSupport::TestEngine engine;
    GAME::TestSupport::WorldTestData data{engine};
    GAME::World& world = engine.MakeWorld();
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static Setup* const setup = new Setup; // kept for the whole run
    setup->data.folder.Write("fuzz.map", std::string(reinterpret_cast<const char*>(data), size));
    if (setup->world.Load("fuzz.map", true)) {
        for (int i = 0; i < setup->world.GetNumRegions() && i < 2; ++i)
            setup->world.GuaranteedGetRegionLevel(i);
    }
    setup->world.Unload();
    GAME::ObjectManager::Get()->DestroyPendingObjects(UINT_MAX);
    setup->engine.GetSectorDataManager().Clear();
    setup->engine.ClearMessages();
    return 0;
}
