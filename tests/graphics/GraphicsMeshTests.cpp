/*
 * Exercises GraphicsMesh end to end inside a RunningEngine whose files are built in memory: mesh
 * bytes from MeshFileBuilder, shaders from ShaderFileWriter and solid DDS textures. Meshes are
 * loaded either through the ResourceLoader thread or at once through LoadNow, and then checked
 * against the bytes that produced them. The tests cover loading, device failures, unloading and
 * reloading, bone palette folding, skinning and bone frames under a SkeletalPose, attach points
 * and hit boxes, and drawing through a shader. Device activity is observed through the
 * SoftRenderControl counters and its recorded call log.
 */
#include "graphics/mesh/GraphicsMesh.h"

#include "core/text/BasicTextParser.h"
#include "data/database/LoadTable.h"
#include "data/resources/ResourceLoader.h"
#include "data/resources/ResourceManager.h"
#include "graphics/GraphicsEngine.h"
#include "graphics/GraphicsTexture.h"
#include "graphics/anim/GraphicsAnim.h"
#include "graphics/anim/SkeletalPose.h"
#include "graphics/shaders/GraphicsShader2.h"

#include "GraphicsBuilder/SampleShaders.h"
#include "GraphicsBuilder/ShaderFileWriter.h"
#include "support/AnimationFiles.h"
#include "support/ByteString.h"
#include "support/MathTestUtil.h"
#include "support/MeshFiles.h"
#include "support/RunningEngine.h"
#include "support/TextureFiles.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <limits>
#include <thread>

namespace GAME {
namespace {

using TestSupport::ByteString;
using TestSupport::MeshFileBuilder;
using TestSupport::RunningEngine;
using Tools::ShaderFileWriter;

std::string BasicShaderFile()
{
    // Builds the basic sample shader for every shader generation, so the same bytes can stand in
    // for any shader file name a mesh refers to.
    return ShaderFileWriter::WriteForAllGenerations(Tools::MakeBasicShader());
}

MeshFileBuilder::Parameter TextureParameter(const std::string& name, const std::string& file)
{
    // The type code and the file name, encoded by ByteString, are passed through unchanged as the
    // parameter's payload.
    return {name, 7, ByteString().Str(file).str()};
}

MeshFileBuilder::Parameter FloatParameter(const std::string& name, std::uint32_t type, std::vector<float> values)
{
    // Packs each value as a 32-bit float in the given order, so {0.25, 0.5, 0.75} becomes twelve
    // bytes of payload.
    ByteString bytes;
    for (const float value : values)
        bytes.F32(value);
    return {name, type, bytes.str()};
}

// A mesh loaded straight from bytes in a running engine, outside the loader.
const GraphicsMesh* LoadNow(RunningEngine& running, const std::string& name)
{
    const GraphicsMesh* mesh = running.Graphics().LoadMesh(name);
    if (mesh != nullptr)
        mesh->EnsureAvailable();
    return mesh;
}

bool NearCoords(const Coords& a, const Coords& b, float tolerance = 1e-4f)
{
    // Each axis and the origin must lie within the tolerance by Euclidean distance, so a
    // difference in any one of the four vectors fails the match.
    const auto near = [&](const Vec3& p, const Vec3& q) { return (p - q).Length() <= tolerance; };
    return near(a.xAxis, b.xAxis) && near(a.yAxis, b.yAxis) && near(a.zAxis, b.zAxis) && near(a.origin, b.origin);
}

std::vector<std::uint8_t> VertexBytes(const GraphicsMesh& mesh)
{
    // Locks the whole vertex buffer, copies its bytes and unlocks it again before returning, so
    // callers never hold a lock.
    RenderVertexBuffer* buffer = mesh.GetVertexBuffer();
    const auto* bytes = static_cast<const std::uint8_t*>(buffer->Lock(0, buffer->GetSize(), 0));
    std::vector<std::uint8_t> copy(bytes, bytes + buffer->GetSize());
    buffer->Unlock();
    return copy;
}

std::vector<std::uint16_t> Indices(RenderIndexBuffer* buffer)
{
    // Copies GetCount() 16-bit indices out of a locked index buffer and then unlocks it.
    const std::uint16_t* indices = buffer->Lock();
    std::vector<std::uint16_t> copy(indices, indices + buffer->GetCount());
    buffer->Unlock();
    return copy;
}

// --- Loading ---

TEST(GraphicsMesh, LoadsOnTheLoaderThreadIntoDeviceBuffersWithItsShadersAndTextures)
{
    MeshFileBuilder square = TestSupport::MakeSquareMesh("Shaders/Rock.ssh");
    square.materials[0].parameters = {TextureParameter("baseTexture", "Textures/stone.dds"),
                                      TextureParameter("detailMap", "Textures/unused.dds"),
                                      FloatParameter("color", 9, {0.25f, 0.5f, 0.75f})};
    // Three blended indices make one blended face, which GetNumBlendedFaces checks below.
    square.blendedIndices = {0, 1, 2};
    const std::string bytes = square.Build();
    // The Bad.msh entry holds a short, deliberately broken byte string that must still leave a
    // loaded, empty mesh.
    RunningEngine running({{"Meshes/Square.msh", bytes},
                           {"Meshes/Bad.msh", "MSH\x0B\x04\x00\x00\x00\xFF\xFF\xFF\xFF"},
                           {"Shaders/Basic.ssh", BasicShaderFile()},
                           {"Shaders/Rock.ssh", BasicShaderFile()},
                           {"Shaders/RockT.ssh", BasicShaderFile()},
                           {"Textures/stone.dds", TestSupport::MakeSolidDds(4, 4, 0xFF808080u)},
                           {"Textures/unused.dds", TestSupport::MakeSolidDds(4, 4, 0xFF808080u)}});
    LoadTable record;
    // Entries are separated by semicolons, so index 0 is Square, index 1 is empty and index 2 is
    // Bad; the empty slot is expected to give nullptr.
    const std::string text = "mesh,Meshes/Square.msh;;Meshes/Bad.msh,\n";
    BasicTextParser<char> parser(text.data(), static_cast<unsigned int>(text.size()));
    record.Deserialize(parser);
    const GraphicsMesh* mesh = record.LoadMesh("mesh", 0);
    const GraphicsMesh* bad = record.LoadMesh("mesh", 2);
    ASSERT_NE(mesh, nullptr);
    ASSERT_NE(bad, nullptr);
    EXPECT_EQ(record.LoadMesh("mesh", 1), nullptr);
    // Loading the same name again returns the pointer the table already holds; the UnloadMesh that
    // follows gives back the extra reference this lookup took.
    EXPECT_EQ(running.Graphics().LoadMesh("Meshes/Square.msh"), mesh);
    running.Graphics().UnloadMesh(mesh);

    ResourceLoader* loader = running.Engine().GetResourceLoader();
    loader->EnqueueResource(mesh, RESOURCE_PRIORITY_HIGH, true);
    loader->EnqueueResource(bad, RESOURCE_PRIORITY_HIGH, true);
    ASSERT_TRUE(running.WaitForLoader());
    ASSERT_EQ(mesh->GetLoadedState(), Resource::LOADED);
    EXPECT_EQ(mesh->GetInitResult(), Resource::INIT_SUCCESS);
    // Its shaders and textures follow on the loader's thread.
    bool ready = false;
    // Polls up to 1000 times at 2 ms apart, about two seconds, because shaders and textures finish
    // on the loader thread after the mesh reports LOADED.
    for (int i = 0; i < 1000 && !ready; ++i) {
        ready = mesh->GetIsReadyToUse();
        if (!ready)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    EXPECT_TRUE(ready);

    // The file's bytes, as they are, in the device's buffers.
    EXPECT_EQ(mesh->GetNumVertices(), 4u);
    EXPECT_EQ(mesh->GetNumFaces(), 2u);
    EXPECT_EQ(mesh->GetNumBlendedFaces(), 1u);
    EXPECT_EQ(mesh->GetStride(), 24u);
    const std::vector<std::uint8_t> vertices = VertexBytes(*mesh);
    // The vertex buffer must match the file's vertex data byte for byte, with no conversion
    // applied.
    EXPECT_EQ(std::string(vertices.begin(), vertices.end()), square.vertexData);
    EXPECT_EQ(Indices(mesh->GetIndexBuffer()), square.indices);
    MeshRenderInfo info;
    mesh->GetMeshRenderInfo(info);
    EXPECT_EQ(info.numFaces, 2u);
    EXPECT_EQ(info.vertexBuffer, mesh->GetVertexBuffer());
    EXPECT_EQ(info.vertexDeclaration, mesh->GetVertexDeclaration());
    ASSERT_NE(info.faceSets, nullptr);
    EXPECT_EQ(info.faceSets->size(), 1u);
    EXPECT_EQ(info.vertexStride, 24u);

    // The variant exists, so it is used; only the texture a shader declares is kept and loaded.
    const GraphicsMesh::Material& material = mesh->GetMaterial(0);
    ASSERT_NE(material.shader, nullptr);
    ASSERT_NE(material.variant, nullptr);
    EXPECT_EQ(material.shader->GetFileName(), "Shaders/Rock.ssh");
    EXPECT_EQ(material.variant->GetFileName(), "Shaders/RockT.ssh");
    // Only two of the three file parameters survive: detailMap is dropped, and the test expects
    // the shader not to declare it.
    ASSERT_EQ(material.parameters.size(), 2u);
    EXPECT_EQ(material.parameters[0].name, Name::Create("baseTexture"));
    ASSERT_NE(material.parameters[0].texture, nullptr);
    EXPECT_EQ(material.parameters[0].texture->GetFileName(), "Textures/stone.dds");
    EXPECT_EQ(material.parameters[1].name, Name::Create("color"));
    // The dropped texture is expected never to have reached the texture manager, which reports -1
    // for that name.
    EXPECT_EQ(running.Graphics().GetTextureManager()->GetReferenceCount("Textures/unused.dds"), -1);

    // Defaults: one unnamed section, no bones and so no root motion bone.
    EXPECT_EQ(mesh->GetNumSections(), 1u);
    EXPECT_EQ(mesh->GetSection(0), "");
    EXPECT_TRUE(mesh->GetRootMotionBone().IsNull());

    // A broken file leaves the empty mesh and says why.
    ASSERT_EQ(bad->GetLoadedState(), Resource::LOADED);
    EXPECT_EQ(bad->GetInitResult(), Resource::INIT_INVALID_DATA);
    EXPECT_EQ(bad->GetNumVertices(), 0u);
    EXPECT_EQ(bad->GetVertexBuffer(), nullptr);
    // A failed parse keeps the default unit bounding box from the origin to (1,1,1), and no vertex
    // buffer.
    EXPECT_EQ(bad->GetBoundingBox(), ABBox(Vec3(0, 0, 0), Vec3(1, 1, 1)));
}

TEST(GraphicsMesh, TheVariantShaderIsTheTFileWhenItExistsAndOtherwiseTheShaderAgain)
{
    struct Case {
        const char* shader;
        const char* variant;
    };
    const Case cases[] = {
        {"Shaders/Rock.ssh", "Shaders/RockT.ssh"},
        {"Shaders/Plain.ssh", "Shaders/Plain.ssh"},
        {"Shaders/NoDot", "Shaders/NoDot"},
        {"Shaders.old/Flat", "Shaders.old/Flat"}, // the T file "ShadersT.old/Flat" does not exist
    };
    // The list starts with the one shader file, so the meshes are named 1.msh to 4.msh, and the
    // loop below loads "i + 1" to match.
    std::vector<std::pair<std::string, std::string>> data = {{"Shaders/RockT.ssh", BasicShaderFile()}};
    for (const Case& test : cases)
        data.emplace_back("Meshes/" + std::to_string(data.size()) + ".msh",
                          TestSupport::MakeSquareMesh(test.shader).Build());
    RunningEngine running(data);
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].shader);
        const GraphicsMesh* mesh = LoadNow(running, "Meshes/" + std::to_string(i + 1) + ".msh");
        ASSERT_EQ(mesh->GetInitResult(), Resource::INIT_SUCCESS);
        const GraphicsMesh::Material& material = mesh->GetMaterial(0);
        ASSERT_NE(material.variant, nullptr);
        EXPECT_EQ(material.shader->GetFileName(), cases[i].shader);
        EXPECT_EQ(material.variant->GetFileName(), cases[i].variant);
    }
}

TEST(GraphicsMesh, DeviceTroubleIsReportedForALaterRetryAndReleasesWhatWasMade)
{
    const std::string bytes = TestSupport::MakeSquareMesh().Build();
    struct Case {
        const char* what;
        std::optional<SoftResourceKind> fail;
        bool lost;
        Resource::InitResult result;
    };
    const Case cases[] = {
        {"vertex buffer", SoftResourceKind::VertexBuffer, false, Resource::INIT_OUT_OF_MEMORY},
        {"index buffer", SoftResourceKind::IndexBuffer, false, Resource::INIT_OUT_OF_MEMORY},
        {"declaration", SoftResourceKind::VertexDeclaration, false, Resource::INIT_OUT_OF_MEMORY},
        {"lost device", std::nullopt, true, Resource::INIT_DEVICE_LOST},
    };
    // Each case gets a fresh engine, so a failure armed for one case cannot leak into the next.
    for (const Case& test : cases) {
        SCOPED_TRACE(test.what);
        RunningEngine running({{"Meshes/Square.msh", bytes}, {"Shaders/Basic.ssh", BasicShaderFile()}});
        SoftRenderControl& control = running.Control();
        // Live counts are taken after the engine starts, so the checks below measure only what the
        // failed load created and failed to give back.
        const int buffersBefore = control.GetLiveResourceCount(SoftResourceKind::VertexBuffer);
        const int indicesBefore = control.GetLiveResourceCount(SoftResourceKind::IndexBuffer);
        if (test.fail)
            control.FailNextCreate(*test.fail, true);
        control.SetDeviceLost(test.lost);
        const GraphicsMesh* mesh = LoadNow(running, "Meshes/Square.msh");
        EXPECT_EQ(mesh->GetInitResult(), test.result);
        EXPECT_EQ(mesh->GetVertexBuffer(), nullptr);
        EXPECT_EQ(control.GetLiveResourceCount(SoftResourceKind::VertexBuffer), buffersBefore);
        EXPECT_EQ(control.GetLiveResourceCount(SoftResourceKind::IndexBuffer), indicesBefore);
        // Clears the lost flag before the engine for this case is torn down at the end of the
        // iteration.
        control.SetDeviceLost(false);
    }
}

TEST(GraphicsMesh, UnloadingGivesBackBuffersShadersAndTextures)
{
    MeshFileBuilder square = TestSupport::MakeSquareMesh("Shaders/Rock.ssh");
    square.materials[0].parameters = {TextureParameter("baseTexture", "Textures/stone.dds")};
    square.blendedIndices = {0, 1, 2};
    RunningEngine running({{"Meshes/Square.msh", square.Build()},
                           {"Shaders/Rock.ssh", BasicShaderFile()},
                           {"Textures/stone.dds", TestSupport::MakeSolidDds(4, 4, 0xFF808080u)}});
    SoftRenderControl& control = running.Control();
    const int buffers = control.GetLiveResourceCount(SoftResourceKind::VertexBuffer);
    const int indices = control.GetLiveResourceCount(SoftResourceKind::IndexBuffer);
    const GraphicsMesh* mesh = LoadNow(running, "Meshes/Square.msh");
    EXPECT_EQ(control.GetLiveResourceCount(SoftResourceKind::VertexBuffer), buffers + 1);
    // Two index buffers are expected because this mesh carries blended indices as well as its
    // faces.
    EXPECT_EQ(control.GetLiveResourceCount(SoftResourceKind::IndexBuffer), indices + 2);
    ResourceManager<GraphicsShader2>& shaders = *running.Graphics().GetShaderManager();
    ResourceManager<GraphicsTexture>& textures = *running.Graphics().GetTextureManager();
    // With no RockT.ssh present the variant falls back to Rock.ssh, so the same file is referenced
    // twice.
    EXPECT_EQ(shaders.GetReferenceCount("Shaders/Rock.ssh"), 2) << "shader and variant";
    EXPECT_EQ(textures.GetReferenceCount("Textures/stone.dds"), 1);

    // LoadNow hands back a const pointer, so the cast is needed to call UnloadData directly.
    const_cast<GraphicsMesh*>(mesh)->UnloadData();
    EXPECT_EQ(control.GetLiveResourceCount(SoftResourceKind::VertexBuffer), buffers);
    EXPECT_EQ(control.GetLiveResourceCount(SoftResourceKind::IndexBuffer), indices);
    EXPECT_EQ(shaders.GetReferenceCount("Shaders/Rock.ssh"), 0);
    EXPECT_EQ(textures.GetReferenceCount("Textures/stone.dds"), 0);

    // The next use loads it again.
    EXPECT_EQ(mesh->GetNumFaces(), 2u);
    EXPECT_EQ(shaders.GetReferenceCount("Shaders/Rock.ssh"), 2);
}

// A chain longer than the device draws at once loses its last bones into their parents, and the
// vertices in the device's buffer name the folded slots.
TEST(GraphicsMesh, LongPalettesAreFoldedInTheDeviceBuffer)
{
    RunningEngine running({{"Shaders/Basic.ssh", BasicShaderFile()}});
    // Three bones over the device's limit: the leaf, its parent and theirs fold, one level each.
    const int limit = running.Graphics().GetMaxNumBones();
    // Three extra bones force three folds, so the palette must end up exactly as long as the
    // device limit.
    const int bones = limit + 3;
    running.Folder().Write("data/Meshes/Chain.msh", TestSupport::MakeChainMesh(bones).Build());
    const GraphicsMesh* mesh = LoadNow(running, "Meshes/Chain.msh");
    ASSERT_EQ(mesh->GetInitResult(), Resource::INIT_SUCCESS);
    const std::vector<std::uint32_t>& palette = mesh->GetFaceSet(0).palette;
    ASSERT_EQ(palette.size(), static_cast<std::size_t>(limit));
    for (int slot = 0; slot < limit; ++slot)
        EXPECT_EQ(palette[slot], static_cast<std::uint32_t>(slot));
    const std::vector<std::uint8_t> vertices = VertexBytes(*mesh);
    for (int vertex = 0; vertex < bones; ++vertex)
        EXPECT_EQ(vertices[vertex * 32 + 28], std::min(vertex, limit - 1)) << vertex;
}

// --- The skeleton under a pose ---

// Three bones in a chain one unit apart along x, a vertex on each; the mesh and a walk animation
// load on the loader thread, and the sampled pose moves the bones as the products say.
TEST(GraphicsMesh, ASkinnedMeshUnderASampledPoseGivesTheExpectedBoneFrames)
{
    const MeshFileBuilder chain = TestSupport::MakeChainMesh(3);
    const std::string walk = TestSupport::MakeAnimationFile(
        2, 10,
        {TestSupport::MakeMovingTrack("Bone0", 5, 1.0f, 0.0f), TestSupport::MakeMovingTrack("Bone1", 5, 0.0f, 0.2f),
         TestSupport::MakeMovingTrack("Bone2", 5, 0.0f, 0.1f)});
    RunningEngine running({{"Meshes/Chain.msh", chain.Build()}, {"Anims/Walk.anm", walk},
                           {"Shaders/Basic.ssh", BasicShaderFile()}});
    const GraphicsMesh* mesh = running.Graphics().LoadMesh("Meshes/Chain.msh");
    const GraphicsAnim* anim = running.Graphics().LoadAnimation("Anims/Walk.anm");
    ResourceLoader* loader = running.Engine().GetResourceLoader();
    loader->EnqueueResource(mesh, RESOURCE_PRIORITY_HIGH, false);
    loader->EnqueueResource(anim, RESOURCE_PRIORITY_HIGH, false);
    ASSERT_TRUE(running.WaitForLoader());
    ASSERT_EQ(mesh->GetLoadedState(), Resource::LOADED);
    ASSERT_EQ(anim->GetLoadedState(), Resource::LOADED);
    ASSERT_EQ(mesh->GetInitResult(), Resource::INIT_SUCCESS);
    // The first bone of the chain is reported as the root motion bone.
    EXPECT_EQ(mesh->GetRootMotionBone(), Name::Create("Bone0"));

    // Frame 2.5 at 10 frames a second.
    SkeletalPose pose;
    anim->GetPose(pose, 250.0f, false);
    const Coords p0 = pose.GetBoneCoords(Name::Create("Bone0"));
    const Coords p1 = pose.GetBoneCoords(Name::Create("Bone1"));
    const Coords p2 = pose.GetBoneCoords(Name::Create("Bone2"));
    const Coords step = Coords::Translation({1, 0, 0});
    const Coords bone0 = p0;
    // A child's absolute frame is its parent's frame times the one-unit bind offset times the
    // pose's local frame for that bone.
    const Coords bone1 = bone0 * (step * p1);
    const Coords bone2 = bone1 * (step * p2);
    EXPECT_TRUE(NearCoords(mesh->GetAbsCoords(pose, 0), bone0));
    EXPECT_TRUE(NearCoords(mesh->GetAbsCoords(pose, 1), bone1));
    EXPECT_TRUE(NearCoords(mesh->GetAbsCoords(pose, Name::Create("Bone2")), bone2));
    // An index of -1 and a name that is no bone both give the identity frame rather than failing.
    EXPECT_TRUE(NearCoords(mesh->GetAbsCoords(pose, -1), Coords()));
    EXPECT_TRUE(NearCoords(mesh->GetAbsCoords(pose, Name::Create("Tail")), Coords()));

    // Each bind-pose vertex lands where its bone now puts it.
    Coords skin[3];
    // The array overload writes one skinning matrix per bone, each taking the bind-pose vertex to
    // where its bone now is.
    mesh->GetAbsCoords(pose, skin);
    const Coords bones[3] = {bone0, bone1, bone2};
    for (int b = 0; b < 3; ++b) {
        const Vec3 bind(static_cast<float>(b), 0, 0);
        EXPECT_LT((skin[b].TransformPoint(bind) - bones[b].origin).Length(), 1e-4f) << b;
    }

    // Looping on: the root carries on from loop to loop (four frames of one unit each).
    SkeletalPose first, second;
    anim->GetPose(first, 100.0f, true);
    anim->GetPose(second, 500.0f, true);
    // At 100 ms and 500 ms the frames are 1 and 5; with looping on, the root's x still advances by
    // four units across the wrap.
    EXPECT_NEAR(mesh->GetAbsCoords(second, 0).origin.x - mesh->GetAbsCoords(first, 0).origin.x, 4.0f, 1e-4f);
}

TEST(GraphicsMesh, SkinningIsTheIdentityInTheBindPoseAndFollowsAnotherMeshsNamesake)
{
    MeshFileBuilder chain = TestSupport::MakeChainMesh(3);
    // Even a rotated and offset root bone must give identity skinning in the bind pose, because
    // each matrix cancels the bone's absolute frame with its inverse.
    chain.bones[0].relative = Coords::Rotation({0, 0, 1}, 0.3f) * Coords::Translation({2, 0, 0});
    MeshFileBuilder rider = TestSupport::MakeChainMesh(2);
    // A bone whose name matches a bone of the other mesh takes that mesh's posed frame as its own.
    rider.bones[0].name = "Bone2"; // rides on the chain's last bone
    rider.bones[1].name = "Hand";
    RunningEngine running({{"Meshes/Chain.msh", chain.Build()}, {"Meshes/Rider.msh", rider.Build()},
                           {"Shaders/Basic.ssh", BasicShaderFile()}});
    const GraphicsMesh* mesh = LoadNow(running, "Meshes/Chain.msh");
    const GraphicsMesh* other = LoadNow(running, "Meshes/Rider.msh");

    const SkeletalPose bindPose;
    Coords skin[3];
    mesh->GetAbsCoords(bindPose, skin);
    for (const Coords& matrix : skin)
        EXPECT_TRUE(NearCoords(matrix, Coords()));

    SkeletalPose pose;
    pose.SetBoneCoords(Name::Create("Bone1"), Coords::Rotation({0, 0, 1}, 0.5f));
    SkeletalPose riderPose;
    riderPose.SetBoneCoords(Name::Create("Hand"), Coords::Rotation({0, 1, 0}, 0.25f));
    Coords riderSkin[2];
    // The rider is skinned against the chain's pose, so its root follows the chain's Bone2 under
    // that pose.
    other->GetAbsCoords(riderPose, riderSkin, mesh, pose);
    const Coords root = mesh->GetAbsCoords(pose, 2);
    EXPECT_TRUE(NearCoords(riderSkin[0], root * other->GetBone(0).inverseAbsolute));
    // Hand is not shared with the chain, so it composes from the borrowed root with its own bind
    // offset and its own pose frame.
    const Coords hand = root * (other->GetBone(1).relative * riderPose.GetBoneCoords(Name::Create("Hand")));
    EXPECT_TRUE(NearCoords(riderSkin[1], hand * other->GetBone(1).inverseAbsolute));
}

TEST(GraphicsMesh, NoBonesMeansNothingWrittenAndIdentityFrames)
{
    RunningEngine running({{"Meshes/Square.msh", TestSupport::MakeSquareMesh().Build()},
                           {"Shaders/Basic.ssh", BasicShaderFile()}});
    const GraphicsMesh* mesh = LoadNow(running, "Meshes/Square.msh");
    Coords untouched = Coords::Translation({5, 5, 5});
    // With no bones the array overload writes nothing, so the sentinel translation must survive
    // untouched.
    mesh->GetAbsCoords(SkeletalPose(), &untouched);
    EXPECT_EQ(untouched.origin, Vec3(5, 5, 5));
    EXPECT_TRUE(NearCoords(mesh->GetAbsCoords(SkeletalPose(), -1), Coords()));
    EXPECT_TRUE(NearCoords(mesh->GetAbsCoords(SkeletalPose(), Name::Create("Bone0")), Coords()));
    // The oriented box of the flat square is centred on the origin with no depth along z.
    EXPECT_EQ(mesh->GetOBBox().extents, Vec3(1, 1, 0));
    EXPECT_EQ(mesh->GetOBBox().coords.origin, Vec3(0, 0, 0));
}

TEST(GraphicsMesh, AttachPointsAndHitBoxesFollowTheirBones)
{
    MeshFileBuilder chain = TestSupport::MakeChainMesh(2);
    chain.text = "AttachPoint { name \"hand\" parent \"Bone1\" origin ( 0 , 0.5 , 0 ) }\n"
                 "AttachPoint { name \"floor\" parent \"Nothing\" origin ( 0 , 0 , -1 ) }\n";
    // The last field is the bone index; -1 leaves the box in mesh space, as the body checks at the
    // end show.
    MeshFileBuilder::HitBox onBone{"arm", {1, 2, 3}, Coords::Translation({0, 1, 0}), 1};
    MeshFileBuilder::HitBox loose{"body", {4, 5, 6}, Coords::Translation({0, 0, 7}), -1};
    chain.hitBoxes = {onBone, loose};
    RunningEngine running({{"Meshes/Chain.msh", chain.Build()}, {"Shaders/Basic.ssh", BasicShaderFile()}});
    const GraphicsMesh* mesh = LoadNow(running, "Meshes/Chain.msh");
    ASSERT_EQ(mesh->GetInitResult(), Resource::INIT_SUCCESS);

    // Bone1 stretched twice along x and turned a quarter about z.
    SkeletalPose pose;
    SkeletalPose::AffineParts stretch;
    stretch.scale = Vec3(2, 1, 1);
    // Quaternions use half the turn angle, so the components built from a quarter of pi describe a
    // quarter turn about z.
    stretch.rotation = Quaternion(0, 0, std::sin(0.785398f), std::cos(0.785398f));
    pose.SetBone(Name::Create("Bone1"), stretch);

    Coords attached;
    mesh->GetAttachedCoords(pose, Name::Create("hand"), attached);
    const Coords bone1 = mesh->GetAbsCoords(pose, 1);
    EXPECT_TRUE(NearCoords(attached, bone1 * Coords::Translation({0, 0.5f, 0})));
    mesh->GetAttachedCoords(pose, Name::Create("floor"), attached);
    // A parent name that is no bone leaves the attach point's own offset in mesh space.
    EXPECT_TRUE(NearCoords(attached, Coords::Translation({0, 0, -1}))) << "a parent that is no bone";
    mesh->GetAttachedCoords(pose, Name::Create("elbow"), attached);
    EXPECT_TRUE(NearCoords(attached, Coords()));
    EXPECT_EQ(mesh->GetAttachPoint(Name::Create("elbow")), nullptr);
    ASSERT_NE(mesh->GetAttachPoint(Name::Create("hand")), nullptr);
    std::vector<Name> names{Name::Create("already")};
    // Names are appended to what the vector already holds, so the existing entry plus two attach
    // points gives three.
    mesh->GetAllAttachedPoints(names);
    ASSERT_EQ(names.size(), 3u);
    EXPECT_NE(std::find(names.begin(), names.end(), Name::Create("floor")), names.end());

    // The box on the stretched bone: unit axes, the x extent doubled.
    const GraphicsMesh::HitBox arm = mesh->GetHitBox(0, pose);
    // The bone's scale is taken out of the box's axes, which stay unit length, and moved into its
    // extents.
    EXPECT_NEAR(arm.coords.xAxis.Length(), 1.0f, 1e-5f);
    EXPECT_NEAR(arm.coords.yAxis.Length(), 1.0f, 1e-5f);
    // The box's x extent of 1 is doubled by the x scale to 2, while y and z keep 2 and 3.
    EXPECT_NEAR(arm.extents.x, 2.0f, 1e-4f);
    EXPECT_NEAR(arm.extents.y, 2.0f, 1e-4f);
    EXPECT_NEAR(arm.extents.z, 3.0f, 1e-4f);
    EXPECT_LT((arm.coords.origin - bone1.TransformPoint({0, 1, 0})).Length(), 1e-4f);
    const GraphicsMesh::HitBox body = mesh->GetHitBox(1, pose);
    // The loose box, with no bone, keeps its file extents and origin whatever the pose is.
    EXPECT_EQ(body.extents, Vec3(4, 5, 6));
    EXPECT_EQ(body.coords.origin, Vec3(0, 0, 7));
}

// --- Drawing ---

TEST(GraphicsMesh, MaterialValuesReachTheShaderAndBlendedFacesDrawOnlyWhenPresent)
{
    MeshFileBuilder square = TestSupport::MakeSquareMesh("Shaders/Basic.ssh");
    square.materials[0].parameters = {TextureParameter("baseTexture", "Textures/stone.dds"),
                                      FloatParameter("color", 9, {0.25f, 0.5f, 0.75f}),
                                      FloatParameter("unknown", 10, {3.0f})};
    MeshFileBuilder blended = square;
    blended.blendedIndices = {0, 1, 2, 0, 2, 3};
    RunningEngine running({{"Meshes/Square.msh", square.Build()}, {"Meshes/Blended.msh", blended.Build()},
                           {"Shaders/Basic.ssh", BasicShaderFile()},
                           {"Textures/stone.dds", TestSupport::MakeSolidDds(4, 4, 0xFF808080u)}});
    const GraphicsMesh* mesh = LoadNow(running, "Meshes/Square.msh");
    GraphicsShader2* shader = running.Graphics().GetBasicShader();
    shader->EnsureAvailable();
    const GraphicsTexture* stone = mesh->GetMaterial(0).parameters[0].texture;
    ASSERT_NE(stone, nullptr);
    stone->EnsureAvailable();
    SoftRenderControl& control = running.Control();

    // Begin is called twice, first with the named style and then with no arguments, and it is
    // matched by the two End calls below.
    ASSERT_TRUE(shader->Begin(shader->FindStyleByName(Name::Create("normal"))));
    shader->Begin();
    mesh->SetShaderParameters(shader, 0);
    // The call log is cleared after the parameters are set, so only what Render issues is
    // inspected.
    control.ClearCalls();
    shader->Render("mesh");
    const std::vector<SoftRenderCall> textures = control.GetCalls("SetTexture");
    ASSERT_FALSE(textures.empty());
    EXPECT_EQ(textures.back().Pointer(1), stone->GetTexture());
    const std::vector<SoftRenderCall> constants = control.GetCalls("SetPixelShaderConstants");
    ASSERT_FALSE(constants.empty());
    // The three colour components are expected as arguments 2 to 4 of the last pixel shader
    // constant call.
    EXPECT_FLOAT_EQ(constants.back().Real(2), 0.25f) << "the material's colour";
    EXPECT_FLOAT_EQ(constants.back().Real(3), 0.5f);
    EXPECT_FLOAT_EQ(constants.back().Real(4), 0.75f);
    shader->End();
    shader->End();

    // The same shader draws the blended faces of the mesh that has them, and nothing for the other.
    control.ClearCalls();
    ASSERT_TRUE(shader->Begin(shader->FindStyleByName(Name::Create("normal"))));
    mesh->RenderBlendedFaces(&running.Device(), shader);
    // The plain square has no blended faces, so no draw call may be issued for it.
    EXPECT_EQ(control.CountCalls("DrawIndexedPrimitive"), 0u);
    const GraphicsMesh* withBlended = LoadNow(running, "Meshes/Blended.msh");
    withBlended->RenderBlendedFaces(&running.Device(), shader);
    shader->End();
    const std::vector<SoftRenderCall> draws = control.GetCalls("DrawIndexedPrimitive");
    ASSERT_EQ(draws.size(), 1u);
    // Six blended indices make two faces, drawn in a single call that covers all four vertices.
    EXPECT_EQ(draws[0].Int(2), 4) << "every vertex";
    EXPECT_EQ(draws[0].Int(3), 2) << "every blended face";
    const std::vector<SoftRenderCall> bound = control.GetCalls("SetVertexBuffer");
    ASSERT_FALSE(bound.empty());
    // The vertex buffer is bound with the stride read from the file, 24 bytes for the square.
    EXPECT_EQ(bound.back().Int(3), 24) << "the file's stride";
}

} // namespace
} // namespace GAME
