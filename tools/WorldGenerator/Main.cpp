// Writes the sample world: two regions side by side, each a level of a few entities.
//
//     WorldGenerator <data folder>
#include "WorldGenerator/WorldGenerator.h"

#include <cstdio>
#include <string>

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: WorldGenerator <data folder>\n");
        return 2;
    }
    using GAME::Tools::WorldGenerator;
    std::string error;
    if (!WorldGenerator::WriteWorld(argv[1], "worlds/sample.wrl",
                                    WorldGenerator::TwoRegions("levels/sample", "Records/Sample/Rock.dbr", 12), error)) {
        std::fprintf(stderr, "WorldGenerator: %s\n", error.c_str());
        return 1;
    }
    return 0;
}
