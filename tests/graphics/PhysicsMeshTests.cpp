/*
 * Checks PhysicsMesh against brute-force scans over the faces of serialized CollisionMeshData.
 * Version 1 data loads as a single node, and version 2 carries a tree. Ray hits and box contacts
 * must match a scan of every face exactly. The tests also cover hiding one surface kind, capping
 * the contact count, rejecting corrupt or truncated data with an empty mesh, falling back to one
 * leaf when node data is short, and the mesh's bounding box.
 */
#include "core/collision/ClipTriangleToOBBox.h"
#include "core/math/Geometry.h"
#include "graphics/mesh/PhysicsMesh.h"

#include "support/CollisionMeshData.h"
#include "support/MathTestUtil.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace GAME {
namespace {

using TestSupport::CollisionMeshData;

bool Load(PhysicsMesh& mesh, const std::string& bytes)
{
    // The byte count is passed as an int.
    return mesh.Initialize(bytes.data(), static_cast<int>(bytes.size()));
}

// The nearest hit over every face, without the tree.
float BruteForceRay(const CollisionMeshData& data, const Ray& ray, PhysicsSurface ignore)
{
    // PHYSICS_SURFACE_OTHER as the ignored kind hides nothing. Any other kind skips faces of that
    // surface. The nearest distance wins, and the result is Infinity when no face is hit.
    float best = Infinity;
    for (const PhysicsMesh::Face& face : data.faces) {
        if (ignore != PHYSICS_SURFACE_OTHER && face.surface == static_cast<std::uint32_t>(ignore))
            continue;
        Vec3 point;
        best = std::min(best, IntersectRayTriangle(ray.origin, ray.direction, data.vertices[face.vertices[0]],
                                                   data.vertices[face.vertices[1]], data.vertices[face.vertices[2]],
                                                   point));
    }
    return best;
}

int BruteForceContacts(const CollisionMeshData& data, const OBBox& box)
{
    int count = 0;
    for (const PhysicsMesh::Face& face : data.faces) {
        // Each face is clipped on its own and may add up to 16 contacts. No surface is skipped
        // here.
        CollisionContact found[16];
        count += ClipTriangleToOBBox(data.vertices[face.vertices[0]], data.vertices[face.vertices[1]],
                                     data.vertices[face.vertices[2]], box, found, 16);
    }
    return count;
}

TEST(PhysicsMesh, QueriesMatchAScanOfEveryFace)
{
    for (const int version : {1, 2}) {
        CollisionMeshData data = CollisionMeshData::RandomTriangles(400, 7);
        if (version == 2)
            data.BuildTree(4);
        PhysicsMesh mesh;
        ASSERT_TRUE(Load(mesh, data.Serialize(version))) << version;
        // A version-1 mesh has no tree, so it reports one node.
        EXPECT_EQ(mesh.GetNumNodes(), version == 2 ? static_cast<int>(data.nodes.size()) : 1);

        TestSupport::RandomSource random(99);
        int hits = 0;
        for (int i = 0; i < 1000; ++i) {
            const Ray ray(random.InBox(14.0f), random.UnitVector() * random.Uniform(0.5f, 3.0f));
            // Every third ray hides surface i % 8, and the rest hide nothing.
            const auto ignore = i % 3 == 0 ? PhysicsSurface(i % 8) : PHYSICS_SURFACE_OTHER;
            Intersection hit;
            // The preset surface must be overwritten, so a miss has to report
            // PHYSICS_SURFACE_OTHER below.
            hit.surface = PHYSICS_SURFACE_SAND;
            mesh.GetIntersection(ray, hit, ignore);
            const float expected = BruteForceRay(data, ray, ignore);
            // Exact equality means the tree search must pick the same triangle as the scan, with
            // the same distance.
            ASSERT_EQ(hit.distance, expected) << "version " << version << " ray " << i;
            if (expected < Infinity) {
                ++hits;
                EXPECT_TRUE(TestSupport::Near(hit.point, ray.GetPoint(hit.distance), 1e-3f));
                EXPECT_NE(hit.surface, ignore);
            } else {
                EXPECT_EQ(hit.surface, PHYSICS_SURFACE_OTHER);
            }
        }
        EXPECT_GT(hits, 50) << "the rays must hit something";

        for (int i = 0; i < 200; ++i) {
            OBBox box;
            box.coords = random.Frame(10.0f);
            box.extents = Vec3(random.Uniform(0.1f, 2), random.Uniform(0.1f, 2), random.Uniform(0.1f, 2));
            CollisionContact contacts[512];
            // The capacity of 512 is large enough that the counts compare in full.
            const int found = mesh.FindCollisions(box, contacts, 512, PHYSICS_SURFACE_OTHER);
            ASSERT_EQ(found, BruteForceContacts(data, box)) << "version " << version << " box " << i;
            for (int k = 0; k < found; ++k) {
                EXPECT_EQ(contacts[k].surface, PHYSICS_SURFACE_OTHER);
                EXPECT_EQ(contacts[k].entity, nullptr);
            }
        }
    }
}

TEST(PhysicsMesh, TheIgnoredSurfaceHidesItsFaces)
{
    // A grass floor at y = 0 under a wood floor at y = 1, and a floor of the "other" kind at y = 2
    // that ignoring the "other" kind does not hide.
    CollisionMeshData data;
    // Three floor triangles share x and z and sit at y = 0, 1 and 2.
    for (const float y : {0.0f, 1.0f, 2.0f}) {
        const auto first = static_cast<std::uint32_t>(data.vertices.size());
        data.vertices.insert(data.vertices.end(), {Vec3(-5, y, -5), Vec3(5, y, -5), Vec3(0, y, 5)});
        data.faces.push_back(PhysicsMesh::Face{{first, first + 1, first + 2}, 0});
    }
    data.faces[0].surface = PHYSICS_SURFACE_GRASS;
    data.faces[1].surface = PHYSICS_SURFACE_WOOD;
    data.faces[2].surface = PHYSICS_SURFACE_OTHER;
    PhysicsMesh mesh;
    ASSERT_TRUE(Load(mesh, data.Serialize(1)));

    struct Case {
        Vec3 from;
        PhysicsSurface ignore;
        float distance;
        PhysicsSurface surface;
    };
    // Rays fall straight down. From y = 1.5 the wood floor is 0.5 away, and hiding wood leaves
    // grass 1.5 away. Hiding sand, which no face has, changes nothing. Hiding OTHER hides nothing,
    // so from y = 3 the floor at y = 2 is hit at 1.0.
    const Case cases[] = {
        {{0, 1.5f, 0}, PHYSICS_SURFACE_OTHER, 0.5f, PHYSICS_SURFACE_WOOD},
        {{0, 1.5f, 0}, PHYSICS_SURFACE_WOOD, 1.5f, PHYSICS_SURFACE_GRASS},
        {{0, 1.5f, 0}, PHYSICS_SURFACE_SAND, 0.5f, PHYSICS_SURFACE_WOOD},
        {{0, 3.0f, 0}, PHYSICS_SURFACE_OTHER, 1.0f, PHYSICS_SURFACE_OTHER},
    };
    for (const Case& c : cases) {
        Intersection hit;
        mesh.GetIntersection(Ray(c.from, Vec3(0, -1, 0)), hit, c.ignore);
        EXPECT_FLOAT_EQ(hit.distance, c.distance) << c.ignore;
        EXPECT_EQ(hit.surface, c.surface) << c.ignore;
    }

    // A box across the wood floor only.
    OBBox box;
    // The box spans y from 0.8 to 1.2, so it reaches the wood floor only.
    box.coords = Coords::Translation(Vec3(0, 1, 0));
    box.extents = Vec3(0.5f, 0.2f, 0.5f);
    CollisionContact contacts[32];
    EXPECT_GT(mesh.FindCollisions(box, contacts, 32, PHYSICS_SURFACE_OTHER), 0);
    EXPECT_GT(mesh.FindCollisions(box, contacts, 32, PHYSICS_SURFACE_GRASS), 0);
    EXPECT_EQ(mesh.FindCollisions(box, contacts, 32, PHYSICS_SURFACE_WOOD), 0);
}

TEST(PhysicsMesh, BoxQueriesStopAtMax)
{
    CollisionMeshData data = CollisionMeshData::RandomTriangles(200, 3, 2.0f);
    data.BuildTree(2);
    PhysicsMesh mesh;
    ASSERT_TRUE(Load(mesh, data.Serialize(2)));
    OBBox box;
    box.extents = Vec3(3, 3, 3);
    CollisionContact contacts[8];
    // The sentinel shows whether a call wrote into the array.
    contacts[0].depth = 42.0f;
    EXPECT_EQ(mesh.FindCollisions(box, contacts, 0, PHYSICS_SURFACE_OTHER), 0);
    EXPECT_EQ(contacts[0].depth, 42.0f) << "max 0 writes nothing";
    // A negative max is treated like zero and finds nothing.
    EXPECT_EQ(mesh.FindCollisions(box, contacts, -3, PHYSICS_SURFACE_OTHER), 0);
    // The box overlaps more contacts than five, so the count is capped at exactly max.
    EXPECT_EQ(mesh.FindCollisions(box, contacts, 5, PHYSICS_SURFACE_OTHER), 5);
}

TEST(PhysicsMesh, CorruptDataFailsCleanly)
{
    CollisionMeshData tree = CollisionMeshData::RandomTriangles(8, 5);
    tree.BuildTree(2); // seven nodes: 0 with children 1 and 2, ...
    const std::string good = tree.Serialize(2);
    struct Case {
        const char* name;
        std::string bytes;
    };
    std::vector<Case> cases;
    // Each helper case changes one field of a copy of the tree and reserializes it, so it differs
    // from the good data in that one way.
    const auto with = [&](auto change) {
        CollisionMeshData copy = tree;
        change(copy);
        return copy.Serialize(2);
    };
    // Byte 0 holds the version.
    cases.push_back({"version 3", [&] { std::string b = good; b[0] = 3; return b; }()});
    cases.push_back({"header cut", good.substr(0, 10)});
    // A header of 16 bytes, 8 faces of 16 bytes and 24 vertices of 12 bytes make 432 bytes.
    // Cutting one byte leaves 431, one short of the full face and vertex data.
    cases.push_back({"faces cut", good.substr(0, 16 + 16 * 8 + 12 * 24 - 1)});
    // Eight triangles use 24 vertices, so index 24 is one past the last.
    cases.push_back({"vertex past the last", with([](CollisionMeshData& m) { m.faces[3].vertices[1] = 24; })});
    cases.push_back({"face range past the last", with([](CollisionMeshData& m) { m.nodes.back().faceCount = 9; })});
    // A first face of 2^32 - 1 makes the face range overflow.
    cases.push_back({"huge face range", with([](CollisionMeshData& m) { m.nodes.back().firstFace = 0xFFFFFFFFu; })});
    // The tree has seven nodes, so index 7 is one past the last.
    cases.push_back({"child past the last node", with([](CollisionMeshData& m) { m.nodes[0].secondChild = 7; })});
    cases.push_back({"cycle", with([](CollisionMeshData& m) { m.nodes[1].firstChild = 0; })});
    cases.push_back({"shared child", with([](CollisionMeshData& m) { m.nodes[0].secondChild = 1; })});
    {
        std::string b = good;
        // Bytes 4 to 7 hold the face count, and bytes 8 to 11 hold the vertex count below.
        b[4] = b[5] = b[6] = b[7] = '\xFF'; // 2^32 - 1 faces
        cases.push_back({"face count beyond the data", b});
    }
    {
        std::string b = good;
        b[8] = b[9] = b[10] = b[11] = '\xFF';
        cases.push_back({"vertex count beyond the data", b});
    }
    for (const Case& c : cases) {
        PhysicsMesh mesh;
        // Every rejected load must leave the mesh empty, so a ray still misses.
        EXPECT_FALSE(Load(mesh, c.bytes)) << c.name;
        EXPECT_EQ(mesh.GetNumFaces(), 0) << c.name;
        EXPECT_EQ(mesh.GetNumNodes(), 0) << c.name;
        Intersection hit;
        mesh.GetIntersection(Ray(Vec3(0, 20, 0), Vec3(0, -1, 0)), hit, PHYSICS_SURFACE_OTHER);
        EXPECT_EQ(hit.distance, Infinity) << c.name;
    }
    PhysicsMesh mesh;
    // Null data is refused even with a nonzero length.
    EXPECT_FALSE(mesh.Initialize(nullptr, 10));
    EXPECT_TRUE(Load(mesh, good));
    EXPECT_FALSE(Load(mesh, good.substr(0, 5))) << "a failed load leaves nothing of the last";
    EXPECT_EQ(mesh.GetNumFaces(), 0);
}

TEST(PhysicsMesh, TooFewBytesForTheNodesGiveOneLeaf)
{
    CollisionMeshData data = CollisionMeshData::RandomTriangles(50, 11);
    data.BuildTree(4);
    ASSERT_GT(data.nodes.size(), 3u);
    PhysicsMesh mesh;
    // The serialized node data falls short of the built tree. The mesh then keeps a single leaf
    // that holds all 50 faces and has the mesh's bounding box.
    ASSERT_TRUE(Load(mesh, data.Serialize(2, -1, static_cast<int>(data.nodes.size()) - 1)));
    ASSERT_EQ(mesh.GetNumNodes(), 1);
    EXPECT_EQ(mesh.GetNode(0).faceCount, 50u);
    EXPECT_TRUE(TestSupport::Near(mesh.GetNode(0).box.center, mesh.GetBoundingBox().center));
    TestSupport::RandomSource random(4);
    for (int i = 0; i < 200; ++i) {
        const Ray ray(random.InBox(12.0f), random.UnitVector());
        Intersection hit;
        mesh.GetIntersection(ray, hit, PHYSICS_SURFACE_OTHER);
        ASSERT_EQ(hit.distance, BruteForceRay(data, ray, PHYSICS_SURFACE_OTHER));
    }
}

TEST(PhysicsMesh, TheBoundingBoxHoldsEveryVertex)
{
    CollisionMeshData data;
    data.vertices = {Vec3(1, -2, 3), Vec3(-4, 5, 0), Vec3(2, 2, -6)};
    data.faces.push_back(PhysicsMesh::Face{{0, 1, 2}, 1});
    PhysicsMesh mesh;
    ASSERT_TRUE(Load(mesh, data.Serialize(1)));
    // In x the vertices span -4 to 2, giving centre -1 and extent 3. In y they span -2 to 5 (1.5,
    // 3.5), and in z -6 to 3 (-1.5, 4.5).
    EXPECT_TRUE(TestSupport::Near(mesh.GetBoundingBox().center, Vec3(-1, 1.5f, -1.5f)));
    EXPECT_TRUE(TestSupport::Near(mesh.GetBoundingBox().extents, Vec3(3, 3.5f, 4.5f)));

    PhysicsMesh empty;
    // A mesh with no faces still loads, has zero extents and yields no contacts.
    ASSERT_TRUE(Load(empty, CollisionMeshData().Serialize(1)));
    EXPECT_EQ(empty.GetBoundingBox().extents, Vec3(0, 0, 0));
    CollisionContact contacts[4];
    OBBox box;
    box.extents = Vec3(1, 1, 1);
    EXPECT_EQ(empty.FindCollisions(box, contacts, 4, PHYSICS_SURFACE_OTHER), 0);
}

} // namespace
} // namespace GAME
