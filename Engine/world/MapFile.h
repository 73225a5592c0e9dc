#pragma once

#include "core/EngineApi.h"
#include "core/math/ABBox.h"
#include "core/math/IntVec3.h"
#include "core/math/Vec3.h"
#include "world/regions/RegionId.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace GAME {

class BinaryReader;

// The chunk area of a map file (.map), read and checked whole before the world changes: the
// region records, spawn points, minimap entries and quest files are read here, and every chunk is
// listed in file order with its bytes, so that the world can hand the sector data, the instance
// groups and the host's chunks to their readers afterwards. Any thread; a plain value that points
// into the chunk area it was read from.
class GAME_API MapFile {
public:
    struct Region {
        ABBox box;
        IntVec3 offset;
        RegionId id;
        std::string zoneRecord;
        std::string name;
        // Where the region's level data lies in the map file; a size of 0 means none.
        std::uint32_t levelOffset = 0;
        std::uint32_t levelSize = 0;
    };
    struct Spawn {
        std::uint32_t region = 0;
        Vec3 position;
    };
    struct Chunk {
        std::uint32_t id = 0;
        const std::uint8_t* data = nullptr;
        std::uint32_t size = 0;
        // For a region chunk: its records in Regions().
        std::size_t firstRegion = 0;
        std::size_t regionCount = 0;
    };

    // Reads the chunk area of a map of the version (the bytes after the 8-byte header), whose
    // whole file holds fileLength bytes. False, with a log line naming the chunk and why, for a
    // chunk or chunk header that runs past the area, a record that does not fill its chunk
    // exactly, a quest file that runs past its chunk, or level data or a minimap image that lies
    // outside the file.
    bool Read(const void* area, std::size_t length, int version, std::uint64_t fileLength);

    const std::vector<Chunk>& GetChunks() const { return chunks_; }
    const std::vector<Region>& GetRegions() const { return regions_; }
    const std::vector<Spawn>& GetSpawns() const { return spawns_; }
    const std::vector<std::string>& GetQuestFiles() const { return questFiles_; }
    const std::vector<std::uint32_t>& GetMinimapOffsets() const { return minimapOffsets_; }
    const std::vector<std::uint32_t>& GetMinimapSizes() const { return minimapSizes_; }

private:
    bool ReadRegions(BinaryReader& reader, Chunk& chunk);
    bool ReadSpawns(BinaryReader& reader);
    bool ReadMinimap(BinaryReader& reader);
    bool ReadQuestFiles(BinaryReader& reader);
    // Whether [offset, offset + size) lies in the file after the chunk area.
    bool LiesAfterChunks(std::uint32_t offset, std::uint32_t size) const;

    int version_ = 0;
    std::size_t areaLength_ = 0;
    std::uint64_t fileLength_ = 0;
    std::vector<Chunk> chunks_;
    std::vector<Region> regions_;
    std::vector<Spawn> spawns_;
    std::vector<std::string> questFiles_;
    std::vector<std::uint32_t> minimapOffsets_;
    std::vector<std::uint32_t> minimapSizes_;
};

} // namespace GAME
