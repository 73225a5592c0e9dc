// The editable terrain's editing pass: heights blend toward tile outlines, the cells under tiles
// hide, plugs seal the seams and the run-time terrain baked from it answers the same. Tables on
// a 17 x 17 terrain (flattening, polygon scan, seam direction, rectangles of boxes, the border
// margin), then a tile entity with a square outline on a 33 x 33 terrain.
#include "terrain/Terrain.h"

#include "core/math/MathUtil.h"
#include "core/objects/ObjectManager.h"
#include "data/streams/BinaryReader.h"
#include "data/streams/BinaryWriter.h"
#include "entities/Tile.h"
#include "graphics/SimplePolygon.h"
#include "graphics/mesh/GraphicsMesh.h"
#include "terrain/TerrainPlug.h"
#include "terrain/TerrainRT.h"
#include "terrain/TerrainSeams.h"
#include "terrain/TerrainTile.h"
#include "terrain/mesh/TriangulationData.h"
#include "world/regions/Level.h"

#include "graphics/GraphicsEngine.h"
#include "graphics/GraphicsTexture.h"
#include "graphics/scene/Camera.h"
#include "graphics/shaders/GraphicsShader2.h"
#include "terrain/TerrainRenderInterfaceBase.h"
#include "terrain/TerrainType.h"
#include "world/World.h"
#include "world/regions/Region.h"

#include "DatabaseBuilder/DatabaseBuilder.h"
#include "GraphicsBuilder/SampleShaders.h"
#include "GraphicsBuilder/ShaderFileWriter.h"
#include "WorldGenerator/WorldGenerator.h"
#include "support/MeshFiles.h"
#include "support/RunningEngine.h"
#include "support/SceneFrame.h"
#include "support/TerrainTiles.h"
#include "support/TextureFiles.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <functional>
#include <random>
#include <set>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

namespace GAME {
namespace {

using Cell = std::pair<int, int>;
using Cells = std::set<Cell>;

constexpr const char* kPointMesh = "Meshes/Point.msh";
constexpr const char* kSquareMesh = "Meshes/Square.msh";
// The database's one record, built in Database below, names a Tile using kSquareMesh.
constexpr const char* kSquareTile = "records/test/square.dbr";
// Half the side of the square outline: its corners sit off the grid, its hidden cells are the
// 10 x 10 whose centres it holds.
constexpr float kHalfSide = 4.8f;
// Tiles are placed at this height, and their outline corners are expected to pull their nearest
// samples up to it.
constexpr float kTileHeight = 2.0f;

// Two outline points at the tile's origin, at heights 3 and 5.
std::string PointMesh()
{
    // Starts from the square mesh and replaces its outline with two points on the tile's origin,
    // so the blend has one place to pull toward. The bounds give the tile a box 1 either side of
    // its position in X and Z, which the border and brush tests rely on.
    TestSupport::MeshFileBuilder mesh = TestSupport::MakeSquareMesh();
    mesh.contours = {{{{0, 3, 0}, {1, 0, 0}}, {{0, 5, 0}, {1, 0, 0}}}};
    mesh.bounds = std::pair{Vec3(-1, 0, -1), Vec3(1, 5, 1)};
    return mesh.Build();
}

std::string Database()
{
    // One record of class Tile using the square outline mesh; TileOnTerrain creates its entity
    // from this record.
    Tools::DatabaseBuilder builder;
    builder.AddRecord(kSquareTile).String("Class", {"Tile"}).String("mesh", {kSquareMesh});
    return builder.Build();
}

SimplePolygon Polygon(const std::vector<Vec2>& points)
{
    // The Vec2's y becomes the polygon's y, which the rasterizer matches to the terrain's Z.
    SimplePolygon polygon;
    for (const Vec2& p : points) {
        SimplePolygon::Point point;
        point.x = p.x;
        point.y = p.y;
        polygon.AddPoint(point);
    }
    return polygon;
}

// Collects every (x, z) of a numX by numZ grid for which holds is true; the expected cell sets are
// built with it.
Cells Where(int numX, int numZ, const std::function<bool(int, int)>& holds)
{
    Cells cells;
    for (int z = 0; z < numZ; ++z) {
        for (int x = 0; x < numX; ++x) {
            if (holds(x, z))
                cells.emplace(x, z);
        }
    }
    return cells;
}

class RecordCells : public TerrainRasterizeCallback {
public:
    // Cells go into a set, so a cell visited twice is recorded once.
    void operator()(Terrain&, int x, int z) override { cells.emplace(x, z); }
    Cells cells;
};

std::vector<const TerrainPlug*> Plugs(const TerrainBase& terrain)
{
    std::vector<TerrainObject*> objects;
    terrain.GetAllObjects(objects);
    std::vector<const TerrainPlug*> plugs;
    for (const TerrainObject* object : objects) {
        // The class check picks the plugs out of every object filed in the terrain.
        if (object->IsA(TerrainPlug::classInfo))
            plugs.push_back(static_cast<const TerrainPlug*>(object));
    }
    return plugs;
}

Cells Hidden(const TerrainBase& terrain)
{
    // Checks every sample, e.g. 17 x 17 for a 16-cell terrain, and gives those marked invisible.
    return Where(int(terrain.GetNumXSamples()), int(terrain.GetNumYSamples()),
                 [&](int x, int z) { return terrain.IsInvisible(x, z); });
}

Cells Square(int x0, int z0, int x1, int z1)
{
    // Inclusive corners on a 64 x 64 grid, which is large enough for every terrain used here.
    return Where(64, 64, [&](int x, int z) { return x >= x0 && x <= x1 && z >= z0 && z <= z1; });
}

class TerrainEdit : public ::testing::Test {
protected:
    TerrainEdit()
    {
        // A failed load is still pushed, so meshes[0] stays kPointMesh and meshes[1] kSquareMesh;
        // the tests assert the one they use.
        for (const char* name : {kPointMesh, kSquareMesh}) {
            const GraphicsMesh* mesh = running.Graphics().LoadMesh(name);
            if (mesh != nullptr)
                mesh->EnsureAvailable();
            meshes.push_back(mesh);
        }
    }
    ~TerrainEdit() override
    {
        // Tiles go before the terrain is unloaded, then the meshes they used, then any objects
        // still waiting to be destroyed.
        for (TerrainTile* tile : tiles)
            terrain.DestroyTile(tile);
        terrain.Unload();
        for (const GraphicsMesh* mesh : meshes)
            running.Graphics().UnloadMesh(mesh);
        ObjectManager::Get()->DestroyPendingObjects(UINT_MAX);
    }
    // A flat terrain of cells x cells at the base height, its first pass done.
    void MakeTerrain(unsigned int cells, float base)
    {
        terrain.New(cells, cells);
        // A terrain of n cells has n + 1 samples a side, hence the inclusive bounds.
        for (unsigned int z = 0; z <= cells; ++z) {
            for (unsigned int x = 0; x <= cells; ++x)
                terrain.SetBaseHeight(x, z, base);
        }
        // One rect over all samples is processed at once, so any dirty rects a test sees
        // afterwards come only from what that test does.
        terrain.AddDirtyRect(DirtyRect(0, 0, int(cells) + 1, int(cells) + 1));
        terrain.ProcessDirtyRects();
    }
    TerrainTile* AddTile(const GraphicsMesh* mesh, const Vec3& at)
    {
        // Kept so that the destructor destroys every tile a test made.
        tiles.push_back(terrain.CreateTile(Coords::Translation(at), mesh));
        return tiles.back();
    }

    // Declared first, so the engine and its files exist before the meshes and terrain are made and
    // are torn down after them.
    TestSupport::RunningEngine running{{{"database.arz", Database()}, {kPointMesh, PointMesh()}, {kSquareMesh, TestSupport::SquareOutlineTileMesh(kHalfSide)}}};
    std::vector<const GraphicsMesh*> meshes;
    Terrain terrain{nullptr};
    std::vector<TerrainTile*> tiles;
};

TEST_F(TerrainEdit, HeightsBlendTowardTheOutlinePointsWithinFiveUnits)
{
    ASSERT_NE(meshes[0], nullptr);
    MakeTerrain(16, 1.0f);
    const TerrainTile* tile = AddTile(meshes[0], Vec3(8, 0, 8));
    ASSERT_TRUE(tile->IsAttached());
    // Attaching queues the tile's area as dirty; the heights only change once that is processed.
    ASSERT_GT(terrain.GetDirtyRects().GetNumRects(), 0);
    terrain.ProcessDirtyRects();

    // Both points lie on sample (8, 8) at heights 3 and 5; base height 1 everywhere.
    struct Case {
        unsigned int x, z;
        float height, weight;
    };
    // A blended height is base + weight * (mean - base); at distance 3 that is 1 + 0.2583 * (4 -
    // 1) = 1.775.
    const Case cases[] = {
        {8, 8, 4.0f, 1.0f},       // distance 0: full weight, the mean of the points' heights
        {11, 8, 1.775f, 0.2583f}, // distance 3: t = 0.64, weight ((cos(0.36 pi) + 1) / 2)^4
        {8, 5, 1.775f, 0.2583f},
        {12, 11, 1.0f, 0.0f},     // distance 5: t = 0
        {14, 8, 1.0f, 0.0f},      // distance 6: out of reach
        {2, 8, 1.0f, 0.0f},
    };
    for (const Case& c : cases) {
        EXPECT_NEAR(terrain.GetHeight(c.x, c.z), c.height, 1e-3f) << c.x << "," << c.z;
        // Offsets are stored row by row, 17 samples to a row for 16 cells; the stored base height
        // stays 1 under the blend.
        const Terrain::Offset& offset = terrain.GetOffset()[c.z * 17 + c.x];
        EXPECT_NEAR(offset.tileWeight, c.weight, 1e-4f) << c.x << "," << c.z;
        EXPECT_EQ(offset.baseHeight, 1.0f);
    }

    // Without the tile the same samples go back to the base height.
    terrain.DestroyTile(tiles.back());
    tiles.pop_back();
    // Destroying the tile leaves its area to be processed again, and that pass puts back the base
    // height.
    terrain.ProcessDirtyRects();
    for (const Case& c : cases)
        EXPECT_EQ(terrain.GetHeight(c.x, c.z), 1.0f) << c.x << "," << c.z;
}

TEST_F(TerrainEdit, AnEditBesideATileKeepsItsBlending)
{
    MakeTerrain(16, 0.0f);
    AddTile(meshes[0], Vec3(8, 0, 8));
    terrain.ProcessDirtyRects();
    const float blended = terrain.GetHeight(11, 8);
    ASSERT_GT(blended, 0.5f);
    // A brush stroke over samples 10..12 only: the tile's box (7..9) lies outside it.
    terrain.AddDirtyRect(DirtyRect(10, 6, 3, 5));
    terrain.ProcessDirtyRects();
    // The reprocessed samples still feel the tile's pull although the tile's box lies outside the
    // rect, so the height is unchanged to the bit.
    EXPECT_EQ(terrain.GetHeight(11, 8), blended);
}

TEST_F(TerrainEdit, ATileNearTheBorderNeitherAttachesNorChangesHeights)
{
    MakeTerrain(16, 1.0f);
    // Its box reaches x = 1: within 2 of the edge.
    const TerrainTile* tile = AddTile(meshes[0], Vec3(2, 0, 8));
    EXPECT_FALSE(tile->IsAttached());
    EXPECT_EQ(terrain.GetDirtyRects().GetNumRects(), 0);
    terrain.AddDirtyRect(DirtyRect(0, 0, 17, 17));
    // Even a full pass leaves sample (2, 8) at the base height, because the detached tile pulls no
    // sample.
    terrain.ProcessDirtyRects();
    EXPECT_EQ(terrain.GetHeight(2, 8), 1.0f);
    // Just over 2 from every edge it attaches.
    EXPECT_TRUE(AddTile(meshes[0], Vec3(3.01f, 0, 12.99f))->IsAttached());
}

TEST_F(TerrainEdit, RasterizeVisitsTheCellsWhoseCentresTheOutlineHolds)
{
    MakeTerrain(16, 0.0f);
    // An L of cells: a 6 x 3 bar at x 4..9, z 4..6 and a 3 x 3 foot at x 4..6, z 7..9, matching
    // the concave outline's cell centres.
    const auto L = [](int x, int z) { return (x >= 4 && x <= 9 && z >= 4 && z <= 6) || (x >= 4 && x <= 6 && z >= 7 && z <= 9); };
    struct Case {
        const char* name;
        std::vector<Vec2> outline;
        Cells expected;
    };
    // A cell counts when its centre (x + 0.5, z + 0.5) lies inside, so the square from 4 to 8
    // holds cells 4..7. For the triangle the centres need x + z + 1 <= 14, which takes in centres
    // lying on the slanted edge.
    const std::vector<Case> cases = {
        {"square", {{4, 4}, {8, 4}, {8, 8}, {4, 8}}, Square(4, 4, 7, 7)},
        // Clockwise, the outline moves outward: a ring of cells more.
        {"clockwise square", {{4, 8}, {8, 8}, {8, 4}, {4, 4}}, Square(3, 3, 8, 8)},
        {"triangle", {{4, 4}, {10, 4}, {4, 10}}, Where(17, 17, [](int x, int z) { return x >= 4 && z >= 4 && x + z <= 13; })},
        {"concave", {{4, 4}, {10, 4}, {10, 7}, {7, 7}, {7, 10}, {4, 10}}, Where(17, 17, L)},
        {"two points", {{4, 4}, {8, 8}}, {}},
        {"past the low border", {{-4, -4}, {4, -4}, {4, 4}, {-4, 4}}, Square(0, 0, 3, 3)},
        {"past the high border", {{12, 12}, {30, 12}, {30, 30}, {12, 30}}, Square(12, 12, 16, 16)},
        {"outside", {{40, 40}, {50, 40}, {50, 50}}, {}},
    };
    for (const Case& c : cases) {
        RecordCells record;
        terrain.Rasterize(Polygon(c.outline), record);
        EXPECT_EQ(record.cells, c.expected) << c.name;
    }

    // Repeated points and a spike: a point whose edges cancel stays put; no cell is lost or
    // strays far.
    for (const std::vector<Vec2>& outline : {std::vector<Vec2>{{4, 4}, {8, 4}, {8, 4}, {8, 4}, {8, 8}, {4, 8}},
                                             std::vector<Vec2>{{4, 4}, {8, 4}, {8, 6}, {11, 6}, {8, 6}, {8, 8}, {4, 8}}}) {
        RecordCells record;
        terrain.Rasterize(Polygon(outline), record);
        const Cells inner = Square(4, 4, 7, 7);
        const Cells around = Square(3, 3, 11, 8);
        for (const Cell& cell : inner)
            EXPECT_EQ(record.cells.count(cell), 1u) << cell.first << "," << cell.second;
        for (const Cell& cell : record.cells)
            EXPECT_EQ(around.count(cell), 1u) << cell.first << "," << cell.second;
    }
}

TEST_F(TerrainEdit, SeamsRunAlongTheGridWithTheInvisibleSampleOnTheirLeft)
{
    MakeTerrain(16, 0.0f);
    // The single invisible sample (6, 4) gives one closed loop of four seams around the unit
    // square from (6, 4) to (7, 5).
    terrain.SetInvisible(6, 4, true);
    TriangulationData builder;
    TerrainSeams::Add(terrain, DirtyRect(0, 0, 17, 17), builder);
    // Vec2 pairs get an explicit lexicographic order so they can go in a set and be matched
    // whatever order the builder emits them in.
    std::set<std::pair<Vec2, Vec2>, bool (*)(const std::pair<Vec2, Vec2>&, const std::pair<Vec2, Vec2>&)> seams(
        [](const std::pair<Vec2, Vec2>& a, const std::pair<Vec2, Vec2>& b) {
            return std::tie(a.first.x, a.first.y, a.second.x, a.second.y) <
                   std::tie(b.first.x, b.first.y, b.second.x, b.second.y);
        });
    for (const TriangulationData::Segment& s : builder.GetSegments()) {
        const TriangulationData::Point a = builder.GetPoint(s.first);
        const TriangulationData::Point b = builder.GetPoint(s.second);
        seams.insert({Vec2(a.x, a.y), Vec2(b.x, b.y)});
    }
    // Visible column 5 beside invisible 6: from (6, 5) down to (6, 4); the mirrored side up.
    const std::vector<std::pair<Vec2, Vec2>> expected = {
        {{6, 5}, {6, 4}}, {{7, 4}, {7, 5}}, {{6, 4}, {7, 4}}, {{7, 5}, {6, 5}}};
    EXPECT_EQ(seams.size(), expected.size());
    for (const auto& seam : expected)
        EXPECT_EQ(seams.count(seam), 1u) << seam.first.x << "," << seam.first.y << " -> " << seam.second.x << "," << seam.second.y;

    // A rectangle that reaches column X (as a tile's may) keeps every end on the grid.
    terrain.SetInvisible(16, 9, true);
    TriangulationData edge;
    TerrainSeams::Add(terrain, DirtyRect(10, 5, 7, 12), edge);
    ASSERT_FALSE(edge.GetSegments().empty());
    for (std::size_t i = 0; i < edge.GetNumPoints(); ++i) {
        EXPECT_LE(edge.GetPoint(std::uint32_t(i)).x, 16.0f);
        EXPECT_LE(edge.GetPoint(std::uint32_t(i)).y, 16.0f);
    }
}

TEST_F(TerrainEdit, RectanglesOfBoxesGrowAndStayOnTheGrid)
{
    MakeTerrain(16, 0.0f);
    struct Case {
        Vec3 centre, half;
        DirtyRect expected;
    };
    // Rects read x, z, width, depth. The first box, 7..9 in X and Z, starts two samples lower at 5
    // with width 6. A box wholly past sample 16 still starts at 27 but gets zero width and depth.
    const Case cases[] = {
        {{8, 0, 8}, {1, 1, 1}, {5, 5, 6, 6}},
        {{8.7f, 0, 3.2f}, {0.5f, 1, 2}, {6, 0, 5, 7}},   // z0 = trunc(-0.3) = 0
        {{1, 0, 1}, {2, 1, 2}, {0, 0, 7, 7}},         // clipped at the low edge
        {{15, 0, 15}, {2, 1, 2}, {11, 11, 5, 5}},     // x + width stays below X
        {{30, 0, 30}, {1, 1, 1}, {27, 27, 0, 0}},     // past the grid: empty, never negative
    };
    for (const Case& c : cases)
        EXPECT_EQ(terrain.GetRectForBox(ABBox(c.centre, c.half)), c.expected) << c.centre.x << "," << c.centre.z;
}

TEST_F(TerrainEdit, PlugsThatStayCloseTheSeamsOfRebuiltOnes)
{
    MakeTerrain(32, 0.0f);
    const auto strip = [](int x, int z) { return x >= 2 && x <= 29 && z >= 10 && z <= 12; };
    // The strip is 28 samples long in X and 3 deep in Z, 84 hidden samples, each to be covered by
    // one unit of plug area.
    for (const Cell& cell : Where(33, 33, strip))
        terrain.SetInvisible(cell.first, cell.second, true);
    DirtyRectSet all;
    all.AddRect(DirtyRect(0, 0, 33, 33));
    // Plugs are built over the whole grid at once; the strip must come out as more than one plug,
    // so that some can be kept later.
    terrain.BuildPlugs(all);
    ASSERT_GT(Plugs(terrain).size(), 1u);
    EXPECT_NEAR(TestSupport::PlugArea(terrain), 28.0 * 3.0, 1e-3);

    // An edit at the strip's left end shows its samples again and rebuilds the plugs near it; the
    // plugs further right stay and their edges close the new ones.
    terrain.AddDirtyRect(DirtyRect(3, 10, 2, 2));
    terrain.ProcessDirtyRects();
    const Cells hidden = Where(33, 33, [&](int x, int z) { return strip(x, z) && !(x >= 3 && x <= 4 && z >= 10 && z <= 11); });
    EXPECT_EQ(Hidden(terrain), hidden);
    // The area follows the hidden count, 84 - 4 = 80, so the rebuilt plugs and the kept ones
    // together add up to exactly the hidden cells' area.
    EXPECT_NEAR(TestSupport::PlugArea(terrain), double(hidden.size()), 1e-3);
}

class TileOnTerrain : public TerrainEdit {
protected:
    TileOnTerrain()
    {
        // Once SetTerrain takes the terrain the level owns it; editable is a plain pointer into it
        // for the checks.
        level.NewSpace(Vec2(16.0f, 16.0f));
        auto owned = std::make_unique<Terrain>(nullptr);
        owned->New(32, 32);
        editable = owned.get();
        level.SetTerrain(std::move(owned));
        // The new terrain gets its first pass here, so Place only processes what adding or moving
        // the tile leaves dirty.
        editable->ProcessDirtyRects();
    }
    ~TileOnTerrain() override
    {
        // The entity leaves the level before it is destroyed; the level then unloads along with
        // its terrain.
        if (tile != nullptr) {
            level.RemoveEntity(tile);
            ObjectManager::Get()->DestroyObjectEx(tile, __FILE__, __LINE__);
        }
        level.Unload(false);
    }
    void Place(const Vec3& at)
    {
        if (tile == nullptr) {
            // The first call creates the Tile entity from the database record and adds it, which
            // must give it an attached terrain tile; later calls move the same entity.
            tile = ObjectManager::Get()->CreateObjectFromFile<Tile>(kSquareTile);
            ASSERT_NE(tile, nullptr);
            ASSERT_TRUE(level.AddEntity(tile, Coords::Translation(at)));
        } else {
            level.MoveEntity(tile, Coords::Translation(at));
        }
        ASSERT_NE(tile->GetTerrainTile(), nullptr);
        ASSERT_TRUE(tile->GetTerrainTile()->IsAttached());
        editable->ProcessDirtyRects();
    }
    // The tile's outline corners pull the samples next to them up to the tile's height; the
    // samples far from every corner keep the base height.
    void ExpectBlendedAround(const Vec3& at)
    {
        for (float dx : {-kHalfSide, kHalfSide}) {
            for (float dz : {-kHalfSide, kHalfSide}) {
                // Each outline corner sits kHalfSide off the centre and rounds to its nearest
                // sample: for a centre of 16, 11.2 rounds to 11 and 20.8 to 21.
                const unsigned int x = unsigned(std::lround(at.x + dx));
                const unsigned int z = unsigned(std::lround(at.z + dz));
                EXPECT_NEAR(editable->GetHeight(x, z), kTileHeight, 0.01f) << x << "," << z;
            }
        }
        // The centre sample lies about 6.8 from each corner, beyond the 5-unit reach, so it keeps
        // height 0.
        EXPECT_EQ(editable->GetHeight(unsigned(at.x), unsigned(at.z)), 0.0f);
    }
    void ExpectSealed(const Cells& hidden)
    {
        // Plug area equal to the hidden count means one unit per hidden cell; each plug must also
        // have triangles and belong to this terrain.
        EXPECT_EQ(Hidden(*editable), hidden);
        EXPECT_NEAR(TestSupport::PlugArea(*editable), double(hidden.size()), 1e-3);
        for (const TerrainPlug* plug : Plugs(*editable)) {
            EXPECT_FALSE(plug->GetTriangles().empty());
            EXPECT_EQ(plug->GetTerrain(), editable);
        }
    }

    Level level{nullptr};
    Terrain* editable = nullptr;
    Tile* tile = nullptr;
};

TEST_F(TileOnTerrain, CellsUnderTheTileHideAndPlugsCoverThemAlsoAfterAMove)
{
    ASSERT_NE(meshes[1], nullptr);
    Place(Vec3(16, kTileHeight, 16));
    // Cells whose centres fall within 11.2..20.8 are 11..20, the 10 x 10 square.
    ExpectSealed(Square(11, 11, 20, 20));
    ExpectBlendedAround(Vec3(16, kTileHeight, 16));

    // Moved: the old cells show again, the old plugs go, nothing is covered twice.
    Place(Vec3(10, kTileHeight, 22));
    // At (10, 22) the outline spans 5.2..14.8 in X and 17.2..26.8 in Z, so cells 5..14 by 17..26
    // hide and the old 11..20 square shows again.
    ExpectSealed(Square(5, 17, 14, 26));
    ExpectBlendedAround(Vec3(10, kTileHeight, 22));
    EXPECT_EQ(editable->GetHeight(21, 11), 0.0f) << "an old corner";

    // An edit over part of the hidden cells rebuilds the plugs there: the seams still meet.
    editable->AddDirtyRect(DirtyRect(12, 20, 4, 3));
    editable->ProcessDirtyRects();
    ExpectSealed(Square(5, 17, 14, 26));

    // Once the tile goes, no plug and no hidden cell is left.
    level.RemoveEntity(tile);
    ObjectManager::Get()->DestroyObjectEx(tile, __FILE__, __LINE__);
    tile = nullptr;
    // This pass is what clears the tile's hidden samples and its plugs after the entity is gone.
    editable->ProcessDirtyRects();
    EXPECT_TRUE(Hidden(*editable).empty());
    EXPECT_TRUE(Plugs(*editable).empty());
}

TEST_F(TileOnTerrain, TheBakedTerrainGivesTheSameHeightsHiddenCellsPlugsAndHits)
{
    Place(Vec3(16, kTileHeight, 16));
    // The second placement moves the tile, so the baked data carries plugs rebuilt after a move.
    Place(Vec3(14, kTileHeight, 17));
    ASSERT_FALSE(Plugs(*editable).empty());
    BinaryWriter writer;
    // The run-time format is written to memory and read straight back into a TerrainRT.
    editable->SaveRunTimeFormat(writer);
    BinaryReader reader(writer.GetBuffer(), writer.GetSize());
    TerrainRT runtime(nullptr);
    ASSERT_TRUE(runtime.Load(reader, 13));

    // Every one of the 33 x 33 samples must match exactly in height and in visibility.
    for (int z = 0; z < 33; ++z) {
        for (int x = 0; x < 33; ++x) {
            EXPECT_EQ(runtime.GetHeight(unsigned(x), unsigned(z)), editable->GetHeight(unsigned(x), unsigned(z)));
            EXPECT_EQ(runtime.IsInvisible(x, z), editable->IsInvisible(x, z)) << x << "," << z;
        }
    }
    EXPECT_NEAR(TestSupport::PlugArea(runtime), TestSupport::PlugArea(*editable), 1e-6);
    EXPECT_EQ(Plugs(runtime).size(), Plugs(*editable).size());

    // Rays from above over the tile and around it meet the same ground.
    std::mt19937 random(3);
    std::uniform_real_distribution<float> across(4.0f, 26.0f);
    int hits = 0;
    for (int i = 0; i < 200; ++i) {
        const Ray ray(Vec3(across(random), 20.0f, across(random)), Vec3(0, -1, 0));
        Intersection a, b;
        editable->GetIntersection(ray, a, PHYSICS_SURFACE_OTHER);
        runtime.GetIntersection(ray, b, PHYSICS_SURFACE_OTHER);
        // Distances must match exactly, and more than 150 rays must hit, so the comparison is not
        // only between misses.
        EXPECT_EQ(a.distance, b.distance) << i;
        hits += a.distance < Infinity ? 1 : 0;
    }
    EXPECT_GT(hits, 150);
    // Straight down onto a hidden cell: the plug there.
    Intersection a, b;
    // (16.5, 18.5) is the centre of cell (16, 18); the tile at (14, 17) spans 9.2..18.8 by
    // 12.2..21.8, so that cell is hidden.
    const Ray down(Vec3(16.5f, 20.0f, 18.5f), Vec3(0, -1, 0));
    ASSERT_TRUE(editable->IsInvisible(16, 18));
    editable->GetIntersection(down, a, PHYSICS_SURFACE_OTHER);
    runtime.GetIntersection(down, b, PHYSICS_SURFACE_OTHER);
    // A distance under 21 from height 20 shows the ray meets the plug over the hidden cell instead
    // of missing.
    EXPECT_LT(a.distance, 21.0f);
    EXPECT_EQ(a.distance, b.distance);
    runtime.Unload();
}

constexpr const char* kRed = "records/ground/red.dbr";
// The solid texture is filled with this pixel, and it is expected back wherever the red ground
// shows.
constexpr Pixel kRedPixel = 0xFFFF0000u;
// Expected where nothing is drawn over the clear colour that Draw sets.
constexpr Pixel kClearPixel = 0xFF202020u;
constexpr int kWidth = 128;
constexpr int kHeight = 128;

std::vector<std::pair<std::string, std::string>> ScreenshotFiles()
{
    Tools::DatabaseBuilder builder;
    builder.AddRecord(kRed).String("Class", {"TerrainType"}).String("TextureFileName1", {"Textures/red.dds"});
    // One terrain shader serves both the standard and the low-quality file names.
    const std::string terrainShader = Tools::ShaderFileWriter::WriteForAllGenerations(Tools::MakeTerrainShader());
    return {
        {"database.arz", builder.Build()},
        {"Shaders/Terrain/TerrainStandard.ssh", terrainShader},
        {"Shaders/Terrain/TerrainLowQuality.ssh", terrainShader},
        {"Shaders/Grass.ssh", Tools::ShaderFileWriter::WriteForAllGenerations(Tools::MakeGrassShader())},
        {"Shaders/Basic.ssh", Tools::ShaderFileWriter::WriteForAllGenerations(Tools::MakeBasicShader())},
        {"Textures/red.dds", TestSupport::MakeSolidDds(4, 4, kRedPixel)},
        {kSquareMesh, TestSupport::SquareOutlineTileMesh(kHalfSide)},
    };
}

class PlugScreenshot : public ::testing::Test {
protected:
    // The engine runs at kWidth x kHeight so the frame can be read back at that size.
    PlugScreenshot() : running(ScreenshotFiles(), TestSupport::RunningEngine::Setup::Sized(kWidth, kHeight))
    {
        // The terrain's standard and grass shaders are loaded and made available before drawing;
        // the destructor releases them.
        for (const char* name : {TerrainRenderInterfaceBase::kStandardShaderFile, TerrainRenderInterfaceBase::kGrassShaderFile}) {
            GraphicsShader2* shader = running.Graphics().LoadShader2(FileSystem::ConvertFileName(name));
            if (shader != nullptr)
                shader->EnsureAvailable();
            shaders.push_back(shader);
        }
        // Straight down onto the middle of the terrain.
        camera.SetCoords(Coords::LookAt(Vec3(16.0f, 40.0f, 16.0f), Vec3(16.0f, 0.0f, 16.0f), Vec3(0.0f, 0.0f, 1.0f)));
        camera.SetFarPlane(200.0f);
    }
    ~PlugScreenshot() override
    {
        // The terrain goes first, then the shaders it drew with, then the engine.
        terrain.reset();
        for (GraphicsShader2* shader : shaders)
            running.Graphics().UnloadShader2(shader);
        running.Engine().Shutdown();
        ObjectManager::Get()->DestroyPendingObjects(UINT_MAX);
    }
    Region* LoadRegion()
    {
        // Writes a generated two-region world that uses the red terrain type into the data folder,
        // loads it and returns its first region, which the terrain and renderer use.
        std::vector<Tools::WorldGenerator::Region> regions = Tools::WorldGenerator::TwoRegions("levels/s", kRed, 0);
        std::string error;
        EXPECT_TRUE(Tools::WorldGenerator::WriteWorld(running.Folder().File("data"), "worlds/s.wrl", regions, error)) << error;
        World* world = running.Engine().GetWorld();
        EXPECT_TRUE(world->Load("worlds/s.wrl", false));
        return world->GetRegion(0);
    }
    std::vector<Pixel> Draw(Region* at)
    {
        // Builds the scene for the region with grass off and the terrain added by hand. It then
        // renders one frame in the ambient light style after a colour and depth clear, and reads
        // the whole frame back.
        const Viewport viewport(0, 0, kWidth, kHeight);
        const Frustum frustum = camera.GetFrustum(viewport);
        TestSupport::PlainSceneRenderer renderer;
        renderer.SetViewer(at, camera, viewport, frustum);
        renderer.AddRegionToScene(at);
        renderer.EnableGrass(false);
        terrain->AddToScene(renderer, frustum);
        RenderDevice& device = running.Device();
        EXPECT_TRUE(device.BeginFrame());
        device.SetViewport(viewport);
        device.SetClearColor(Color(0x20 / 255.0f, 0x20 / 255.0f, 0x20 / 255.0f, 1.0f));
        device.Clear(RENDER_CLEAR_COLOR | RENDER_CLEAR_DEPTH);
        renderer.RenderStyle(*running.Graphics().GetCanvas(), Name::Create("ambientLightStyle"));
        device.EndFrame();
        std::vector<Pixel> frame(kWidth * kHeight);
        EXPECT_TRUE(device.ReadFrameBuffer(frame.data(), kWidth, kHeight));
        return frame;
    }

    TestSupport::RunningEngine running;
    std::vector<GraphicsShader2*> shaders;
    Camera camera;
    std::unique_ptr<Terrain> terrain;
};

TEST_F(PlugScreenshot, FromAboveThePlugsCoverEveryHiddenCell)
{
    Region* region = LoadRegion();
    ASSERT_NE(region, nullptr);
    terrain = std::make_unique<Terrain>(region);
    terrain->New(32, 32);
    ASSERT_TRUE(terrain->AddLayer(kRed));
    terrain->LoadRenderData();
    const TerrainType* red = terrain->GetLayerTerrainType(0);
    ASSERT_NE(red, nullptr);
    // The layer's textures are made available before drawing, so the red shows in this one frame.
    for (unsigned int i = 0; i < red->GetNumTextures(); ++i)
        red->GetTexture(i)->EnsureAvailable();
    const GraphicsMesh* mesh = running.Graphics().LoadMesh(kSquareMesh);
    ASSERT_NE(mesh, nullptr);
    mesh->EnsureAvailable();
    TerrainTile* tile = terrain->CreateTile(Coords::Translation(Vec3(16.0f, kTileHeight, 16.0f)), mesh);
    ASSERT_TRUE(tile->IsAttached());
    terrain->ProcessDirtyRects();
    // The tile at (16, 2, 16) hides the 10 x 10 square 11..20, the same as in TileOnTerrain.
    ASSERT_EQ(Hidden(*terrain), Square(11, 11, 20, 20));
    // A hidden cell without a plug, to show what an uncovered one looks like.
    terrain->SetInvisible(4, 4, true);

    const std::vector<Pixel> frame = Draw(region);
    // Nine points per hidden cell, at half the tile height; none may show the clear colour, so no
    // hidden cell is left as a hole.
    for (const Cell& cell : Square(11, 11, 20, 20)) {
        for (float fx : {0.2f, 0.5f, 0.8f}) {
            for (float fz : {0.2f, 0.5f, 0.8f}) {
                const Vec3 point(float(cell.first) + fx, kTileHeight * 0.5f, float(cell.second) + fz);
                EXPECT_NE(TestSupport::ProjectedPixel(frame, kWidth, kHeight, camera, point), kClearPixel)
                    << point.x << "," << point.z;
            }
        }
    }
    // The unplugged hidden cell (4, 4) shows the clear colour, while the visible ground at cell
    // (6, 6) shows red.
    EXPECT_EQ(TestSupport::ProjectedPixel(frame, kWidth, kHeight, camera, Vec3(4.5f, 0.0f, 4.5f)), kClearPixel);
    EXPECT_EQ(TestSupport::ProjectedPixel(frame, kWidth, kHeight, camera, Vec3(6.5f, 0.0f, 6.5f)), kRedPixel);

    // The tile goes before the terrain and the mesh after both, the same order as in TerrainEdit's
    // destructor.
    terrain->DestroyTile(tile);
    terrain->Unload();
    running.Graphics().UnloadMesh(mesh);
}

} // namespace
} // namespace GAME
