// Arbitrary bytes as a level: the first byte chooses a level file (even) or a saved level state
// (odd), read into a level of a region whose database knows a few entity records. Reading stays
// within the data; a level file that loads saves into one that loads again, one that fails keeps
// nothing; the level unloads cleanly afterwards.
#include "core/objects/ObjectManager.h"
#include "data/streams/BinaryWriter.h"
#include "world/World.h"
#include "world/regions/Level.h"
#include "world/regions/Region.h"

#include "support/TestEngine.h"
#include "support/WorldBuilder.h"
#include "support/WorldTestData.h"

#include <climits>
#include <cstdint>
#include <cstdlib>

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
        // What loads saves into a file that loads again, the chunks it kept unread included.
        if (level.Load(data + 1, size - 1, (data[0] & 2) != 0)) {
            GAME::BinaryWriter saved;
            GAME::Level again(setup.region);
            if (!level.SaveToBuffer(saved) || !again.Load(saved.GetBuffer(), saved.GetSize(), false))
                std::abort();
            again.Unload(false);
        } else if (level.IsLoaded() || level.GetNumEntities() != 0) {
            std::abort(); // a level that fails keeps nothing
        }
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
