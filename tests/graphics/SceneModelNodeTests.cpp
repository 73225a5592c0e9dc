/*
 * Checks how scene model records are written and read back through BinaryWriter and BinaryReader;
 * the records are the dummy, hit box, mesh and physics nodes and the model material. Helpers build
 * sample records and capture the bytes written, so a test can compare bytes after a full round
 * trip. The tests cover the fixed type numbers, the mesh's word order on disk, reading older
 * material parameter types, and refusing data that is cut short or gives impossible counts. The
 * tests also check the collision tree the physics node builds over its faces.
 */
#include "graphics/scene/SceneDummyNode.h"
#include "graphics/scene/SceneHitBoxNode.h"
#include "graphics/scene/SceneMeshNode.h"
#include "graphics/scene/SceneModelMaterial.h"
#include "graphics/scene/ScenePhysicsNode.h"

#include "data/streams/BinaryReader.h"
#include "data/streams/BinaryWriter.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace GAME {
namespace {

// Copies the writer's buffer into a vector, so the bytes can be compared after the writer is gone.
std::vector<std::uint8_t> Bytes(const BinaryWriter& writer)
{
    return {writer.GetBuffer(), writer.GetBuffer() + writer.GetSize()};
}

// Writes any record with a const Write(BinaryWriter&) into a fresh writer and returns its bytes.
template <class Record>
std::vector<std::uint8_t> Written(const Record& record)
{
    BinaryWriter writer;
    record.Write(writer);
    return Bytes(writer);
}

// memcpy reads the four bytes without needing them aligned and takes them in host byte order.
std::uint32_t WordAt(const std::vector<std::uint8_t>& bytes, std::size_t offset)
{
    std::uint32_t word;
    std::memcpy(&word, bytes.data() + offset, 4);
    return word;
}

// Gives every node kind the same parent and user data, so a round trip can check these two common
// fields for each kind.
void Named(SceneModelNode& node, const char* name)
{
    node.SetName(name);
    node.SetParentName("root");
    node.SetUserData("user=1");
}

// Each corner word is set to corner × 10 + word, giving 0 to 4, 10 to 14 and 20 to 24. This makes
// every word's place in the file visible. The two faces use no material and then material 1, which
// the consistency test depends on.
SceneMeshNode SampleMesh()
{
    SceneMeshNode mesh;
    Named(mesh, "hull");
    SceneMeshNode::Face face;
    for (std::uint32_t c = 0; c < 3; ++c)
        for (std::uint32_t w = 0; w < 5; ++w)
            face.corners[c][w] = c * 10 + w;
    face.material = SceneMeshNode::kNoMaterial;
    face.extra = 77;
    mesh.AppendFace(face);
    face.material = 1;
    mesh.AppendFace(face);
    mesh.SetNumVertices(3);
    mesh.SetVertex(2, {1, 2, 3});
    mesh.SetNumNormals(1);
    mesh.SetNormal(0, {0, 1, 0});
    mesh.SetNumTextureCoords(2);
    mesh.SetTextureCoord(1, {0.25f, 0.75f});
    mesh.SetNumInfluences(2);
    // Only influence list 0 is filled; list 1 is left empty, so the round trip can check that an
    // empty list stays empty.
    mesh.SetInfluences(0, {{3, 0.5f}, {4, 0.5f}});
    mesh.SetNumColors(1);
    mesh.SetColor(0, {1, 0.5f, 0.25f, 1});
    return mesh;
}

ScenePhysicsNode SamplePhysics()
{
    ScenePhysicsNode physics;
    Named(physics, "collision");
    physics.SetNumVertices(3);
    physics.SetVertex(1, {4, 5, 6});
    physics.SetNumFaces(1);
    physics.SetFace(0, {{0, 1, 2}, 9});
    return physics;
}

// Fills one parameter of each type 0 to 11 and one of type 20. Every float the type's float count
// allows is set to i + 0.5·f. Types 2 and 7 also get a texture path.
SceneModelMaterial SampleMaterial()
{
    SceneModelMaterial material;
    material.SetShaderName("Shaders/Model.ssh");
    const std::uint32_t types[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 20};
    material.SetNumParameters(std::size(types));
    for (unsigned int i = 0; i < std::size(types); ++i) {
        ShaderParam& parameter = material.GetParameter(i);
        parameter.name = "p" + std::to_string(i);
        parameter.type = types[i];
        // Type 1 holds 1 because that type reads any non-zero word back as 1; the older-types test
        // shows 7 reading back as 1.
        parameter.integer = types[i] == 1 ? 1 : 40 + i;
        if (types[i] == 2 || types[i] == 7)
            parameter.text = "Textures/T" + std::to_string(i) + ".tex";
        for (unsigned int f = 0; f < SceneModelMaterial::GetFloatCount(types[i]); ++f)
            parameter.floats[f] = static_cast<float>(i) + 0.5f * static_cast<float>(f);
    }
    return material;
}

// Every kind writes, reads back to the same fields and writes the same bytes again.
TEST(SceneModelNodes, EveryKindRoundTrips)
{
    SceneDummyNode dummy;
    EXPECT_EQ(dummy.GetCoords(), Coords::Identity());
    Named(dummy, "attach");
    dummy.SetCoords(Coords::Translation({1, 2, 3}));
    SceneHitBoxNode hitBox;
    Named(hitBox, "head");
    hitBox.SetExtents({0.5f, 1, 2});
    hitBox.SetCoords(Coords::Translation({0, 1.5f, 0}));
    const SceneMeshNode mesh = SampleMesh();
    const ScenePhysicsNode physics = SamplePhysics();

    // Each written record is paired with an empty node of the same kind to read into. The list is
    // built in a lambda because unique_ptr cannot be moved out of an initializer list.
    const std::vector<std::pair<const SceneModelNode*, std::unique_ptr<SceneModelNode>>> cases = [&] {
        std::vector<std::pair<const SceneModelNode*, std::unique_ptr<SceneModelNode>>> list;
        list.emplace_back(&dummy, std::make_unique<SceneDummyNode>());
        list.emplace_back(&hitBox, std::make_unique<SceneHitBoxNode>());
        list.emplace_back(&mesh, std::make_unique<SceneMeshNode>());
        list.emplace_back(&physics, std::make_unique<ScenePhysicsNode>());
        return list;
    }();
    for (const auto& [original, copy] : cases) {
        const std::vector<std::uint8_t> bytes = Written(*original);
        BinaryReader reader(bytes.data(), bytes.size());
        ASSERT_TRUE(copy->Read(reader));
        // Reading must use up exactly the bytes written, and writing the copy again must give the
        // same bytes.
        EXPECT_EQ(reader.GetRemaining(), 0u);
        EXPECT_EQ(copy->GetType(), original->GetType());
        EXPECT_EQ(copy->GetName(), original->GetName());
        EXPECT_EQ(copy->GetParentName(), "root");
        EXPECT_EQ(copy->GetUserData(), "user=1");
        EXPECT_EQ(Written(*copy), bytes) << original->GetName();
    }

    // The static casts depend on the order of the list: the hit box at 1, the mesh at 2 and the
    // physics node at 3.
    auto* meshCopy = static_cast<const SceneMeshNode*>(cases[2].second.get());
    EXPECT_EQ(meshCopy->GetFace(0), mesh.GetFace(0));
    EXPECT_EQ(meshCopy->GetInfluences(0), mesh.GetInfluences(0));
    EXPECT_TRUE(meshCopy->GetInfluences(1).empty());
    EXPECT_EQ(meshCopy->GetColor(0), mesh.GetColor(0));
    EXPECT_EQ(static_cast<const SceneHitBoxNode*>(cases[1].second.get())->GetExtents(), Vec3(0.5f, 1, 2));
    EXPECT_EQ(static_cast<const ScenePhysicsNode*>(cases[3].second.get())->GetFace(0).extra, 9u);
}

TEST(SceneModelNodes, TypesAreTheFileNumbers)
{
    // GetType returns the number stored in the file for each kind, so these values are fixed.
    EXPECT_EQ(static_cast<int>(SceneHitBoxNode().GetType()), 0);
    EXPECT_EQ(static_cast<int>(SceneMeshNode().GetType()), 1);
    EXPECT_EQ(static_cast<int>(ScenePhysicsNode().GetType()), 2);
    EXPECT_EQ(static_cast<int>(SceneDummyNode().GetType()), 4);
}

// The file keeps each corner's words in the order 0, 1, 2, 4, 3.
TEST(SceneModelNodes, MeshFileSwapsEachCornersLastTwoWords)
{
    const std::vector<std::uint8_t> bytes = Written(SampleMesh());
    // Face data starts after three strings, each a length word plus its characters, and six count
    // words: 12 + 4 + 4 + 6 + 24 = 50 bytes.
    const std::size_t faces = 3 * 4 + std::strlen("hull") + std::strlen("root") + std::strlen("user=1") + 6 * 4;
    // The first face comes out word by word: three corners with their last two words swapped, then
    // the material (all bits set for kNoMaterial), then extra, 77.
    const std::uint32_t expected[] = {0, 1, 2, 4, 3, 10, 11, 12, 14, 13, 20, 21, 22, 24, 23, 0xFFFFFFFF, 77};
    for (std::size_t w = 0; w < std::size(expected); ++w)
        EXPECT_EQ(WordAt(bytes, faces + 4 * w), expected[w]) << "word " << w;
}

TEST(SceneModelNodes, MeshConsistencyChecksMaterialIndices)
{
    const SceneMeshNode mesh = SampleMesh(); // materials: none, then 1
    // The argument is the number of materials: index 1 needs at least 2. A face with no material
    // passes, and an empty mesh passes with zero materials.
    EXPECT_TRUE(mesh.CheckConsistency(2));
    EXPECT_FALSE(mesh.CheckConsistency(1));
    EXPECT_TRUE(SceneMeshNode().CheckConsistency(0));
}

TEST(SceneModelMaterial, TypesRoundTripWithTheirValues)
{
    const SceneModelMaterial material = SampleMaterial();
    const std::vector<std::uint8_t> bytes = Written(material);
    BinaryReader reader(bytes.data(), bytes.size());
    SceneModelMaterial copy;
    ASSERT_TRUE(copy.Read(reader));
    EXPECT_EQ(reader.GetRemaining(), 0u);
    EXPECT_EQ(copy.GetShaderName(), "Shaders/Model.ssh");
    ASSERT_EQ(copy.GetNumParameters(), material.GetNumParameters());
    for (unsigned int i = 0; i < copy.GetNumParameters(); ++i) {
        const ShaderParam& read = copy.GetParameter(i);
        const ShaderParam& written = material.GetParameter(i);
        EXPECT_EQ(read.name, written.name);
        EXPECT_EQ(read.type, written.type);
        // The integer is compared only for types 0 and 1.
        if (written.type <= 1) {
            EXPECT_EQ(read.integer, written.integer);
        }
        EXPECT_EQ(read.text, written.text);
        EXPECT_EQ(read.floats, written.floats) << "type " << written.type;
    }
}

// Hand-made records: type 12 carries three floats and reads as 9; 13 four and reads as 11; 5
// and 20 carry nothing; a bool reads any non-zero word as true.
TEST(SceneModelMaterial, OlderTypesReadAsTheCurrentOnes)
{
    // Each record is laid out as a shader name, a parameter count, and then, for each parameter,
    // its name, its type word and that type's payload.
    BinaryWriter writer;
    writer.WriteString("Shaders/Old.ssh");
    writer.WriteUInt32(5);
    writer.WriteString("tint");
    writer.WriteUInt32(12);
    for (float f : {0.1f, 0.2f, 0.3f})
        writer.WriteFloat(f);
    writer.WriteString("program");
    writer.WriteUInt32(5);
    writer.WriteString("glow");
    writer.WriteUInt32(13);
    for (float f : {1.0f, 2.0f, 3.0f, 4.0f})
        writer.WriteFloat(f);
    writer.WriteString("lit");
    writer.WriteUInt32(1);
    writer.WriteUInt32(7);
    writer.WriteString("future");
    writer.WriteUInt32(20);
    const std::vector<std::uint8_t> bytes = Bytes(writer);

    BinaryReader reader(bytes.data(), bytes.size());
    SceneModelMaterial material;
    ASSERT_TRUE(material.Read(reader));
    EXPECT_EQ(reader.GetRemaining(), 0u);
    ASSERT_EQ(material.GetNumParameters(), 5u);
    // Type 12 with three floats reads as type 9, keeping its floats; type 13 with four floats
    // reads as type 11; and the word 7 of the type 1 parameter reads as 1.
    EXPECT_EQ(material.GetParameter(0).type, 9u);
    EXPECT_FLOAT_EQ(material.GetParameter(0).floats[2], 0.3f);
    EXPECT_EQ(material.GetParameter(1).type, 5u);
    EXPECT_EQ(material.GetParameter(1).name, "program");
    EXPECT_EQ(material.GetParameter(2).type, 11u);
    EXPECT_FLOAT_EQ(material.GetParameter(2).floats[3], 4.0f);
    EXPECT_EQ(material.GetParameter(3).integer, 1u);
    EXPECT_EQ(material.GetParameter(4).type, 20u);
}

// Each record cut short anywhere reads false and leaves the record as it was.
TEST(SceneModelNodes, EveryTruncationReadsFalseAndKeepsNothing)
{
    // A case holds the full bytes and a check that reads a prefix of them. The check passes only
    // if the read fails and leaves the record unchanged.
    struct Case {
        const char* kind;
        std::vector<std::uint8_t> bytes;
        std::function<bool(const std::uint8_t*, std::size_t)> readUnchanged;
    };
    // A fresh node named "kept" is read from the prefix. The read must fail, the name must
    // survive, and the node must still write the same bytes as an unread node named "kept". So no
    // partly read field, such as the parent or an array, may remain.
    const auto nodeCase = [](const char* kind, const SceneModelNode& node, auto makeEmpty) {
        return Case{kind, Written(node), [makeEmpty](const std::uint8_t* data, std::size_t size) {
                        auto fresh = makeEmpty();
                        fresh.SetName("kept");
                        BinaryReader reader(data, size);
                        return !fresh.Read(reader) && fresh.GetName() == "kept" && Written(fresh) == Written([&] {
                                   auto empty = makeEmpty();
                                   empty.SetName("kept");
                                   return empty;
                               }());
                    }};
    };
    SceneDummyNode dummy;
    Named(dummy, "attach");
    SceneHitBoxNode hitBox;
    Named(hitBox, "head");
    const std::vector<Case> cases = {
        nodeCase("dummy", dummy, [] { return SceneDummyNode(); }),
        nodeCase("hit box", hitBox, [] { return SceneHitBoxNode(); }),
        nodeCase("mesh", SampleMesh(), [] { return SceneMeshNode(); }),
        nodeCase("physics", SamplePhysics(), [] { return ScenePhysicsNode(); }),
        Case{"material", Written(SampleMaterial()),
             [](const std::uint8_t* data, std::size_t size) {
                 SceneModelMaterial material;
                 material.SetShaderName("kept");
                 BinaryReader reader(data, size);
                 // A failed material read keeps its shader name and has no parameters.
                 return !material.Read(reader) && material.GetShaderName() == "kept" && material.GetNumParameters() == 0;
             }},
    };
    // Tries every length from 0 to one byte short of full, so cuts fall inside words and strings
    // as well as between them.
    for (const Case& c : cases)
        for (std::size_t size = 0; size < c.bytes.size(); ++size)
            EXPECT_TRUE(c.readUnchanged(c.bytes.data(), size)) << c.kind << " cut at " << size;
}

// Counts that the data cannot hold are refused before anything is allocated.
TEST(SceneModelNodes, CountsBeyondTheDataAreRefused)
{
    const std::uint32_t huge = 0xFFFFFFFF;
    // Offset 12 is just past the three empty strings of a default mesh. The six counts follow in
    // the order faces, vertices, normals, coordinates, influences and colours. The seventh word,
    // used only when the influence count is 1, is the length of the first influence list.
    const std::vector<std::pair<const char*, std::vector<std::uint32_t>>> meshCounts = {
        {"faces", {huge, 0, 0, 0, 0, 0}},       {"vertices", {0, huge, 0, 0, 0, 0}}, {"normals", {0, 0, huge, 0, 0, 0}},
        {"coordinates", {0, 0, 0, huge, 0, 0}}, {"influences", {0, 0, 0, 0, huge, 0}}, {"colours", {0, 0, 0, 0, 0, huge}},
        {"one influence list", {0, 0, 0, 0, 1, 0, huge}},
    };
    for (const auto& [what, words] : meshCounts) {
        BinaryWriter writer;
        SceneMeshNode().Write(writer);
        writer.Seek(12);
        for (const std::uint32_t word : words)
            writer.WriteUInt32(word);
        // An extra word after the counts means the data does not end right where the counts stop.
        writer.WriteUInt32(0);
        const std::vector<std::uint8_t> bytes = Bytes(writer);
        BinaryReader reader(bytes.data(), bytes.size());
        SceneMeshNode mesh;
        EXPECT_FALSE(mesh.Read(reader)) << what;
    }

    BinaryWriter physics;
    ScenePhysicsNode().Write(physics);
    physics.Seek(12);
    // Writes a first physics count far beyond the few bytes that follow.
    physics.WriteUInt32(0x10000000);
    const std::vector<std::uint8_t> physicsBytes = Bytes(physics);
    BinaryReader physicsReader(physicsBytes.data(), physicsBytes.size());
    ScenePhysicsNode node;
    EXPECT_FALSE(node.Read(physicsReader));

    BinaryWriter material;
    material.WriteString("s");
    // A parameter count of all bits set follows the shader name.
    material.WriteUInt32(huge);
    const std::vector<std::uint8_t> materialBytes = Bytes(material);
    BinaryReader materialReader(materialBytes.data(), materialBytes.size());
    SceneModelMaterial refused;
    EXPECT_FALSE(refused.Read(materialReader));
}

// A name whose length word is over the limit is skipped: the field keeps its value and the
// record still reads.
TEST(SceneModelNodes, AnOverlongStringKeepsTheFieldAndReads)
{
    BinaryWriter writer;
    // A length word over the limit, with no characters after it; the parent then reads correctly,
    // which shows only the length word was used up.
    writer.WriteUInt32(BinaryReader::kMaxStringLength + 1);
    writer.WriteString("parent");
    writer.WriteString("");
    writer.WriteCoords(Coords::Translation({5, 0, 0}));
    const std::vector<std::uint8_t> bytes = Bytes(writer);
    BinaryReader reader(bytes.data(), bytes.size());
    SceneDummyNode dummy;
    dummy.SetName("before");
    ASSERT_TRUE(dummy.Read(reader));
    EXPECT_EQ(dummy.GetName(), "before");
    EXPECT_EQ(dummy.GetParentName(), "parent");
    EXPECT_EQ(dummy.GetCoords().origin, Vec3(5, 0, 0));
}

// --- The collision tree ---

// `count` faces over their own three vertices each, spread along x (or all at one spot).
ScenePhysicsNode Strip(unsigned int count, bool spread)
{
    // Face f uses vertices 3f to 3f + 2 and keeps f in extra, so each face can be traced back.
    // With spread set, face f is centred at x = f; without it, every face lies on the same spot.
    ScenePhysicsNode node;
    node.SetNumVertices(count * 3);
    node.SetNumFaces(count);
    for (unsigned int f = 0; f < count; ++f) {
        const float x = spread ? static_cast<float>(f) : 0.0f;
        node.SetVertex(3 * f, {x - 1, 0, 0});
        node.SetVertex(3 * f + 1, {x + 1, 0, 0});
        node.SetVertex(3 * f + 2, {x, 0, spread ? 0.5f : 0.0f});
        node.SetFace(f, {{3 * f, 3 * f + 1, 3 * f + 2}, f});
    }
    return node;
}

TEST(ScenePhysicsTree, SmallOrUnsplittableNodesStayLeaves)
{
    // Nine faces stay one leaf holding all of them, with no children.
    ScenePhysicsNode nine = Strip(9, true);
    ASSERT_TRUE(nine.BuildTree());
    EXPECT_EQ(nine.GetNumTreeNodes(), 1u);
    EXPECT_EQ(nine.GetRootNode()->faceCount, 9u);
    EXPECT_EQ(nine.GetRootNode()->left, ScenePhysicsNode::TreeNode::kNone);

    // Ten faces with one centroid: no axis separates any of them.
    ScenePhysicsNode same = Strip(10, false);
    ASSERT_TRUE(same.BuildTree());
    EXPECT_EQ(same.GetNumTreeNodes(), 1u);
    EXPECT_EQ(same.GetRootNode()->faceCount, 10u);
    // All vertices span x from -1 to 1, with y and z at 0, so the single box has half extents of
    // (1, 0, 0).
    EXPECT_EQ(same.GetRootNode()->halfExtents, Vec3(1, 0, 0));
}

// Every face ends in exactly one leaf, inside the leaf's box; inner nodes hold no faces and
// their boxes hold their children's.
TEST(ScenePhysicsTree, LeavesPartitionTheFacesInsideTheirBoxes)
{
    ScenePhysicsNode node = Strip(1000, true);
    ASSERT_TRUE(node.BuildTree());
    ASSERT_NE(node.GetRootNode(), nullptr);
    // Face 0 reaches x = -1 and face 999 reaches x = 1000, so the root is centred at 499.5 with a
    // half width of 500.5.
    EXPECT_FLOAT_EQ(node.GetRootNode()->centre.x, 499.5f); // -1 to 1000
    EXPECT_FLOAT_EQ(node.GetRootNode()->halfExtents.x, 500.5f);

    std::vector<int> seen(node.GetNumFaces(), 0);
    for (unsigned int i = 0; i < node.GetNumTreeNodes(); ++i) {
        const ScenePhysicsNode::TreeNode& tree = node.GetTreeNode(static_cast<int>(i));
        // A node is an inner node when left is set; it must hold no faces, and each child's box
        // must lie inside it on x.
        if (tree.left != ScenePhysicsNode::TreeNode::kNone) {
            EXPECT_EQ(tree.faceCount, 0u);
            for (const int child : {tree.left, tree.right}) {
                const ScenePhysicsNode::TreeNode& sub = node.GetTreeNode(child);
                EXPECT_LE(sub.centre.x + sub.halfExtents.x, tree.centre.x + tree.halfExtents.x);
                EXPECT_GE(sub.centre.x - sub.halfExtents.x, tree.centre.x - tree.halfExtents.x);
            }
            continue;
        }
        // Every leaf holds fewer faces than the split threshold, and each face's vertices lie
        // inside the leaf's box on x.
        EXPECT_LT(tree.faceCount, ScenePhysicsNode::kMinFacesToSplit);
        for (unsigned int f = tree.firstFace; f < tree.firstFace + tree.faceCount; ++f) {
            const ScenePhysicsNode::Face& face = node.GetFace(f);
            ++seen[face.extra];
            for (const std::uint32_t v : face.vertices)
                EXPECT_LE(std::abs(node.GetVertex(v).x - tree.centre.x), tree.halfExtents.x);
        }
    }
    // Counting by extra shows each of the 1000 faces in exactly one leaf.
    EXPECT_EQ(seen, std::vector<int>(node.GetNumFaces(), 1));
}

// A face that names a missing vertex fails the build and leaves no tree.
TEST(ScenePhysicsTree, BadIndicesFailTheBuild)
{
    ScenePhysicsNode bad = Strip(20, true);
    // Vertex 60 is one past the last of the strip's 60 vertices (0 to 59).
    bad.SetFace(7, {{0, 1, 60}, 7});
    EXPECT_FALSE(bad.BuildTree());
    EXPECT_EQ(bad.GetRootNode(), nullptr);
    // Indices 21 to 23 are valid even though they belong to another face, so the build succeeds
    // again.
    bad.SetFace(7, {{21, 22, 23}, 7});
    EXPECT_TRUE(bad.BuildTree());
}

} // namespace
} // namespace GAME
