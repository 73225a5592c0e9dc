// The ground around tiles of every shape, sampled on a fine grid of plan points: each point is
// covered by exactly one visible cell or plug triangle, after a full edit, after tiles were
// placed and moved one by one, and over random placements of rotated, concave, round and
// sub-cell tiles. Also: a tile whose frame is not finite does not attach and costs its
// neighbours nothing.
#include "terrain/Terrain.h"

#include "core/objects/ObjectManager.h"
#include "graphics/GraphicsEngine.h"
#include "graphics/mesh/GraphicsMesh.h"
#include "terrain/TerrainPlug.h"
#include "terrain/TerrainTile.h"

#include "support/RunningEngine.h"
#include "support/TerrainTiles.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <limits>
#include <numbers>
#include <random>
#include <string>
#include <vector>

namespace GAME {
namespace {

constexpr const char* kSquare = "Meshes/Square.msh";
constexpr const char* kEll = "Meshes/Ell.msh";
constexpr const char* kRound = "Meshes/Round.msh";
constexpr const char* kSpeck = "Meshes/Speck.msh";
constexpr const char* kWedge = "Meshes/Wedge.msh";

std::vector<Vec2> Circle(float radius, int points)
{
    std::vector<Vec2> outline;
    for (int i = 0; i < points; ++i) {
        const double a = 2.0 * std::numbers::pi * i / points;
        outline.emplace_back(float(radius * std::cos(a)), float(radius * std::sin(a)));
    }
    return outline;
}

std::vector<std::pair<std::string, std::string>> MeshFiles()
{
    using TestSupport::OutlineTileMesh;
    return {
        {kSquare, OutlineTileMesh({{-4.8f, -4.8f}, {4.8f, -4.8f}, {4.8f, 4.8f}, {-4.8f, 4.8f}})},
        // Concave: an L whose notch faces up and right.
        {kEll, OutlineTileMesh({{-4.3f, -4.3f}, {4.3f, -4.3f}, {4.3f, -0.7f}, {-0.7f, -0.7f}, {-0.7f, 4.3f}, {-4.3f, 4.3f}})},
        {kRound, OutlineTileMesh(Circle(3.7f, 20))},
        // Smaller than a cell.
        {kSpeck, OutlineTileMesh({{-0.3f, -0.3f}, {0.3f, -0.3f}, {0.3f, 0.3f}, {-0.3f, 0.3f}})},
        {kWedge, OutlineTileMesh({{-4.1f, -3.2f}, {4.4f, -2.9f}, {-0.3f, 4.6f}})},
    };
}

Coords Placed(const Vec3& at, float angle)
{
    Coords coords = Coords::Rotation(Vec3(0, 1, 0), angle);
    coords.origin = at;
    return coords;
}

class PlugCoverage : public ::testing::Test {
protected:
    PlugCoverage()
    {
        for (const auto& [name, data] : MeshFiles()) {
            const GraphicsMesh* mesh = running.Graphics().LoadMesh(name);
            if (mesh != nullptr)
                mesh->EnsureAvailable();
            meshes.push_back(mesh);
        }
    }
    ~PlugCoverage() override
    {
        for (TerrainTile* tile : tiles)
            terrain.DestroyTile(tile);
        terrain.Unload();
        for (const GraphicsMesh* mesh : meshes)
            running.Graphics().UnloadMesh(mesh);
        ObjectManager::Get()->DestroyPendingObjects(UINT_MAX);
    }
    const GraphicsMesh* Mesh(const char* name) const
    {
        const auto files = MeshFiles();
        for (std::size_t i = 0; i < files.size(); ++i) {
            if (files[i].first == name)
                return meshes[i];
        }
        return nullptr;
    }
    // A flat terrain of cells x cells, with a gentle slope so that heights differ, its first
    // pass done.
    void MakeTerrain(unsigned int cells)
    {
        terrain.New(cells, cells);
        for (unsigned int z = 0; z <= cells; ++z)
            for (unsigned int x = 0; x <= cells; ++x)
                terrain.SetBaseHeight(x, z, 0.05f * float(x) + 0.02f * float(z));
        FullEdit();
    }
    void FullEdit()
    {
        const int samples = int(terrain.GetNumXSamples());
        terrain.AddDirtyRect(DirtyRect(0, 0, samples, samples));
        terrain.ProcessDirtyRects();
    }
    TerrainTile* Add(const char* mesh, const Vec3& at, float angle)
    {
        tiles.push_back(terrain.CreateTile(Placed(at, angle), Mesh(mesh)));
        EXPECT_TRUE(tiles.back()->IsAttached()) << mesh << " at " << at.x << "," << at.z;
        return tiles.back();
    }
    // Every point of the ground covered once, and some cells hidden at all.
    void ExpectSound(const std::string& when)
    {
        const TestSupport::GroundCoverage coverage = TestSupport::SampleGround(terrain);
        EXPECT_EQ(coverage.uncovered, 0) << when << ": " << coverage.Describe();
        EXPECT_EQ(coverage.overlapped, 0) << when << ": " << coverage.Describe();
    }

    TestSupport::RunningEngine running{MeshFiles()};
    std::vector<const GraphicsMesh*> meshes;
    Terrain terrain{nullptr};
    std::vector<TerrainTile*> tiles;
};

// Twelve tiles of every shape, some overlapping each other, turned by various angles.
struct Placement {
    const char* mesh;
    Vec3 at;
    float angle;
};
const Placement kTwelve[] = {
    {kSquare, {12, 1, 12}, 0.3f},   {kSquare, {30, 1, 14}, 0.785f}, {kEll, {48, 1, 12}, 1.1f},
    {kRound, {12, 1, 30}, 0.0f},    {kRound, {17.2f, 1.5f, 31.1f}, 0.2f}, {kSpeck, {30.5f, 1, 30.5f}, 0.4f},
    {kSpeck, {34.2f, 1, 30.9f}, 0.0f}, {kWedge, {46, 1, 30}, 2.0f}, {kSquare, {14, 1, 50}, 0.1f},
    {kEll, {30, 1, 48}, -0.6f},     {kRound, {47, 2, 49}, 0.0f},   {kSquare, {51.5f, 1, 52.5f}, 0.5f},
};

TEST_F(PlugCoverage, TwelveTilesOfEveryShapeAfterAFullEdit)
{
    for (const char* name : {kSquare, kEll, kRound, kSpeck, kWedge})
        ASSERT_NE(Mesh(name), nullptr) << name;
    MakeTerrain(64);
    for (const Placement& p : kTwelve)
        Add(p.mesh, p.at, p.angle);
    terrain.ProcessDirtyRects();
    ExpectSound("placed together");
    EXPECT_TRUE(terrain.IsInvisible(30, 30)) << "a speck hides its cell";

    FullEdit();
    ExpectSound("after a full edit");
    EXPECT_NEAR(TestSupport::PlugArea(terrain), [&] {
        double hidden = 0.0;
        for (int z = 0; z < 64; ++z)
            for (int x = 0; x < 64; ++x)
                hidden += terrain.IsInvisible(x, z) ? 1.0 : 0.0;
        return hidden;
    }(), 1e-3);
}

TEST_F(PlugCoverage, TilesPlacedAndMovedOneByOne)
{
    MakeTerrain(64);
    for (const Placement& p : kTwelve) {
        Add(p.mesh, p.at, p.angle);
        terrain.ProcessDirtyRects();
    }
    ExpectSound("placed one by one");

    // Two tiles move, one of them next to a round tile that stays; their plugs are rebuilt
    // round the tiles that stay.
    terrain.MoveTile(tiles[3], Placed(Vec3(13.5f, 1.0f, 28.0f), 0.7f));
    terrain.ProcessDirtyRects();
    ExpectSound("after the first move");
    terrain.MoveTile(tiles[9], Placed(Vec3(33.0f, 1.0f, 45.5f), 0.2f));
    terrain.ProcessDirtyRects();
    ExpectSound("after the second move");

    // A brush stroke across two tiles, and a tile taken away.
    terrain.AddDirtyRect(DirtyRect(25, 8, 12, 30));
    terrain.ProcessDirtyRects();
    ExpectSound("after a stroke");
    terrain.DestroyTile(tiles[1]);
    tiles.erase(tiles.begin() + 1);
    terrain.ProcessDirtyRects();
    ExpectSound("after a tile went");
}

TEST_F(PlugCoverage, RandomPlacementsOfEachShape)
{
    MakeTerrain(32);
    std::mt19937 random(76);
    std::uniform_real_distribution<float> at(8.0f, 24.0f);
    std::uniform_real_distribution<float> turn(0.0f, 6.2832f);
    for (const char* mesh : {kSquare, kEll, kRound, kWedge, kSpeck}) {
        for (int round = 0; round < 25; ++round) {
            // Three tiles at a time, moved to new places each round.
            for (int i = 0; i < 3; ++i) {
                const Vec3 to{at(random), 1.0f, at(random)};
                const float angle = turn(random);
                if (tiles.size() < 3)
                    Add(mesh, to, angle);
                else
                    terrain.MoveTile(tiles[std::size_t(i)], Placed(to, angle));
            }
            terrain.ProcessDirtyRects();
            ExpectSound(std::string(mesh) + " round " + std::to_string(round));
        }
        for (TerrainTile* tile : tiles)
            terrain.DestroyTile(tile);
        tiles.clear();
        terrain.ProcessDirtyRects();
        ExpectSound(std::string(mesh) + " gone");
        ASSERT_EQ(TestSupport::PlugArea(terrain), 0.0) << mesh;
    }
}

// Plugs follow the tile's outline: the outline's corners over hidden cells are plug corners at
// the outline's own height.
TEST_F(PlugCoverage, PlugsMeetTheTileOutlineAtItsCorners)
{
    MakeTerrain(32);
    const TerrainTile* tile = Add(kWedge, Vec3(16.3f, 3.0f, 15.8f), 0.4f);
    terrain.ProcessDirtyRects();
    std::vector<TerrainObject*> objects;
    terrain.GetAllObjects(objects);
    std::vector<TerrainPlug::Vertex> corners;
    for (const TerrainObject* object : objects) {
        if (object->IsA(TerrainPlug::classInfo))
            for (const TerrainPlug::Triangle& t : static_cast<const TerrainPlug*>(object)->GetTriangles())
                corners.insert(corners.end(), std::begin(t.corners), std::end(t.corners));
    }
    ASSERT_FALSE(corners.empty());
    const Coords& coords = tile->GetCoords();
    for (const Vec2& p : std::vector<Vec2>{{-4.1f, -3.2f}, {4.4f, -2.9f}, {-0.3f, 4.6f}}) {
        const Vec3 placed = coords.TransformPoint(Vec3(p.x, 0, p.y));
        if (!terrain.IsInvisible(int(placed.x), int(placed.z)))
            continue;
        bool found = false;
        for (const TerrainPlug::Vertex& v : corners)
            found = found || (std::abs(v.x - placed.x) < 0.002f && std::abs(v.z - placed.z) < 0.002f &&
                              std::abs(v.height - placed.y) < 1e-4f);
        EXPECT_TRUE(found) << placed.x << "," << placed.z;
    }
}

TEST_F(PlugCoverage, ATileWhoseFrameIsNotFiniteDoesNotAttach)
{
    MakeTerrain(32);
    const TerrainTile* good = Add(kSquare, Vec3(16, 1, 16), 0.2f);
    terrain.ProcessDirtyRects();
    const double area = TestSupport::PlugArea(terrain);
    ASSERT_GT(area, 50.0);

    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        const char* what;
        Coords coords;
    };
    Coords turnedNaN = Placed(Vec3(14, 1, 15), 0.3f);
    turnedNaN.xAxis.x = nan;
    const Case cases[] = {
        {"a position not a number", Placed(Vec3(nan, 1, 15), 0.0f)},
        {"a height not a number", Placed(Vec3(14, nan, 15), 0.0f)},
        {"an axis not a number", turnedNaN},
        {"an infinite position", Placed(Vec3(14, 1, std::numeric_limits<float>::infinity()), 0.0f)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        running.Engine().ClearMessages();
        TerrainTile* bad = terrain.CreateTile(c.coords, Mesh(kSquare));
        EXPECT_FALSE(bad->IsAttached());
        ASSERT_EQ(running.Engine().Messages().size(), 1u) << "one log line";
        EXPECT_NE(running.Engine().Messages()[0].text.find("not finite"), std::string::npos);
        // An edit over both: the good tile keeps its hidden cells and plugs.
        terrain.AddDirtyRect(DirtyRect(0, 0, 33, 33));
        terrain.ProcessDirtyRects();
        EXPECT_TRUE(good->IsAttached());
        EXPECT_TRUE(terrain.IsInvisible(16, 16));
        EXPECT_NEAR(TestSupport::PlugArea(terrain), area, 1e-3);
        ExpectSound(c.what);
        terrain.DestroyTile(bad);
        terrain.ProcessDirtyRects();
    }
}

} // namespace
} // namespace GAME
