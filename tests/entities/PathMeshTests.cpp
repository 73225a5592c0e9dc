// Path meshes: the saved form read back with the same answers, damaged forms refused whole, the
// XML ground the build writes, and the start of a path moved out of a wall.
#include "core/math/Coords.h"
#include "data/streams/BinaryReader.h"
#include "data/streams/BinaryWriter.h"
#include "entities/pathing/Path.h"
#include "entities/pathing/PathFinder.h"
#include "entities/pathing/PathMesh.h"
#include "entities/pathing/PathMeshCompiler.h"
#include "entities/pathing/PathMeshErrorBuffer.h"

#include "support/PathMeshFaces.h"
#include "support/PathShapes.h"
#include "support/PathWorld.h"
#include "support/TestEngine.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace GAME {
namespace {

using TestSupport::PathMeshFaces;
using TestSupport::PathWorld;
using TestSupport::TestEngine;

// Copies the writer's whole buffer into a string, so saved forms can be compared byte for byte and
// cut, patched or spliced with string operations.
std::string Bytes(const BinaryWriter& writer)
{
    return std::string(reinterpret_cast<const char*>(writer.GetBuffer()), writer.GetSize());
}

// Writes the value little-endian, lowest byte first: 0x0FFFFFFF becomes ff ff ff 0f. offset + 4
// must not pass the string's size.
void PutU32(std::string& bytes, std::size_t offset, std::uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        bytes[offset + i] = static_cast<char>((value >> (8 * i)) & 0xff);
}

// Reads four bytes little-endian. The unsigned char cast keeps a byte above 0x7f from spreading
// sign bits into the higher bytes, so bytes 04 00 00 00 read as 4.
std::uint32_t GetU32(const std::string& bytes, std::size_t offset)
{
    std::uint32_t value = 0;
    for (int i = 0; i < 4; ++i)
        value |= std::uint32_t(static_cast<unsigned char>(bytes[offset + i])) << (8 * i);
    return value;
}

// Each test gets a room 10 by 10 with a 2 by 2 hole for the pillar and one crate box, and the
// bytes of the mesh built for it, saved once before the test runs.
class PathMeshes : public ::testing::Test {
protected:
    void SetUp() override
    {
        PathMeshFaces faces;
        // The floor is flat at height 0. The second lambda drops the four cells with x and z both
        // in 4..5, which leaves the pillar's hole at 4 to 6 on both axes.
        faces.AddGrid(0, 0, 10, 10, [](float, float) { return 0.0f; },
                      [](int x, int z) { return !(x >= 4 && x < 6 && z >= 4 && z < 6); });
        faces.Connect();
        // A crate burned in beside the pillar.
        region = world.AddRegion("room", IntVec3(), &faces,
                                 {OBBox(Vec3(0.5f, 0.5f, 0.5f), Coords::Translation(Vec3(2.0f, 0.5f, 7.5f)))});
        // Every test that patches or splits bytes starts from this one saved form.
        saved = Save(PathWorld::MeshOf(*region));
    }
    static std::string Save(const PathMesh& mesh)
    {
        BinaryWriter writer;
        mesh.Save(writer);
        return Bytes(writer);
    }
    // The reader spans exactly the string's bytes, so an empty or shortened string gives the mesh
    // only what is left.
    static bool Load(PathMesh& mesh, const std::string& bytes)
    {
        BinaryReader reader(bytes.data(), bytes.size());
        return mesh.Load(reader);
    }
    // Every query in these tests is made in the fixture's region, in its local coordinates.
    WorldVec3 At(float x, float y, float z) const { return WorldVec3(region, Vec3(x, y, z)); }

    TestEngine engine;
    PathWorld world{engine};
    Region* region = nullptr;
    std::string saved;
};

TEST_F(PathMeshes, ASavedMeshReadBackGivesTheSameAnswersAndTheSameBytes)
{
    PathMesh& built = PathWorld::MeshOf(*region);
    PathMesh loaded;
    // The loaded mesh must match the built one in box and sections, and saving it again must
    // reproduce the saved bytes exactly.
    ASSERT_TRUE(Load(loaded, saved));
    EXPECT_EQ(loaded.GetBox(), built.GetBox());
    EXPECT_EQ(loaded.GetSections(), built.GetSections());
    EXPECT_EQ(Save(loaded), saved);

    // The same questions are put to both meshes, so any difference from loading shows up here.
    for (PathMesh* mesh : {&built, &loaded}) {
        EXPECT_TRUE(mesh->Contains(At(1, 0.5f, 1)));
        EXPECT_TRUE(mesh->Contains(At(5, 0, 5))) << "the pillar's middle is within 2 of the floor round it";
        EXPECT_FALSE(mesh->Contains(At(13, 0, 5))) << "3 beyond the room";
        // Asked from 1.2 above the floor with a reach of 2, the floor lookup must bring y down to
        // 0.
        WorldVec3 floor = At(3, 1.2f, 3);
        ASSERT_TRUE(mesh->FindFloorPosition(floor, 2.0f));
        EXPECT_NEAR(floor.GetRegionPosition().y, 0.0f, 0.01f);
    }
    // Shapes 0 to 2 each path from (2,0,3) to (8,0,5.5). Both meshes must give a path or both
    // fail, and the length, end and miss vector must agree.
    for (int shape = 0; shape < 3; ++shape) {
        Vec3 missBuilt, missLoaded;
        const std::unique_ptr<Path> a(
            built.FindPath(shape, At(2, 0, 3), At(8, 0, 5.5f), Vec3(), 1.0f, 0, 0, 1.0f, missBuilt, 100000));
        const std::unique_ptr<Path> b(
            loaded.FindPath(shape, At(2, 0, 3), At(8, 0, 5.5f), Vec3(), 1.0f, 0, 0, 1.0f, missLoaded, 100000));
        ASSERT_EQ(a != nullptr, b != nullptr) << shape;
        ASSERT_NE(a, nullptr) << shape;
        EXPECT_FLOAT_EQ(a->GetLength(), b->GetLength()) << shape;
        EXPECT_EQ(a->GetEnd(), b->GetEnd()) << shape;
        EXPECT_EQ(missBuilt, missLoaded) << shape;
    }
    // The crate stands in both: a shape cannot stop on it.
    EXPECT_EQ(built.GetFurthestPoint(0, At(2, 0, 9.5f), At(2, 0, 5.5f)).GetRegion() != nullptr,
              loaded.GetFurthestPoint(0, At(2, 0, 9.5f), At(2, 0, 5.5f)).GetRegion() != nullptr);
}

TEST_F(PathMeshes, DamagedSavedFormsLeaveNoMesh)
{
    // The header takes 4 bytes, and the ground block's id and size sit at 4 and 8, so its content
    // starts at 12. With a size of 1000 the next block starts at 1012.
    const std::uint32_t groundSize = GetU32(saved, 8);
    const std::size_t afterGround = 12 + groundSize;
    const auto patched = [&](std::size_t offset, std::uint32_t value) {
        std::string bytes = saved;
        PutU32(bytes, offset, value);
        return bytes;
    };
    // Setting the header's byte 3 to 3 gives the "version 3" form.
    std::string version3 = saved;
    version3[3] = 3;
    // The header is kept, then the blocks after the ground, then the ground block moved to the
    // end. The length is unchanged and only the order differs.
    std::string preprocessingFirst = saved.substr(0, 4) + saved.substr(afterGround) + saved.substr(4, afterGround - 4);
    std::string unknownRegion = patched(16, 0x12345678);
    const struct {
        const char* name;
        std::string bytes;
    } cases[] = {
        {"version 3", version3},
        {"preprocessing before the ground", preprocessingFirst},
        {"a region the world does not have", unknownRegion},
        {"a block past the end", patched(8, static_cast<std::uint32_t>(saved.size()))},
        {"sections past their block", patched(12, 0x0FFFFFFF)},
        {"preprocessing of a fourth shape", patched(afterGround + 8, 3)},
        {"a ground the library refuses", patched(12 + 4 + 20 + 24, 0)},
        {"cut short", saved.substr(0, saved.size() - 1)},
        {"a block header cut short", saved + std::string(5, '\0')},
        {"too short to be a mesh", saved.substr(0, 7)},
        {"nothing", ""},
    };
    // Every damaged form goes into a fresh mesh. The load must fail and leave neither a mesh nor
    // sections, so nothing half-read stays behind.
    for (const auto& c : cases) {
        PathMesh mesh;
        EXPECT_FALSE(Load(mesh, c.bytes)) << c.name;
        EXPECT_FALSE(mesh.HasMesh()) << c.name;
        EXPECT_TRUE(mesh.GetSections().empty()) << c.name;
    }
}

TEST_F(PathMeshes, BlocksOfUnknownKindsAreSkipped)
{
    // The unknown block is id 99 with size 4, then 4 zero content bytes: 12 bytes put in right
    // after the ground.
    const std::size_t afterGround = 12 + GetU32(saved, 8);
    std::string extra(12, '\0');
    PutU32(extra, 0, 99);
    PutU32(extra, 4, 4);
    PathMesh mesh;
    ASSERT_TRUE(Load(mesh, saved.substr(0, afterGround) + extra + saved.substr(afterGround)));
    // Saving gives back the original bytes, so a skipped block is neither kept nor written.
    EXPECT_EQ(Save(mesh), saved);
}

// The saved form's blocks after the header, each with its id, its shape (for preprocessing) and
// its bytes.
struct SavedBlock {
    // 1 marks the ground block.
    std::uint32_t id;
    // For blocks other than the ground, the first four content bytes. The ground has no such field
    // and gets 0.
    std::uint32_t shape;
    // The block's 8-byte id and size header followed by its content.
    std::string bytes;
};

// Walks from just after the 4-byte header while a whole 8-byte block header remains. Each block
// spans 8 + size bytes, and the next one starts right after it.
std::vector<SavedBlock> BlocksOf(const std::string& saved)
{
    std::vector<SavedBlock> blocks;
    for (std::size_t at = 4; at + 8 <= saved.size();) {
        const std::uint32_t size = GetU32(saved, at + 4);
        const std::uint32_t id = GetU32(saved, at);
        blocks.push_back({id, id == 1 ? 0u : GetU32(saved, at + 8), saved.substr(at, 8 + size)});
        at += 8 + size;
    }
    return blocks;
}

TEST_F(PathMeshes, AFormWithoutSomePreprocessingSavesAFormThatLoadsAgain)
{
    const std::vector<SavedBlock> blocks = BlocksOf(saved);
    // Seven blocks: the ground plus a collision block (id 2) and a path block (id 3) for each of
    // shapes 0, 1 and 2. Keeping everything but shape 1 leaves 1 + 2 + 2 = 5.
    ASSERT_EQ(blocks.size(), 7u) << "the ground, then collision and path blocks for three shapes";
    const struct {
        const char* name;
        std::function<bool(const SavedBlock&)> keep;
        int blocks;
    } cases[] = {
        {"the ground only", [](const SavedBlock& b) { return b.id == 1; }, 1},
        {"shape 0's collision only", [](const SavedBlock& b) { return b.id == 1 || (b.id == 2 && b.shape == 0); }, 2},
        {"no path preprocessing for shape 2", [](const SavedBlock& b) { return !(b.id == 3 && b.shape == 2); }, 6},
        {"no preprocessing for shape 1", [](const SavedBlock& b) { return b.id == 1 || b.shape != 1; }, 5},
    };
    // Each form is the header and the kept blocks in their saved order. It must load, save back to
    // the same bytes, and load again into a mesh.
    for (const auto& c : cases) {
        std::string form = saved.substr(0, 4);
        for (const SavedBlock& block : blocks)
            if (c.keep(block))
                form += block.bytes;
        PathMesh first;
        ASSERT_TRUE(Load(first, form)) << c.name;
        const std::string again = Save(first);
        EXPECT_EQ(again, form) << c.name << ": only the blocks read are written";
        EXPECT_EQ(BlocksOf(again).size(), std::size_t(c.blocks)) << c.name;
        PathMesh second;
        EXPECT_TRUE(Load(second, again)) << c.name;
        EXPECT_TRUE(second.HasMesh()) << c.name;
    }
}

TEST(PathMeshXml, FacesAreWrittenWithUnsharedVerticesAndLinksToEarlierFaces)
{
    // Three faces: face 0 links on to face 1, face 1 links back to 0 and on to 2, and face 2 links
    // back to 1.
    std::vector<PathFace> faces(3);
    faces[0].section = 0;
    faces[0].corners[0] = {0, 0, 0};
    faces[0].corners[1] = {0, 0.5f, 1};
    faces[0].corners[2] = {1, 0, 1};
    faces[0].neighbours[2] = 1;
    faces[1].section = 1;
    faces[1].gridFace = true;
    faces[1].corners[0] = {0, 0, 0};
    faces[1].corners[1] = {1, 0, 1};
    // At 100 units a metre, 1.004 becomes 100.4 + 0.5, truncated to 100. -0.006 becomes -0.6 + 0.5
    // = -0.1, truncated toward zero to 0.
    faces[1].corners[2] = {1.004f, 0, -0.006f};
    faces[1].neighbours[0] = 0;
    faces[1].neighbours[1] = 2;
    // A section of -1 writes neither userData nor sectionID, which leaves the doubled space in its
    // tri tag.
    faces[2].section = -1;
    faces[2].corners[0] = {1, 0, 1};
    faces[2].corners[1] = {2, 0, 1};
    faces[2].corners[2] = {1, 0, 0};
    faces[2].neighbours[2] = 1;
    // Each face writes its own three vertices, so 3 faces give 9. Written y is the corner's z
    // times 100 and written z its y times 100: (0,0.5,1) becomes x=0 y=100 z=50. A connection is
    // written only to an earlier face, and face 1's section 1 gets userData but, past the one
    // region, no sectionID.
    const std::string expected =
        "<mesh>\n<mesh3D>\n<verts>\n"
        "<vert x=\"0\" y=\"0\" z=\"0\" />\n<vert x=\"0\" y=\"100\" z=\"50\" />\n<vert x=\"100\" y=\"100\" z=\"0\" />\n"
        "<vert x=\"0\" y=\"0\" z=\"0\" />\n<vert x=\"100\" y=\"100\" z=\"0\" />\n<vert x=\"100\" y=\"0\" z=\"0\" />\n"
        "<vert x=\"100\" y=\"100\" z=\"0\" />\n<vert x=\"200\" y=\"100\" z=\"0\" />\n<vert x=\"100\" y=\"0\" z=\"0\" />\n"
        "</verts>\n<tris>\n"
        "<tri userData=\"0\" sectionID=\"0\" edge0StartVert=\"0\" edge1StartVert=\"1\" edge2StartVert=\"2\" />\n"
        "<tri userData=\"1\" edge0StartVert=\"3\" edge1StartVert=\"4\" edge2StartVert=\"5\" edge0Connection=\"0\" />\n"
        "<tri  edge0StartVert=\"6\" edge1StartVert=\"7\" edge2StartVert=\"8\" edge2Connection=\"1\" />\n"
        "</tris>\n</mesh3D>\n</mesh>\n";
    EXPECT_EQ(PathMesh::WriteFaces(faces, 1), expected);
    // A section past the mesh's regions follows no terrain.
    EXPECT_EQ(PathMesh::WriteFaces({faces[0]}, 0).find("sectionID"), std::string::npos);
}

TEST_F(PathMeshes, AStartInAWallMovesToTheNearestFreePlaceWithinAMetreAndAHalf)
{
    PathMesh& mesh = PathWorld::MeshOf(*region);
    Vec3 miss;
    // The start at x 0.1 is 0.1 inside the room's edge, too close for shape 0's centre.
    const std::unique_ptr<Path> path(mesh.FindPath(0, At(0.1f, 0, 5), At(8, 0, 5), Vec3(1, 0, 0), 1.0f, 0, 0, 1.0f,
                                                   miss, 100000));
    ASSERT_NE(path, nullptr);
    const Vec3 start = path->GetStart().GetRegionPosition();
    // The start must end up about 0.42 from the wall at x = 0.
    EXPECT_NEAR(start.x, 0.42f, 0.02f) << "the shape's half width and a little off the wall";
    EXPECT_NEAR(start.z, 5.0f, 0.02f);
    EXPECT_EQ(mesh.FindPath(2, At(0.1f, 0, 0.1f), At(8, 0, 8), Vec3(1, 0, 0), 1.0f, 0, 0, 1.0f, miss, 100000), nullptr)
        << "the largest shape has no free place within 1.5 of the corner";
    // The failed start for shape 2 must leave this log line.
    EXPECT_TRUE(engine.Logged("start point couldn't be found"));
}

// A start at x 4.6 inside the pillar is 0.6 from its edge at 4 and 1.4 from its edge at 6. It goes
// to the nearer side, at 4 - 0.42 = 3.58.
TEST_F(PathMeshes, AStraightPathLeavesFromWhereTheStartWasPlaced)
{
    PathMesh& mesh = PathWorld::MeshOf(*region);
    const struct {
        const char* name;
        Vec3 from, to;
        Vec3 placed; // where the shape's centre first stands free
    } cases[] = {
        {"beside the room", {-1.5f, 0, 2}, {3, 0, 2}, {0.42f, 0, 2}},
        {"beside the room, further", {-1.9f, 0, 9.5f}, {3, 0, 9.5f}, {0.42f, 0, 9.5f}},
        {"inside the pillar", {4.6f, 0, 5}, {1, 0, 5}, {3.58f, 0, 5}},
    };
    for (const auto& c : cases) {
        Vec3 miss;
        const std::unique_ptr<Path> path(
            mesh.FindPath(0, At(c.from.x, 0, c.from.z), At(c.to.x, 0, c.to.z), Vec3(1, 0, 0), 1.0f, 0, 0, 1.0f, miss, 100000));
        ASSERT_NE(path, nullptr) << c.name;
        const Vec3 start = path->GetStart().GetRegionPosition();
        EXPECT_NEAR(start.x, c.placed.x, 0.02f) << c.name;
        EXPECT_NEAR(start.z, c.placed.z, 0.02f) << c.name;
        // Every step of the walk keeps the shape's centre where it may stand: in the room, off the
        // pillar grown by the shape.
        TestSupport::WalkPath(*path, 0.05f, [&](const WorldVec3& at) {
            const Vec3 p = at.GetRegionPosition();
            // 0.39 is the 0.42 start less a 0.03 margin. The pillar grown by 0.39 spans 3.61 to
            // 6.39.
            EXPECT_GE(p.x, 0.39f) << c.name;
            EXPECT_FALSE(p.x > 3.61f && p.x < 6.39f && p.z > 3.61f && p.z < 6.39f) << c.name << " at " << p.x << ", " << p.z;
        });
    }
}

TEST_F(PathMeshes, AStraightPathRunsOnTheFloorWhateverHeightItsEndsAreAskedAt)
{
    PathMesh& mesh = PathWorld::MeshOf(*region);
    // A clear straight line 6 long beside the pillar, its ends asked for above the floor.
    const struct {
        float fromHeight, toHeight;
    } cases[] = {{1.0f, 0.0f}, {5.0f, 0.0f}, {9.0f, 0.0f}, {0.0f, 5.0f}};
    for (const auto& c : cases) {
        Vec3 miss;
        const std::unique_ptr<Path> path(mesh.FindPath(0, At(2, c.fromHeight, 2), At(8, c.toHeight, 2), Vec3(1, 0, 0),
                                                       1.0f, 0, 0, 1.0f, miss, 100000));
        ASSERT_NE(path, nullptr) << c.fromHeight << ", " << c.toHeight;
        // Length 6 is the floor distance from x 2 to 8. The asked heights add nothing, so the ends
        // are put on the floor before the path is measured.
        EXPECT_NEAR(path->GetLength(), 6.0f, 0.02f) << c.fromHeight << ", " << c.toHeight;
        EXPECT_NEAR(path->GetStart().GetRegionPosition().y, 0.0f, 0.01f) << c.fromHeight << ", " << c.toHeight;
        EXPECT_NEAR(path->GetEnd().GetRegionPosition().y, 0.0f, 0.01f) << c.fromHeight << ", " << c.toHeight;
        int above = 0;
        // Every point walked at 0.05 spacing that lies more than 0.01 above the floor is counted.
        TestSupport::WalkPath(*path, 0.05f, [&](const WorldVec3& at) { above += at.GetRegionPosition().y > 0.01f; });
        EXPECT_EQ(above, 0) << c.fromHeight << ", " << c.toHeight << ": walked points in the air";
    }
}

TEST_F(PathMeshes, HeightCallbacksNeedAMesh)
{
    PathMesh empty;
    // With no mesh, installing the height callbacks only logs.
    empty.InstallHeightCallbacks({true});
    EXPECT_TRUE(engine.Logged("Height callbacks not installed for path mesh"));
}

TEST(PathMeshErrors, TheBufferIsEmptyAndAnswersNothingOutOfRange)
{
    PathMeshErrorBuffer errors;
    errors.AddEdgeError(PathMeshErrorBuffer::EDGE_ERROR_MULTIPLE_EDGE, Vec3(0, 0, 0), Vec3(1, 0, 0));
    errors.AddFaceError(PathMeshErrorBuffer::FACE_ERROR_ZERO_AREA, Vec3(), Vec3(), Vec3());
    // Adding an error keeps nothing, so the count stays 0.
    EXPECT_EQ(errors.GetNumErrors(), 0) << "the adders keep nothing";
    // Indices before, at, after and far past the end all answer with no region, a zero position
    // and an empty description.
    for (int index : {-1, 0, 1, 1000}) {
        EXPECT_EQ(errors.GetErrorLocation(index).GetRegion(), nullptr) << index;
        EXPECT_EQ(errors.GetErrorLocation(index).GetRegionPosition(), Vec3()) << index;
        EXPECT_EQ(errors.GetErrorDescription(index), "") << index;
    }
}

// The outputs come in x, z, y order, each value times 100 plus a half, truncated toward zero.
// (0.004,1,0.006) gives 0.9, 1.1 and 100.5, so 0, 1 and 100. A z of -0.016 gives -1.6 + 0.5 =
// -1.1, so -1.
TEST(PathMeshCompilerUnits, PointsBecomeMeshUnitsByAddingAHalfAndTruncating)
{
    const struct {
        Vec3 local;
        std::int32_t units[3];
    } cases[] = {
        {{0.004f, 1.0f, 0.006f}, {0, 1, 100}},
        {{2.5f, -0.006f, 0.123f}, {250, 12, 0}},
        {{-0.004f, 0.0f, -0.016f}, {0, -1, 0}},
    };
    for (const auto& c : cases) {
        std::int32_t out[3];
        PathMeshCompiler::LocalToMeshUnits(c.local, out);
        EXPECT_EQ(out[0], c.units[0]);
        EXPECT_EQ(out[1], c.units[1]);
        EXPECT_EQ(out[2], c.units[2]);
    }
    // A fresh compiler has an empty token buffer and a region hint of -1.
    PathMeshCompiler compiler;
    EXPECT_EQ(compiler.GetTokBufferLength(), 0);
    EXPECT_EQ(compiler.GetTokBuffer(), nullptr);
    EXPECT_EQ(compiler.GetTerrainRegionHint(), -1);
}

} // namespace
} // namespace GAME
