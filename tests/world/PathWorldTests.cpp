// The world's side of path finding: paths through the world, points put on the floor through a
// level's path mesh, and path meshes in level files, whole or damaged.
#include "data/streams/BinaryReader.h"
#include "data/streams/BinaryWriter.h"
#include "entities/pathing/Path.h"
#include "entities/pathing/PathFinder.h"
#include "entities/pathing/PathMesh.h"
#include "world/World.h"
#include "world/regions/Level.h"
#include "world/regions/Region.h"

#include "support/GroundFakes.h"
#include "support/PathMeshFaces.h"
#include "support/PathWorld.h"
#include "support/TestEngine.h"
#include "support/WorldBuilder.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace GAME {
namespace {

using TestSupport::FlatSurface;
using TestSupport::FlatTerrain;
using TestSupport::PathMeshFaces;
using TestSupport::PathWorld;
using TestSupport::TestEngine;

// Height callback for AddGrid that puts every grid point at height zero.
float Flat(float, float)
{
    return 0.0f;
}

// Copies the writer's buffer with its explicit size, so zero bytes inside the level data are kept
// when the chunks are searched and spliced as strings.
std::string Bytes(const BinaryWriter& writer)
{
    return std::string(reinterpret_cast<const char*>(writer.GetBuffer()), writer.GetSize());
}

// Reads four bytes at offset as a little-endian unsigned value; for example, bytes 0A 00 00 00
// give 10. There is no bounds check, so offset + 4 must not exceed the string's size.
std::uint32_t GetU32(const std::string& bytes, std::size_t offset)
{
    std::uint32_t value = 0;
    for (int i = 0; i < 4; ++i)
        value |= std::uint32_t(static_cast<unsigned char>(bytes[offset + i])) << (8 * i);
    return value;
}

// The payload of a level file's chunk, or nothing.
std::string Chunk(const std::string& level, std::uint32_t id, std::size_t* offset = nullptr)
{
    // Walks the chunks after a 4-byte file header. Each chunk has an 8-byte header, the id and
    // then the payload size, followed by the payload. For example, a chunk at 4 with size 20 puts
    // the next one at 32. The walk stops once fewer than 8 bytes remain. An absent id and a found
    // zero-size chunk both give an empty string, so callers cannot tell them apart.
    for (std::size_t at = 4; at + 8 <= level.size();) {
        const std::uint32_t size = GetU32(level, at + 4);
        if (GetU32(level, at) == id) {
            if (offset != nullptr)
                *offset = at + 8;
            // substr clamps, so a size field that runs past the end yields only the bytes that are
            // there.
            return level.substr(at + 8, size);
        }
        at += 8 + size;
    }
    return {};
}

// engine is declared before world because world is built from it and members are initialised in
// declaration order.
class WorldPaths : public ::testing::Test {
protected:
    TestEngine engine;
    PathWorld world{engine};
};

// Calls World::FindPath and the PathFinder singleton with the same arguments, so the world's call
// is expected to give exactly the path the finder gives.
TEST_F(WorldPaths, TheWorldFindsThePathFindersPathAcrossAPortal)
{
    PathMeshFaces first, second;
    first.AddGrid(20, 12, 32, 20, Flat, {}, 0, 2.0f);
    first.Connect();
    second.AddGrid(0, 12, 12, 20, Flat, {}, 0, 2.0f);
    second.Connect();
    Region* a = world.AddRegion("a", IntVec3(), &first);
    // Region b sits 200 units from a, so the doorway is the only way between the two meshes.
    Region* b = world.AddRegion("b", IntVec3(200, 0, 0), &second);
    TestSupport::JoinByDoorway(*a, *b);

    const WorldVec3 from(a, {50, 0, 28}), to(b, {14, 0, 36});
    const std::unique_ptr<Path> viaWorld(world.GetWorld().FindPath(0, from, to, Vec3(1, 0, 0), 1.0f, 0.5f, 0.5f, 2.0f, 100000));
    const std::unique_ptr<Path> direct(PathFinder::Get()->FindPath(0, from, to, Vec3(1, 0, 0), 1.0f, 0.5f, 0.5f, 2.0f, 100000));
    ASSERT_NE(viaWorld, nullptr);
    ASSERT_NE(direct, nullptr);
    EXPECT_FLOAT_EQ(viaWorld->GetLength(), direct->GetLength());
    EXPECT_EQ(viaWorld->GetStart(), direct->GetStart());
    EXPECT_EQ(viaWorld->GetEnd(), direct->GetEnd());
    EXPECT_EQ(viaWorld->GetNumSegments(), direct->GetNumSegments());
    EXPECT_EQ(viaWorld->GetEnd().GetRegion(), b);
    // The target lies outside b's grid, so the search fails rather than returning a partial path,
    // even with the smaller iteration limit of 1000.
    EXPECT_EQ(world.GetWorld().FindPath(0, from, WorldVec3(b, {40, 0, 40}), Vec3(), 1, 0, 0, 2, 1000), nullptr)
        << "off every mesh";
}

TEST_F(WorldPaths, PointsGoOnTheMeshFloorWhereThereIsOneAndOnTheGroundElsewhere)
{
    // A platform 1 above the ground over [2, 8] x [2, 8] in the first region; no mesh in the
    // second; flat ground at 0 in both.
    PathMeshFaces platform;
    platform.AddGrid(2, 2, 8, 8, [](float, float) { return 1.0f; });
    platform.Connect();
    Region* meshed = world.AddRegion("meshed", IntVec3(), &platform);
    Region* bare = world.AddRegion("bare", IntVec3(0, 0, 200), nullptr);
    // Both regions get flat terrain at 0, so any height other than 0 in the results can only come
    // from the path mesh.
    for (Region* region : {meshed, bare}) {
        FlatSurface ground;
        ground.height = 0.0f;
        region->GetLevelPtr()->SetTerrain(std::make_unique<FlatTerrain>(region, ground));
    }
    const struct {
        const char* name;
        Region* region;
        Vec3 point;
        float floor;
    } cases[] = {
        {"above the platform", meshed, {5, 1.5f, 5}, 1.005f},
        {"just under the platform's top", meshed, {5, 0.99f, 5}, 1.005f},
        {"beside the platform", meshed, {10, 1.5f, 10}, 0.0f},
        {"where there is no mesh", bare, {5, 1.5f, 5}, 0.0f},
    };
    // Each point must keep its region and x, and only y moves. Points on or slightly below the
    // platform's top rise to just above it (1.005, within 0.002). Points off the mesh drop to the
    // ground at 0.
    for (const auto& c : cases) {
        WorldVec3 point(c.region, c.point);
        ASSERT_TRUE(point.PutOnFloor()) << c.name;
        EXPECT_EQ(point.GetRegion(), c.region) << c.name;
        EXPECT_NEAR(point.GetRegionPosition().y, c.floor, 0.002f) << c.name;
        EXPECT_NEAR(point.GetRegionPosition().x, c.point.x, 0.01f) << c.name;
    }
}

TEST_F(WorldPaths, ALevelFileKeepsItsPathMeshAndWritesADamagedOneBackUnchanged)
{
    PathMeshFaces floor;
    // Leaves one grid cell out, so the saved mesh has a hole and the path compared below runs over
    // an uneven floor.
    floor.AddGrid(0, 0, 8, 8, Flat, [](int x, int z) { return !(x == 4 && z == 4); });
    floor.Connect();
    Region* region = world.AddRegion("room", IntVec3(), &floor);
    BinaryWriter written;
    ASSERT_TRUE(region->GetLevelPtr()->SaveToBuffer(written));
    const std::string file = Bytes(written);
    // The payload of the level's path mesh chunk. It must be present for the round trip to test
    // anything.
    const std::string mesh = Chunk(file, 10);
    ASSERT_FALSE(mesh.empty());

    auto loaded = std::make_unique<Level>(region);
    ASSERT_TRUE(loaded->Load(file.data(), file.size(), false));
    ASSERT_TRUE(loaded->GetPathMesh().HasMesh());
    Vec3 missA, missB;
    const WorldVec3 from(region, {1, 0, 4.5f}), to(region, {7, 0, 4.5f});
    const std::unique_ptr<Path> original(
        region->GetLevelPtr()->GetPathMesh().FindPath(0, from, to, Vec3(), 1, 0, 0, 1, missA, 100000));
    const std::unique_ptr<Path> reread(loaded->GetPathMesh().FindPath(0, from, to, Vec3(), 1, 0, 0, 1, missB, 100000));
    ASSERT_NE(original, nullptr);
    ASSERT_NE(reread, nullptr);
    EXPECT_FLOAT_EQ(original->GetLength(), reread->GetLength());
    BinaryWriter again;
    ASSERT_TRUE(loaded->SaveToBuffer(again));
    // Saving the loaded level must reproduce the mesh chunk byte for byte.
    EXPECT_EQ(Chunk(Bytes(again), 10), mesh);
    // Unloads explicitly before the unique_ptr destroys the level.
    loaded->Unload(false);

    // A mesh that does not load is logged, left out of the level, and written back as it was.
    std::size_t at = 0;
    // Records where the mesh payload starts in the whole file, so each damaged payload is spliced
    // in at the same place.
    Chunk(file, 10, &at);
    // The block whose length is stored at offset 8 has its data start at 12, so it ends at 12 +
    // length. For example, a length of 100 makes afterGround 112.
    const std::size_t afterGround = 12 + GetU32(mesh, 8);
    // Returns a copy of the mesh payload with a little-endian value written over four bytes at
    // offset. The size is unchanged.
    const auto patched = [&](std::size_t offset, std::uint32_t value) {
        std::string bytes = mesh;
        for (int i = 0; i < 4; ++i)
            bytes[offset + i] = static_cast<char>((value >> (8 * i)) & 0xff);
        return bytes;
    };
    std::string version3 = mesh;
    // Changes byte 3 of the payload, which the case names the version.
    version3[3] = 3;
    const struct {
        const char* name;
        std::string mesh;
    } cases[] = {
        {"version 3", version3},
        {"preprocessing before the ground", mesh.substr(0, 4) + mesh.substr(afterGround) + mesh.substr(4, afterGround - 4)},
        {"a region the world does not have", patched(16, 0x12345678)},
        {"a block past the end", patched(8, static_cast<std::uint32_t>(mesh.size()))},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The chunk's size field in the file is not rewritten, so each damaged payload must match
        // the original length.
        ASSERT_EQ(c.mesh.size(), mesh.size());
        std::string damaged = file;
        damaged.replace(at, mesh.size(), c.mesh);
        auto kept = std::make_unique<Level>(region);
        // Clears the log so the check below sees only this case's load.
        engine.ClearMessages();
        // The level itself still loads; only the mesh is dropped and logged.
        ASSERT_TRUE(kept->Load(damaged.data(), damaged.size(), false));
        EXPECT_FALSE(kept->GetPathMesh().HasMesh());
        EXPECT_TRUE(engine.Logged("Error loading path mesh"));
        BinaryWriter back;
        ASSERT_TRUE(kept->SaveToBuffer(back));
        // The damaged bytes are kept and written back exactly, not replaced by an empty or rebuilt
        // mesh.
        EXPECT_EQ(Chunk(Bytes(back), 10), c.mesh);
        kept->Unload(false);
    }
}

} // namespace
} // namespace GAME
