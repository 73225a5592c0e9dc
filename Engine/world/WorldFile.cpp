#include "world/WorldFile.h"

#include "core/math/MathUtil.h"
#include "core/system/Log.h"
#include "data/streams/BinaryReader.h"

#include <cstring>

namespace GAME {

namespace {

enum WorldChunk : std::uint32_t {
    CHUNK_INSTANCE_GROUPS = 17,
    CHUNK_REGIONS = 19,
    CHUNK_ICONS = 21,
    CHUNK_QUEST_FILES = 27,
};

// A region record without its strings: box (6 floats), offset (3 words), and the two string
// lengths; an id of 4 words from version 5.
constexpr std::size_t kLegacyRegionBytes = 4 + 24 + 12;
constexpr std::size_t kRegionBytes = 4 + 24 + 12 + 16;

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
    version_ = static_cast<std::int8_t>(reader.ReadUInt8());
    if (reader.HasFailed() || std::memcmp(magic, "WRL", 3) != 0) {
        LogMessage(LOG_ERROR, "Not a world file");
        return false;
    }
    if (version_ < 5)
        return ReadLegacy(reader);

    while (reader.GetRemaining() >= 8) {
        const std::uint32_t id = reader.ReadUInt32();
        const std::uint32_t size = reader.ReadUInt32();
        if (size > reader.GetRemaining()) {
            LogMessage(LOG_ERROR, "World file chunk %u runs past the end of the file", id);
            return false;
        }
        const std::uint8_t* data = reader.GetData() + reader.Tell();
        BinaryReader chunk(data, size);
        switch (id) {
        case CHUNK_INSTANCE_GROUPS:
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
        reader.Seek(reader.Tell() + size);
    }
    return true;
}

bool WorldFile::ReadLegacy(BinaryReader& reader)
{
    if (version_ >= 2 && version_ <= 4) {
        std::string ignored;
        reader.ReadString(ignored);
    }
    const std::uint32_t count = reader.ReadUInt32();
    if (reader.HasFailed() || count > reader.GetRemaining() / kLegacyRegionBytes) {
        LogMessage(LOG_ERROR, "The world file's regions are damaged");
        return false;
    }
    regions_.assign(count, Region());
    for (Region& region : regions_) {
        reader.ReadString(region.name);
        region.box = ReadBox(reader);
        const Vec3 offset = reader.ReadVec3();
        region.offset = IntVec3(TruncateToInt32(offset.x), TruncateToInt32(offset.y), TruncateToInt32(offset.z));
        if (version_ == 3) {
            reader.ReadUInt32();
            const std::uint32_t skipped = reader.ReadUInt32();
            if (skipped > reader.GetRemaining())
                break;
            reader.Seek(reader.Tell() + skipped);
        }
    }
    if (!reader.HasFailed() && regions_.size() == count)
        return true;
    LogMessage(LOG_ERROR, "The world file's regions are damaged");
    return false;
}

bool WorldFile::ReadRegions(BinaryReader& reader)
{
    const std::uint32_t count = reader.ReadUInt32();
    if (reader.HasFailed() || count > reader.GetRemaining() / kRegionBytes) {
        LogMessage(LOG_ERROR, "The world file's regions are damaged");
        return false;
    }
    std::vector<Region> regions(count);
    for (Region& region : regions) {
        reader.ReadString(region.name);
        region.box = ReadBox(reader);
        region.offset.x = reader.ReadInt32();
        region.offset.y = reader.ReadInt32();
        region.offset.z = reader.ReadInt32();
        region.id.Read(reader);
        if (version_ >= 6)
            reader.ReadString(region.zoneRecord);
    }
    if (reader.HasFailed()) {
        LogMessage(LOG_ERROR, "The world file's regions are damaged");
        return false;
    }
    regions_ = std::move(regions);
    return true;
}

bool WorldFile::ReadQuestFiles(BinaryReader& reader)
{
    const std::uint32_t count = reader.ReadUInt32();
    if (reader.HasFailed() || count > reader.GetRemaining() / 4) {
        LogMessage(LOG_ERROR, "The world file's quest files are damaged");
        return false;
    }
    std::vector<std::string> names(count);
    for (std::string& name : names)
        reader.ReadString(name);
    if (reader.HasFailed()) {
        LogMessage(LOG_ERROR, "The world file's quest files are damaged");
        return false;
    }
    questFiles_ = std::move(names);
    return true;
}

} // namespace GAME
