/*
 * Parses a world file into the WorldFile members. Read checks the three-byte magic and a signed
 * version byte, and hands versions below 5 to ReadLegacy. Later versions are walked as a run of
 * chunks, each an id word and a size word followed by its body. Region and quest-file chunks are
 * parsed through a sub-reader limited to the chunk, icon and instance-group chunks are kept as raw
 * bytes, and any other id is stepped over. Required chunks and the icons are checked only after
 * the walk, so the icon chunk may come before the region chunk.
 */
#include "world/WorldFile.h"

#include "core/math/MathUtil.h"
#include "core/system/Log.h"
#include "data/streams/BinaryReader.h"

#include <algorithm>
#include <cstring>

namespace GAME {

namespace {

// The chunk ids this reader acts on. Any other id is skipped but still counted as seen.
enum WorldChunk : std::uint32_t {
    CHUNK_INSTANCE_GROUPS = 17,
    CHUNK_REGIONS = 19,
    CHUNK_ICONS = 21,
    CHUNK_QUEST_FILES = 27,
};

// A region record without its strings: box (6 floats), offset (3 words), and the two string
// lengths; an id of 4 words from version 5.
constexpr std::size_t kLegacyRegionBytes = 4 + 24 + 12;
// The shortest possible record. 235 uses it to bound the region count: 112 bytes after the count
// allow at most 2 regions.
constexpr std::size_t kRegionBytes = 4 + 24 + 12 + 16;
// The version the world writes, which always holds the quest-file, region, icon and instance-group
// chunks.
constexpr int kAllChunksVersion = 6;

// The centre comes first, then the half extents: six floats, 24 bytes.
ABBox ReadBox(BinaryReader& reader)
{
    const Vec3 center = reader.ReadVec3();
    const Vec3 half = reader.ReadVec3();
    return ABBox(center, half);
}

} // namespace

bool WorldFile::Read(BinaryReader& reader)
{
    char magic[3] = {};
    reader.ReadBytes(magic, 3);
    // The byte is taken as signed, so a stored 200 reads as -56 and goes down the legacy path.
    version_ = static_cast<std::int8_t>(reader.ReadUInt8());
    // A file shorter than four bytes fails here, before the zeroed magic is compared.
    if (reader.HasFailed() || std::memcmp(magic, "WRL", 3) != 0) {
        LogMessage(LOG_ERROR, "Not a world file");
        return false;
    }
    if (version_ < 5)
        return ReadLegacy(reader);

    std::vector<std::uint32_t> seen;
    while (reader.GetRemaining() > 0) {
        // Each chunk header is two words, so 1 to 7 leftover bytes cannot hold one.
        if (reader.GetRemaining() < 8) {
            LogMessage(LOG_ERROR, "The world file ends inside a chunk header (%zu bytes)", reader.GetRemaining());
            return false;
        }
        const std::uint32_t id = reader.ReadUInt32();
        const std::uint32_t size = reader.ReadUInt32();
        // The size is checked against what is left before the sub-reader is built, so chunk
        // parsers never read past the file.
        if (size > reader.GetRemaining()) {
            LogMessage(LOG_ERROR, "World file chunk %u of %u bytes runs past the end of the file", id, size);
            return false;
        }
        const std::uint8_t* data = reader.GetData() + reader.Tell();
        // This reader is limited to size bytes, so ReadRegions and ReadQuestFiles can demand that
        // their records fill exactly this chunk.
        BinaryReader chunk(data, size);
        switch (id) {
        case CHUNK_INSTANCE_GROUPS:
            // assign replaces the bytes, so a repeated chunk of the same id keeps only the last
            // one. A repeated region or quest-file chunk likewise replaces the earlier list.
            instanceData_.assign(data, data + size);
            break;
        case CHUNK_ICONS:
            iconData_.assign(data, data + size);
            break;
        case CHUNK_REGIONS:
            if (!ReadRegions(chunk))
                return false;
            break;
        case CHUNK_QUEST_FILES:
            if (!ReadQuestFiles(chunk))
                return false;
            break;
        default:
            break;
        }
        seen.push_back(id);
        // The outer reader moves by the declared size, however much of the chunk was parsed.
        reader.Seek(reader.Tell() + size);
    }
    // Every chunked world file lists its regions, and the written version holds all four chunks:
    // a file without one of them was cut at a chunk's end.
    const auto missing = [&](std::uint32_t id) { return std::find(seen.begin(), seen.end(), id) == seen.end(); };
    for (const std::uint32_t id : {CHUNK_QUEST_FILES, CHUNK_REGIONS, CHUNK_ICONS, CHUNK_INSTANCE_GROUPS}) {
        // Version 5 needs only the region chunk. For example, a version 5 file without icons
        // passes, while a version 6 file without icons fails.
        if (missing(id) && (id == CHUNK_REGIONS || version_ >= kAllChunksVersion)) {
            LogMessage(LOG_ERROR, "The world file has no chunk %u", id);
            return false;
        }
    }
    return CheckIcons();
}

bool WorldFile::CheckIcons() const
{
    // One record per region: three words, the image's size, then its bytes. A chunk without any
    // gives no region an icon.
    const std::size_t size = iconData_.size();
    // at is the start of the current icon record within iconData_.
    std::size_t at = 0;
    for (std::size_t i = 0; i < regions_.size() && size != 0; ++i) {
        std::int32_t image = 0;
        // The image size is the fourth word of the 16-byte record header, copied in native byte
        // order.
        if (size - at >= 16)
            std::memcpy(&image, iconData_.data() + at + 12, 4);
        // A negative image size counts as no bytes. Example: a 40-byte chunk for two regions, each
        // with image size 4, gives records at 0 and 20, and at ends at 40, which equals the chunk
        // size.
        if (size - at < 16 || (image > 0 && std::size_t(image) > size - at - 16)) {
            LogMessage(LOG_ERROR, "World file chunk 21 (region icons): the icon of region %zu runs past the chunk", i);
            return false;
        }
        at += 16 + std::size_t(std::max(image, 0));
    }
    // This also rejects bytes left over after the last region's record.
    if (at != size) {
        LogMessage(LOG_ERROR, "World file chunk 21 (region icons) holds %zu bytes past its %zu icons", size - at,
                   regions_.size());
        return false;
    }
    return true;
}

bool WorldFile::ReadLegacy(BinaryReader& reader)
{
    // Versions 2 to 4 open with a string that is read and dropped. Versions 0 and 1, and negative
    // versions, have none.
    if (version_ >= 2 && version_ <= 4) {
        std::string ignored;
        reader.ReadString(ignored);
    }
    const std::uint32_t count = reader.ReadUInt32();
    // Each legacy record takes at least 40 bytes, so 100 remaining bytes allow at most 2 regions.
    // This caps the allocation below.
    if (reader.HasFailed() || count > reader.GetRemaining() / kLegacyRegionBytes) {
        LogMessage(LOG_ERROR, "The world file's regions are damaged");
        return false;
    }
    regions_.assign(count, Region());
    for (Region& region : regions_) {
        reader.ReadString(region.name);
        region.box = ReadBox(reader);
        const Vec3 offset = reader.ReadVec3();
        // Legacy offsets are stored as floats and truncated to whole numbers.
        region.offset = IntVec3(TruncateToInt32(offset.x), TruncateToInt32(offset.y), TruncateToInt32(offset.z));
        // Only version 3 records end with one unused word and a length-counted block that is
        // skipped.
        if (version_ == 3) {
            reader.ReadUInt32();
            const std::uint32_t skipped = reader.ReadUInt32();
            if (skipped > reader.GetRemaining()) {
                LogMessage(LOG_ERROR, "The world file's region %s skips %u bytes past the end of the file",
                           region.name.c_str(), skipped);
                // The list is emptied so a failed read leaves no partial regions.
                regions_.clear();
                return false;
            }
            reader.Seek(reader.Tell() + skipped);
        }
    }
    // A single HasFailed check after the loop decides the result. On failure, the partly read list
    // is cleared.
    if (!reader.HasFailed())
        return true;
    LogMessage(LOG_ERROR, "The world file's regions are damaged");
    regions_.clear();
    return false;
}

bool WorldFile::ReadRegions(BinaryReader& reader)
{
    const std::uint32_t count = reader.ReadUInt32();
    if (reader.HasFailed() || count > reader.GetRemaining() / kRegionBytes) {
        LogMessage(LOG_ERROR, "World file chunk 19 (regions) lists %u regions but holds fewer", count);
        return false;
    }
    // Records go into a local list and replace regions_ only after every check passes. A failed
    // chunk therefore leaves the earlier list as it was.
    std::vector<Region> regions(count);
    for (Region& region : regions) {
        reader.ReadString(region.name);
        region.box = ReadBox(reader);
        region.offset.x = reader.ReadInt32();
        region.offset.y = reader.ReadInt32();
        region.offset.z = reader.ReadInt32();
        region.id.Read(reader);
        // The zone record exists only from version 6.
        if (version_ >= 6)
            reader.ReadString(region.zoneRecord);
    }
    if (reader.HasFailed()) {
        LogMessage(LOG_ERROR, "World file chunk 19 (regions): the records of its %u regions end early", count);
        return false;
    }
    // The records must fill the chunk exactly.
    if (reader.GetRemaining() != 0) {
        LogMessage(LOG_ERROR, "World file chunk 19 (regions) holds %zu bytes past its %u regions",
                   reader.GetRemaining(), count);
        return false;
    }
    regions_ = std::move(regions);
    return true;
}

bool WorldFile::ReadQuestFiles(BinaryReader& reader)
{
    const std::uint32_t count = reader.ReadUInt32();
    // The count may be at most a quarter of the remaining bytes, so 20 bytes allow at most 5
    // names.
    if (reader.HasFailed() || count > reader.GetRemaining() / 4) {
        LogMessage(LOG_ERROR, "The world file's quest files are damaged");
        return false;
    }
    std::vector<std::string> names(count);
    for (std::string& name : names)
        reader.ReadString(name);
    if (reader.HasFailed() || reader.GetRemaining() != 0) {
        LogMessage(LOG_ERROR, "World file chunk 27 (quest files): the names of its %u quest files do not fill it", count);
        return false;
    }
    // The names replace questFiles_ only once they exactly fill the chunk.
    questFiles_ = std::move(names);
    return true;
}

} // namespace GAME
