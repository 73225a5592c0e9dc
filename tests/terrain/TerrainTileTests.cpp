// Terrain tiles over a generated mesh: contours placed by a rotated, translated frame; rays
// through the mesh's collision shape under rotated coords against a brute-force search; a tile
// without a mesh.
#include "terrain/TerrainTile.h"

#include "core/math/Geometry.h"
#include "core/math/MathUtil.h"
#include "graphics/SimplePolygon.h"
#include "graphics/mesh/GraphicsMesh.h"
#include "graphics/mesh/PhysicsMesh.h"

#include "support/CollisionMeshData.h"
#include "support/MeshFiles.h"
#include "support/RunningEngine.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <string>

namespace GAME {
namespace {

// The path under which the fixture's RunningEngine serves the built mesh and from which LoadMesh
// reads it.
constexpr const char* kMeshFile = "Meshes/Tile.msh";

std::string TileMesh()
{
    TestSupport::MeshFileBuilder mesh = TestSupport::MakeSquareMesh();
    // One contour of three points, each a position and a direction. The third point's y of 1
    // becomes 3 once the frame lifts it by 2.
    mesh.contours = {{{{0, 0, 0}, {1, 0, 0}}, {{2, 0, 0}, {0, 0, 1}}, {{2, 1, 3}, {-1, 0, 0}}}};
    // The collision shape that the ray test searches by brute force.
    mesh.physics = TestSupport::CollisionMeshData::RandomTriangles(60, 11, 3.0f, 1.5f).Serialize(1);
    return mesh.Build();
}

// Contour points carry their height and direction as raw 32-bit words, and this copies such a word
// back into a float.
float Float(std::uint32_t bits)
{
    float f;
    std::memcpy(&f, &bits, sizeof(f));
    return f;
}

bool Near(const Vec3& a, const Vec3& b)
{
    return (a - b).Length() < 1e-4f;
}

class TerrainTileMesh : public ::testing::Test {
protected:
    TerrainTileMesh()
    {
        // The mesh is loaded in the constructor, and EnsureAvailable runs before any tile reads
        // its contours or collision shape. A null mesh is left for each test to assert on.
        mesh = running.Graphics().LoadMesh(kMeshFile);
        if (mesh != nullptr)
            mesh->EnsureAvailable();
    }

    TestSupport::RunningEngine running{{{kMeshFile, TileMesh()}}};
    const GraphicsMesh* mesh = nullptr;
    // Combines a rotation about y with a translation, so placement that ignores either part fails
    // the checks.
    const Coords frame = Coords::Translation(Vec3(10, 2, -4)) * Coords::Rotation(Vec3(0, 1, 0), 1.2f);
};

TEST_F(TerrainTileMesh, ContoursArePlacedByTheFrameAsPlanPointsWithHeightAndDirection)
{
    ASSERT_NE(mesh, nullptr);
    ASSERT_EQ(mesh->GetNumContours(), 1u);
    TerrainTile tile(nullptr, frame, mesh);
    EXPECT_EQ(tile.GetNumContours(), 1u);
    SimplePolygon contour;
    tile.GetContour(contour, 0);
    const GraphicsMesh::Contour& source = mesh->GetContour(0);
    ASSERT_EQ(contour.GetNumPoints(), int(source.size()));
    for (int i = 0; i < contour.GetNumPoints(); ++i) {
        const SimplePolygon::Point& p = contour.GetPoint(i);
        const Vec3 placed = frame.TransformPoint(source[std::size_t(i)].position);
        const Vec3 direction = frame.TransformVector(source[std::size_t(i)].direction);
        // A polygon point holds plan x and z as x and y, the height in data[0] and the direction
        // in data[1] to data[3].
        EXPECT_TRUE(Near(Vec3(p.x, Float(p.data[0]), p.y), placed)) << i;
        EXPECT_TRUE(Near(Vec3(Float(p.data[1]), Float(p.data[2]), Float(p.data[3])), direction)) << i;
    }
    // The last point rose to height 2 + 1 and its direction turned with the frame.
    EXPECT_NEAR(Float(contour.GetPoint(2).data[0]), 3.0f, 1e-5f);
    tile.GetContour(contour, 1);
    // A contour index past the last yields an empty polygon.
    EXPECT_EQ(contour.GetNumPoints(), 0);
}

TEST_F(TerrainTileMesh, RaysMeetTheCollisionShapeAsABruteForceSearchDoes)
{
    ASSERT_NE(mesh, nullptr);
    const PhysicsMesh* shape = mesh->GetPhysicsMesh();
    ASSERT_NE(shape, nullptr);
    TerrainTile tile(nullptr, frame, mesh);
    std::mt19937 random(5);
    std::uniform_real_distribution<float> offset(-3.0f, 3.0f);
    int hits = 0;
    for (int i = 0; i < 400; ++i) {
        // Targets lie within 3 units of the tile in its own frame, and each origin sits 8 above
        // its target with a random sideways offset, so the rays run steeply downward through the
        // mesh.
        const Vec3 target = frame.TransformPoint(Vec3(offset(random), offset(random), offset(random)));
        const Vec3 origin = target + Vec3(offset(random), 8.0f, offset(random));
        const Ray ray(origin, (target - origin).Unit());
        // Brute force in the tile's region: every face placed by the frame.
        float nearest = Infinity;
        for (int f = 0; f < shape->GetNumFaces(); ++f) {
            const PhysicsMesh::Face& face = shape->GetFace(f);
            Vec3 point;
            // IntersectRayTriangle gives Infinity on a miss, so the minimum over every
            // frame-placed face is the true nearest hit.
            const float t = IntersectRayTriangle(ray.origin, ray.direction,
                                                 frame.TransformPoint(shape->GetVertex(int(face.vertices[0]))),
                                                 frame.TransformPoint(shape->GetVertex(int(face.vertices[1]))),
                                                 frame.TransformPoint(shape->GetVertex(int(face.vertices[2]))), point);
            nearest = std::min(nearest, t);
        }
        Intersection hit;
        tile.GetIntersection(ray, hit, PHYSICS_SURFACE_OTHER);
        // A ray that misses every face must also miss the tile.
        if (nearest == Infinity) {
            EXPECT_EQ(hit.distance, Infinity) << i;
            continue;
        }
        ++hits;
        EXPECT_NEAR(hit.distance, nearest, 1e-3f) << i;
        EXPECT_TRUE((hit.point - ray.GetPoint(nearest)).Length() < 1e-3f) << i;
    }
    // Requiring more than 50 hits out of 400 keeps the distance comparisons from being vacuous.
    EXPECT_GT(hits, 50);
}

TEST(TerrainTile, WithoutAMeshItIsAPointThatNothingHits)
{
    TerrainTile tile(nullptr, Coords::Translation(Vec3(3, 4, 5)), nullptr);
    // With no mesh the bounding box shrinks to the frame's translation with zero extents.
    EXPECT_EQ(tile.GetBoundingBox().center, Vec3(3, 4, 5));
    EXPECT_EQ(tile.GetBoundingBox().extents, Vec3());
    EXPECT_EQ(tile.GetNumContours(), 0u);
    SimplePolygon contour;
    tile.GetContour(contour, 0);
    EXPECT_EQ(contour.GetNumPoints(), 0);
    Intersection hit;
    tile.GetIntersection(Ray(Vec3(3, 10, 5), Vec3(0, -1, 0)), hit, PHYSICS_SURFACE_OTHER);
    EXPECT_EQ(hit.distance, Infinity);
}

} // namespace
} // namespace GAME
