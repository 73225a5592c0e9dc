/*
 * Parses and checks a map file's chunk area in one pass, before the world takes anything from it.
 * Read walks the area as 8-byte headers (id, size), each followed by its bytes. It gives the
 * region, spawn, minimap and quest-file chunks to their readers, each over a reader bounded to
 * that chunk, and records every chunk, known or not, with a pointer into the area. version_,
 * areaLength_ and fileLength_ are set first because the region reader and LiesAfterChunks depend
 * on them. The area must stay mapped while the chunks are used.
 */
#include "world/MapFile.h"

#include "core/system/Log.h"
#include "data/streams/BinaryReader.h"

namespace GAME {

namespace {

enum MapChunk : std::uint32_t {
    CHUNK_REGIONS = 1,
    CHUNK_SPAWN_POINTS = 16,
    CHUNK_OLD_MINIMAP = 22,
    CHUNK_MINIMAP = 25,
    CHUNK_QUEST_FILES = 27,
};

// A region record without its strings: box and offset (9 words), id, the name's length, level
// offset and size.
constexpr std::size_t kRegionRecordBytes = 36 + 16 + 4 + 8;
constexpr std::size_t kSpawnRecordBytes = 16;
// A quest file's name is at most this long.
constexpr std::uint32_t kMaxQuestFileName = 1048576;

} // namespace

bool MapFile::Read(const void* area, std::size_t length, int version, std::uint64_t fileLength)
{
    version_ = version;
    areaLength_ = length;
    fileLength_ = fileLength;
    BinaryReader reader(area, length);
    while (reader.GetRemaining() > 0) {
        if (reader.GetRemaining() < 8) {
            LogMessage(LOG_ERROR, "The map's chunk area ends inside a chunk header (%zu bytes)", reader.GetRemaining());
            return false;
        }
        Chunk chunk;
        chunk.id = reader.ReadUInt32();
        chunk.size = reader.ReadUInt32();
        // Compared with what is left after the header, so a chunk that ends exactly at the area's
        // end passes: with 20 bytes left after a header, sizes up to 20 are accepted.
        if (chunk.size > reader.GetRemaining()) {
            LogMessage(LOG_ERROR, "Map chunk %u of %u bytes runs past the end of the chunk area", chunk.id, chunk.size);
            return false;
        }
        // The chunk's bytes are not copied; Chunk::data points into the caller's area.
        chunk.data = reader.GetData() + reader.Tell();
        BinaryReader data(chunk.data, chunk.size);
        bool read = true;
        switch (chunk.id) {
        case CHUNK_REGIONS:
            read = ReadRegions(data, chunk);
            break;
        case CHUNK_SPAWN_POINTS:
            read = ReadSpawns(data);
            break;
        case CHUNK_MINIMAP:
            read = ReadMinimap(data);
            break;
        case CHUNK_QUEST_FILES:
            read = ReadQuestFiles(data);
            break;
        case CHUNK_OLD_MINIMAP:
            LogMessage(LOG_WARNING, "Map file is using old mini-map data format. Mini-map will not be loaded, "
                                    "please rebuild the .wrl file.");
            break;
        default:
            break; // read by others once the whole area is checked
        }
        if (!read)
            return false;
        // Pushed only after a successful read, so chunks_ holds the chunks in file order up to the
        // first failure; a failed Read leaves the earlier chunks and their records in place.
        chunks_.push_back(chunk);
        // Skips by the header's size, not by what the chunk's reader used; the region and
        // quest-file readers require the two to agree, and the spawn and minimap readers check
        // sizes up front.
        reader.Seek(reader.Tell() + chunk.size);
    }
    return true;
}

// The range must start at or after the 8-byte file header plus the chunk area and end within the
// file, with the sum taken in 64 bits so a huge size cannot wrap. With an area of 100 bytes and a
// file of 500, offset 108 with size 392 passes, and offset 100 fails.
bool MapFile::LiesAfterChunks(std::uint32_t offset, std::uint32_t size) const
{
    return offset >= 8 + areaLength_ && std::uint64_t(offset) + size <= fileLength_;
}

bool MapFile::ReadRegions(BinaryReader& reader, Chunk& chunk)
{
    const std::uint32_t count = reader.ReadUInt32();
    // Every record takes at least kRegionRecordBytes, so the count is bounded before the vector is
    // sized: 130 bytes left allow at most 2 regions, and a count of four billion fails without
    // allocating.
    if (reader.HasFailed() || count > reader.GetRemaining() / kRegionRecordBytes) {
        LogMessage(LOG_ERROR, "Map chunk 1 (regions) lists %u regions but holds fewer", count);
        return false;
    }
    std::vector<Region> regions(count);
    for (Region& region : regions) {
        std::int32_t box[6];
        for (std::int32_t& value : box)
            value = reader.ReadInt32();
        region.box = ABBox(Vec3(float(box[0]), float(box[1]), float(box[2])), Vec3(float(box[3]), float(box[4]), float(box[5])));
        region.offset.x = reader.ReadInt32();
        region.offset.y = reader.ReadInt32();
        region.offset.z = reader.ReadInt32();
        region.id.Read(reader);
        // Only version 5 records carry a zone record string before the name.
        if (version_ == 5)
            reader.ReadString(region.zoneRecord);
        reader.ReadString(region.name);
        region.levelOffset = reader.ReadUInt32();
        region.levelSize = reader.ReadUInt32();
        if (reader.HasFailed()) {
            LogMessage(LOG_ERROR, "Map chunk 1 (regions): the records of its %u regions end early", count);
            return false;
        }
        // A region with levelSize 0 has no level data, so its offset is not checked.
        if (region.levelSize != 0 && !LiesAfterChunks(region.levelOffset, region.levelSize)) {
            LogMessage(LOG_ERROR, "Map chunk 1 (regions): the level data of region %s lies outside the file",
                       region.name.c_str());
            return false;
        }
    }
    // Trailing bytes fail the chunk, so the record count and the chunk size must agree exactly.
    if (reader.GetRemaining() != 0) {
        LogMessage(LOG_ERROR, "Map chunk 1 (regions) holds %zu bytes past its %u regions", reader.GetRemaining(), count);
        return false;
    }
    // The chunk remembers where its records start in regions_, so several region chunks keep their
    // records apart; records are appended only after all of the chunk's records passed.
    chunk.firstRegion = regions_.size();
    chunk.regionCount = regions.size();
    regions_.insert(regions_.end(), regions.begin(), regions.end());
    return true;
}

bool MapFile::ReadSpawns(BinaryReader& reader)
{
    const std::uint32_t count = reader.ReadUInt32();
    // The chunk must hold exactly count records of kSpawnRecordBytes. The product is taken in 64
    // bits so that a count of 0x10000000 does not wrap to 0 and match an empty chunk.
    if (reader.HasFailed() || reader.GetRemaining() != std::uint64_t(count) * kSpawnRecordBytes) {
        LogMessage(LOG_ERROR, "Map chunk 16 (spawn points) of %zu bytes does not hold its %u spawn points",
                   reader.GetSize(), count);
        return false;
    }
    for (std::uint32_t i = 0; i < count; ++i) {
        Spawn spawn;
        spawn.region = reader.ReadUInt32();
        spawn.position = reader.ReadVec3();
        spawns_.push_back(spawn);
    }
    return true;
}

bool MapFile::ReadMinimap(BinaryReader& reader)
{
    reader.ReadUInt32();
    const std::uint32_t count = reader.ReadUInt32();
    // After the two leading words, each image has one offset word and one size word, stored as all
    // offsets followed by all sizes: 3 images need exactly 24 more bytes.
    if (reader.HasFailed() || reader.GetRemaining() != std::uint64_t(count) * 8) {
        LogMessage(LOG_ERROR, "Map chunk 25 (minimap) of %zu bytes does not hold its %u images", reader.GetSize(),
                   count);
        return false;
    }
    std::vector<std::uint32_t> offsets(count);
    std::vector<std::uint32_t> sizes(count);
    for (std::uint32_t& offset : offsets)
        offset = reader.ReadUInt32();
    for (std::uint32_t& size : sizes)
        size = reader.ReadUInt32();
    for (std::uint32_t i = 0; i < count; ++i) {
        if (sizes[i] != 0 && !LiesAfterChunks(offsets[i], sizes[i])) {
            LogMessage(LOG_ERROR, "Map chunk 25 (minimap): image %u lies outside the file", i);
            return false;
        }
    }
    minimapOffsets_ = std::move(offsets);
    minimapSizes_ = std::move(sizes);
    return true;
}

bool MapFile::ReadQuestFiles(BinaryReader& reader)
{
    const std::uint32_t count = reader.ReadUInt32();
    // Every name takes at least its 4-byte length, which bounds the count before the vector is
    // sized: 10 bytes left allow at most 2 names.
    if (reader.HasFailed() || count > reader.GetRemaining() / 4) {
        LogMessage(LOG_ERROR, "Map chunk 27 (quest files) lists %u quest files but holds fewer", count);
        return false;
    }
    std::vector<std::string> names(count);
    for (std::uint32_t i = 0; i < count; ++i) {
        const std::uint32_t length = reader.ReadUInt32();
        if (reader.HasFailed() || length > kMaxQuestFileName || length > reader.GetRemaining()) {
            LogMessage(LOG_ERROR, "Map chunk 27 (quest files): the name of quest file %u runs past the chunk", i);
            return false;
        }
        // The name is copied straight from the chunk bytes, without a terminator, and the reader
        // is moved past it by hand.
        names[i].assign(reinterpret_cast<const char*>(reader.GetData() + reader.Tell()), length);
        reader.Seek(reader.Tell() + length);
    }
    if (reader.GetRemaining() != 0) {
        LogMessage(LOG_ERROR, "Map chunk 27 (quest files) holds %zu bytes past its %u quest files",
                   reader.GetRemaining(), count);
        return false;
    }
    questFiles_ = std::move(names);
    return true;
}

} // namespace GAME
