// Arbitrary bytes as a map file (.map) loaded into a world, whose regions then read their levels
// from it and whose sector data and instance groups come from its chunks. Reading stays within
// the file, and a map that does not load leaves the world empty.
#include "core/objects/ObjectManager.h"
#include "world/World.h"

#include "support/TestEngine.h"
#include "support/WorldTestData.h"

#include <climits>
#include <cstdint>
#include <cstdlib>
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
    // Kept for the whole run and destroyed at exit, which takes its temporary folder with it.
    static Setup setup;
    setup.data.folder.Write("fuzz.map", std::string(reinterpret_cast<const char*>(data), size));
    if (setup.world.Load("fuzz.map", true)) {
        for (int i = 0; i < setup.world.GetNumRegions() && i < 2; ++i)
            setup.world.GuaranteedGetRegionLevel(i);
    } else if (setup.world.GetNumRegions() != 0 || setup.world.LockMapFile() != nullptr) {
        std::abort(); // a map that fails keeps nothing
    }
    setup.world.Unload();
    GAME::ObjectManager::Get()->DestroyPendingObjects(UINT_MAX);
    setup.engine.GetSectorDataManager().Clear();
    setup.engine.ClearMessages();
    return 0;
}
