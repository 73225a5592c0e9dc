// Arbitrary bytes as the editor form of a terrain chunk: the first byte chooses the level version
// (10 to 13), the rest is read into a terrain whose database knows a few terrain types. Reading
// stays within the data; a terrain that loads has finite heights, answers layer queries and saves
// in both forms, and the editor form it saves loads again.
#include "core/objects/ObjectManager.h"
#include "data/streams/BinaryReader.h"
#include "data/streams/BinaryWriter.h"
#include "terrain/Terrain.h"

#include "support/TestEngine.h"
#include "support/WorldTestData.h"

#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <vector>

namespace {

struct Setup {
    GAME::TestSupport::TestEngine engine;
    GAME::TestSupport::WorldTestData data{engine};
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // Kept for the whole run and destroyed at exit, which takes its temporary folder with it.
    static Setup setup;
    if (size == 0)
        return 0;
    const int version = 10 + data[0] % 4;
    GAME::Terrain terrain(nullptr);
    GAME::BinaryReader reader(data + 1, size - 1);
    if (terrain.Load(reader, version)) {
        for (unsigned int z = 0; z < terrain.GetNumYSamples(); ++z) {
            for (unsigned int x = 0; x < terrain.GetNumXSamples(); ++x) {
                if (!std::isfinite(terrain.GetHeight(x, z)))
                    std::abort(); // heights that are not finite are refused
            }
        }
        std::vector<unsigned int> layers;
        terrain.GetLayersInBox(layers, GAME::ABBox(GAME::Vec3(2, 0, 2), GAME::Vec3(3, 10, 3)));
        GAME::BinaryWriter runTime;
        terrain.SaveRunTimeFormat(runTime);
        GAME::BinaryWriter editor;
        terrain.Save(editor);
        GAME::Terrain again(nullptr);
        GAME::BinaryReader saved(editor.GetBuffer(), editor.GetSize());
        if (!again.Load(saved, 13) || saved.GetRemaining() != 0)
            std::abort();
    } else if (terrain.GetNumXSamples() != 0 || terrain.GetNumTextureLayers() != 0) {
        std::abort(); // a failed load leaves the terrain empty
    }
    terrain.Unload();
    GAME::ObjectManager::Get()->DestroyPendingObjects(UINT_MAX);
    setup.engine.ClearMessages();
    return 0;
}
