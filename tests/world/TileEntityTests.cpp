// Tile entities: in a level with a terrain each one owns a terrain tile that follows it; in a
// grid level or a level without ground it makes none. And a level whose ground is a baked
// run-time terrain loads it and writes its ground chunk back unchanged.
#include "entities/Tile.h"

#include "core/objects/ObjectManager.h"
#include "data/streams/BinaryReader.h"
#include "data/streams/BinaryWriter.h"
#include "terrain/grid/GridRegion.h"
#include "terrain/Terrain.h"
#include "terrain/TerrainPlug.h"
#include "terrain/TerrainRT.h"
#include "terrain/TerrainTile.h"
#include "world/regions/Level.h"

#include "DatabaseBuilder/DatabaseBuilder.h"
#include "support/RunningEngine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <memory>
#include <vector>

namespace GAME {
namespace {

constexpr const char* kTile = "records/test/tile.dbr";
constexpr const char* kLawn = "records/terrain/lawn.dbr";

// Builds the in-memory database that the engine fixture loads. It holds one record of class Tile,
// from which every tile entity here is created, and one TerrainType record with a Grass surface,
// which the baked test adds as the terrain's first layer.
std::string TileDatabase()
{
    Tools::DatabaseBuilder builder;
    builder.AddRecord(kTile).String("Class", {"Tile"});
    builder.AddRecord(kLawn).String("Class", {"TerrainType"}).String("surfaceType", {"Grass"});
    return builder.Build();
}

// The payload of the first chunk of that id in a level file.
std::vector<std::uint8_t> Chunk(const std::vector<std::uint8_t>& file, std::uint32_t id)
{
    // The walk starts past a four-byte file header. Each chunk is an id word and a size word
    // followed by size bytes of payload, so the next header lies 8 + size further on: a chunk at 4
    // with size 20 is followed by one at 32. An empty vector means no whole header with that id
    // was met.
    std::size_t at = 4;
    while (at + 8 <= file.size()) {
        std::uint32_t chunk, size;
        std::memcpy(&chunk, file.data() + at, 4);
        std::memcpy(&size, file.data() + at + 4, 4);
        if (chunk == id)
            return std::vector<std::uint8_t>(file.begin() + std::ptrdiff_t(at + 8), file.begin() + std::ptrdiff_t(at + 8 + size));
        at += 8 + size;
    }
    return {};
}

// Each test gets a running engine over TileDatabase and an empty level. running is declared before
// level, so the engine is built first and destroyed last.
class TileEntity : public ::testing::Test {
protected:
    // The destructor body runs before the members are destroyed, so the level is unloaded while
    // the engine still runs. The flush afterwards destroys whatever was left pending.
    ~TileEntity() override
    {
        level.Unload(false);
        ObjectManager::Get()->DestroyPendingObjects(UINT_MAX);
    }
    Terrain* AddTerrain()
    {
        // The raw pointer is kept before ownership moves to the level. It stays usable only while
        // the level holds this terrain, so after SetTerrain(nullptr) it must not be used.
        auto terrain = std::make_unique<Terrain>(nullptr);
        terrain->New(32, 32);
        Terrain* made = terrain.get();
        level.SetTerrain(std::move(terrain));
        return made;
    }
    Tile* Place(const Coords& at)
    {
        Tile* tile = ObjectManager::Get()->CreateObjectFromFile<Tile>(kTile);
        // gtest's fatal asserts work only in functions returning void, so failures here are
        // recorded and the tile is returned anyway.
        EXPECT_NE(tile, nullptr);
        EXPECT_TRUE(level.AddEntity(tile, at));
        return tile;
    }
    // A linear search over every object the terrain holds, used to tell whether a terrain tile was
    // added to or taken out of its tree.
    static bool InTree(const TerrainBase& terrain, const TerrainTile* tile)
    {
        std::vector<TerrainObject*> objects;
        terrain.GetAllObjects(objects);
        return std::find(objects.begin(), objects.end(), tile) != objects.end();
    }

    TestSupport::RunningEngine running{{{"database.arz", TileDatabase()}}};
    Level level{nullptr};
};

TEST_F(TileEntity, InATerrainLevelItsTerrainTileFollowsIt)
{
    // The space is 16 by 16 while the terrain is 32 by 32. The terrain tile must take the entity's
    // origin, be attached and sit in the terrain's tree.
    level.NewSpace(Vec2(16.0f, 16.0f));
    Terrain* terrain = AddTerrain();
    Tile* tile = Place(Coords::Translation(Vec3(8, 0, 9)));
    ASSERT_NE(tile->GetTerrainTile(), nullptr);
    const TerrainTile* terrainTile = tile->GetTerrainTile();
    EXPECT_EQ(terrainTile->GetCoords().origin, Vec3(8, 0, 9));
    EXPECT_TRUE(terrainTile->IsAttached());
    EXPECT_TRUE(InTree(*terrain, terrainTile));
    EXPECT_FALSE(tile->OccludesPathing());
    EXPECT_TRUE(tile->IncludeInMinimap());
    EXPECT_TRUE(tile->GetIsPartOfLevel());

    // The move to x = 20 lies outside the 16 by 16 space. The same terrain tile object follows,
    // and both its coords and its bounding box centre change. No new tile is made.
    level.MoveEntity(tile, Coords::Translation(Vec3(20, 1, 4)));
    ASSERT_EQ(tile->GetTerrainTile(), terrainTile);
    EXPECT_EQ(terrainTile->GetCoords().origin, Vec3(20, 1, 4));
    EXPECT_EQ(terrainTile->GetBoundingBox().center, Vec3(20, 1, 4));
    EXPECT_TRUE(InTree(*terrain, terrainTile));

    // Removal deletes the entity's terrain tile and takes it out of the tree, which the loop
    // checks by finding no TerrainTile left. The removed entity is then destroyed by the test.
    level.RemoveEntity(tile);
    EXPECT_EQ(tile->GetTerrainTile(), nullptr);
    std::vector<TerrainObject*> objects;
    terrain->GetAllObjects(objects);
    for (const TerrainObject* object : objects)
        EXPECT_FALSE(object->IsA(TerrainTile::classInfo));
    ObjectManager::Get()->DestroyObjectEx(tile, __FILE__, __LINE__);
}

TEST_F(TileEntity, GridAndBareLevelsMakeNoTerrainTile)
{
    level.NewSpace(Vec2(16.0f, 16.0f));
    // With a grid region the level makes no terrain tile, neither on placement nor on a move.
    level.SetGridRegion(std::make_unique<GridRegion>(nullptr));
    Tile* inGrid = Place(Coords::Translation(Vec3(3, 0, 3)));
    EXPECT_EQ(inGrid->GetTerrainTile(), nullptr);
    level.MoveEntity(inGrid, Coords::Translation(Vec3(4, 0, 4)));
    EXPECT_EQ(inGrid->GetTerrainTile(), nullptr);

    // A second level with neither terrain nor grid region. It is unloaded by hand before it leaves
    // scope.
    Level bare(nullptr);
    bare.NewSpace(Vec2(16.0f, 16.0f));
    Tile* alone = ObjectManager::Get()->CreateObjectFromFile<Tile>(kTile);
    ASSERT_TRUE(bare.AddEntity(alone, Coords()));
    EXPECT_EQ(alone->GetTerrainTile(), nullptr);
    bare.Unload(false);
}

TEST_F(TileEntity, TheTerrainMayGoBeforeItsTiles)
{
    level.NewSpace(Vec2(16.0f, 16.0f));
    AddTerrain();
    Tile* tile = Place(Coords::Translation(Vec3(8, 0, 8)));
    ASSERT_NE(tile->GetTerrainTile(), nullptr);
    // The terrain goes: its tiles leave its tree first; each tile entity deletes its own (ASan).
    level.SetTerrain(nullptr);
    // After the terrain goes, the entity still holds its terrain tile, but out of any space. The
    // move and the removal that follow must not reach the deleted terrain.
    EXPECT_FALSE(tile->GetTerrainTile()->IsInSpace());
    level.MoveEntity(tile, Coords::Translation(Vec3(9, 0, 9)));
    level.RemoveEntity(tile);
    EXPECT_EQ(tile->GetTerrainTile(), nullptr);
    ObjectManager::Get()->DestroyObjectEx(tile, __FILE__, __LINE__);
}

TEST_F(TileEntity, ABakedLevelLoadsItsRunTimeTerrainAndSavesItsGroundUnchanged)
{
    level.NewSpace(Vec2(16.0f, 16.0f));
    Terrain* terrain = AddTerrain();
    // kLawn becomes layer index 0, the index that the plug's SetLayers refers to.
    ASSERT_TRUE(terrain->AddLayer(kLawn));
    // One base height is set so that the loaded run-time terrain can be checked at the same point:
    // (3, 4) must read 2.5.
    terrain->SetBaseHeight(3, 4, 2.5f);
    auto plug = std::make_unique<TerrainPlug>();
    // One triangle whose corners differ only in b's z and c's x from default vertices.
    TerrainPlug::Vertex a, b, c;
    b.z = 1.0f;
    c.x = 1.0f;
    plug->SetTriangles({{{a, b, c}}});
    plug->SetLayers({0});
    plug->SetTerrain(terrain);
    plug->UpdateBoundingBox();
    // release hands the plug to the terrain, so the unique_ptr no longer deletes it.
    terrain->AddObjectToSpace(plug.release());
    BinaryWriter baked;
    // Saved with true, the test expects the file to load back as a run-time terrain with no
    // editable one.
    ASSERT_TRUE(level.SaveToBuffer(baked, true));
    const std::vector<std::uint8_t> file(baked.GetBuffer(), baked.GetBuffer() + baked.GetSize());

    Level loaded(nullptr);
    ASSERT_TRUE(loaded.Load(file.data(), file.size(), false));
    ASSERT_NE(loaded.GetTerrain(), nullptr);
    EXPECT_EQ(loaded.GetTerrain()->GetType(), TerrainBase::TERRAIN_RUN_TIME);
    EXPECT_EQ(loaded.GetEditableTerrain(), nullptr);
    EXPECT_EQ(loaded.GetTerrain()->GetHeight(3, 4), 2.5f);
    EXPECT_EQ(loaded.GetGroundHeight(3.0f, 4.0f), 2.5f);
    EXPECT_TRUE(loaded.LoadRenderData());
    // The cast rests on the type check against TERRAIN_RUN_TIME above.
    EXPECT_NE(static_cast<TerrainRT*>(loaded.GetTerrain())->GetVertexBuffer(), nullptr);

    BinaryWriter again;
    ASSERT_TRUE(loaded.SaveToBuffer(again, false));
    const std::vector<std::uint8_t> saved(again.GetBuffer(), again.GetBuffer() + again.GetSize());
    // The size check keeps the comparison meaningful: if chunk 6 were missing from both files,
    // both calls would return empty vectors and compare equal.
    const std::vector<std::uint8_t> ground = Chunk(file, 6);
    ASSERT_GT(ground.size(), 100u);
    EXPECT_EQ(Chunk(saved, 6), ground);

    // A tile entity placed in it gets a terrain tile of the run-time terrain.
    Tile* tile = ObjectManager::Get()->CreateObjectFromFile<Tile>(kTile);
    ASSERT_TRUE(loaded.AddEntity(tile, Coords::Translation(Vec3(10, 0, 10))));
    ASSERT_NE(tile->GetTerrainTile(), nullptr);
    EXPECT_EQ(tile->GetTerrainTile()->GetTerrain(), loaded.GetTerrain());
    loaded.Unload(false);

    // A damaged ground chunk fails the level.
    std::vector<std::uint8_t> damaged = file;
    // The ground bytes are searched for within the file to find where that payload starts.
    const std::size_t at = std::size_t(std::search(damaged.begin(), damaged.end(), ground.begin(), ground.end()) - damaged.begin());
    const std::uint32_t badVersion = 7;
    // badVersion overwrites the payload's second word. Load must then fail and leave the level
    // without a terrain.
    std::memcpy(damaged.data() + at + 4, &badVersion, 4);
    Level broken(nullptr);
    EXPECT_FALSE(broken.Load(damaged.data(), damaged.size(), false));
    EXPECT_EQ(broken.GetTerrain(), nullptr);
}

} // namespace
} // namespace GAME
