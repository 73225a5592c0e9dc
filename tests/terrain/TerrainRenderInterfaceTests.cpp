// The editable terrain's render interface on the software back end: the indices it generates per
// cell, the passes and styles it offers the scene renderer, what its passes ask of the device
// (read from the call record), and screenshots of a small patch with its layers and grass.
#include "terrain/TerrainRenderInterface.h"

#include "core/Engine.h"
#include "core/objects/ObjectManager.h"
#include "core/text/Options.h"
#include "graphics/GraphicsCanvas.h"
#include "graphics/GraphicsEngine.h"
#include "graphics/GraphicsTexture.h"
#include "graphics/scene/Camera.h"
#include "graphics/scene/GraphicsSceneRenderer.h"
#include "graphics/shaders/GraphicsShader2.h"
#include "terrain/Terrain.h"
#include "terrain/TerrainBlock.h"
#include "terrain/TerrainType.h"
#include "world/regions/Region.h"

#include "DatabaseBuilder/DatabaseBuilder.h"
#include "GraphicsBuilder/SampleShaders.h"
#include "GraphicsBuilder/ShaderFileWriter.h"
#include "support/RunningEngine.h"
#include "support/SceneFrame.h"
#include "support/TextureFiles.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <string>
#include <vector>

namespace GAME {
namespace {

using Tools::ShaderFileWriter;

// Only the red type names a blade texture, height and width, so red is the only layer that grows
// grass; the grass tests count on green cells having none.
constexpr const char* kRed = "records/ground/red.dbr";     // ground texture red, blades
constexpr const char* kGreen = "records/ground/green.dbr"; // ground texture green
constexpr const char* kBlue = "records/ground/blue.dbr";   // ground texture blue
// Each ground texture is filled with one of these pixels, so a screenshot sample names the layer
// that drew it; kClearPixel matches the colour Draw clears to.
constexpr Pixel kRedPixel = 0xFFFF0000u;
constexpr Pixel kGreenPixel = 0xFF00FF00u;
constexpr Pixel kBluePixel = 0xFF0000FFu;
constexpr Pixel kClearPixel = 0xFF202020u;
constexpr int kWidth = 96;
constexpr RenderGenerationId kGeneration = RENDER_GENERATION_GEFORCE3;
constexpr int kHeight = 72;

// Builds the files the running engine serves from memory: a database with three terrain type
// records, terrain shaders under both the standard and low quality names, a grass shader, and 4 by
// 4 solid textures in the colours below.
std::vector<std::pair<std::string, std::string>> DataFiles()
{
    Tools::DatabaseBuilder builder;
    builder.AddRecord(kRed).String("Class", {"TerrainType"}).String("TextureFileName1", {"Textures/red.dds"})
        .String("BladeTextureFileName", {"Textures/white.dds"}).Float("BladeHeight", {3.0f}).Float("BladeWidth", {0.6f});
    builder.AddRecord(kGreen).String("Class", {"TerrainType"}).String("TextureFileName1", {"Textures/green.dds"});
    builder.AddRecord(kBlue).String("Class", {"TerrainType"}).String("TextureFileName1", {"Textures/blue.dds"});
    // Both terrain shader files get the same text, so the tests tell standard from low quality by
    // which loaded shader object the terrain picks, not by what it draws.
    const std::string terrainShader = ShaderFileWriter::WriteForAllGenerations(Tools::MakeTerrainShader());
    return {
        {"database.arz", builder.Build()},
        {"Shaders/Terrain/TerrainStandard.ssh", terrainShader},
        {"Shaders/Terrain/TerrainLowQuality.ssh", terrainShader},
        {"Shaders/Grass.ssh", ShaderFileWriter::WriteForAllGenerations(Tools::MakeGrassShader())},
        {"Textures/red.dds", TestSupport::MakeSolidDds(4, 4, kRedPixel)},
        {"Textures/green.dds", TestSupport::MakeSolidDds(4, 4, kGreenPixel)},
        {"Textures/blue.dds", TestSupport::MakeSolidDds(4, 4, kBluePixel)},
        {"Textures/white.dds", TestSupport::MakeSolidDds(4, 4, 0xFFFFFFFFu)},
    };
}

// Returns the Name for a style text, creating it on the first request and keeping it; the search
// is linear over the few styles these tests use.
const Name& Style(const char* name)
{
    static std::vector<std::pair<std::string, Name>> names;
    for (const auto& [text, value] : names) {
        if (text == name)
            return value;
    }
    names.emplace_back(name, Name::Create(name));
    return names.back().second;
}

// Runs the engine with a kWidth by kHeight frame, a region large enough for every terrain made
// here, and the three terrain shaders loaded up front.
class TerrainRendering : public ::testing::Test {
protected:
    TerrainRendering()
        : running(DataFiles(), TestSupport::RunningEngine::Setup::Sized(kWidth, kHeight)),
          region(ABBox(Vec3(), Vec3(600, 50, 600)))
    {
        // The order fixes the indices: shaders[0] is the standard shader and shaders[1] the low
        // quality one, which PassesSortOrdersAndStyles compares with GetLayerShader.
        for (const char* name : {TerrainRenderInterface::kStandardShaderFile, TerrainRenderInterface::kLowQualityShaderFile,
                                 TerrainRenderInterface::kGrassShaderFile}) {
            GraphicsShader2* shader = running.Graphics().LoadShader2(FileSystem::ConvertFileName(name));
            EXPECT_NE(shader, nullptr) << name;
            if (shader != nullptr)
                shader->EnsureAvailable();
            shaders.push_back(shader);
        }
        // The camera stands above and before the patch and looks along +z at x = 8, so that plane
        // splits the grass screenshot into its two halves.
        camera.SetCoords(Coords::LookAt(Vec3(8.0f, 18.0f, -4.0f), Vec3(8.0f, 0.0f, 7.0f), Vec3(0.0f, 1.0f, 0.0f)));
        camera.SetFarPlane(200.0f);
    }
    // Unloads the terrain, then the shaders the constructor loaded, then destroys every object
    // still queued for destruction.
    ~TerrainRendering() override
    {
        terrain.Unload();
        for (GraphicsShader2* shader : shaders)
            running.Graphics().UnloadShader2(shader);
        ObjectManager::Get()->DestroyPendingObjects(UINT_MAX);
    }

    // A terrain of cellsX by cellsY cells with the layers given, bottom first, their ground
    // textures loaded.
    void Make(unsigned int cellsX, unsigned int cellsY, std::initializer_list<const char*> layers)
    {
        terrain.New(cellsX, cellsY);
        for (const char* layer : layers) {
            // A new layer is always the last, so GetNumTextureLayers() - 1 picks the type just
            // added; its textures and blade texture are made available at once.
            ASSERT_TRUE(terrain.AddLayer(layer)) << layer;
            const TerrainType* type = terrain.GetLayerTerrainType(terrain.GetNumTextureLayers() - 1);
            for (unsigned int i = 0; i < type->GetNumTextures(); ++i)
                type->GetTexture(i)->EnsureAvailable();
            if (type->GetBladeTexture() != nullptr)
                type->GetBladeTexture()->EnsureAvailable();
        }
    }
    // Paints a layer's cells x0 <= x < x1, z0 <= z < z1.
    void Paint(unsigned int layer, unsigned int x0, unsigned int x1, unsigned int z0, unsigned int z1, std::uint8_t value)
    {
        // The ranges are half open: Paint(2, 12, 14, 2, 4, 200) sets the four cells x 12 and 13, z
        // 2 and 3.
        for (unsigned int z = z0; z < z1; ++z) {
            for (unsigned int x = x0; x < x1; ++x)
                terrain.SetLayerOpacity(layer, x, z, value);
        }
        terrain.UpdateLayerOpacity(layer);
        // A cell's state follows its neighbours too: the ring around the painted cells changes.
        terrain.AddOpacityDirtyRect(DirtyRect(int(x0) - 1, int(z0) - 1, int(x1 - x0) + 2, int(z1 - z0) + 2));
        terrain.ProcessDirtyOpacityRects();
    }
    // Every block this frame.
    void UpdateAll(const IntVec3& offset = IntVec3())
    {
        // Hands the interface every terrain object under an empty frustum, so each block is taken
        // up this frame.
        std::vector<TerrainObject*> objects;
        terrain.GetAllObjects(objects);
        Interface().Update(offset, Frustum(), objects);
    }
    TerrainRenderInterface& Interface() { return *terrain.GetRenderInterface(); }

    // One frame of the terrain's passes in a style, with the calls recorded and the frame read
    // back.
    std::vector<Pixel> Draw(const Name& style, bool grass = true, const Sphere* sphere = nullptr)
    {
        // Draw clears before ClearCalls, so the call record then holds only the scene renderer's
        // calls, which DynamicDraws and TexturesOnStage read.
        const Viewport viewport(0, 0, kWidth, kHeight);
        TestSupport::PlainSceneRenderer renderer;
        renderer.SetViewer(&region, camera, viewport, camera.GetFrustum(viewport));
        renderer.AddRegionToScene(&region);
        renderer.EnableGrass(grass);
        renderer.AddRenderable(&Interface(), &region);
        RenderDevice& device = running.Device();
        EXPECT_TRUE(device.BeginFrame());
        device.SetViewport(viewport);
        device.SetClearColor(Color(0x20 / 255.0f, 0x20 / 255.0f, 0x20 / 255.0f, 1.0f));
        device.Clear(RENDER_CLEAR_COLOR | RENDER_CLEAR_DEPTH);
        running.Control().ClearCalls();
        if (sphere != nullptr)
            renderer.RenderStyleRange(*running.Graphics().GetCanvas(), style, -1000, 2000, sphere);
        else
            renderer.RenderStyle(*running.Graphics().GetCanvas(), style);
        device.EndFrame();
        std::vector<Pixel> frame(kWidth * kHeight);
        EXPECT_TRUE(device.ReadFrameBuffer(frame.data(), kWidth, kHeight));
        return frame;
    }
    Pixel At(const std::vector<Pixel>& frame, const Vec3& point) const
    {
        // A point projected off screen fails the expectation but is still clamped to an edge
        // pixel; the alpha bits are forced on so only the colour is compared.
        const Vec2 p = camera.Project(point, Viewport(0, 0, kWidth, kHeight));
        EXPECT_TRUE(p.x >= 0 && p.x < kWidth && p.y >= 0 && p.y < kHeight) << point.x << " " << point.z;
        const int x = std::clamp(static_cast<int>(std::floor(p.x)), 0, kWidth - 1);
        const int y = std::clamp(static_cast<int>(std::floor(p.y)), 0, kHeight - 1);
        return frame[std::size_t(y) * kWidth + x] | 0xFF000000u;
    }
    // The triangles of the recorded dynamic draws, one entry a draw.
    std::vector<std::int64_t> DynamicDraws()
    {
        std::vector<std::int64_t> triangles;
        // Argument 3 of each dynamic draw is read as its triangle count; the tests compare it with
        // cells times two.
        for (const SoftRenderCall& call : running.Control().GetCalls("DrawDynamic"))
            triangles.push_back(call.Int(3));
        return triangles;
    }
    // The textures set on a stage, in order.
    std::vector<const void*> TexturesOnStage(int stage)
    {
        std::vector<const void*> textures;
        for (const SoftRenderCall& call : running.Control().GetCalls("SetTexture")) {
            // Calls that clear a stage pass a null texture and are left out, so the list holds
            // only the textures actually bound.
            if (call.Int(0) == stage && call.Pointer(1) != nullptr)
                textures.push_back(call.Pointer(1));
        }
        return textures;
    }

    TestSupport::RunningEngine running;
    Region region;
    Camera camera;
    Terrain terrain{nullptr};
    std::vector<GraphicsShader2*> shaders;
};

TEST_F(TerrainRendering, IndicesSkipInvisibleCellsAndCellsALayerDoesNotCover)
{
    // Two blocks side by side: 16 by 8 cells, three layers.
    Make(16, 8, {kRed, kGreen, kBlue});
    // Sixteen cells across make two blocks; the left holds 9 cells and the right 7, which the loop
    // over 9 * GetBlockX() relies on.
    ASSERT_EQ(terrain.GetNumBlocksX(), 2u);
    ASSERT_EQ(terrain.GetNumBlocksY(), 1u);
    terrain.SetInvisible(2, 3, true);
    Paint(2, 12, 14, 2, 4, 200);
    const unsigned int numX = terrain.GetNumXSamples();
    const TerrainBlock& left = *terrain.GetBlock(0, 0);
    const TerrainBlock& right = *terrain.GetBlock(1, 0);

    std::vector<std::uint32_t> indices(TerrainRenderInterface::kMaxIndicesPerBlock);
    // The left block: 9 by 8 cells, one invisible; its first cell is (d, c, a), (a, b, d).
    ASSERT_EQ(Interface().WriteSolidIndices(left, indices.data()), (9u * 8u - 1u) * 6u);
    EXPECT_EQ(std::vector<std::uint32_t>(indices.begin(), indices.begin() + 6),
              (std::vector<std::uint32_t>{numX + 1, numX, 0, 0, 1, numX + 1}));
    // The invisible sample (2, 3) flattened as z * numX + x.
    const unsigned int invisible = 3 * numX + 2;
    for (unsigned int i = 0; i < (9 * 8 - 1) * 6; i += 6)
        EXPECT_NE(indices[i + 2], invisible) << "the cell whose first sample is invisible is skipped";
    // The right block's 7 by 8 cells hold no invisible sample, so all of them are written.
    EXPECT_EQ(Interface().WriteSolidIndices(right, indices.data()), 7u * 8u * 6u);

    // Layer 2 shows (coverage 2 or 3) around its painted cells only; layer 1 nowhere.
    for (const TerrainBlock* block : {&left, &right}) {
        for (unsigned int layer : {1u, 2u}) {
            const unsigned int count = Interface().WriteLayerIndices(*block, layer, indices.data());
            unsigned int expected = 0;
            for (unsigned int z = 0; z < 8; ++z) {
                // The expected count comes from the terrain itself: cells of the block whose layer
                // visibility is above LAYER_CLEAR and that are not invisible.
                for (unsigned int x = 9 * block->GetBlockX(); x < 9 * block->GetBlockX() + block->GetNumXSamples() - 1; ++x)
                    expected += terrain.GetLayerVisibility(layer, x, z) > Terrain::LAYER_CLEAR && !terrain.IsInvisible(int(x), int(z));
            }
            EXPECT_EQ(count, expected * 6) << "layer " << layer << " block " << block->GetBlockX();
            for (unsigned int i = 0; i < count; i += 6) {
                const unsigned int a = indices[i + 2];
                EXPECT_GT(terrain.GetLayerVisibility(layer, a % numX, a / numX), Terrain::LAYER_CLEAR);
            }
        }
    }
    // Layer 2's painted cells x 12 to 13 and their ring x 11 to 14 all lie in the right block,
    // which starts at x 9, so the left block writes nothing.
    EXPECT_EQ(Interface().WriteLayerIndices(left, 2, indices.data()), 0u);
    EXPECT_EQ(Interface().WriteLayerIndices(right, 2, indices.data()), 4u * 4u * 6u) << "the 2 x 2 cells and their ring";
}

TEST_F(TerrainRendering, PassesSortOrdersAndStyles)
{
    Make(16, 8, {kRed});
    // The interface has no blocks until Update, so it offers no passes.
    EXPECT_EQ(Interface().GetNumRenderPasses(Style("ambientLightStyle"), kGeneration), 0) << "no blocks yet";
    UpdateAll();
    // After Update there are three passes with sort orders -1, 3 and 1000; pass 3 is out of range
    // and gets 0, and pass 2 uses another shader than passes 0 and 1.
    EXPECT_EQ(Interface().GetNumRenderPasses(Style("ambientLightStyle"), kGeneration), 3);
    EXPECT_EQ(Interface().GetRenderPassSortOrder(0, Style("x"), kGeneration), -1);
    EXPECT_EQ(Interface().GetRenderPassSortOrder(1, Style("x"), kGeneration), 3);
    EXPECT_EQ(Interface().GetRenderPassSortOrder(2, Style("x"), kGeneration), 1000);
    EXPECT_EQ(Interface().GetRenderPassSortOrder(3, Style("x"), kGeneration), 0);
    EXPECT_EQ(Interface().GetTexture(1, Style("x")), nullptr);
    EXPECT_EQ(Interface().GetShader2(0, Style("x")), Interface().GetShader2(1, Style("x")));
    EXPECT_NE(Interface().GetShader2(2, Style("x")), Interface().GetShader2(1, Style("x")));
    // A 16 by 8 terrain: centre x = 16 / 2 = 8 and half depth 8 / 2 = 4.
    const ABBox bounds = Interface().GetRenderPassBoundingBox();
    EXPECT_FLOAT_EQ(bounds.center.x, 8.0f);
    EXPECT_FLOAT_EQ(bounds.extents.z, 4.0f);

    // The solid pass's style in standard and low quality, and the layer pass's.
    const struct {
        const char* style;
        const char* standard;
        const char* low;
        const char* layer;
    } styles[] = {
        {"dLightDiffuseAmbientStyle", "depthStyle", "dShadowFilterStyle", "dLightDiffuseAmbientStyle"},
        {"pLightDiffuseAmbientStyle", "depthStyle", "pShadowFilterStyle", "pLightDiffuseAmbientStyle"},
        {"ambientLightStyle", "depthStyle", "depthStyle", "ambientLightStyle"},
        {"dLightDiffuseStyle", "dShadowFilterStyle", "depthStyle", "dLightDiffuseStyle"},
        {"pLightDiffuseStyle", "pShadowFilterStyle", "depthStyle", "pLightDiffuseStyle"},
        {"fogStyle", "fogStyle", "fogStyle", "None"},
        {"reflectionStyle", "None", "None", "reflectionStyle"},
        {"shadow", "None", "None", "shadow"},
    };
    for (bool low : {false, true}) {
        // The detail level only reaches the terrain through the graphics options and the next
        // Update, hence both calls before LowQuality is checked.
        running.Engine().GetOptions()->SetQuality(Options::DETAIL_LEVEL, low ? Options::QUALITY_LOW : Options::QUALITY_HIGH);
        running.Graphics().UpdateFromOptions();
        UpdateAll();
        ASSERT_EQ(terrain.LowQuality(), low);
        EXPECT_EQ(terrain.GetLayerShader(), shaders[low ? 1 : 0]);
        for (const auto& s : styles) {
            EXPECT_EQ(Interface().GetShaderStyle(0, Style(s.style), kGeneration), Style(low ? s.low : s.standard)) << s.style << low;
            EXPECT_EQ(Interface().GetShaderStyle(1, Style(s.style), kGeneration), Style(s.layer)) << s.style;
            EXPECT_EQ(Interface().GetShaderStyle(2, Style(s.style), kGeneration), Style(s.style)) << s.style;
        }
    }

    // The ground texture's tiling follows the world offset in tenths of its ten-unit period.
    const struct {
        int offset;
        float expected;
    } offsets[] = {{-13, -0.3f}, {13, 0.3f}, {-10, 0.0f}, {7, 0.7f}, {0, 0.0f}};
    for (const auto& o : offsets)
        EXPECT_NEAR(TerrainRenderInterface::GetTextureOffset(o.offset), o.expected, 1e-6f) << o.offset;

    // Updating with no objects drops every block, so the pass count falls back to 0.
    Interface().Update(IntVec3(), Frustum(), {});
    EXPECT_EQ(Interface().GetNumRenderPasses(Style("ambientLightStyle"), kGeneration), 0);
}

TEST_F(TerrainRendering, LayersDrawTopDownExceptInReflections)
{
    Make(16, 8, {kRed, kGreen, kBlue});
    // Half opacity over all cells for layers 1 and 2, so every layer's pass covers every cell.
    Paint(1, 0, 16, 0, 8, 128);
    Paint(2, 0, 16, 0, 8, 128);
    UpdateAll();
    const auto opacity = [&](unsigned int layer) -> const void* { return terrain.GetLayerOpacityTexture(layer); };
    const auto ground = [&](unsigned int layer) -> const void* {
        return terrain.GetLayerTerrainType(layer)->GetTexture(0)->GetTexture();
    };

    Draw(Style("ambientLightStyle"), false);
    // The solid pass, then one draw per layer: 2 blocks of 16 x 8 cells in one batch each time.
    EXPECT_EQ(DynamicDraws(), (std::vector<std::int64_t>{256, 256, 256, 256}));
    // Stage 1 takes the opacity texture and stage 0 the ground texture; the normal passes start at
    // the top layer, reflections at the bottom.
    EXPECT_EQ(TexturesOnStage(1), (std::vector<const void*>{opacity(2), opacity(1), opacity(0)}));
    EXPECT_EQ(TexturesOnStage(0), (std::vector<const void*>{ground(2), ground(1), ground(0)}));

    Draw(Style("reflectionStyle"), false);
    EXPECT_EQ(TexturesOnStage(1), (std::vector<const void*>{opacity(0), opacity(1), opacity(2)}));
    EXPECT_EQ(TexturesOnStage(0), (std::vector<const void*>{ground(0), ground(1), ground(2)}));
}

TEST_F(TerrainRendering, GrassDrawsPerLayerAndBlockButNotInMapImages)
{
    Make(16, 8, {kRed, kGreen});
    // Green covers x 7 and up fully, so the right block shows green only and red, with its blades,
    // stays visible only in the left block.
    Paint(1, 7, 16, 0, 8, 255); // the right block is green only
    UpdateAll();
    Draw(Style("ambientLightStyle"));
    const std::vector<SoftRenderCall> grass = running.Control().GetCalls("DrawIndexedPrimitive");
    ASSERT_EQ(grass.size(), 1u) << "only the left block has blades";
    const TerrainBlock::GrassRecord* record = terrain.GetBlock(0, 0)->GetGrassRecord(0);
    ASSERT_NE(record, nullptr);
    // Each blade is drawn as 4 vertices and 2 triangles, read from arguments 2 and 3 of the
    // indexed draw.
    EXPECT_EQ(grass[0].Int(2), std::int64_t(record->numBlades) * 4);
    EXPECT_EQ(grass[0].Int(3), std::int64_t(record->numBlades) * 2);
    bool displacementBound = false;
    for (const SoftRenderCall& call : running.Control().GetCalls("SetVertexBuffer"))
        displacementBound |= call.Int(0) == 1 && call.Pointer(1) == record->geometry.displacements && call.Int(3) == 8;
    EXPECT_TRUE(displacementBound);

    // In map rendering the grass draw is dropped while the solid pass and both layer passes still
    // draw.
    running.Engine().SetMapRendering(true);
    Draw(Style("ambientLightStyle"));
    running.Engine().SetMapRendering(false);
    EXPECT_EQ(running.Control().CountCalls("DrawIndexedPrimitive"), 0u);
    EXPECT_EQ(DynamicDraws().size(), 3u) << "the ground still draws";
}

TEST_F(TerrainRendering, TheCullingSphereLeavesBlocksOut)
{
    Make(16, 8, {kRed});
    UpdateAll();
    // A sphere of radius 2 at (3, 0, 3) reaches only the left block, so each of the two passes
    // draws 9 x 8 x 2 = 144 triangles.
    const Sphere aroundLeft(Vec3(3.0f, 0.0f, 3.0f), 2.0f);
    Draw(Style("ambientLightStyle"), false, &aroundLeft);
    EXPECT_EQ(DynamicDraws(), (std::vector<std::int64_t>{9 * 8 * 2, 9 * 8 * 2}));
}

TEST_F(TerrainRendering, AFailedLockLogsAndDrawsNothing)
{
    Make(16, 8, {kRed});
    UpdateAll();
    // Holding a lock on the canvas's dynamic index buffer makes the interface's own lock fail
    // during Draw; it is released once Draw returns.
    RenderDynamicIndexBuffer* indices = running.Graphics().GetCanvas()->GetDynamicIndexBuffer();
    ASSERT_NE(indices->Lock(1), nullptr);
    running.Engine().ClearMessages();
    Draw(Style("ambientLightStyle"), false);
    indices->Unlock();
    EXPECT_TRUE(DynamicDraws().empty());
    EXPECT_TRUE(running.Engine().Logged(TerrainRenderInterface::kLockFailedMessage));
}

TEST_F(TerrainRendering, MoreBlocksThanOneIndexBufferHoldsAreAllDrawn)
{
    // 57 x 57 blocks need more than the canvas's buffer holds for one draw.
    Make(512, 512, {kRed});
    const unsigned int capacity = running.Graphics().GetCanvas()->GetDynamicIndexBuffer()->GetCount();
    ASSERT_GT(terrain.GetNumBlocksX() * terrain.GetNumBlocksY() * TerrainRenderInterface::kMaxIndicesPerBlock, capacity);
    UpdateAll();
    // Raised and pulled back with a far plane of 2000, so all 512 by 512 cells fall within view.
    camera.SetCoords(Coords::LookAt(Vec3(256.0f, 400.0f, -100.0f), Vec3(256.0f, 0.0f, 256.0f), Vec3(0.0f, 1.0f, 0.0f)));
    camera.SetFarPlane(2000.0f);
    Draw(Style("depthStyle"), false);
    const std::vector<std::int64_t> draws = DynamicDraws();
    EXPECT_GE(draws.size(), 2u);
    std::int64_t total = 0;
    for (std::int64_t triangles : draws)
        total += triangles;
    // The batches together must still cover every cell once: 512 x 512 x 2 triangles, split over
    // two draws or more.
    EXPECT_EQ(total, 512 * 512 * 2) << "the solid pass in batches";
}

TEST_F(TerrainRendering, ScreenshotShowsTheLayersAndTheHoles)
{
    Make(16, 16, {kRed, kBlue});
    // Blue fully over x 8 to 15, so red shows on the left half and blue on the right.
    Paint(1, 8, 16, 0, 16, 255);
    terrain.SetInvisible(3, 5, true);
    UpdateAll();
    const std::vector<Pixel> frame = Draw(Style("ambientLightStyle"), false);
    const auto centre = [](unsigned int x, unsigned int z) { return Vec3(float(x) + 0.5f, 0.0f, float(z) + 0.5f); };
    EXPECT_EQ(At(frame, centre(2, 4)), kRedPixel);
    EXPECT_EQ(At(frame, centre(5, 10)), kRedPixel);
    EXPECT_EQ(At(frame, centre(12, 4)), kBluePixel);
    EXPECT_EQ(At(frame, centre(14, 12)), kBluePixel);
    // The cell whose first sample is invisible is skipped, so the clear colour shows through.
    EXPECT_EQ(At(frame, centre(3, 5)), kClearPixel) << "the cell of the invisible sample";
}

TEST_F(TerrainRendering, ScreenshotGrassGrowsWhereItsLayerShows)
{
    Make(16, 16, {kRed, kGreen});
    // Grass on the left (blades fade out by x = 7, the camera's plane being x = 8), none right.
    Paint(1, 6, 16, 0, 16, 255);
    UpdateAll();
    const std::vector<Pixel> bare = Draw(Style("ambientLightStyle"), false);
    const std::vector<Pixel> grassy = Draw(Style("ambientLightStyle"), true);
    int changedLeft = 0;
    int changedRight = 0;
    for (int y = 0; y < kHeight; ++y) {
        for (int x = 0; x < kWidth; ++x) {
            if (bare[std::size_t(y) * kWidth + x] == grassy[std::size_t(y) * kWidth + x])
                continue;
            // Which half of the ground the pixel shows (the camera looks along +z at x = 8).
            const Vec2 middle = camera.Project(Vec3(8.0f, 0.0f, 8.0f), Viewport(0, 0, kWidth, kHeight));
            (float(x) + 0.5f < middle.x ? changedLeft : changedRight) += 1;
        }
    }
    const Vec2 left = camera.Project(Vec3(2.0f, 0.0f, 8.0f), Viewport(0, 0, kWidth, kHeight));
    // Projecting a point of the left half tells on which side of the screen that half appears, so
    // the check does not hang on the camera's handedness.
    const bool leftIsLeft = left.x < kWidth / 2;
    EXPECT_GT(leftIsLeft ? changedLeft : changedRight, 20) << "blades stand over the grassy half";
    EXPECT_EQ(leftIsLeft ? changedRight : changedLeft, 0) << "nothing over the bare half";
}

// Nothing else asks for the terrain's shaders: the interface queues them itself.
TEST(TerrainRenderShaders, TheInterfaceQueuesItsShaders)
{
    // No shader is loaded by hand here: Update alone must queue the terrain shaders, and
    // WaitForLoader waits until they are loaded.
    TestSupport::RunningEngine running(DataFiles());
    {
        Terrain terrain(nullptr);
        terrain.New(8, 8);
        std::vector<TerrainObject*> objects;
        terrain.GetAllObjects(objects);
        terrain.GetRenderInterface()->Update(IntVec3(), Frustum(), objects);
        ASSERT_TRUE(running.WaitForLoader());
        for (int pass : {0, 2}) {
            const GraphicsShader2* shader = terrain.GetRenderInterface()->GetShader2(pass, Style("ambientLightStyle"));
            ASSERT_NE(shader, nullptr);
            EXPECT_EQ(shader->GetLoadedState(), Resource::LOADED) << pass;
            EXPECT_GT(shader->GetNumStyles(), 0u) << pass;
        }
    }
    // The terrain is gone by this point, so its queued objects are destroyed too.
    ObjectManager::Get()->DestroyPendingObjects(UINT_MAX);
}

} // namespace
} // namespace GAME
