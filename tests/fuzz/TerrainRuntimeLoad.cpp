// Arbitrary bytes as the run-time form of a terrain chunk, read into a run-time terrain whose
// database knows a few terrain types. Reading stays within the data; a terrain that loads has
// finite heights, answers height, layer, ray and contact queries and holds only plugs it can
// draw; one that does not load is left empty.
#include "core/math/MathUtil.h"
#include "core/objects/ObjectManager.h"
#include "data/streams/BinaryReader.h"
#include "terrain/TerrainPlug.h"
#include "terrain/TerrainRT.h"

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
    GAME::TerrainRT terrain(nullptr);
    GAME::BinaryReader reader(data, size);
    if (terrain.Load(reader, 13)) {
        const unsigned int numX = terrain.GetNumXSamples();
        const unsigned int numY = terrain.GetNumYSamples();
        for (unsigned int y = 0; y < numY; ++y) {
            for (unsigned int x = 0; x < numX; ++x) {
                if (!std::isfinite(terrain.GetHeight(x, y)))
                    std::abort(); // heights that are not finite are refused
            }
        }
        std::vector<unsigned int> layers;
        terrain.GetLayersInBox(layers, GAME::ABBox(GAME::Vec3(2, 0, 2), GAME::Vec3(3, 10, 3)));
        for (unsigned int layer : layers) {
            if (layer >= terrain.GetNumTextureLayers())
                std::abort();
        }
        terrain.GetLayerOpacityInterpolated(terrain.GetNumTextureLayers() - 1, -4.0f, float(numY) + 3.0f);
        terrain.GetNormalInterpolated(float(numX) + 2.0f, -1.0f);
        GAME::Intersection hit;
        terrain.GetIntersection(GAME::Ray(GAME::Vec3(1.5f, 100.0f, 1.5f), GAME::Vec3(0, -1, 0)), hit,
                                GAME::PHYSICS_SURFACE_OTHER);
        GAME::CollisionContact contacts[8];
        terrain.FindCollisions(GAME::OBBox(GAME::Vec3(2, 50, 2), GAME::Coords::Translation(GAME::Vec3(2, 0, 2))),
                               contacts, 8, GAME::PHYSICS_SURFACE_OTHER);
        std::vector<GAME::TerrainObject*> objects;
        terrain.GetAllObjects(objects);
        for (const GAME::TerrainObject* object : objects) {
            if (object->IsA(GAME::TerrainPlug::classInfo) &&
                static_cast<const GAME::TerrainPlug*>(object)->GetDefect(terrain.GetNumTextureLayers()) != nullptr)
                std::abort(); // plugs that cannot be drawn are skipped
        }
    } else if (terrain.GetNumXSamples() != 0 || terrain.GetNumTextureLayers() != 0 ||
               terrain.GetObjectSpace() != nullptr) {
        std::abort(); // a failed load leaves the terrain empty
    }
    terrain.Unload();
    GAME::ObjectManager::Get()->DestroyPendingObjects(UINT_MAX);
    setup.engine.ClearMessages();
    return 0;
}
