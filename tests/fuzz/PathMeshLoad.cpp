// Arbitrary bytes as a path mesh's saved form, read in a world whose one region has the id
// (1, 2, 3, 4): reading stays within the data, a refused form leaves no mesh, and an accepted
// one answers a placement and writes back what it read.
#include "data/streams/BinaryReader.h"
#include "data/streams/BinaryWriter.h"
#include "entities/pathing/PathMesh.h"
#include "world/World.h"
#include "world/regions/Region.h"

#include "support/TestEngine.h"
#include "support/WorldBuilder.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

struct Setup {
    GAME::TestSupport::TestEngine engine;
    GAME::World& world = engine.MakeWorld();
    GAME::Region* region = world.GetRegion(world.AddRegion("levels/fuzz.lvl", GAME::IntVec3(), GAME::TestSupport::RegionBox(),
                                                          GAME::RegionId(1, 2, 3, 4)));
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static Setup setup;
    GAME::PathMesh mesh;
    GAME::BinaryReader reader(data, size);
    if (!mesh.Load(reader)) {
        if (mesh.HasMesh() || !mesh.GetSections().empty())
            std::abort();
    } else {
        GAME::WorldVec3 point(setup.region, GAME::Vec3(1.0f, 0.5f, 1.0f));
        mesh.FindFloorPosition(point, 2.0f);
        GAME::BinaryWriter writer;
        mesh.Save(writer);
        GAME::PathMesh again;
        GAME::BinaryReader reread(writer.GetBuffer(), writer.GetSize());
        if (!again.Load(reread))
            std::abort();
    }
    setup.engine.ClearMessages();
    return 0;
}
