// Writes the sample world: two regions side by side, each a level of a few of the sample data
// set's walkers, which the sample host's camera sees as it walks across them. The first region's
// ground is a terrain of two layers, grass with blades and a band of dirt across it, with the
// ground and blade textures beside it.
//
//     WorldGenerator <data folder>
#include "WorldGenerator/WorldGenerator.h"

#include "WholeFile.h"
#include "support/TextureFiles.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace {

constexpr unsigned int kTerrainCells = 64;

// Dirt across the middle of the region, fading out over a few cells on either side.
std::vector<std::uint8_t> DirtBand()
{
    std::vector<std::uint8_t> opacity(kTerrainCells * kTerrainCells, 0);
    for (unsigned int z = 0; z < kTerrainCells; ++z) {
        const int distance = std::abs(int(z) - 32);
        const int value = distance <= 6 ? 255 : distance >= 12 ? 0 : 255 - (distance - 6) * 42;
        for (unsigned int x = 0; x < kTerrainCells; ++x)
            opacity[z * kTerrainCells + x] = std::uint8_t(value);
    }
    return opacity;
}

bool WriteTextures(const std::filesystem::path& folder)
{
    using GAME::TestSupport::MakeSolidDds;
    const struct {
        const char* name;
        GAME::Pixel colour;
    } textures[] = {
        {"Textures/Terrain/SampleGrass.dds", 0xFF3C8C28u},
        {"Textures/Terrain/SampleDirt.dds", 0xFF8C6A3Cu},
        {"Textures/Terrain/SampleBlade.dds", 0xFF5AB43Cu},
    };
    for (const auto& texture : textures) {
        if (!GAME::Tools::WriteWholeFile(folder / texture.name, MakeSolidDds(8, 8, texture.colour))) {
            std::fprintf(stderr, "WorldGenerator: cannot write %s\n", texture.name);
            return false;
        }
    }
    return true;
}

} // namespace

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
    regions.front().ground = WorldGenerator::EditableTerrain(
        kTerrainCells, 0.0f, {{"Records/Terrain/SampleGrass.dbr", {}}, {"Records/Terrain/SampleDirt.dbr", DirtBand()}});
    if (!WriteTextures(argv[1]))
        return 1;
    std::string error;
    if (!WorldGenerator::WriteWorld(argv[1], "worlds/sample.wrl", regions, error)) {
        std::fprintf(stderr, "WorldGenerator: %s\n", error.c_str());
        return 1;
    }
    return 0;
}
