// Writes the sample world: two regions side by side, each a level of a few of the sample data
// set's walkers, which the sample host's camera sees as it walks across them.
//
//     WorldGenerator <data folder>
#include "WorldGenerator/WorldGenerator.h"

#include <cstdio>
#include <string>
#include <vector>

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: WorldGenerator <data folder>\n");
        return 2;
    }
    using GAME::Tools::WorldGenerator;
    std::vector<WorldGenerator::Region> regions =
        WorldGenerator::TwoRegions("levels/sample", "Records/Actors/SampleWalker.dbr", 12);
    // Standing at height 0, so that the walking camera, one unit up, sees them across its horizon.
    for (WorldGenerator::Region& region : regions) {
        for (WorldGenerator::Entity& entity : region.entities)
            entity.position.y = 0.0f;
    }
    std::string error;
    if (!WorldGenerator::WriteWorld(argv[1], "worlds/sample.wrl", regions, error)) {
        std::fprintf(stderr, "WorldGenerator: %s\n", error.c_str());
        return 1;
    }
    return 0;
}
