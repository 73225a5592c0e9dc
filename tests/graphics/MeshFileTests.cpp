/*
 * Tests MeshFile::Read, the binary mesh reader, and BonePaletteReducer. Mesh bytes are built in
 * memory with MeshFileBuilder, either from the square mesh or from a chain of bones, then changed
 * field by field. The tests cover the chunked layout of version 11, the older framings of versions
 * 10, 9 and 8, and many damaged inputs, each of which must fail with a non-empty error. They also
 * cover chunks that are read only partly, the bone tree with its depths and bind frames, the
 * keyword text blocks, contour normals, and how an oversized bone palette is folded down to a
 * limit.
 */
#include "graphics/mesh/MeshFile.h"

#include "graphics/mesh/BonePaletteReducer.h"

#include "support/ByteString.h"
#include "support/MathTestUtil.h"
#include "support/MeshFiles.h"
#include "support/TestEngine.h"

#include <gtest/gtest.h>

#include <cmath>

namespace GAME {
namespace {

using TestSupport::ByteString;
using TestSupport::MakeChainMesh;
using TestSupport::MakeSquareMesh;
using TestSupport::MeshFileBuilder;
using TestSupport::Near;

// The fixed file name is what appears in the reader's errors and log lines, such as the hit-box
// message checked further down.
bool Reads(const std::string& bytes, MeshFile& file)
{
    return file.Read(bytes.data(), bytes.size(), "Meshes/test.msh");
}

TEST(MeshFile, ReadsEveryPartOfAVersion11File)
{
    MeshFileBuilder mesh = MakeSquareMesh();
    // Sets every optional part to a non-default value, so each field checked below proves that its
    // chunk was actually read.
    mesh.blendedIndices = {0, 2, 1};
    mesh.sections = {"", "Head"};
    mesh.faceSets[0].section = 1;
    mesh.textValue = "kept";
    mesh.contours = {{{{0, 0, 0}, {0, 0, 1}}, {{1, 0, 0}, {0, 0, 1}}, {{1, 1, 0}, {0, 0, 1}}}};
    mesh.portals = {{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}};
    mesh.physics = ByteString().U32(1).U32(1).U32(3).U32(0).U32(1).U32(2).U32(7).F32(0).F32(0).F32(0).F32(1).F32(0).F32(0).F32(0).F32(1).F32(0).str();
    const std::string bytes = mesh.Build();
    MeshFile file;
    ASSERT_TRUE(Reads(bytes, file)) << file.GetError();
    EXPECT_EQ(file.version, 11);
    EXPECT_EQ(file.vertexCount, 4u);
    EXPECT_EQ(file.stride, 24u);
    // Four vertices with a stride of 24 bytes give 96 bytes of vertex data.
    EXPECT_EQ(file.vertexData.size(), 96u);
    // Straight from the file: after the header, the text value and physics chunks, and the
    // vertex chunk's header, counts and kinds.
    const std::size_t vertexStart = 4 + (8 + 4 + 4) + (8 + mesh.physics->size()) + (8 + 12 + 12);
    // vertexData points into the caller's bytes instead of holding a copy, so the string must
    // outlive the MeshFile.
    EXPECT_EQ(file.vertexData.data(), reinterpret_cast<const std::uint8_t*>(bytes.data()) + vertexStart);
    EXPECT_EQ(file.elements, (std::vector<VertexElement>{{0, 0, 2}, {0, 4, 1}, {0, 14, 4}}));
    EXPECT_EQ(file.faceCount, 2u);
    // IndexAt reads the sixth 16-bit index, the last one of the square's second face.
    EXPECT_EQ(MeshFile::IndexAt(file.indexData, 5), 3);
    ASSERT_EQ(file.faceSets.size(), 1u);
    EXPECT_EQ(file.faceSets[0].section, 1u);
    EXPECT_EQ(file.faceSets[0].box, ABBox({0, 0, 0}, {1, 1, 0}));
    EXPECT_EQ(file.blendedFaceCount, 1u);
    EXPECT_EQ(file.sections, (std::vector<std::string>{"", "Head"}));
    EXPECT_EQ(file.bounds, ABBox({0, 0, 0}, {1, 1, 0}));
    EXPECT_EQ(file.text.GetTextValue(), "kept");
    ASSERT_NE(file.physicsMesh, nullptr);
    EXPECT_EQ(file.physicsMesh->GetNumFaces(), 1);
    ASSERT_EQ(file.portals.size(), 1u);
    EXPECT_EQ(file.portals[0][0].corners[1], Vec3(1, 0, 0));
    // The third vector of a contour point: the way along the contour crossed with the file's.
    ASSERT_EQ(file.contours.size(), 1u);
    // For point 1 at (1,0,0), the direction along the contour is (1,1,0), from point 0 at the
    // origin to point 2 at (1,1,0). That direction is crossed with the point's file normal
    // (0,0,1).
    EXPECT_TRUE(Near(file.contours[0][1].normal, Cross(Vec3(1, 1, 0).Unit(), Vec3(0, 0, 1)).Unit()));
    EXPECT_EQ(file.materials[0].shader, "Shaders/Basic.ssh");
}

TEST(MeshFile, VersionsDifferInFraming)
{
    // Version 10: face sets take the mesh's box and section 0; a chunk of type 1 is skipped.
    MeshFileBuilder ten = MakeSquareMesh();
    ten.version = 10;
    ten.bounds = std::pair{Vec3(-2, -2, -2), Vec3(2, 2, 2)};
    ten.faceSets[0].section = 1;
    // The chunk of type 1 appended after the file must be passed over without failing the read.
    std::string bytes = ten.Build() + MeshFileBuilder::Chunk(1, "anything at all");
    MeshFile file;
    ASSERT_TRUE(Reads(bytes, file)) << file.GetError();
    EXPECT_EQ(file.faceSets[0].box, ABBox({0, 0, 0}, {2, 2, 2}));
    // The builder's section 1 is not read in version 10, so the face set reads section 0 and the
    // section list keeps its single empty name.
    EXPECT_EQ(file.faceSets[0].section, 0u);
    EXPECT_EQ(file.sections, std::vector<std::string>{""});

    // Version 9: a legacy block in a chunk, then text; a first chunk of type 3 is text from its
    // header on.
    MeshFileBuilder nine = MakeSquareMesh();
    nine.version = 9;
    nine.textValue = "value";
    nine.text = "AttachPoint { name \"tip\" parent \"Bone\" origin ( 1 , 2 , 3 ) }";
    MeshFile legacy;
    ASSERT_TRUE(Reads(nine.Build(), legacy)) << legacy.GetError();
    EXPECT_EQ(legacy.vertexCount, 4u);
    EXPECT_EQ(legacy.faceSets[0].box, ABBox({0, 0, 0}, {1, 1, 0}));
    EXPECT_EQ(legacy.text.GetTextValue(), "value");
    ASSERT_NE(legacy.text.FindAttachPoint(Name::Create("tip")), nullptr);
    EXPECT_EQ(legacy.text.FindAttachPoint(Name::Create("tip"))->coords.origin, Vec3(1, 2, 3));

    // The type-3 chunk has an empty payload, and the text that follows is parsed as mesh text. The
    // file has no vertex data, so hasVertices is false.
    const std::string textFirst = "MSH\x09" + MeshFileBuilder::Chunk(3, "") + " CreateEntity { entity = \"a\" }";
    MeshFile text;
    ASSERT_TRUE(Reads(textFirst, text)) << text.GetError();
    EXPECT_EQ(text.text.GetNumCreationData(), 1u);
    EXPECT_FALSE(text.hasVertices);

    // Version 8: the block, then text.
    MeshFileBuilder eight = MakeSquareMesh();
    eight.version = 8;
    eight.text = "SkeletonEmitterBones { \"a\" b }";
    MeshFile oldest;
    ASSERT_TRUE(Reads(eight.Build(), oldest)) << oldest.GetError();
    EXPECT_EQ(oldest.faceCount, 2u);
    EXPECT_EQ(oldest.text.GetSkeletonEmitterBones(), (std::vector<std::string>{"a", "b"}));
}

TEST(MeshFile, BadFilesAreRefused)
{
    // Overwrites the 32-bit word at position field of the legacy block, low byte first, starting
    // just after the 4-byte magic and version.
    const auto legacyWith = [](int field, std::uint32_t value) {
        MeshFileBuilder mesh = MakeSquareMesh();
        mesh.version = 8;
        std::string bytes = mesh.Build();
        for (int i = 0; i < 4; ++i)
            bytes[4 + 4 * field + i] = static_cast<char>((value >> (8 * i)) & 0xFF);
        return bytes;
    };
    // A generic lambda: it applies one change to a fresh square mesh and returns the built bytes.
    const auto square = [](auto change) {
        MeshFileBuilder mesh = MakeSquareMesh();
        change(mesh);
        return mesh.Build();
    };
    const std::string good = MakeSquareMesh().Build();
    // In a three-bone chain, bone 1 is the child of bone 0; bone 2 now claims it too.
    MeshFileBuilder cyclic = MakeChainMesh(3);
    cyclic.bones[2].childCount = 1;
    cyclic.bones[2].firstChild = 1; // bone 1 claimed by bones 0 and 2
    MeshFileBuilder loop = MakeChainMesh(2);
    loop.bones[1] = {"Bone1", 0, 1, {}}; // 0 -> 1 -> 0: no root
    // The one-bone chain's only bone is given a child count of 1, so it would be its own child.
    MeshFileBuilder self = MakeChainMesh(1);
    self.bones[0].childCount = 1;
    // Bone 1's five children would start at index 1, past the two bones the chain has.
    MeshFileBuilder pastBones = MakeChainMesh(2);
    pastBones.bones[1].firstChild = 1;
    pastBones.bones[1].childCount = 5;
    struct Case {
        const char* what;
        std::string bytes;
    };
    // The limits follow from the cases: vertex and face counts of 65537 fail, face sets or
    // materials of 1001, bones or hit boxes of 257, and element counts of 0 or 31. The square mesh
    // has one material, four vertices, two faces and no bones, so each square change points just
    // past one of these.
    const Case cases[] = {
        {"no magic", "MSX\x0b" + good.substr(4)},
        {"too short", "MS"},
        {"version 7", "MSH\x07" + good.substr(4)},
        {"version 12", "MSH\x0c" + good.substr(4)},
        {"legacy: no vertices", legacyWith(0, 0)},
        {"legacy: too many vertices", legacyWith(0, 65537)},
        {"legacy: no faces", legacyWith(1, 0)},
        {"legacy: too many faces", legacyWith(1, 65537)},
        {"legacy: too many face sets", legacyWith(2, 1001)},
        {"legacy: the unused count", legacyWith(3, 196609)},
        {"legacy: too many bones", legacyWith(4, 257)},
        {"legacy: too many hit boxes", legacyWith(5, 257)},
        {"legacy: too many materials", legacyWith(6, 1001)},
        {"legacy: no elements", legacyWith(7, 0)},
        {"legacy: too many elements", legacyWith(7, 31)},
        {"legacy: stride 0", legacyWith(8, 0)},
        {"legacy: more vertices than bytes", legacyWith(0, 60000)},
        {"legacy: cut short", [&] {
             MeshFileBuilder mesh = MakeSquareMesh();
             mesh.version = 8;
             return mesh.Build().substr(0, 100);
         }()},
        {"a chunk header cut short", good + std::string(5, '\0')},
        {"a chunk larger than the file", good + ByteString().U32(13).U32(100).U32(0).str()},
        {"vertices cut short", "MSH\x0b" + MeshFileBuilder::Chunk(4, ByteString().U32(1).U32(12).U32(10).U32(0).str())},
        {"faces cut short", "MSH\x0b" + MeshFileBuilder::Chunk(5, ByteString().U32(10).U32(0).U16(0).str())},
        {"face sets cut short", "MSH\x0b" + MeshFileBuilder::Chunk(5, ByteString().U32(0).U32(0x10000000).str())},
        {"blended faces cut short", "MSH\x0b" + MeshFileBuilder::Chunk(11, ByteString().U32(3).U16(0).str())},
        {"a material index equal to the count", square([](MeshFileBuilder& m) { m.faceSets[0].material = 1; })},
        {"an index past the vertices", square([](MeshFileBuilder& m) { m.indices[4] = 4; })},
        {"a blended index past the vertices", square([](MeshFileBuilder& m) { m.blendedIndices = {0, 1, 9}; })},
        {"a face set past the faces", square([](MeshFileBuilder& m) { m.faceSets[0].faceCount = 3; })},
        {"a palette bone that is not there", square([](MeshFileBuilder& m) { m.faceSets[0].palette = {0}; })},
        {"a hit box bone that is not there", square([](MeshFileBuilder& m) { m.hitBoxes = {{"box", {1, 1, 1}, {}, 0}}; })},
        {"a bone claimed twice", cyclic.Build()},
        {"bones in a loop", loop.Build()},
        {"a bone its own child", self.Build()},
        {"children past the bones", pastBones.Build()},
        {"a block keyword without '{'", square([](MeshFileBuilder& m) { m.text = "AttachPoint name \"x\""; })},
        {"CreateEntity without '='", square([](MeshFileBuilder& m) { m.text = "CreateEntity { entity \"x\" }"; })},
        {"a nested block without '{'", square([](MeshFileBuilder& m) { m.text = "RigidBodyDescription { FusedBone }"; })},
        {"a bad physics mesh", square([](MeshFileBuilder& m) { m.physics = ByteString().U32(3).U32(0).U32(0).str(); })},
    };
    TestSupport::TestEngine engine;
    for (const Case& c : cases) {
        MeshFile file;
        // Every case must both fail and leave an error message, so no refusal is silent.
        EXPECT_FALSE(Reads(c.bytes, file)) << c.what;
        EXPECT_FALSE(file.GetError().empty()) << c.what;
    }
}

TEST(MeshFile, ChunksThatDoNotFailStopAtTheEnd)
{
    // Materials and hit boxes cut short keep what was whole; a string too long reads as empty
    // and the next field follows its length word.
    MeshFileBuilder mesh = MakeSquareMesh();
    // Only three parameters survive, of types 9, 7 and 0. The "note" and "odd" entries are not
    // kept.
    mesh.materials[0].parameters = {{"color", 9, ByteString().F32(1).F32(0.5f).F32(0.25f).str()},
                                    {"note", 2, ByteString().Str("dropped").str()},
                                    {"baseTexture", 7, ByteString().Str("Textures/rock.tex").str()},
                                    {"odd", 99, ""},
                                    {"count", 0, ByteString().U32(7).str()}};
    std::string bytes = mesh.Build();
    // A section chunk of two strings. The first length, 0x200000, is too long, so it reads as
    // empty and "Arm" follows straight after that length word.
    bytes += MeshFileBuilder::Chunk(13, ByteString().U32(2).U32(0x200000).Str("Arm").str());
    // A hit-box chunk that claims 3 boxes but holds one whole box: a 32-byte name, extents, twelve
    // axis and origin floats, and a bone word of all ones.
    bytes += MeshFileBuilder::Chunk(
        8, ByteString()
               .U32(3)
               .Raw(std::string(32, 'x'))
               .F32(1).F32(1).F32(1)
               .F32(1).F32(0).F32(0).F32(0).F32(1).F32(0).F32(0).F32(0).F32(1).F32(0).F32(0).F32(0)
               .U32(0xFFFFFFFFu)
               .str());
    MeshFile file;
    ASSERT_TRUE(Reads(bytes, file)) << file.GetError();
    const auto& parameters = file.materials[0].parameters;
    // color, baseTexture and count remain, and each value is kept in the field that suits its
    // type.
    ASSERT_EQ(parameters.size(), 3u);
    EXPECT_EQ(parameters[0].nameText, "color");
    EXPECT_EQ(parameters[0].value[2], 0.25f);
    EXPECT_EQ(parameters[1].texture, "Textures/rock.tex");
    EXPECT_EQ(parameters[2].word, 7u);
    EXPECT_EQ(file.sections, (std::vector<std::string>{"", "Arm"}));
    // The one whole hit box is kept and the two missing ones are not counted, even though the
    // square mesh has no bones.
    EXPECT_EQ(file.hitBoxes.size(), 1u);
}

// Reading goes on where a known chunk's reader stopped, whatever its size says; an unknown chunk
// is passed by its size.
TEST(MeshFile, KnownChunksContinueWhereTheirReaderStopped)
{
    const std::string sections = ByteString().U32(1).Str("Arm").str();
    const std::string bounds = ByteString().F32(0).F32(0).F32(0).F32(2).F32(2).F32(2).str();
    const std::string unknown = MeshFileBuilder::Chunk(99, "ignored bytes");
    MeshFile file;
    // A size of 0 before content its reader takes; a size that covers a following chunk.
    const std::string bytes = "MSH\x0b" + ByteString().U32(13).U32(0).str() + sections +
                              ByteString().U32(10).U32(static_cast<std::uint32_t>(bounds.size() + unknown.size())).str() +
                              bounds + unknown;
    // The sections chunk claims a size of 0, yet its reader still takes "Arm". The bounds chunk's
    // size also covers the unknown chunk, yet that chunk is still reached and skipped.
    ASSERT_TRUE(Reads(bytes, file)) << file.GetError();
    EXPECT_EQ(file.sections, std::vector<std::string>{"Arm"});
    EXPECT_EQ(file.bounds, ABBox({1, 1, 1}, {1, 1, 1}));
}

TEST(MeshFile, HitBoxesThatAreNotFiniteAreDroppedInOrder)
{
    MeshFileBuilder mesh = MakeChainMesh(2);
    const float inf = INFINITY;
    Coords scaled;
    scaled.xAxis = {2, 0, 0};
    // a has a scaled x axis. b has an infinite extent and c a NaN extent. d has a zero x axis. e
    // has a bone of -5, which is kept.
    mesh.hitBoxes = {{"a", {1, 1, 1}, scaled, 0},
                     {"b", {inf, 1, 1}, {}, 1},
                     {"c", {1, NAN, 1}, {}, -1},
                     {"d", {1, 1, 1}, Coords({0, 0, 0}, {0, 1, 0}, {0, 0, 1}, {}), 1},
                     {"e", {3, 2, 1}, {}, -5}};
    TestSupport::TestEngine engine;
    MeshFile file;
    ASSERT_TRUE(Reads(mesh.Build(), file)) << file.GetError();
    // Only a and e remain, in their original order. A negative bone index alone is not a reason to
    // drop a box.
    ASSERT_EQ(file.hitBoxes.size(), 2u);
    EXPECT_EQ(file.hitBoxes[0].name, Name::Create("a"));
    EXPECT_EQ(file.hitBoxes[0].coords.xAxis, Vec3(1, 0, 0)); // axes made unit
    EXPECT_EQ(file.hitBoxes[1].name, Name::Create("e"));
    EXPECT_EQ(file.hitBoxes[1].bone, -5);
    EXPECT_TRUE(engine.Logged("Mesh 'Meshes/test.msh' has a bad hit box"));
}

TEST(MeshFile, BonesFormATreeWithDepthsAndBindFrames)
{
    // root(0) with children 1 and 2; 2 has child 3.
    MeshFileBuilder mesh = MakeChainMesh(4);
    // Each bone lists its first child and its child count. Root's children are bones 1 and 2, and
    // bone 2's only child is bone 3.
    mesh.bones[0] = {"root", 1, 2, Coords::Translation({0, 0, 1})};
    mesh.bones[1] = {"left", 0, 0, Coords::Translation({-1, 0, 0})};
    mesh.bones[2] = {"right", 3, 1, Coords::Rotation({0, 0, 1}, Pi / 2) * Coords::Translation({1, 0, 0})};
    mesh.bones[3] = {"hand", 0, 0, Coords::Translation({1, 0, 0})};
    MeshFile file;
    ASSERT_TRUE(Reads(mesh.Build(), file)) << file.GetError();
    const MeshSkeleton& skeleton = file.skeleton;
    ASSERT_EQ(skeleton.GetNumBones(), 4u);
    EXPECT_EQ(skeleton.GetBone(0).parent, -1);
    EXPECT_EQ(skeleton.GetBone(1).parent, 0);
    EXPECT_EQ(skeleton.GetBone(3).parent, 2);
    // Depth counts the levels below a bone: hand is a leaf at 0, right is 1 above it and root is
    // 2.
    EXPECT_EQ(skeleton.GetBone(0).depth, 2);
    EXPECT_EQ(skeleton.GetBone(2).depth, 1);
    EXPECT_EQ(skeleton.GetBone(3).depth, 0);
    // Bone 2's quarter turn about z turns its own (1,0,0) offset and the hand's (1,0,0) into
    // (0,1,0) each. Added to root's (0,0,1), they put the hand at (0,2,1).
    EXPECT_TRUE(Near(skeleton.GetBone(3).absolute.origin, {0, 2, 1}));
    EXPECT_EQ(skeleton.GetBoneIndex(Name::Create("hand")), 3);
    EXPECT_EQ(skeleton.GetBoneIndex(Name::Create("foot")), -1);
    EXPECT_EQ(skeleton.GetRootBone(), Name::Create("root"));

    MeshFile none;
    ASSERT_TRUE(Reads(MakeSquareMesh().Build(), none));
    // A mesh with no bones has a null root bone name.
    EXPECT_TRUE(none.skeleton.GetRootBone().IsNull());
}

TEST(MeshFile, TextDataNamesAttachPointsEntitiesAndRagDolls)
{
    MeshFileBuilder mesh = MakeSquareMesh();
    mesh.text = R"(
        AttachPoint { name "hand" parent "Bip01 R Hand" origin ( 0 , 0.5 , -1 ) xAxis ( 0 , 1 , 0 ) yAxis ( -1 , 0 , 0 ) }
        AttachPoint { parent "no name" origin ( 1 , 1 , 1 ) }
        CreateEntity { entity = "Records/torch.dbr" attach = "hand" entity = "Records/smoke.dbr" }
        CreateEntity { attach = "head" }
        SkeletonEmitterBones { "a" }
        SkeletonEmitterBones { "Bip01 Head" "Bip01 Spine" }
        Unknown { "anything" ( 1 , 2 ) }
        RigidBodyDescription {
            name "torso" parentName "Bip01 Spine" childName "Bip01 Neck"
            parentOrigin ( 0 , 1 , 0 ) childZAxis ( 0 , 0 , -1 ) extents ( 0.5 , 1 , 0.25 )
            collides "true" playFallSound "no" density "2.5" mystery "x"
            FusedBone { name "Bip01 Spine1" origin ( 0 , 0.2 , 0 ) }
            FusedBone { name "Bip01 Spine2" }
        }
        JointDescription { rigidBody0 "torso" rigidBody1 "head" jointType "hinge" jointAxis0 "z"
                           jointAxis1 "w" loStop0 "-0.5" hiStop0 "0.75" breakable "true" breakChance "0.1" }
    )";
    MeshFile file;
    ASSERT_TRUE(Reads(mesh.Build(), file)) << file.GetError();
    const MeshTextData& text = file.text;
    const AttachPoint* hand = text.FindAttachPoint(Name::Create("hand"));
    ASSERT_NE(hand, nullptr);
    EXPECT_EQ(hand->parentName, "Bip01 R Hand");
    EXPECT_EQ(hand->parent, Name::Create("Bip01 R Hand"));
    // Only the x and y axes are given, and the expected z axis (0,0,1) is their cross product:
    // (0,1,0) × (-1,0,0).
    EXPECT_EQ(hand->coords, Coords({0, 1, 0}, {-1, 0, 0}, {0, 0, 1}, {0, 0.5f, -1}));
    int points = 0;
    for (int i = text.GetAttachPoints().Begin(); i != NameHashTable<AttachPoint>::kEnd; i = text.GetAttachPoints().Next(i))
        ++points;
    EXPECT_EQ(points, 1); // the one without a name is not kept

    // The two lists grow on their own; a pair exists while both have an entry.
    EXPECT_EQ(text.GetNumCreationData(), 2u);
    // The entity list is torch then smoke, and the attach list is hand then head. Pair 1 is smoke
    // with head, and pair 2 has no entry in either list.
    std::string entity, attach;
    ASSERT_TRUE(text.GetCreationData(1, entity, attach));
    EXPECT_EQ(entity, "Records/smoke.dbr");
    EXPECT_EQ(attach, "head");
    EXPECT_FALSE(text.GetCreationData(2, entity, attach));
    // The second SkeletonEmitterBones block replaces the first, and the Unknown block is skipped
    // without failing the read.
    EXPECT_EQ(text.GetSkeletonEmitterBones(), (std::vector<std::string>{"Bip01 Head", "Bip01 Spine"}));

    ASSERT_EQ(text.GetRigidBodyDescriptions().size(), 1u);
    const RigidBodyDescription& body = text.GetRigidBodyDescriptions()[0];
    EXPECT_EQ(body.parentName, "Bip01 Spine");
    EXPECT_EQ(body.parentCoords.origin, Vec3(0, 1, 0));
    EXPECT_EQ(body.childCoords.zAxis, Vec3(0, 0, -1));
    EXPECT_EQ(body.extents, Vec3(0.5f, 1, 0.25f));
    // "true" reads as true and "no" as false. The unknown key mystery is skipped.
    EXPECT_TRUE(body.collides);
    EXPECT_FALSE(body.playFallSound);
    EXPECT_EQ(body.density, 2.5f);
    ASSERT_EQ(body.fusedBones.size(), 2u);
    EXPECT_EQ(body.fusedBones[0].name, Name::Create("Bip01 Spine1"));
    EXPECT_EQ(body.fusedBones[0].coords.origin, Vec3(0, 0.2f, 0));
    ASSERT_EQ(text.GetJointDescriptions().size(), 1u);
    const JointDescription& joint = text.GetJointDescriptions()[0];
    EXPECT_EQ(joint.jointType, JOINT_TYPE_HINGE);
    EXPECT_EQ(joint.jointAxis0, JOINT_AXIS_Z);
    // The axis word "w" is not a known axis and reads as X.
    EXPECT_EQ(joint.jointAxis1, JOINT_AXIS_X);
    EXPECT_EQ(joint.loStop0, -0.5f);
    EXPECT_EQ(joint.hiStop0, 0.75f);
    EXPECT_TRUE(joint.breakable);
    // 0.1 has no exact float form, so the check allows a few units of rounding.
    EXPECT_FLOAT_EQ(joint.breakChance, 0.1f);
}

TEST(MeshFile, DegenerateContoursGiveZeroVectorsNotNumbersThatAreNot)
{
    MeshFileBuilder mesh = MakeSquareMesh();
    // The first contour has one point and no direction. The second has zero file normals. Both
    // must give zero vectors, not NaN.
    mesh.contours = {{{{1, 1, 1}, {0, 0, 1}}}, {{{0, 0, 0}, {0, 0, 0}}, {{1, 0, 0}, {0, 0, 0}}}};
    MeshFile file;
    ASSERT_TRUE(Reads(mesh.Build(), file));
    ASSERT_EQ(file.contours.size(), 2u);
    EXPECT_EQ(file.contours[0][0].normal, Vec3());
    EXPECT_EQ(file.contours[1][1].normal, Vec3());
}

// 22 bones in one face set and a limit of 20: two leaves whose parents share the palette fold
// into them, and the vertices that named the leaves name the parents' new slots.
TEST(BonePaletteReducer, FoldsLeavesIntoTheirParentsAndRewritesVertices)
{
    // Bones 0..19 a chain; 20 and 21 leaves beside 19 under 18.
    MeshFileBuilder mesh = MakeChainMesh(20);
    // Bone 18 gets three children: 19, and the two leaves pushed next at indices 20 and 21.
    mesh.bones[18].childCount = 3;
    mesh.bones.push_back({"leaf20", 0, 0, {}});
    mesh.bones.push_back({"leaf21", 0, 0, {}});
    // Each added vertex is bound to one leaf, and the new face uses vertices 19, 20 and 21, so all
    // 22 bones end up in the palette.
    mesh.AddSkinnedVertex({}, 20);
    mesh.AddSkinnedVertex({}, 21);
    mesh.faceSets[0].palette.push_back(20);
    mesh.faceSets[0].palette.push_back(21);
    mesh.indices.insert(mesh.indices.end(), {19, 20, 21});
    mesh.faceSets[0].faceCount += 1;
    MeshFile file;
    const std::string bytes = mesh.Build();
    ASSERT_TRUE(Reads(bytes, file)) << file.GetError();
    ASSERT_EQ(file.faceSets[0].palette.size(), 22u);

    // The reducer rewrites bone slots in place, so it works on a copy of the vertex bytes rather
    // than on vertexData.
    std::vector<std::uint8_t> vertices(file.vertexData.begin(), file.vertexData.end());
    std::vector<std::uint16_t> indices;
    for (std::uint32_t i = 0; i < file.faceCount * 3; ++i)
        indices.push_back(MeshFile::IndexAt(file.indexData, i));
    std::vector<BonePaletteReducer::FaceSet> sets = {{&file.faceSets[0].palette, 0, file.faceSets[0].faceCount}};
    // The face set covers faces from 0 up to faceCount, and 22 palette entries against a limit of
    // 20 means two must go.
    BonePaletteReducer::Reduce(sets, file.skeleton, vertices, file.stride, *file.boneIndexOffset, indices, 20);

    // Leaves in slot order: 19 (parent 18), 20 and 21 (parent 18): the first two fold.
    std::vector<std::uint32_t> expected;
    for (std::uint32_t bone = 0; bone < 22; ++bone)
        if (bone != 19 && bone != 20)
            expected.push_back(bone);
    EXPECT_EQ(file.faceSets[0].palette, expected);
    const auto boneOf = [&](int vertex) { return vertices[vertex * file.stride + *file.boneIndexOffset]; };
    // The palette is now 0..18 then 21. Vertices of the folded bones 19 and 20 point to slot 18,
    // and bone 21 moves down to slot 19. Vertex 3, on a bone that was not folded, keeps slot 3.
    EXPECT_EQ(boneOf(19), 18); // bone 18 keeps slot 18
    EXPECT_EQ(boneOf(20), 18);
    EXPECT_EQ(boneOf(21), 19); // bone 21 moved up to slot 19
    EXPECT_EQ(boneOf(3), 3);
    // Weights stay.
    float weight;
    std::memcpy(&weight, vertices.data() + 20 * file.stride + *file.boneWeightOffset, 4);
    EXPECT_EQ(weight, 1.0f);

    // Under the limit nothing changes.
    std::vector<std::uint32_t> shortPalette = {0, 1, 2};
    // A three-entry palette is under the limit, so neither the vertices nor the palette change.
    std::vector<BonePaletteReducer::FaceSet> small = {{&shortPalette, 0, 1}};
    const std::vector<std::uint8_t> before = vertices;
    BonePaletteReducer::Reduce(small, file.skeleton, vertices, file.stride, *file.boneIndexOffset, indices, 20);
    EXPECT_EQ(vertices, before);
    EXPECT_EQ(shortPalette.size(), 3u);
}

} // namespace
} // namespace GAME
