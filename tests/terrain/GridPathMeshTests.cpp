// The grid navigation mesh: the walkable faces of the pieces placed in indoor grids, moved into
// the path-mesh box's coordinates; pieces and regions without walkable faces add nothing.
#include "terrain/grid/GridPathMeshCalculator.h"

#include "core/objects/ObjectManager.h"
#include "graphics/mesh/GraphicsMeshInstance.h"
#include "terrain/Terrain.h"
#include "terrain/grid/GridRegion.h"
#include "world/regions/Level.h"
#include "world/regions/Region.h"

#include "support/CollisionMeshData.h"
#include "support/GridFixture.h"
#include "support/MeshFiles.h"
#include "support/RunningEngine.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace GAME {
namespace {

constexpr const char* kFloorMesh = "meshes/test/floor.msh";
constexpr const char* kWallMesh = "meshes/test/wall.msh";
// Features of the grid system: 1 the floor, 2 the wall, 3 a mesh without collision shape.
constexpr signed char kFloor = 1;
constexpr signed char kWall = 2;
constexpr signed char kNoShape = 3;

// Three faces, the first and last walkable (surface kinds 1 and 5), the middle one not.
TestSupport::CollisionMeshData FloorShape()
{
    TestSupport::CollisionMeshData shape;
    shape.vertices = {{0, 0, 0}, {1, 0, 0}, {0, 0, 1}, {1, 0.5f, 1}, {0, 2, 0}};
    shape.faces = {{{0, 2, 1}, 1}, {{0, 1, 4}, 0}, {{1, 2, 3}, 5}};
    return shape;
}

// Walls only: no face is walkable.
TestSupport::CollisionMeshData WallShape()
{
    TestSupport::CollisionMeshData shape;
    shape.vertices = {{0, 0, 0}, {1, 0, 0}, {0, 2, 0}, {1, 2, 0}};
    shape.faces = {{{0, 1, 2}, 0}, {{1, 3, 2}, 0}};
    return shape;
}

std::string MeshWith(const TestSupport::CollisionMeshData& shape)
{
    TestSupport::MeshFileBuilder mesh = TestSupport::MakeSquareMesh();
    mesh.physics = shape.Serialize(1);
    return mesh.Build();
}

std::vector<std::pair<std::string, std::string>> Data()
{
    // Cells 6 by 8: cell (0, 0, 0) stands at (3, 0, 4).
    TestSupport::GridRecord system = {{"feature", {kFloorMesh, kWallMesh, TestSupport::GridMeshPath("plain")}}};
    auto data = TestSupport::GridData({{"records/underground/crypt/crypt.dbr", system}},
                                      {{"cellSpacingX", 6.0f}, {"cellSpacingY", 8.0f}, {"cellSpacingZ", 8.0f}});
    data.emplace_back(kFloorMesh, MeshWith(FloorShape()));
    data.emplace_back(kWallMesh, MeshWith(WallShape()));
    return data;
}

class GridPathMesh : public ::testing::Test {
protected:
    ~GridPathMesh() override
    {
        regions.clear();
        ObjectManager::Get()->DestroyPendingObjects(UINT_MAX);
    }
    Region* AddRegion(const IntVec3& offset)
    {
        regions.push_back(std::make_unique<Region>(ABBox(Vec3(50, 50, 50), Vec3(50, 50, 50))));
        regions.back()->SetOffsetFromWorld(offset);
        return regions.back().get();
    }
    // A grid of 2 x 1 x 2 cells in the region's level.
    GridRegion& AddGrid(Region& region)
    {
        auto owned = std::make_unique<GridRegion>(&region);
        GridRegion& grid = *owned;
        grid.Resize(2, 1, 2);
        region.GetLevelPtr()->SetGridRegion(std::move(owned));
        return grid;
    }
    std::vector<PathFace> Build(const IntABBox& box) const
    {
        std::vector<Region*> list;
        for (const auto& r : regions)
            list.push_back(r.get());
        std::vector<PathFace> faces;
        GridPathMeshCalculator().CreateNavigationMesh(list, box, faces);
        return faces;
    }

    TestSupport::RunningEngine running{Data()};
    std::vector<std::unique_ptr<Region>> regions;
};

// Minimum corner (90, -10, 190).
const IntABBox kBox(IntVec3(110, 10, 210), IntVec3(20, 20, 20));

TEST_F(GridPathMesh, WalkableFacesMoveIntoTheBoxThroughThePiecesFrames)
{
    AddRegion(IntVec3(0, 0, 0)); // no grid: section 0 gives nothing
    GridRegion& grid = AddGrid(*AddRegion(IntVec3(100, 0, 200)));
    grid.SetCellFeature(0, 0, 0, kFloor, 0);
    const std::vector<PathFace> straight = Build(kBox);

    const TestSupport::CollisionMeshData shape = FloorShape();
    const Vec3 moved(13, 10, 14);
    ASSERT_EQ(straight.size(), 2u);
    const int walkable[2] = {0, 2};
    for (int n = 0; n < 2; ++n) {
        const PathFace& face = straight[std::size_t(n)];
        EXPECT_EQ(face.section, 1);
        EXPECT_TRUE(face.gridFace);
        for (int k = 0; k < 3; ++k) {
            EXPECT_EQ(face.neighbours[k], -1);
            const Vec3 expected = shape.vertices[shape.faces[std::size_t(walkable[n])].vertices[k]] + moved;
            EXPECT_FLOAT_EQ(face.corners[k].x, expected.x) << n << "," << k;
            EXPECT_FLOAT_EQ(face.corners[k].y, expected.y) << n << "," << k;
            EXPECT_FLOAT_EQ(face.corners[k].z, expected.z) << n << "," << k;
        }
    }

    // A turned piece goes through its whole frame, then the region's move into the box.
    grid.SetCellFeature(1, 0, 1, kFloor, 1);
    const Coords& frame = grid.GetBuiltCell(1, 0, 1).meshInstance->GetObjectToRegionCoords();
    int turned = 0;
    for (const PathFace& face : Build(kBox)) {
        const Vec3 expected = frame.TransformPoint(shape.vertices[shape.faces[0].vertices[0]]) + Vec3(10, 10, 10);
        if (std::fabs(face.corners[0].x - expected.x) < 1e-4f && std::fabs(face.corners[0].z - expected.z) < 1e-4f)
            ++turned;
    }
    EXPECT_EQ(turned, 1);
}

TEST_F(GridPathMesh, PiecesAndRegionsWithoutWalkableFacesGiveNothing)
{
    Region* outdoors = AddRegion(IntVec3(100, 0, 200));
    auto terrain = std::make_unique<Terrain>(outdoors);
    terrain->New(8, 8);
    outdoors->GetLevelPtr()->SetTerrain(std::move(terrain));
    EXPECT_TRUE(Build(kBox).empty()) << "terrain only";

    GridRegion& grid = AddGrid(*AddRegion(IntVec3(100, 0, 200)));
    grid.SetCellFeature(0, 0, 0, kWall, 0);
    grid.SetCellFeature(1, 0, 1, kNoShape, 0);
    EXPECT_TRUE(Build(kBox).empty()) << "a wall and a piece without collision shape";

    // A floor far from the box is not asked for.
    grid.SetCellFeature(1, 0, 0, kFloor, 0);
    EXPECT_EQ(Build(kBox).size(), 2u);
    EXPECT_TRUE(Build(IntABBox(IntVec3(1000, 10, 210), IntVec3(20, 20, 20))).empty());
}

} // namespace
} // namespace GAME
