// Mesh instances: dissolving and section fading over time, the box around the hit boxes under a
// pose, picking against a brute-force march, copies, and drawing through the scene renderer with
// the parameters the device receives.
#include "graphics/mesh/GraphicsMeshInstance.h"

#include "core/math/Frustum.h"
#include "core/math/Ray.h"
#include "data/resources/ResourceLoader.h"
#include "graphics/GraphicsCanvas.h"
#include "graphics/GraphicsEngine.h"
#include "graphics/GraphicsTexture.h"
#include "graphics/RenderDevice.h"
#include "graphics/drawing/DebugRenderManager.h"
#include "graphics/mesh/GraphicsMesh.h"
#include "graphics/mesh/MeshRenderInfo.h"
#include "graphics/scene/Camera.h"
#include "graphics/scene/GraphicsSceneRenderer.h"
#include "graphics/shaders/GraphicsShader2.h"
#include "world/regions/Region.h"

#include "GraphicsBuilder/ShaderFileWriter.h"
#include "support/ConstantSpyShader.h"
#include "support/MeshFiles.h"
#include "support/RunningEngine.h"
#include "support/SceneFrame.h"
#include "support/TextureFiles.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <memory>
#include <random>
#include <thread>
#include <vector>

namespace GAME {
namespace {

using TestSupport::ConstantSpyShader;
using TestSupport::MeshFileBuilder;
using Tools::ShaderFileWriter;

// Size in pixels of the frame the draw tests render and read back.
constexpr int kWidth = 64;
constexpr int kHeight = 48;
// The shader named by the materials of every test mesh.
constexpr const char* kSpy = "Shaders/Spy.ssh";

ConstantSpyShader Spy()
{
    // Constants the spy shader declares and records. Each register holds four floats, so the four
    // float4x3 bone entries take three registers each, as the bone checks at the end read them.
    return ConstantSpyShader{{{"objectToWorldMatrix", SHADER_FLOAT4X4, 1},
                              {"diffuseColor", SHADER_FLOAT4, 1},
                              {"transparencyValue", SHADER_FLOAT4, 1},
                              {"shadowBias", SHADER_FLOAT, 1},
                              {"dissolveValue", SHADER_FLOAT, 1},
                              {"dissolveColor", SHADER_FLOAT3, 1},
                              {"boneMatrix", SHADER_FLOAT4X3, 4}}};
}

// A square of two face sets, one in a section of its own that never fades.
MeshFileBuilder TwoSectionSquare()
{
    MeshFileBuilder mesh = TestSupport::MakeSquareMesh(kSpy);
    // The first face set is cut to one face and the second adds another one-face set with the same
    // box, giving each section its own faces.
    mesh.faceSets[0].faceCount = 1;
    mesh.faceSets[0].box = ABBox(Vec3(0, 0, 0), Vec3(1, 1, 0.1f));
    mesh.faceSets.push_back({0, 1, 1, 1, ABBox(Vec3(0, 0, 0), Vec3(1, 1, 0.1f)), {}});
    mesh.sections = {"Body", "NoTransparency"};
    return mesh;
}

// A chain of four bones (each a unit along x) with a hit box on each.
MeshFileBuilder BoxedChain()
{
    MeshFileBuilder chain = TestSupport::MakeChainMesh(4);
    chain.materials[0].shader = kSpy;
    chain.sections = {"Body"};
    for (int i = 0; i < 4; ++i)
        chain.hitBoxes.push_back({"Box" + std::to_string(i), Vec3(0.5f, 0.25f, 0.2f),
                                  Coords::Translation(Vec3(static_cast<float>(i) + 0.5f, 0, 0)), i});
    return chain;
}

class MeshInstanceTest : public ::testing::Test {
protected:
    // Every shader file carries the same spy constant block, so whichever shader an instance
    // switches to (base, T variant or dissolve) records constants in one layout.
    MeshInstanceTest()
        : running({{"Shaders/Spy.ssh", ShaderFileWriter::WriteForAllGenerations(Spy().Block())},
                   {"Shaders/SpyT.ssh", ShaderFileWriter::WriteForAllGenerations(Spy().Block())},
                   {"Shaders/StandardDissolveStatic.ssh", ShaderFileWriter::WriteForAllGenerations(Spy().Block())},
                   {"Shaders/StandardDissolveSkinned.ssh", ShaderFileWriter::WriteForAllGenerations(Spy().Block())},
                   {"Textures/dissolve.dds", TestSupport::MakeSolidDds(4, 4, 0xFF808080u)},
                   {"Meshes/square.msh", TestSupport::MakeSquareMesh(kSpy).Build()},
                   {"Meshes/sections.msh", TwoSectionSquare().Build()},
                   {"Meshes/chain.msh", BoxedChain().Build()}}),
          region(ABBox(Vec3(), Vec3(50, 50, 50)))
    {
    }

    // An instance of the mesh, loaded as a level loads it: queued, then polled until ready.
    std::unique_ptr<GraphicsMeshInstance> Loaded(const char* mesh)
    {
        auto instance = std::make_unique<GraphicsMeshInstance>();
        instance->SetMesh(mesh);
        instance->PreLoad(true);
        // Polls for up to 1000 * 2 ms = 2 s while the queued load finishes on its own.
        for (int i = 0; i < 1000 && !instance->GetIsReadyToRender(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        EXPECT_TRUE(instance->GetIsReadyToRender()) << mesh;
        // The bounding box is built only after the mesh is ready, because it comes from the loaded
        // mesh.
        instance->UpdateBoundingBox();
        return instance;
    }

    // One frame of the instances through the scene renderer, read back.
    std::vector<Pixel> Draw(const std::vector<GraphicsMeshInstance*>& instances)
    {
        const Viewport viewport(0, 0, kWidth, kHeight);
        TestSupport::PlainSceneRenderer renderer;
        renderer.SetViewer(&region, camera, viewport, camera.GetFrustum(viewport));
        renderer.AddRegionToScene(&region);
        for (GraphicsMeshInstance* instance : instances) {
            // Each instance is prepared before it is added, so the renderer gathers current state.
            instance->PrepareForRendering();
            renderer.AddRenderable(instance, &region);
        }
        RenderDevice& device = running.Device();
        EXPECT_TRUE(device.BeginFrame());
        device.SetViewport(viewport);
        device.SetClearColor(Color(0, 0, 0, 1));
        device.Clear(RENDER_CLEAR_COLOR | RENDER_CLEAR_DEPTH);
        // The call record is cleared only after the clear, so recorded calls hold just what the
        // renderer sends.
        if (running.Recording())
            running.Control().ClearCalls();
        renderer.RenderStyle(*running.Graphics().GetCanvas(), Name::Create("normal"));
        device.EndFrame();
        std::vector<Pixel> frame(kWidth * kHeight);
        EXPECT_TRUE(TestSupport::ReadFrame(device, frame.data(), kWidth, kHeight));
        return frame;
    }

    Pixel At(const std::vector<Pixel>& frame, const Vec3& point) const
    {
        const Vec2 p = camera.Project(point, Viewport(0, 0, kWidth, kHeight));
        // Flooring then clamping means a point projected off screen reads the nearest edge pixel
        // instead of indexing out of range. Pixels are stored row by row.
        const int x = std::clamp(static_cast<int>(std::floor(p.x)), 0, kWidth - 1);
        const int y = std::clamp(static_cast<int>(std::floor(p.y)), 0, kHeight - 1);
        return frame[y * kWidth + x];
    }

    TestSupport::RunningEngine running;
    Region region;
    Camera camera;
};

TEST_F(MeshInstanceTest, DissolvesRunTheirCourseAndDropTheirShader)
{
    auto square = Loaded("Meshes/square.msh");
    auto chain = Loaded("Meshes/chain.msh");
    struct Case {
        const char* name;
        GraphicsMeshInstance* instance;
        bool un;
        float seconds;
        std::vector<int> steps;
        std::vector<float> progress; // after each step
        int duration;
        const char* shader;
    };
    // The steps are milliseconds. Two seconds: 1000 ms gives 0.5 and 1000 more gives 1. Skinned:
    // 250 of 1000 ms gives 0.25 and the next 900 end it at 1. Back: starting from 1, 250 ms gives
    // 0.75. Durations below a millisecond, including zero and negative, become 1 ms, so a step of
    // 0 leaves the start value and any later step finishes.
    const std::vector<Case> cases = {
        {"two seconds", square.get(), false, 2.0f, {1000, 1000}, {0.5f, 1.0f}, 2000, "Shaders/StandardDissolveStatic.ssh"},
        {"skinned", chain.get(), false, 1.0f, {250, 900}, {0.25f, 1.0f}, 1000, "Shaders/StandardDissolveSkinned.ssh"},
        {"back", square.get(), true, 1.0f, {250, 1000}, {0.75f, 0.0f}, 1000, "Shaders/StandardDissolveStatic.ssh"},
        {"under a millisecond", square.get(), false, 0.0004f, {0, 1}, {0.0f, 1.0f}, 1, "Shaders/StandardDissolveStatic.ssh"},
        {"no time", square.get(), false, 0.0f, {0, 3}, {0.0f, 1.0f}, 1, "Shaders/StandardDissolveStatic.ssh"},
        {"negative time", square.get(), true, -2.0f, {5}, {0.0f}, 1, "Shaders/StandardDissolveStatic.ssh"},
    };
    for (const Case& c : cases) {
        GraphicsMeshInstance& instance = *c.instance;
        if (c.un)
            instance.BeginUnDissolve(255, 0, 0, c.seconds, "Textures/dissolve.dds");
        else
            instance.BeginDissolve(255, 0, 0, c.seconds, "Textures/dissolve.dds");
        // The duration is kept in whole milliseconds.
        EXPECT_EQ(instance.GetDissolveDuration(), c.duration) << c.name;
        EXPECT_EQ(instance.GetDissolveParam(), c.un ? 1.0f : 0.0f) << c.name;
        if (c.un) {
            EXPECT_FALSE(instance.GetIsDissolved()) << "undissolving clears the flag: " << c.name;
        }
        ASSERT_NE(instance.GetOverrideShader(), nullptr) << c.name;
        EXPECT_EQ(instance.GetOverrideShader()->GetFileName(), c.shader) << c.name;
        // While dissolving, the instance answers the normal style with its override shader instead
        // of the material's.
        EXPECT_EQ(instance.GetShader2(0, Name::Create("normal")), instance.GetOverrideShader()) << c.name;
        for (std::size_t i = 0; i < c.steps.size(); ++i) {
            Vec3 motion;
            instance.Update(c.steps[i], motion, false);
            EXPECT_NEAR(instance.GetDissolveParam(), c.progress[i], 1e-6f) << c.name << " step " << i;
        }
        EXPECT_FALSE(instance.IsDissolving()) << c.name;
        EXPECT_EQ(instance.GetIsDissolved(), !c.un) << c.name;
        // Once the dissolve completes, the override is dropped and the material shaders come back.
        EXPECT_EQ(instance.GetOverrideShader(), nullptr) << c.name;
        ASSERT_NE(instance.GetDissolveTexture(), nullptr) << "the texture stays: " << c.name;
    }
}

TEST_F(MeshInstanceTest, SectionsFadeWhileFlaggedAndComeBackAfter)
{
    auto instance = Loaded("Meshes/sections.msh");
    Frustum everything;
    // The two single-plane frustums differ only in the plane's offset. As the steps show, the
    // square counts as inside the first and outside the second.
    everything.planes.push_back(Plane(Vec3(0, 1, 0), 100.0f));
    const Frustum nothing{{Plane(Vec3(0, 1, 0), -100.0f)}};
    struct Step {
        const Frustum* flagged; // null: no SetTransparency this frame
        int ms;
        float minimum;
        float body;
    };
    const std::vector<Step> steps = {
        {&everything, 375, 0.2f, 0.5f},  // a full fade takes 750 ms
        {nullptr, 375, 0.2f, 1.0f},      // the flag lasts one update
        {&everything, 1000, 0.2f, 0.2f}, // never below the minimum
        {&nothing, 150, 0.2f, 0.4f},     // outside the frustum: back up
        {&everything, 0, 0.2f, 0.4f},
    };
    for (std::size_t i = 0; i < steps.size(); ++i) {
        if (steps[i].flagged != nullptr)
            instance->SetTransparency(*steps[i].flagged);
        instance->UpdateSectionOpacities(steps[i].ms, steps[i].minimum);
        ASSERT_EQ(instance->GetNumSections(), 2u);
        EXPECT_NEAR(instance->GetSectionOpacity(0), steps[i].body, 1e-5f) << i;
        EXPECT_EQ(instance->GetSectionOpacity(1), 1.0f) << "\"NoTransparency\" never fades: " << i;
    }
    // Index 7 is past the two sections.
    instance->SetSectionOpacity(0.3f, 7);
    EXPECT_EQ(instance->GetSectionOpacity(7), 1.0f) << "a section past the list is ignored";
}

TEST_F(MeshInstanceTest, TheBoxEnclosesTheHitBoxesUnderThePoseAndRaysPickThem)
{
    auto instance = Loaded("Meshes/chain.msh");
    const GraphicsMesh* mesh = instance->GetMesh();
    SkeletalPose pose;
    pose.SetBoneCoords(Name::Create("Bone0"), Coords());
    pose.SetBoneCoords(Name::Create("Bone1"), Coords::Rotation(Vec3(0, 0, 1), 1.2f));
    pose.SetBoneCoords(Name::Create("Bone2"), Coords::Rotation(Vec3(0, 1, 0), -0.7f));
    pose.SetBoneCoords(Name::Create("Bone3"), Coords());
    instance->SetSkeletalPose(pose);
    // The scale applies to hit box extents and origins, not to the region frame set next.
    instance->SetScale(1.5f);
    const Coords frame = Coords::Translation(Vec3(3, -1, 2)) * Coords::Rotation(Vec3(0, 1, 0), 0.4f);
    instance->SetObjectToRegionCoords(frame);
    // The pose has to be applied before the boxes below are read from the instance.
    instance->UpdatePose(nullptr, true);

    // The brute-force box: every corner of every posed hit box, scaled.
    Vec3 low(1e9f, 1e9f, 1e9f), high(-1e9f, -1e9f, -1e9f);
    std::vector<OBBox> boxes;
    for (unsigned int i = 0; i < mesh->GetNumHitBoxes(); ++i) {
        const GraphicsMesh::HitBox hit = mesh->GetHitBox(i, pose);
        Coords coords = hit.coords;
        // Only the origin is scaled, so the box axes stay unit length and the extents carry the
        // scale.
        coords.origin = coords.origin * 1.5f;
        boxes.emplace_back(hit.extents * 1.5f, coords);
        Vec3 corners[8];
        boxes.back().GetCorners(corners);
        for (const Vec3& corner : corners) {
            low = Min(low, corner);
            high = Max(high, corner);
        }
    }
    const ABBox box = instance->GetObjectSpaceBoundingBox();
    EXPECT_NEAR((box.center - (low + high) * 0.5f).Length(), 0.0f, 1e-4f);
    EXPECT_NEAR((box.extents - (high - low) * 0.5f).Length(), 0.0f, 1e-4f);
    const OBBox placed = instance->GetRegionSpaceBoundingBox();
    // The region box is the object box moved by the frame, with its extents unchanged.
    EXPECT_NEAR((placed.coords.origin - frame.TransformPoint(box.center)).Length(), 0.0f, 1e-4f);
    EXPECT_EQ(placed.extents, box.extents);

    // As debug boxes: the object box, and one box per hit box.
    DebugRenderManager* debug = DebugRenderManager::Get();
    instance->RenderBoundingBox(Vec3(1, 0, 0));
    instance->RenderHitBoxes(&region, Vec3(1, 0, 0));
    // The object box adds one queued item and each hit box adds one.
    EXPECT_EQ(debug->GetNumQueuedItems(), 1u + mesh->GetNumHitBoxes());

    // Picking against a march along each ray in small steps.
    std::mt19937 random(21);
    std::uniform_real_distribution<float> spread(-1.0f, 1.0f);
    int hits = 0;
    for (int i = 0; i < 300; ++i) {
        const Vec3 origin = box.center + Vec3(spread(random), spread(random), spread(random)) * 6.0f;
        const Vec3 target = box.center + Vec3(spread(random), spread(random), spread(random)) * 2.0f;
        const Ray ray(origin, (target - origin).Unit());
        Intersection hit;
        instance->GetIntersection(ray, hit, PHYSICS_SURFACE_STONE);
        float marched = Infinity;
        constexpr float kStep = 0.002f;
        // Steps of 0.002 along up to 20 units. A hit found this way can be up to one step late, so
        // distances are compared within two steps.
        for (float t = 0.0f; t < 20.0f && marched == Infinity; t += kStep) {
            const Vec3 p = ray.GetPoint(t);
            for (const OBBox& b : boxes) {
                const Vec3 local = b.coords.Inverse().TransformPoint(p);
                if (std::fabs(local.x) <= b.extents.x && std::fabs(local.y) <= b.extents.y &&
                    std::fabs(local.z) <= b.extents.z)
                    marched = t;
            }
        }
        if (marched == Infinity) {
            EXPECT_EQ(hit.distance, Infinity) << i;
            continue;
        }
        ++hits;
        EXPECT_NEAR(hit.distance, marched, 2.0f * kStep) << i;
        EXPECT_NEAR((hit.point - ray.GetPoint(hit.distance)).Length(), 0.0f, 1e-4f);
        Intersection none;
        instance->GetIntersection(ray, none, PHYSICS_SURFACE_UNWALKABLE);
        // The same ray picked with PHYSICS_SURFACE_UNWALKABLE must miss even though it hits with
        // stone.
        EXPECT_EQ(none.distance, Infinity) << "surface 0 picks nothing";
    }
    // At least 30 of 300 rays must hit, so the comparison is not met only by misses.
    EXPECT_GT(hits, 30);

    // Without hit boxes the mesh box answers; from inside it, at once.
    auto square = Loaded("Meshes/square.msh");
    Intersection inside;
    // This ray starts on the square's plane inside its box, so it hits at distance 0 at its own
    // origin.
    square->GetIntersection(Ray(Vec3(0.5f, 0.5f, 0.0f), Vec3(0, 0, 1)), inside, PHYSICS_SURFACE_STONE);
    EXPECT_EQ(inside.distance, 0.0f);
    EXPECT_EQ(inside.point, Vec3(0.5f, 0.5f, 0.0f));
    Intersection ahead;
    square->GetIntersection(Ray(Vec3(0.5f, 0.5f, -3.0f), Vec3(0, 0, 1)), ahead, PHYSICS_SURFACE_STONE);
    EXPECT_FLOAT_EQ(ahead.distance, 3.0f);
    Intersection miss;
    square->GetIntersection(Ray(Vec3(1.5f, 0.5f, -3.0f), Vec3(0, 0, 1)), miss, PHYSICS_SURFACE_STONE);
    EXPECT_EQ(miss.distance, Infinity);
}

TEST_F(MeshInstanceTest, PlacedCopiesDrawWhereTheCameraProjectsThemAtTheirFramesAndScales)
{
    camera.SetCoords(Coords::Translation(Vec3(0, 0, -10)));
    auto left = Loaded("Meshes/square.msh");
    left->SetObjectToRegionCoords(Coords::Translation(Vec3(-3, 1, 0)) * Coords::Rotation(Vec3(0, 0, 1), 0.5f));
    left->SetScale(1.5f);
    // A copy takes references of its own: it outlives the first instance of the mesh.
    auto right = std::make_unique<GraphicsMeshInstance>(*left);
    left->BeginDissolve(0, 255, 0, 5.0f, "Textures/dissolve.dds");
    *right = *left;
    right->SetObjectToRegionCoords(Coords::Translation(Vec3(3, -1, 0)));
    right->SetScale(0.5f);
    EXPECT_EQ(right->GetMesh(), left->GetMesh());
    EXPECT_EQ(right->GetDissolveTexture(), left->GetDissolveTexture());
    EXPECT_EQ(right->GetOverrideShader(), left->GetOverrideShader());
    Vec3 motion;
    // 10 s is past the 5 s dissolve, so the first instance finishes and drops its shader before it
    // is cleared and destroyed.
    left->Update(10000, motion, false);
    left->SetMesh(static_cast<const char*>(nullptr));
    left.reset();
    // Anything the copy still references must survive this unload.
    running.Graphics().UnloadUnreferencedResources();
    ASSERT_NE(right->GetMesh(), nullptr);
    EXPECT_EQ(right->GetMesh()->GetLoadedState(), Resource::LOADED);
    EXPECT_EQ(right->GetDissolveTexture()->GetFileName(), "Textures/dissolve.dds");
    EXPECT_EQ(right->GetOverrideShader()->GetFileName(), "Shaders/StandardDissolveStatic.ssh");
    right->Update(10000, motion, false);
    EXPECT_TRUE(right->GetIsDissolved()) << "the copy dissolves on its own clock";

    // A fresh instance stands in at the first one's place and scale, so the frame has two squares
    // to check.
    auto again = Loaded("Meshes/square.msh");
    again->SetObjectToRegionCoords(Coords::Translation(Vec3(-3, 1, 0)) * Coords::Rotation(Vec3(0, 0, 1), 0.5f));
    again->SetScale(1.5f);
    const std::vector<Pixel> frame = Draw({again.get(), right.get()});
    const Coords leftFrame = again->GetObjectToRegionCoords();
    // The left square's points are scaled before its rotated frame is applied. The right square
    // has no rotation, so its points are only scaled and moved.
    const auto leftPoint = [&](float x, float y) { return leftFrame.TransformPoint(Vec3(x, y, 0) * 1.5f); };
    const auto rightPoint = [&](float x, float y) { return Vec3(3, -1, 0) + Vec3(x, y, 0) * 0.5f; };
    EXPECT_EQ(At(frame, leftPoint(0, 0)), 0xFFFF0000u);
    EXPECT_EQ(At(frame, leftPoint(0.8f, -0.8f)), 0xFFFF0000u);
    EXPECT_EQ(At(frame, leftPoint(1.3f, 0)), 0xFF000000u);
    EXPECT_EQ(At(frame, rightPoint(0, 0)), 0xFFFF0000u);
    EXPECT_EQ(At(frame, rightPoint(-0.8f, 0.8f)), 0xFFFF0000u);
    EXPECT_EQ(At(frame, rightPoint(1.6f, 0)), 0xFF000000u) << "half size";
    // The origin lies between the two squares and must stay the clear colour.
    EXPECT_EQ(At(frame, Vec3(0, 0, 0)), 0xFF000000u);
}

TEST_F(MeshInstanceTest, AFadedSectionUsesTheTVariantAndAnInvisibleOneIsNotDrawn)
{
    camera.SetCoords(Coords::Translation(Vec3(0, 0, -10)));
    auto instance = Loaded("Meshes/square.msh");
    const GraphicsMesh::Material& material = instance->GetMesh()->GetMaterial(0);
    ASSERT_NE(material.variant, nullptr);
    EXPECT_EQ(material.variant->GetFileName(), "Shaders/SpyT.ssh");
    const Name normal = Name::Create("normal");
    // A default Frustum flags the instance for transparency, so section opacities are used when
    // drawing.
    instance->SetTransparency(Frustum());
    struct Case {
        float opacity;
        GraphicsShader2* shader;
        bool drawn;
    };
    // Full opacity keeps the material shader. Any lower opacity switches to the T variant, and
    // zero opacity also skips the draw.
    for (const Case& c : {Case{1.0f, material.shader, true}, Case{0.99f, material.variant, true},
                          Case{0.0f, material.variant, false}}) {
        instance->SetSectionOpacity(c.opacity, 0);
        EXPECT_EQ(instance->GetShader2(0, normal), c.shader) << c.opacity;
        EXPECT_EQ(instance->GetOpacity(0, normal), c.opacity);
        const std::vector<Pixel> frame = Draw({instance.get()});
        if (running.Recording()) {
            // The device call count is checked only when the engine records calls. The pixel check
            // below runs either way.
            EXPECT_EQ(running.Control().CountCalls("DrawIndexedPrimitive"), c.drawn ? 1u : 0u) << c.opacity;
        }
        EXPECT_EQ(At(frame, Vec3(0, 0, 0)), c.drawn ? 0xFFFF0000u : 0xFF000000u) << c.opacity;
    }

    // No mesh: no passes, order 0.
    GraphicsMeshInstance empty;
    // With no mesh there are no passes, the sort order is 0 and there is no shader.
    EXPECT_EQ(empty.GetNumRenderPasses(normal, RENDER_GENERATION_GEFORCE6), 0);
    EXPECT_EQ(empty.GetRenderPassSortOrder(0, normal, RENDER_GENERATION_GEFORCE6), 0);
    EXPECT_EQ(empty.GetShader2(0, normal), nullptr);
}

// Draws no faces of any pass: what RenderPass draws comes from GetPassFaces.
class FacelessInstance : public GraphicsMeshInstance {
public:
    // Both outputs are zeroed, so every pass of this instance draws nothing.
    void GetPassFaces(int, int& firstIndex, int& faceCount, const MeshRenderInfo&) const override
    {
        firstIndex = 0;
        faceCount = 0;
    }
};

TEST_F(MeshInstanceTest, EachPassDrawsTheFacesOfItsFaceSet)
{
    auto instance = Loaded("Meshes/sections.msh");
    MeshRenderInfo info;
    instance->GetMesh()->GetMeshRenderInfo(info);
    struct Case {
        int pass;
        int firstIndex;
        int faceCount;
    };
    // Pass 1 starts at index 3, one triangle after pass 0. Passes past the face sets or below zero
    // give 0 and 0.
    for (const Case& c : {Case{0, 0, 1}, Case{1, 3, 1}, Case{2, 0, 0}, Case{-1, 0, 0}}) {
        // The -7 starting values show that the outputs are written even for out-of-range passes.
        int firstIndex = -7;
        int faceCount = -7;
        instance->GetPassFaces(c.pass, firstIndex, faceCount, info);
        EXPECT_EQ(firstIndex, c.firstIndex) << c.pass;
        EXPECT_EQ(faceCount, c.faceCount) << c.pass;
    }
    int firstIndex = -7;
    int faceCount = -7;
    instance->GetPassFaces(0, firstIndex, faceCount, MeshRenderInfo{});
    EXPECT_EQ(faceCount, 0) << "no face sets in the info";

    camera.SetCoords(Coords::Translation(Vec3(0, 0, -10)));
    FacelessInstance faceless;
    // Loaded by hand because Loaded makes a plain GraphicsMeshInstance, not this subclass.
    faceless.SetMesh("Meshes/square.msh");
    faceless.PreLoad(true);
    for (int i = 0; i < 1000 && !faceless.GetIsReadyToRender(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    ASSERT_TRUE(faceless.GetIsReadyToRender());
    faceless.UpdateBoundingBox();
    const std::vector<Pixel> frame = Draw({&faceless});
    if (running.Recording()) {
        EXPECT_EQ(running.Control().CountCalls("DrawIndexedPrimitive"), 0u);
    }
    EXPECT_EQ(At(frame, Vec3(0, 0, 0)), 0xFF000000u);
}

TEST_F(MeshInstanceTest, TheDeviceReceivesColourTransparencyAndTheBoneMatricesOfThePose)
{
    camera.SetCoords(Coords::Translation(Vec3(0, 0, -10)));
    auto instance = Loaded("Meshes/chain.msh");
    SkeletalPose pose;
    pose.SetBoneCoords(Name::Create("Bone1"), Coords::Rotation(Vec3(0, 0, 1), 0.6f));
    pose.SetBoneCoords(Name::Create("Bone2"), Coords::Translation(Vec3(0, 0.5f, 0)) * Coords::Rotation(Vec3(1, 0, 0), 0.3f));
    instance->SetSkeletalPose(pose);
    instance->UpdatePose(nullptr, true);
    instance->SetDiffuseColor(Color(0.2f, 0.4f, 0.6f, 1.0f));
    instance->SetHighlight(0.3f);
    instance->SetShadowBias(0.05f);
    instance->SetTransparency(Frustum());
    const ConstantSpyShader spy = Spy();
    // Sets the section opacity, draws one frame and replays the recorded constant uploads into one
    // flat register array.
    const auto registersAfter = [&](float opacity) {
        instance->SetSectionOpacity(opacity, 0);
        Draw({instance.get()});
        return ConstantSpyShader::Replay(running.Control().GetCalls("SetVertexShaderConstants"));
    };
    const auto reg = [&](const std::vector<float>& registers, const char* name, int offset = 0) {
        // Registers are four floats wide, so register n plus offset starts at float (n + offset) *
        // 4.
        const std::size_t at = (spy.Register(name) + offset) * 4;
        return std::vector<float>(registers.begin() + at, registers.begin() + at + 4);
    };
    const float p = 1.0f / 255.0f;
    struct Case {
        float opacity;
        std::vector<float> transparency;
    };
    // At full opacity transparency is all ones. At 0.5 the expected value is 1/255 in three
    // components and 0.5 in the third.
    for (const Case& c : {Case{1.0f, {1, 1, 1, 1}}, Case{0.5f, {p, p, 0.5f, p}}}) {
        const std::vector<float> registers = registersAfter(c.opacity);
        const std::vector<float> transparency = reg(registers, "transparencyValue");
        for (int k = 0; k < 4; ++k)
            EXPECT_NEAR(transparency[k], c.transparency[k], 1e-5f) << c.opacity << " " << k;
        // With colour (0.2, 0.4, 0.6) and highlight 0.3, the device receives half of each colour
        // channel and the highlight as the fourth value.
        EXPECT_EQ(reg(registers, "diffuseColor"), (std::vector<float>{0.1f, 0.2f, 0.3f, 0.3f}));
        EXPECT_FLOAT_EQ(reg(registers, "shadowBias")[0], 0.05f);

        // Each palette entry's skinning matrix, three rows of four.
        std::vector<Coords> skin(4);
        instance->GetMesh()->GetAbsCoords(pose, skin.data());
        for (int bone = 0; bone < 4; ++bone) {
            const Coords& m = skin[bone];
            for (int row = 0; row < 3; ++row) {
                const std::vector<float> uploaded = reg(registers, "boneMatrix", bone * 3 + row);
                // Row r of a bone's three registers holds component r of the x, y and z axes
                // followed by component r of the origin.
                const float expected[4] = {m.xAxis[row], m.yAxis[row], m.zAxis[row], m.origin[row]};
                for (int k = 0; k < 4; ++k)
                    EXPECT_NEAR(uploaded[k], expected[k], 1e-5f) << "bone " << bone << " row " << row;
            }
        }
    }
    // Offset 3 is bone 1's first row, and its last float is that bone's origin x, which the posed
    // chain makes nonzero.
    EXPECT_NE(reg(registersAfter(1.0f), "boneMatrix", 3)[3], 0.0f) << "the posed chain moves its bones";
}

} // namespace
} // namespace GAME
