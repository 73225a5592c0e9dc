// The water's render interface and ripple set on the software back end: the passes they offer,
// what their passes ask of the device (read from the call record) with spy shaders standing in
// for the water's, the frame's reflection surfaces and device resets.
#include "terrain/water/WaterRenderInterface.h"

#include "core/Engine.h"
#include "core/objects/ObjectManager.h"
#include "graphics/GraphicsCanvas.h"
#include "graphics/GraphicsEngine.h"
#include "graphics/scene/Camera.h"
#include "graphics/scene/GraphicsSceneRenderer.h"
#include "graphics/shaders/GraphicsShader2.h"
#include "terrain/Terrain.h"
#include "terrain/water/Water.h"
#include "terrain/water/WaterBlock.h"
#include "terrain/water/WaterLayer.h"
#include "terrain/water/WaterPath.h"
#include "terrain/water/WaterType.h"
#include "terrain/water/WaterTypeManager.h"
#include "terrain/water/WaterVertex.h"
#include "terrain/water/WaterWaveSet.h"
#include "world/regions/Region.h"

#include "GraphicsBuilder/ShaderFileWriter.h"
#include "support/ConstantSpyShader.h"
#include "support/ControlPoints.h"
#include "support/RunningEngine.h"
#include "support/SceneFrame.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <string>
#include <vector>

namespace GAME {
namespace {

using Tools::ShaderFileWriter;

// The viewport size used for every frustum and every draw below.
constexpr int kWidth = 64;
constexpr int kHeight = 48;

// Stands in for the water shader: waterColor is the one constant ColourUploads watches, and the
// styles are the five the water's passes ask for.
TestSupport::ConstantSpyShader WaterSpy()
{
    TestSupport::ConstantSpyShader spy;
    spy.parameters = {{"waterColor", SHADER_FLOAT3, 1}};
    spy.styles = {"waterBlockStyle", "waterBlockReflectStyle", "waterPathStyle", "waterPathReflectStyle", "fogStyle"};
    return spy;
}

// Stands in for the waves shader, which needs no parameters, only the three styles of the ripple
// passes.
TestSupport::ConstantSpyShader WavesSpy()
{
    TestSupport::ConstantSpyShader spy;
    spy.styles = {"blendStyle", "bumpStyle", "fogStyle"};
    return spy;
}

std::vector<std::pair<std::string, std::string>> DataFiles()
{
    // Writes each spy's block for every generation under the file names Water loads, so the
    // water's two shaders are these spies.
    return {{Water::kWaterShaderFile, ShaderFileWriter::WriteForAllGenerations(WaterSpy().Block())},
            {Water::kWavesShaderFile, ShaderFileWriter::WriteForAllGenerations(WavesSpy().Block())}};
}

ControlPoint Point(float x, float z)
{
    // Every point has the tangent (5,0) and width 3.
    return TestSupport::MakeControlPoint(x, z, 5.0f, 0.0f, 3.0f);
}

Name Style(const char* name)
{
    return Name::Create(name);
}

// A water of 64 x 64 cells over flat ground at 0 in a region, with types "Pond" and "Lake" of
// different colours, seen from above.
class WaterRendering : public ::testing::Test {
protected:
    WaterRendering()
        : running(DataFiles(), TestSupport::RunningEngine::Setup::Sized(kWidth, kHeight)),
          region(ABBox(Vec3(32, 16, 32), Vec3(32, 16, 32)))
    {
        // Two types with distinct colours, so the blocks of different types cannot share a colour
        // upload.
        pond = WaterTypeManager::Get()->CreateWaterType("Pond");
        pond->WaterColor() = Vec3(1, 0, 0);
        lake = WaterTypeManager::Get()->CreateWaterType("Lake");
        lake->WaterColor() = Vec3(0, 0, 1);
        terrain.New(64, 64);
        water.Initialize(64, 64, &terrain, nullptr);
        for (GraphicsShader2* shader : {water.GetWaterShader(), water.GetWavesShader()}) {
            EXPECT_NE(shader, nullptr);
            // A missing shader is reported by the EXPECT above and skipped.
            if (shader != nullptr)
                shader->EnsureAvailable();
        }
        // The eye is 80 above the centre; the target is 0.01 off in z so the view direction is not
        // exactly parallel to the up vector (0,1,0).
        camera.SetCoords(Coords::LookAt(Vec3(32, 80, 32.01f), Vec3(32, 0, 32), Vec3(0, 1, 0)));
        camera.SetFarPlane(500.0f);
    }
    ~WaterRendering() override
    {
        water.Initialize(64, 64, &terrain, nullptr); // its objects go before their types
        WaterTypeManager::Get()->ReleaseWaterType(pond);
        WaterTypeManager::Get()->ReleaseWaterType(lake);
        terrain.Unload();
        // Destroys the objects left pending by the releases above.
        ObjectManager::Get()->DestroyPendingObjects(UINT_MAX);
    }

    Frustum View() const { return camera.GetFrustum(Viewport(0, 0, kWidth, kHeight)); }
    // A frustum that sees nothing of the water: looking up from above it.
    Frustum Away() const
    {
        Camera up;
        // Same eye, looking up, so the frustum misses everything below it.
        up.SetCoords(Coords::LookAt(Vec3(32, 80, 32), Vec3(32, 200, 32.01f), Vec3(0, 1, 0)));
        return up.GetFrustum(Viewport(0, 0, kWidth, kHeight));
    }
    // Pond, lake and pond layers of a few blocks each, a lake river and a wave set.
    void MakeMixedWater()
    {
        // Pond at 5, lake at 4 and pond at 3, at separate spots, so two layers share a type and
        // one differs.
        water.AddWaterLayer("Pond", 5.0f)->UpdateArea(Vec3(4, 0, 4), 6.0f, true);
        water.AddWaterLayer("Lake", 4.0f)->UpdateArea(Vec3(22, 0, 4), 6.0f, true);
        water.AddWaterLayer("Pond", 3.0f)->UpdateArea(Vec3(40, 0, 40), 6.0f, true);
        // A lake river at height 2 from (5,55) to (25,55), and a wave set at height 1 from (35,20)
        // to (55,20).
        WaterPath* river = water.AddWaterPath("Lake", 2.0f, Point(5, 55));
        river->AddControlPoint(Point(25, 55));
        WaterWaveSet* waves = water.AddWaveSet(1.0f, Point(35, 20));
        waves->AddControlPoint(Point(55, 20));
    }
    unsigned int NumElements(WaterElement::ElementType type) const
    {
        std::vector<WaterElement*> all;
        water.GetSpace()->GetAllObjects(all);
        // Counts the elements of one kind among all objects in the water's space.
        return unsigned(std::count_if(all.begin(), all.end(), [&](const WaterElement* e) { return e->GetElementType() == type; }));
    }
    // One style of the water's passes through a scene renderer, with the calls recorded.
    void Draw(const char* style)
    {
        const Viewport viewport(0, 0, kWidth, kHeight);
        TestSupport::PlainSceneRenderer renderer;
        renderer.SetViewer(&region, camera, viewport, View());
        renderer.AddRegionToScene(&region);
        // The region adds no renderables of its own, so the water is the only thing drawn.
        ASSERT_EQ(renderer.GetNumRenderables(), 0u);
        renderer.AddRenderable(&water.GetRenderInterface(), &region);
        RenderDevice& device = running.Device();
        ASSERT_TRUE(device.BeginFrame());
        // Cleared after BeginFrame, so only the style's own calls stay recorded.
        running.Control().ClearCalls();
        renderer.RenderStyle(*running.Graphics().GetCanvas(), Style(style));
        device.EndFrame();
    }
    // Block strips: 100 vertices each.
    std::size_t BlockDraws()
    {
        std::size_t n = 0;
        for (const SoftRenderCall& call : running.Control().GetCalls("DrawIndexedPrimitive"))
            n += call.Int(0) == RENDER_PRIMITIVE_TRIANGLE_STRIP && call.Int(2) == 100 ? 1 : 0;
        return n;
    }
    // Vertex buffers bound with the water vertex's stride.
    std::size_t Binds()
    {
        std::size_t n = 0;
        for (const SoftRenderCall& call : running.Control().GetCalls("SetVertexBuffer"))
            n += call.Int(3) == 32 && call.Pointer(1) != nullptr ? 1 : 0;
        return n;
    }
    // How often the water colour reached the device: once per run of one type and reflection.
    std::size_t ColourUploads()
    {
        const std::uint32_t colour = WaterSpy().Register("waterColor");
        std::size_t n = 0;
        for (const SoftRenderCall& call : running.Control().GetCalls("SetVertexShaderConstants"))
            n += call.Int(0) <= colour && colour < call.Int(0) + call.Int(1) ? 1 : 0;
        return n;
    }

    TestSupport::RunningEngine running;
    Region region;
    Terrain terrain{nullptr};
    Water water{&region};
    WaterType* pond = nullptr;
    WaterType* lake = nullptr;
    Camera camera;
};

TEST_F(WaterRendering, FivePassesAtOneSortOrderOnlyWhileWaterIsInView)
{
    WaterRenderInterface& drawn = water.GetRenderInterface();
    const Name emissive = Style("emissiveStyle");
    TestSupport::PlainSceneRenderer renderer;
    renderer.SetViewer(&region, camera, Viewport(0, 0, kWidth, kHeight), View());
    renderer.AddRegionToScene(&region);

    // With no water yet, nothing is added and no passes are offered.
    water.AddToScene(renderer, View());
    EXPECT_EQ(renderer.GetNumRenderables(), 0u) << "no water at all";
    EXPECT_EQ(drawn.GetNumRenderPasses(emissive, RENDER_GENERATION_UNKNOWN), 0);

    MakeMixedWater();
    // The water exists but the frustum misses it, so again nothing is added.
    water.AddToScene(renderer, Away());
    EXPECT_EQ(renderer.GetNumRenderables(), 0u) << "none in view";
    EXPECT_EQ(drawn.GetNumRenderPasses(emissive, RENDER_GENERATION_UNKNOWN), 0);

    renderer.EnableWater(false);
    water.AddToScene(renderer, View());
    EXPECT_EQ(renderer.GetNumRenderables(), 0u) << "the renderer draws no water";
    renderer.EnableWater(true);
    water.AddToScene(renderer, View());
    // With water enabled and in view, both the water and its ripples are added.
    EXPECT_EQ(renderer.GetNumRenderables(), 2u) << "the water and its ripples";

    ASSERT_EQ(drawn.GetNumRenderPasses(emissive, RENDER_GENERATION_UNKNOWN), 5);
    for (int pass = 0; pass < 5; ++pass) {
        EXPECT_EQ(drawn.GetRenderPassSortOrder(pass, emissive, RENDER_GENERATION_UNKNOWN), 1001);
        // Passes 0 and 1 use the water shader, and 2 to 4 use the waves shader.
        EXPECT_EQ(drawn.GetShader2(pass, emissive), pass < 2 ? water.GetWaterShader() : water.GetWavesShader());
    }
    const char* styles[] = {"waterBlockStyle", "waterPathStyle", "blendStyle", "bumpStyle", "blendStyle"};
    for (int pass = 0; pass < 5; ++pass)
        EXPECT_EQ(drawn.GetShaderStyle(pass, emissive, RENDER_GENERATION_UNKNOWN), Style(styles[pass]));
    // With reflections on, the block and path passes switch to their reflect styles.
    running.Graphics().EnableReflections(true);
    EXPECT_EQ(drawn.GetShaderStyle(0, emissive, RENDER_GENERATION_UNKNOWN), Style("waterBlockReflectStyle"));
    EXPECT_EQ(drawn.GetShaderStyle(1, emissive, RENDER_GENERATION_UNKNOWN), Style("waterPathReflectStyle"));
    // Asked for fog, pass 3 answers with fog itself.
    EXPECT_EQ(drawn.GetShaderStyle(3, Style("fogStyle"), RENDER_GENERATION_UNKNOWN), Style("fogStyle"));

    // The bounds hold every visible element.
    const ABBox bounds = drawn.GetRenderPassBoundingBox();
    for (const WaterElement* element : drawn.GetVisibleElements()) {
        const ABBox& box = element->GetBoundingBox();
        // A union that leaves the bounds unchanged means they already hold the box.
        EXPECT_EQ(bounds.Union(box), bounds);
    }
}

TEST_F(WaterRendering, ElementsDrawInRunsOfOneTypeInAStableOrder)
{
    MakeMixedWater();
    WaterRenderInterface& drawn = water.GetRenderInterface();
    ASSERT_TRUE(drawn.Update(IntVec3(), View()));
    std::vector<WaterElement*> expected;
    const Frustum view = View();
    // Every element that GetBlocksInFrustum finds, stably sorted by type pointer, so elements of
    // one type keep the order in which they were found; the visible list must match this exactly.
    water.GetBlocksInFrustum(expected, &view, 1);
    std::stable_sort(expected.begin(), expected.end(),
                     [](const WaterElement* a, const WaterElement* b) { return a->GetWaterType() < b->GetWaterType(); });
    EXPECT_EQ(drawn.GetVisibleElements(), expected);
    const unsigned int blocks = NumElements(WaterElement::ELEMENT_LAYER_BLOCK);
    const unsigned int segments = NumElements(WaterElement::ELEMENT_PATH_SEGMENT);
    const unsigned int waves = NumElements(WaterElement::ELEMENT_WAVE_SEGMENT);
    ASSERT_EQ(drawn.GetVisibleElements().size(), blocks + segments + waves);
    ASSERT_GE(blocks, 6u);

    // Blocks: one run per type (the two pond layers share one), a bind and a strip of 100
    // vertices per block; the river: one run, one bind; the waves: a bind in each of their three
    // passes.
    Draw("emissiveStyle");
    // Three runs: both pond layers' blocks, the lake blocks and the lake river.
    EXPECT_EQ(ColourUploads(), 3u) << "pond and lake blocks, lake river";
    // Each block and river segment is bound once, and each wave element once in each of its three
    // passes.
    EXPECT_EQ(Binds(), blocks + segments + 3 * waves);
    EXPECT_EQ(BlockDraws(), blocks);
    EXPECT_GT(running.Control().CountCalls("DrawIndexedPrimitive"), blocks + segments) << "and the waves";

    // Fog lies on the blocks and the river, not on the waves.
    Draw("fogStyle");
    EXPECT_EQ(ColourUploads(), 3u);
    EXPECT_EQ(Binds(), blocks + segments);
    EXPECT_EQ(BlockDraws(), blocks);
    EXPECT_EQ(running.Control().CountCalls("DrawIndexedPrimitive"), blocks + segments);

    // Another style draws nothing.
    Draw("ambientLightStyle");
    // No water pass uses this style, so nothing is drawn.
    EXPECT_EQ(running.Control().CountCalls("DrawIndexedPrimitive"), 0u);
}

TEST_F(WaterRendering, AReflectionSurfaceIsSampledOnlyInTheFrameItWasMadeIn)
{
    water.AddWaterLayer("Pond", 5.0f)->UpdateArea(Vec3(4, 0, 4), 6.0f, true);
    WaterLayer* second = water.AddWaterLayer("Pond", 3.0f);
    second->UpdateArea(Vec3(40, 0, 40), 6.0f, true);
    running.Graphics().EnableReflections(true);
    ASSERT_TRUE(water.GetRenderInterface().Update(IntVec3(), View()));
    // A 16 by 16 colour surface with depth, set on the second layer's plane below.
    RenderSurface* surface = running.Graphics().GetCanvas()->CreateTemporaryTextureSurface(
        16, 16, RENDER_TEXTURE_FORMAT_RGBA, RENDER_TEXTURE_FORMAT_D24);
    ASSERT_NE(surface, nullptr);

    // This frame the second layer samples its surface: its blocks make a run of their own.
    GraphicsReflectionPlane& plane = second->GetReflectionPlane();
    plane.reflectionSurface = surface;
    // Stamped with the current frame, so the surface is sampled this frame.
    plane.surfaceFrame = running.Engine().GetFrameCount();
    Draw("emissiveStyle");
    // The second layer's blocks break away from the first, giving two pond runs.
    EXPECT_EQ(ColourUploads(), 2u);

    // The next frame gathers no planes: the surface is gone with its frame and is not sampled.
    running.Frame();
    ASSERT_TRUE(water.GetRenderInterface().Update(IntVec3(), View()));
    Draw("emissiveStyle");
    // The stale surface is not sampled, and both layers' blocks run together again.
    EXPECT_EQ(ColourUploads(), 1u);
}

TEST_F(WaterRendering, ADeviceResetRebuildsTheGeometryAndForgetsSurfaces)
{
    MakeMixedWater();
    water.GetRippleSet().AddRipple(Vec3(4, 5, 4), 0.5f, 4.0f);
    // Advances the water so the ripple becomes visible before the reset.
    water.Update(100);
    const WaterBlock* block = water.GetLayer(0)->GetBlock(0, 0);
    ASSERT_NE(block, nullptr);
    // Copies a buffer's bytes, or returns empty for null; the getter yields a const pointer, so it
    // is cast before Lock.
    const auto bytes = [](const RenderVertexBuffer* buffer) {
        std::vector<std::uint8_t> copy;
        if (buffer == nullptr)
            return copy;
        auto* vertices = const_cast<RenderVertexBuffer*>(buffer);
        copy.resize(vertices->GetSize());
        const void* data = vertices->Lock(0, vertices->GetSize(), RENDER_LOCK_NONE);
        if (data != nullptr) {
            std::memcpy(copy.data(), data, copy.size());
            vertices->Unlock();
        }
        return copy;
    };
    const std::vector<std::uint8_t> before = bytes(block->GetVertexBuffer());
    ASSERT_FALSE(before.empty());
    running.Graphics().EnableReflections(true);
    RenderSurface* surface = running.Graphics().GetCanvas()->CreateTemporaryTextureSurface(
        16, 16, RENDER_TEXTURE_FORMAT_RGBA, RENDER_TEXTURE_FORMAT_D24);
    water.GetLayer(0)->GetReflectionPlane().reflectionSurface = surface;
    water.GetLayer(0)->GetReflectionPlane().surfaceFrame = running.Engine().GetFrameCount();

    // Releases the index buffer, the block vertex buffers and the reflection surface, and leaves
    // no ripples visible.
    water.PreDeviceReset();
    EXPECT_EQ(water.GetBlockIndexBuffer(), nullptr);
    EXPECT_EQ(block->GetVertexBuffer(), nullptr);
    EXPECT_EQ(water.GetLayer(0)->GetReflectionPlane().reflectionSurface, nullptr);
    EXPECT_EQ(water.GetRippleSet().GetNumVisible(), 0u);
    ASSERT_TRUE(running.RecoverDevice());
    // Rebuilds after the device recovers; the shaders must be made available again before drawing.
    water.PostDeviceReset();
    for (GraphicsShader2* shader : {water.GetWaterShader(), water.GetWavesShader()})
        shader->EnsureAvailable();
    EXPECT_NE(water.GetBlockIndexBuffer(), nullptr);
    EXPECT_NE(water.GetWavesIndexBuffer(), nullptr);
    // The rebuilt block must hold exactly the bytes it had before the reset.
    EXPECT_EQ(bytes(block->GetVertexBuffer()), before);
    EXPECT_EQ(water.GetRippleSet().GetNumVisible(), 1u) << "the ripple is written again";

    ASSERT_TRUE(water.GetRenderInterface().Update(IntVec3(), View()));
    Draw("emissiveStyle");
    // Every block draws once more after the rebuild.
    EXPECT_EQ(BlockDraws(), NumElements(WaterElement::ELEMENT_LAYER_BLOCK));
}

} // namespace
} // namespace GAME
