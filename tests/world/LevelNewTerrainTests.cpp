// The editor makes a new terrain level over whatever the level held, and an editor-mode level
// file has the rectangles its tiles queued applied by the time its post-load ends.
#include "world/regions/Level.h"

#include "core/objects/ObjectManager.h"
#include "core/objects/UniqueId.h"
#include "data/streams/BinaryWriter.h"
#include "entities/Tile.h"
#include "terrain/grid/GridRegion.h"
#include "terrain/Terrain.h"
#include "terrain/TerrainTile.h"

#include "DatabaseBuilder/DatabaseBuilder.h"
#include "support/MeshFiles.h"
#include "support/RunningEngine.h"
#include "support/TerrainTiles.h"
#include "support/WorldTestEntity.h"

#include <gtest/gtest.h>

#include <climits>
#include <limits>
#include <memory>
#include <vector>

namespace GAME {
namespace {

using TestSupport::RunningEngine;
using TestSupport::WorldTestEntity;

// Record paths the tests build objects from. Database() gives each one a Class, so
// CreateObjectFromFile can make the matching type; the rock is a WorldTestEntity, whose added and
// removed counters the tests read.
constexpr const char* kTile = "records/test/tile.dbr";
constexpr const char* kRock = "records/test/rock.dbr";
constexpr const char* kLawn = "records/terrain/lawn.dbr";
constexpr const char* kSquareTile = "records/test/square.dbr";
constexpr const char* kSquareMesh = "Meshes/Square.msh";
// Half the side of the square outline mesh served as kSquareMesh, the mesh of the kSquareTile
// record.
constexpr float kHalfSide = 4.8f;

// Builds the database that the running engine serves as "database.arz". The square tile alone
// names a mesh, so only its record needs a mesh file beside it.
std::string Database()
{
    Tools::DatabaseBuilder builder;
    builder.AddRecord(kTile).String("Class", {"Tile"});
    builder.AddRecord(kRock).String("Class", {"WorldTestEntity"});
    builder.AddRecord(kLawn).String("Class", {"TerrainType"}).String("surfaceType", {"Grass"});
    builder.AddRecord(kSquareTile).String("Class", {"Tile"}).String("mesh", {kSquareMesh});
    return builder.Build();
}

// The parameterised fixtures pass GetParam() here, so each of their tests runs once in editor mode
// and once in game mode.
RunningEngine::Setup Editor(bool editor)
{
    RunningEngine::Setup setup;
    setup.editorMode = editor;
    return setup;
}

ObjectManager& Objects()
{
    return *ObjectManager::Get();
}

// The destructor body runs before the members are destroyed. The level is therefore unloaded, and
// the objects it let go are destroyed, while the engine in running still exists.
class NewTerrainLevel : public ::testing::Test {
protected:
    ~NewTerrainLevel() override
    {
        level.Unload(false);
        Objects().DestroyPendingObjects(UINT_MAX);
    }
    // Creates a rock from kRock and adds it at the point. The pointer is returned even if
    // AddEntity failed; the failure is only recorded as an expectation.
    WorldTestEntity* PlaceRock(const Vec3& at)
    {
        auto* rock = Objects().CreateObjectFromFile<WorldTestEntity>(kRock);
        EXPECT_TRUE(level.AddEntity(rock, Coords::Translation(at)));
        return rock;
    }

    // The only file the engine is given is the database; this fixture always runs in the default
    // setup, not in editor mode.
    RunningEngine running{{{"database.arz", Database()}}};
    Level level{nullptr};
};

// What the old level held, and how far its unloading had gone when the new terrain came.
enum class Old { Nothing, Grid, TerrainWithTile, HalfUnloaded };

TEST_F(NewTerrainLevel, LeavesNothingOfTheOldLevel)
{
    // Each pass ends with Unload and DestroyPendingObjects, so the next kind of old level starts
    // from an empty one.
    for (const Old old : {Old::Nothing, Old::Grid, Old::TerrainWithTile, Old::HalfUnloaded}) {
        // The trace prints the enum as a number: 0 Nothing, 1 Grid, 2 TerrainWithTile, 3
        // HalfUnloaded.
        SCOPED_TRACE(int(old));
        std::vector<WorldTestEntity*> rocks;
        if (old != Old::Nothing) {
            if (old == Old::TerrainWithTile)
                level.NewTerrain(16, 16);
            else
                level.NewGrid(4, 2, 4);
            // Two rows of ten rocks: i % 10 gives x and i / 10 gives z, so i = 13 stands at (3, 0,
            // 1).
            for (int i = 0; i < 20; ++i)
                rocks.push_back(PlaceRock(Vec3(float(i % 10), 0.0f, float(i / 10))));
            ASSERT_NE(level.NewWater(), nullptr);
            // Layer 1 is primed with a fresh id and cell (2, 2) is painted, so that later
            // GetValue(1, 2, 2) == 0 shows NewTerrain cleared the painting.
            UniqueId sector = UniqueId::Generate();
            ASSERT_TRUE(level.GetSectorLayers().PrimeForEdit(1, sector));
            level.GetSectorLayers().Edit(2, 2, true);
        }
        if (old == Old::TerrainWithTile) {
            auto* tile = Objects().CreateObjectFromFile<Tile>(kTile);
            ASSERT_TRUE(level.AddEntity(tile, Coords::Translation(Vec3(8, 0, 8))));
            ASSERT_NE(tile->GetTerrainTile(), nullptr);
        }
        if (old == Old::HalfUnloaded) {
            // Unload(true) is expected to stop partway and return false. NewTerrain must then
            // finish removing the rest without removing the already-removed rocks a second time.
            ASSERT_FALSE(level.Unload(true)) << "eight of the twenty rocks go";
        }

        // 32 by 16 cells, so the checks below expect 33 by 17 samples, one more than the cells on
        // each side.
        level.NewTerrain(32, 16);

        // The removed counter is exactly 1 for every rock, in the half-unloaded case too, where
        // part of the rocks left before NewTerrain ran.
        for (WorldTestEntity* rock : rocks)
            EXPECT_EQ(rock->removed, 1) << "every old entity left the level once";
        EXPECT_EQ(level.GetNumEntities(), 0u);
        std::vector<Entity*> left;
        level.GetAllEntities(left);
        EXPECT_TRUE(left.empty());
        EXPECT_EQ(level.GetGridRegion(), nullptr);
        EXPECT_EQ(level.GetWater(), nullptr);
        for (int layer = 0; layer < SectorLayers::kNumLayers; ++layer)
            EXPECT_TRUE(level.GetSectorLayers().GetMappings(layer).empty()) << "layer " << layer;
        EXPECT_EQ(level.GetSectorLayers().GetValue(1, 2, 2), 0);

        const Terrain* terrain = level.GetEditableTerrain();
        ASSERT_NE(terrain, nullptr);
        EXPECT_EQ(terrain->GetNumXSamples(), 33u);
        EXPECT_EQ(terrain->GetNumYSamples(), 17u);
        EXPECT_TRUE(level.IsLoaded());
        EXPECT_TRUE(level.HasLoadedRenderData());
        EXPECT_TRUE(level.GetPostLoadCalled());
        // NewTerrain has already run the post-load, so a further PostLoad(true) ends at once and
        // returns true.
        EXPECT_TRUE(level.PostLoad(true)) << "nothing left to finish";
        ASSERT_NE(level.GetSpace(), nullptr);
        // The space's root is centred on the terrain's middle, (16, 8). It is square, with its
        // half side covering the longer half length of 16.
        const ABBox root = level.GetSpace()->GetRoot().GetBox();
        EXPECT_EQ(root.center.x, 16.0f);
        EXPECT_EQ(root.center.z, 8.0f);
        EXPECT_EQ(root.extents.x, root.extents.z);
        EXPECT_GE(root.extents.x, 16.0f);
        // The sector layers take one cell per terrain cell: 32 by 16.
        EXPECT_TRUE(level.GetSectorLayers().IsInitialized());
        EXPECT_EQ(level.GetSectorLayers().GetWidth(), 32u);
        EXPECT_EQ(level.GetSectorLayers().GetHeight(), 16u);

        // The new level takes entities and tiles at once.
        WorldTestEntity* rock = PlaceRock(Vec3(31, 0, 15));
        // (31, 15) is the far corner cell of the 32 by 16 terrain, so the new space must already
        // reach it.
        EXPECT_EQ(rock->added, 1);
        auto* tile = Objects().CreateObjectFromFile<Tile>(kTile);
        ASSERT_TRUE(level.AddEntity(tile, Coords::Translation(Vec3(20, 0, 4))));
        // The tile's terrain tile must belong to the new terrain, not to any terrain from before.
        EXPECT_EQ(tile->GetTerrainTile()->GetTerrain(), terrain);

        // Clears this pass's level and objects before the next kind of old level is built.
        level.Unload(false);
        Objects().DestroyPendingObjects(UINT_MAX);
    }
}

// (31, 15) is the last cell of a 32 by 16 terrain. An off-by-one in the resize would drop exactly
// this cell.
TEST_F(NewTerrainLevel, SectorsPaintedUpToTheLastCellSurviveAResize)
{
    level.NewTerrain(32, 16);
    SectorLayers& sectors = level.GetSectorLayers();
    ASSERT_TRUE(sectors.PrimeForEdit(0, UniqueId::Generate()));
    sectors.Edit(31, 15, true);
    // The painted value is kept so the check after the resize compares against it rather than
    // against a fixed number.
    const std::uint8_t painted = sectors.GetValue(0, 31, 15);
    ASSERT_NE(painted, 0);
    // The layers already have one cell per terrain cell: resizing clears nothing.
    level.ResizeSectorLayers();
    EXPECT_EQ(sectors.GetValue(0, 31, 15), painted);
}

// Sizes and heights that the level file's loader refuses are refused where they are set, with a
// log line, and leave the level as it was: whatever the editor did, what it saves loads again.
TEST_F(NewTerrainLevel, SizesAndHeightsTheLoaderRefusesAreRefusedWhereTheyAreSet)
{
    // Saves the level and loads the bytes into a fresh Level. The ASSERT inside only leaves the
    // lambda, so the caller's loop goes on after a failure.
    const auto roundTrips = [&](const char* what) {
        SCOPED_TRACE(what);
        BinaryWriter writer;
        ASSERT_TRUE(level.SaveToBuffer(writer));
        Level loaded(nullptr);
        EXPECT_TRUE(loaded.Load(writer.GetBuffer(), writer.GetSize(), false));
        loaded.Unload(false);
    };
    // A 16 by 8 terrain with one rock. Each refused size below must leave exactly this state.
    ASSERT_TRUE(level.NewTerrain(16, 8));
    WorldTestEntity* rock = PlaceRock(Vec3(3, 0, 3));

    // No size here is a power of two on both sides: 3 and 100 are not, a zero side is refused, and
    // 17 or 12 spoils a pair with 16.
    const struct {
        unsigned int x, y;
    } sizes[] = {{3, 3}, {100, 100}, {0, 16}, {16, 0}, {17, 16}, {16, 12}};
    for (const auto& size : sizes) {
        SCOPED_TRACE(testing::Message() << size.x << " x " << size.y);
        running.Engine().ClearMessages();
        EXPECT_FALSE(level.NewTerrain(size.x, size.y));
        EXPECT_TRUE(running.Engine().Logged("is refused"));
        ASSERT_NE(level.GetEditableTerrain(), nullptr);
        // 17 samples is the 16 cells of the terrain set before the refusals, plus one.
        EXPECT_EQ(level.GetEditableTerrain()->GetNumXSamples(), 17u) << "the old terrain stays";
        EXPECT_EQ(level.GetNumEntities(), 1u) << "and so do its entities";
        EXPECT_EQ(rock->removed, 0);
        roundTrips("after a refused size");
    }
    // These are accepted: 1 counts as a power of two, and the two sides need not be equal.
    for (const auto& size : {std::pair{1u, 1u}, std::pair{1u, 64u}, std::pair{128u, 2u}}) {
        ASSERT_TRUE(level.NewTerrain(size.first, size.second)) << size.first << " x " << size.second;
        roundTrips("a power of two on each side");
    }

    // A fresh 16 by 8 terrain for the height checks; the rock from before is not used again.
    ASSERT_TRUE(level.NewTerrain(16, 8));
    Terrain& terrain = *level.GetEditableTerrain();
    // 2.0 at sample (5, 5) is the height each refused set must leave in place.
    ASSERT_TRUE(terrain.SetBaseHeight(5, 5, 2.0f));
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    const struct {
        const char* what;
        float height;
        float tileHeight;
    } heights[] = {
        {"not a number", nan, 0.0f},
        {"infinite", inf, 0.0f},
        {"minus infinite", -inf, 0.0f},
        {"finite, but with the tile's pull beyond a float", 3e38f, -3e38f},
    };
    for (const auto& h : heights) {
        SCOPED_TRACE(h.what);
        running.Engine().ClearMessages();
        // Offsets are stored row by row: 5 * 17 + 5 = 90 is sample x = 5, z = 5.
        Terrain::Offset& offset = terrain.GetOffset()[5 * terrain.GetNumXSamples() + 5];
        // A tile weight of 1 makes the tile height count. In the last case, 3e38 against -3e38 is
        // a gap of 6e38, past the largest float (about 3.4e38).
        offset.tileHeight = h.tileHeight;
        offset.tileWeight = 1.0f;
        EXPECT_FALSE(terrain.SetBaseHeight(5, 5, h.height));
        EXPECT_TRUE(running.Engine().Logged("is refused"));
        EXPECT_EQ(terrain.GetBaseHeight(5, 5), 2.0f);
        // The tile's pull is reset so the round trip and the next case see only the base height.
        offset.tileHeight = 0.0f;
        offset.tileWeight = 0.0f;
        roundTrips("after a refused height");
    }

    // A height written around the setter still never reaches a file: the level is not written.
    terrain.GetOffset()[7].tileWeight = nan;
    // The offset array is written directly, skipping the setter: a NaN tile weight at index 7 (x =
    // 7, z = 0) must make the save itself fail with a log line.
    BinaryWriter writer;
    running.Engine().ClearMessages();
    EXPECT_FALSE(level.SaveToBuffer(writer));
    EXPECT_TRUE(running.Engine().Logged("would not load again"));
}

// A level file with a tile and base heights its samples do not show yet (edits saved before the
// editor applied them), loaded as the region's loading thread and main thread do.
class TerrainLevelFile : public ::testing::TestWithParam<bool> {
protected:
    // Written straight into every sample's base height, skipping the editor's pass, so after
    // loading, GetHeight still reads 0 until a dirty rectangle is applied.
    static constexpr float kBase = 3.0f;

    // Builds the fixture's file once per test: a 16 by 16 terrain with a lawn layer, every base
    // height set to kBase, and a tile at (8, 0, 8). It is saved before any frame or post-load has
    // run.
    TerrainLevelFile()
    {
        Level made(nullptr);
        made.NewTerrain(16, 16);
        Terrain* terrain = made.GetEditableTerrain();
        EXPECT_TRUE(terrain->AddLayer(kLawn));
        const unsigned int numX = terrain->GetNumXSamples();
        // 17 * 17 = 289 samples, every one given kBase.
        for (unsigned int i = 0; i < numX * terrain->GetNumYSamples(); ++i)
            terrain->GetOffset()[i].baseHeight = kBase;
        auto* tile = Objects().CreateObjectFromFile<Tile>(kTile);
        EXPECT_TRUE(made.AddEntity(tile, Coords::Translation(Vec3(8, 0, 8))));
        BinaryWriter writer;
        EXPECT_TRUE(made.SaveToBuffer(writer));
        file.assign(writer.GetBuffer(), writer.GetBuffer() + writer.GetSize());
        // The made level is unloaded here. Its tile is left pending until the destructor's
        // DestroyPendingObjects.
        made.Unload(false);
    }
    ~TerrainLevelFile() override
    {
        level.Unload(false);
        Objects().DestroyPendingObjects(UINT_MAX);
    }

    // Editor or game mode comes from the parameter; the database is the same in both.
    RunningEngine running{{{"database.arz", Database()}}, Editor(GetParam())};
    std::vector<std::uint8_t> file;
    Level level{nullptr};
};

TEST_P(TerrainLevelFile, TheEditorAppliesQueuedRectanglesWhenPostLoadEnds)
{
    const bool editor = GetParam();
    ASSERT_TRUE(level.Load(file.data(), file.size(), false));
    ASSERT_TRUE(level.LoadRenderData());
    Terrain* terrain = level.GetEditableTerrain();
    ASSERT_NE(terrain, nullptr);
    // The base heights are in the file, but the samples computed from them are not.
    ASSERT_EQ(terrain->GetHeight(8, 8), 0.0f) << "the file's samples are stale";
    // The rectangle the tile's cells make dirty: samples 4..11 in X and Z.
    terrain->AddDirtyRect(DirtyRect(4, 4, 8, 8));

    // Stages 0 to 2 leave the heights alone; the tile gets its terrain tile in stage 2.
    for (int stage = 0; stage < 3; ++stage)
        ASSERT_FALSE(level.PostLoad(true));
    // After stages 0 to 2, the centre sample still reads 0, in the editor too.
    EXPECT_EQ(terrain->GetHeight(8, 8), 0.0f);
    std::vector<Entity*> entities;
    level.GetAllEntities(entities);
    ASSERT_EQ(entities.size(), 1u);
    // The file's tile is the only entity, so entities[0] is the tile.
    EXPECT_NE(static_cast<Tile*>(entities[0])->GetTerrainTile(), nullptr);

    // The fourth call is stage 3. In editor mode it applies the queued rectangle: samples 4 and 11
    // read kBase, while 3 and 12, just outside, stay 0.
    ASSERT_FALSE(level.PostLoad(true)) << "stage 3";
    const float inside = editor ? kBase : 0.0f;
    EXPECT_EQ(terrain->GetHeight(4, 4), inside);
    EXPECT_EQ(terrain->GetHeight(11, 11), inside);
    EXPECT_EQ(terrain->GetHeight(3, 8), 0.0f) << "outside the rectangle";
    EXPECT_EQ(terrain->GetHeight(12, 8), 0.0f) << "outside the rectangle";
    // The fifth call finishes the post-load.
    EXPECT_TRUE(level.PostLoad(true));
    EXPECT_TRUE(level.GetPostLoadCalled());

    // The editor's pass left no rectangle behind, so the next frame rewrites nothing; in the
    // game the rectangle waited for that frame.
    terrain->GetOffset()[8 * terrain->GetNumXSamples() + 8].baseHeight = 9.0f;
    // One 33 ms update. In the game, the rectangle still queued rewrites (8, 8) from the new base
    // of 9. In the editor, no rectangle is left, so the sample keeps kBase.
    level.Update(nullptr, 0, 33);
    EXPECT_EQ(terrain->GetHeight(8, 8), editor ? kBase : 9.0f);
}

// The suite names its two instances Editor and Game after the parameter.
INSTANTIATE_TEST_SUITE_P(EditorOrGame, TerrainLevelFile, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) { return info.param ? "Editor" : "Game"; });


// An editor-mode level file whose terrain was saved before the editor's pass ran: once its
// post-load ends, the cells under the tile are hidden and plugs seal them, without a frame.
TEST(EditorLevelFile, ATileFromTheFileHasItsPlugsOncePostLoadEnds)
{
    // Editor mode, with the square tile's mesh file served beside the database.
    RunningEngine running{{{"database.arz", Database()}, {kSquareMesh, TestSupport::SquareOutlineTileMesh(kHalfSide)}}, Editor(true)};
    std::vector<std::uint8_t> file;
    {
        // The made level lives in its own block, so it is unloaded and its objects destroyed
        // before the file is loaded.
        Level made(nullptr);
        made.NewTerrain(32, 32);
        auto* tile = Objects().CreateObjectFromFile<Tile>(kSquareTile);
        ASSERT_NE(tile, nullptr);
        ASSERT_TRUE(made.AddEntity(tile, Coords::Translation(Vec3(16, 0, 16))));
        // Saved before any frame: the tile's rectangles are only queued.
        ASSERT_FALSE(made.GetEditableTerrain()->IsInvisible(16, 16));
        // The bytes are copied out before made is unloaded.
        BinaryWriter writer;
        ASSERT_TRUE(made.SaveToBuffer(writer));
        file.assign(writer.GetBuffer(), writer.GetBuffer() + writer.GetSize());
        made.Unload(false);
        Objects().DestroyPendingObjects(UINT_MAX);
    }

    Level level(nullptr);
    ASSERT_TRUE(level.Load(file.data(), file.size(), false));
    ASSERT_TRUE(level.LoadRenderData());
    Terrain* terrain = level.GetEditableTerrain();
    ASSERT_NE(terrain, nullptr);
    // The count caps the post-load loop at 16 extra calls, so a post-load that never ends fails
    // the ASSERT below instead of hanging.
    int stages = 0;
    while (!level.PostLoad(true) && stages < 16)
        ++stages;
    ASSERT_TRUE(level.GetPostLoadCalled());

    // Counts the hidden cells over the whole 32 by 32 terrain, to compare with the plugs' total
    // area.
    int hidden = 0;
    for (int z = 0; z < 32; ++z) {
        for (int x = 0; x < 32; ++x)
            hidden += terrain->IsInvisible(x, z) ? 1 : 0;
    }
    EXPECT_TRUE(terrain->IsInvisible(16, 16)) << "under the tile";
    EXPECT_GT(hidden, 0);
    EXPECT_FALSE(terrain->IsInvisible(2, 2)) << "far from the tile";
    // The plug area must match the hidden cell count within 1e-3.
    EXPECT_NEAR(TestSupport::PlugArea(*terrain), double(hidden), 1e-3) << "plugs cover exactly the hidden cells";

    // This test has no fixture, so it unloads and destroys the pending objects itself.
    level.Unload(false);
    Objects().DestroyPendingObjects(UINT_MAX);
}

} // namespace
} // namespace GAME
