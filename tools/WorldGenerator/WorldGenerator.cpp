/*
 * Builds the binary files of a generated world in memory and writes them under a data folder.
 * TwoRegions and Row describe regions and spread a record's entities over them; LevelFile,
 * WorldFile, EmptySectorData and MapFile each turn those descriptions into one file's bytes
 * through a BinaryWriter and its numbered blocks; WriteWorld writes the world file, its sector
 * file and one level per region. MapFile instead packs the chunk area, every level and every
 * minimap into one buffer, patching the offsets once the sizes are known.
 */
#include "WorldGenerator/WorldGenerator.h"

#include "WholeFile.h"
#include "data/streams/BinaryWriter.h"
#include "world/sectors/SectorLayers.h"

#include <algorithm>
#include <filesystem>

namespace GAME::Tools {

namespace {

// Copies the writer's whole buffer, so the result outlives the writer.
std::string Bytes(const BinaryWriter& writer)
{
    return std::string(reinterpret_cast<const char*>(writer.GetBuffer()), writer.GetSize());
}

// A region id is always written as its four words in order.
void WriteId(BinaryWriter& writer, const RegionId& id)
{
    for (int i = 0; i < 4; ++i)
        writer.WriteUInt32(id.GetWord(i));
}

// Adds the failing path to `error`, which WriteWorld passes up unchanged.
bool WriteFile(const std::filesystem::path& path, const std::string& bytes, std::string& error)
{
    if (WriteWholeFile(path, bytes))
        return true;
    error = "cannot write " + path.string();
    return false;
}

// Spreads `count` entities of the record over the region's inner 56 by 56 units.
void SpreadEntities(WorldGenerator::Region& region, const std::string& record, int count)
{
    // Positions step by 7 and 13 modulo 56 and are shifted by 4, so x and z stay within 4 to 59;
    // e.g. i = 9 gives x = 4 + 63 % 56 = 11 and z = 4 + 117 % 56 = 9.
    for (int i = 0; i < count; ++i)
        region.entities.push_back({record, Vec3(float(4 + (i * 7) % 56), 1.0f, float(4 + (i * 13) % 56))});
}

} // namespace

std::string WorldGenerator::LevelFile(const std::vector<Entity>& entities)
{
    // No ground: the ground block is written empty.
    return LevelFile(entities, std::string());
}

std::string WorldGenerator::EditableTerrain(unsigned int cells, float height, const std::vector<TerrainLayer>& layers)
{
    // Heights sit on the corners of the cells, so 64 cells make 65 by 65 samples.
    const unsigned int samples = cells + 1;
    BinaryWriter writer;
    writer.WriteUInt32(0); // the editable form
    writer.WriteUInt32(samples);
    writer.WriteUInt32(samples);
    writer.WriteUInt32(static_cast<std::uint32_t>(layers.size()));
    for (std::size_t i = 0; i < layers.size(); ++i) {
        writer.WriteString(layers[i].record);
        // The first layer is the base and carries no opacity map; each later layer needs one.
        if (i == 0)
            continue;
        std::vector<std::uint8_t> opacity = layers[i].opacity;
        // Each opacity map is cut or padded with zeros to exactly cells × cells bytes, so an empty
        // map means a layer that covers nothing.
        opacity.resize(std::size_t(cells) * cells, 0);
        writer.WriteBytes(opacity.data(), opacity.size());
    }
    // The same height for every sample gives flat ground.
    for (unsigned int s = 0; s < samples * samples; ++s) {
        writer.WriteFloat(height);
        writer.WriteUInt32(0); // visible
    }
    for (unsigned int s = 0; s < samples * samples; ++s) {
        writer.WriteFloat(height); // base height
        writer.WriteFloat(0.0f);   // no tile
        writer.WriteFloat(0.0f);
    }
    for (unsigned int c = 0; c < cells * cells; ++c)
        writer.WriteUInt32(0); // passable
    return Bytes(writer);
}

std::string WorldGenerator::LevelFile(const std::vector<Entity>& entities, const std::string& ground)
{
    std::vector<std::string> names;
    // Record names are kept once each, in the order they are first met, and entities refer to them
    // by index.
    for (const Entity& entity : entities)
        if (std::find(names.begin(), names.end(), entity.record) == names.end())
            names.push_back(entity.record);

    BinaryWriter writer;
    writer.WriteBytes("LVL", 3);
    writer.WriteUInt8(13);
    writer.BeginBlock(5);
    writer.WriteUInt32(static_cast<std::uint32_t>(names.size()));
    for (const std::string& name : names)
        writer.WriteString(name);
    writer.WriteUInt32(static_cast<std::uint32_t>(entities.size()));
    for (const Entity& entity : entities) {
        const auto index = std::find(names.begin(), names.end(), entity.record) - names.begin();
        writer.WriteUInt32(static_cast<std::uint32_t>(index));
        // The identity axes are written before the position, so every entity stands unrotated.
        for (const Vec3& axis : {Vec3(1, 0, 0), Vec3(0, 1, 0), Vec3(0, 0, 1), entity.position})
            writer.WriteVec3(axis);
        // A flag tells the reader whether the four id words follow; a null id writes the flag
        // alone.
        writer.WriteUInt32(entity.id.IsNull() ? 0 : 1);
        for (int i = 0; !entity.id.IsNull() && i < 4; ++i)
            writer.WriteUInt32(entity.id.GetWord(i));
    }
    writer.EndBlock();
    writer.BeginBlock(20);
    writer.EndBlock();
    writer.BeginBlock(6);
    // An empty `ground` leaves this block empty rather than omitting it.
    writer.WriteBytes(ground.data(), ground.size());
    writer.EndBlock();
    writer.BeginBlock(23);
    // A default SectorLayers saves the sector layer block.
    SectorLayers().Save(writer);
    writer.EndBlock();
    return Bytes(writer);
}

std::string WorldGenerator::EmptySectorData()
{
    BinaryWriter writer;
    for (const std::uint32_t word : {1u, 4u, 1u, 0u, 2u, 0u, 2u, 0u, 1u, 0u})
        writer.WriteUInt32(word);
    return Bytes(writer);
}

std::string WorldGenerator::WorldFile(const std::vector<Region>& regions, const std::vector<std::string>& questFiles)
{
    BinaryWriter writer;
    writer.WriteBytes("WRL", 3);
    writer.WriteUInt8(6);
    writer.BeginBlock(27);
    writer.WriteUInt32(static_cast<std::uint32_t>(questFiles.size()));
    for (const std::string& name : questFiles)
        writer.WriteString(name);
    writer.EndBlock();
    writer.BeginBlock(19);
    writer.WriteUInt32(static_cast<std::uint32_t>(regions.size()));
    for (const Region& region : regions) {
        writer.WriteString(region.level);
        writer.WriteVec3(region.box.center);
        writer.WriteVec3(region.box.extents);
        writer.WriteUInt32(static_cast<std::uint32_t>(region.offset.x));
        writer.WriteUInt32(static_cast<std::uint32_t>(region.offset.y));
        writer.WriteUInt32(static_cast<std::uint32_t>(region.offset.z));
        WriteId(writer, region.id);
        writer.WriteString(region.zoneRecord);
    }
    writer.EndBlock();
    writer.BeginBlock(21);
    // Four zero words per region, written in region order.
    for (std::size_t i = 0; i < regions.size(); ++i)
        for (int word = 0; word < 4; ++word)
            writer.WriteUInt32(0); // three icon words and no image
    writer.EndBlock();
    writer.BeginBlock(17);
    writer.WriteUInt32(0);
    writer.WriteUInt32(0);
    writer.EndBlock();
    return Bytes(writer);
}

std::string WorldGenerator::MapFile(const std::vector<Region>& regions, const Vec3& spawn)
{
    std::vector<std::string> levels;
    for (const Region& region : regions)
        levels.push_back(LevelFile(region.entities, region.ground));

    // The chunk area first, with the level offsets patched in once its length is known.
    BinaryWriter chunks;
    chunks.BeginBlock(1);
    chunks.WriteUInt32(static_cast<std::uint32_t>(regions.size()));
    std::vector<std::size_t> offsetFields;
    for (const Region& region : regions) {
        // Box values are truncated to whole numbers through int32, e.g. 31.7 becomes 31.
        for (const float v : {region.box.center.x, region.box.center.y, region.box.center.z, region.box.extents.x,
                              region.box.extents.y, region.box.extents.z})
            chunks.WriteUInt32(static_cast<std::uint32_t>(static_cast<std::int32_t>(v)));
        chunks.WriteUInt32(static_cast<std::uint32_t>(region.offset.x));
        chunks.WriteUInt32(static_cast<std::uint32_t>(region.offset.y));
        chunks.WriteUInt32(static_cast<std::uint32_t>(region.offset.z));
        WriteId(chunks, region.id);
        chunks.WriteString(region.level);
        // Remembers where this region's offset and size pair starts, for the patching below.
        offsetFields.push_back(chunks.Tell());
        chunks.WriteUInt32(0);
        chunks.WriteUInt32(0);
    }
    chunks.EndBlock();
    chunks.BeginBlock(16);
    chunks.WriteUInt32(1);
    chunks.WriteUInt32(0);
    chunks.WriteVec3(spawn);
    chunks.EndBlock();
    chunks.BeginBlock(24);
    const std::string sectors = EmptySectorData();
    chunks.WriteBytes(sectors.data(), sectors.size());
    chunks.EndBlock();
    chunks.BeginBlock(27);
    chunks.WriteUInt32(0);
    chunks.EndBlock();
    // The minimap block is written only when at least one region has an image, but it then holds
    // an entry for every region, empty ones included.
    const bool minimaps = std::any_of(regions.begin(), regions.end(), [](const Region& r) { return !r.minimap.empty(); });
    std::size_t minimapFields = 0;
    if (minimaps) {
        chunks.BeginBlock(25);
        chunks.WriteUInt32(0);
        chunks.WriteUInt32(static_cast<std::uint32_t>(regions.size()));
        // The block holds every region's offset first and then every size, each four bytes; the
        // zeros here are patched below.
        minimapFields = chunks.Tell();
        for (std::size_t i = 0; i < 2 * regions.size(); ++i)
            chunks.WriteUInt32(0);
        chunks.EndBlock();
    }

    // The map header is eight bytes ("MAP", a version byte and the chunk size), so the first level
    // starts at 8 plus the chunk size; e.g. a 200-byte chunk area and levels of 100 and 150 bytes
    // give offsets 208 and 308, and the minimaps start at 458.
    std::size_t offset = 8 + chunks.GetSize();
    for (std::size_t i = 0; i < regions.size(); ++i) {
        chunks.Seek(offsetFields[i]);
        chunks.WriteUInt32(static_cast<std::uint32_t>(offset));
        chunks.WriteUInt32(static_cast<std::uint32_t>(levels[i].size()));
        offset += levels[i].size();
    }
    // The minimap images follow the levels: first every offset, then every size.
    for (std::size_t i = 0; minimaps && i < regions.size(); ++i) {
        // A region without a minimap gets size 0 and the same offset as the next image.
        chunks.Seek(minimapFields + 4 * i);
        chunks.WriteUInt32(static_cast<std::uint32_t>(offset));
        chunks.Seek(minimapFields + 4 * (regions.size() + i));
        chunks.WriteUInt32(static_cast<std::uint32_t>(regions[i].minimap.size()));
        offset += regions[i].minimap.size();
    }

    BinaryWriter map;
    map.WriteBytes("MAP", 3);
    map.WriteUInt8(6);
    map.WriteUInt32(static_cast<std::uint32_t>(chunks.GetSize()));
    map.WriteBytes(chunks.GetBuffer(), chunks.GetSize());
    // Levels and minimaps are appended in region order, which the patched offsets assume.
    for (const std::string& level : levels)
        map.WriteBytes(level.data(), level.size());
    for (const Region& region : regions)
        map.WriteBytes(region.minimap.data(), region.minimap.size());
    return Bytes(map);
}

bool WorldGenerator::WriteWorld(const std::string& folder, const std::string& worldPath,
                                const std::vector<Region>& regions, std::string& error)
{
    const std::filesystem::path root(folder);
    const std::filesystem::path world = root / worldPath;
    std::filesystem::path sectors = world;
    // The sector file sits beside the world file, e.g. "worlds/sample.wrl" gives
    // "worlds/sample.sd".
    sectors.replace_extension(".sd");
    if (!WriteFile(world, WorldFile(regions, {}), error) || !WriteFile(sectors, EmptySectorData(), error))
        return false;
    // Writing stops at the first failed file, leaving any earlier files already written.
    for (const Region& region : regions)
        if (!WriteFile(root / region.level, LevelFile(region.entities, region.ground), error))
            return false;
    return true;
}

std::vector<WorldGenerator::Region> WorldGenerator::TwoRegions(const std::string& levelFolder,
                                                               const std::string& record, int entities)
{
    std::vector<Region> regions(2);
    for (int r = 0; r < 2; ++r) {
        Region& region = regions[r];
        region.level = levelFolder + (r == 0 ? "/a.lvl" : "/b.lvl");
        // The two regions sit side by side along x, 64 units apart, and differ only in the first
        // word of their ids.
        region.offset = IntVec3(64 * r, 0, 0);
        region.id = RegionId(0x1000u + r, 0x4000u, 0x80000000u, 7u);
        SpreadEntities(region, record, entities);
    }
    return regions;
}

std::vector<WorldGenerator::Region> WorldGenerator::Row(const std::string& levelFolder, const std::string& record,
                                                        int entities, int count, int spacing, unsigned int firstId)
{
    std::vector<Region> regions(count);
    for (int r = 0; r < count; ++r) {
        Region& region = regions[r];
        region.level = levelFolder + "/r" + std::to_string(r) + ".lvl";
        // Regions are spaced `spacing` units apart along x, with ids counting up from `firstId`.
        region.offset = IntVec3(spacing * r, 0, 0);
        region.id = RegionId(firstId + static_cast<unsigned int>(r), 1, 1, 1);
        SpreadEntities(region, record, entities);
    }
    return regions;
}

} // namespace GAME::Tools
