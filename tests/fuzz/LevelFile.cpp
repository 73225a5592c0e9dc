// Arbitrary bytes as a level: the first byte chooses a level file (even) or a saved level state
// (odd), read into a level of a region whose database knows a few entity records. Reading stays
// within the data, and the level unloads cleanly afterwards.
#include "core/objects/ObjectManager.h"
#include "world/World.h"
#include "world/regions/Level.h"
#include "world/regions/Region.h"

#include "support/TestEngine.h"
#include "support/WorldBuilder.h"
#include "support/WorldTestData.h"

#include <climits>
#include <cstdint>

namespace {

struct Setup {
    GAME::TestSupport::TestEngine engine;
    GAME::TestSupport::WorldTestData data{engine};
    GAME::Region* region = GAME::TestSupport::AddTestRegion(engine.MakeWorld(), "levels/fuzz.lvl", GAME::IntVec3());
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // Kept for the whole run and destroyed at exit, which takes its temporary folder with it.
    static Setup setup;
    if (size == 0)
        return 0;
    GAME::Level level(setup.region);
    if ((data[0] & 1) == 0) {
        level.Load(data + 1, size - 1, (data[0] & 2) != 0);
    } else {
        level.NewSpace(GAME::Vec2(100, 100));
        level.RestoreState(data + 1, size - 1);
    }
    level.PostLoad(false);
    level.Unload(false);
    GAME::ObjectManager::Get()->DestroyPendingObjects(UINT_MAX);
    setup.engine.ClearMessages();
    return 0;
}
