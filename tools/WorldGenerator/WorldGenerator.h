#pragma once

#include "core/math/ABBox.h"
#include "core/math/IntVec3.h"
#include "core/math/Vec3.h"
#include "core/objects/UniqueId.h"
#include "world/regions/RegionId.h"

#include <string>
#include <vector>

namespace GAME::Tools {

// Writes worlds for tests and the sample data, byte by byte from the file layouts, independent
// of the engine's own writers: level files (.lvl) of placed entities, world files (.wrl) with the
// empty sector-data file beside them (.sd), and map files (.map) that hold their levels.
class WorldGenerator {
public:
    struct Entity {
        std::string record;
        Vec3 position;
        // Written with the entity when it is not the null id.
        UniqueId id{};
    };
    struct Region {
        std::string level;  // the level file's path, which is also the region's name
        IntVec3 offset;
        ABBox box{Vec3(32, 16, 32), Vec3(32, 16, 32)};
        RegionId id;
        std::string zoneRecord;
        std::vector<Entity> entities;
        // The bytes of the region's minimap image (an image file); the map file holds a minimap
        // chunk when any region has one.
        std::string minimap;
        // The level's ground chunk (EditableTerrain); empty for a level without ground.
        std::string ground;
    };
    // One texture layer of an editable terrain: its terrain-type record and, for every layer but
    // the first (which covers everything), one opacity byte per cell, row by row.
    struct TerrainLayer {
        std::string record;
        std::vector<std::uint8_t> opacity;
    };

    // A level file (version 13) of the entities, with the ground chunk given (none when empty).
    static std::string LevelFile(const std::vector<Entity>& entities, const std::string& ground);
    // The ground chunk of an editable terrain of cells x cells (a power of two), flat at `height`,
    // every sample visible and every cell passable, with the layers given.
    static std::string EditableTerrain(unsigned int cells, float height, const std::vector<TerrainLayer>& layers);

    // A level file (version 13) of the entities, without ground.
    static std::string LevelFile(const std::vector<Entity>& entities);
    // The empty sector-data file: 40 bytes.
    static std::string EmptySectorData();
    // A world file (version 6) of the regions, with quest files, no icons and no groups.
    static std::string WorldFile(const std::vector<Region>& regions, const std::vector<std::string>& questFiles);
    // A map file (version 6) of the regions, their levels (and minimap images) and a spawn point
    // in the first region.
    static std::string MapFile(const std::vector<Region>& regions, const Vec3& spawn);

    // Writes the world file, its sector data and every region's level file under the folder;
    // false (with the reason) when a file cannot be written.
    static bool WriteWorld(const std::string& folder, const std::string& worldPath, const std::vector<Region>& regions,
                           std::string& error);

    // Two regions side by side along X, 64 units each, the second one 64 units from the first:
    // their boxes touch. Each holds `entities` of the record spread over it.
    static std::vector<Region> TwoRegions(const std::string& levelFolder, const std::string& record, int entities);

    // `count` regions in a row along X, `spacing` units apart, with the levels "r0.lvl", "r1.lvl"...
    // in `levelFolder` and ids counted up from `firstId`; each holds `entities` of the record
    // spread as in TwoRegions.
    static std::vector<Region> Row(const std::string& levelFolder, const std::string& record, int entities,
                                   int count, int spacing, unsigned int firstId);
};

} // namespace GAME::Tools
