// A generated world's level whose ground is a baked run-time terrain, drawn on the software back
// end: at the projected centres of its cells it shows the colours the editable terrain it was
// baked from shows there, a plug and a tile mesh are drawn in their layers, and a device reset
// leaves the picture as it was.
#include "core/objects/ObjectManager.h"
#include "data/streams/BinaryWriter.h"
#include "entities/Tile.h"
#include "graphics/GraphicsCanvas.h"
#include "graphics/GraphicsEngine.h"
#include "graphics/GraphicsTexture.h"
#include "graphics/mesh/GraphicsMesh.h"
#include "graphics/scene/Camera.h"
#include "graphics/scene/GraphicsSceneRenderer.h"
#include "graphics/shaders/GraphicsShader2.h"
#include "terrain/Terrain.h"
#include "terrain/TerrainPlug.h"
#include "terrain/TerrainRT.h"
#include "terrain/TerrainTile.h"
#include "terrain/TerrainType.h"
#include "world/World.h"
#include "world/coords/WorldFrustum.h"
#include "world/regions/Level.h"
#include "world/regions/Region.h"

#include "DatabaseBuilder/DatabaseBuilder.h"
#include "GraphicsBuilder/SampleShaders.h"
#include "GraphicsBuilder/ShaderFileWriter.h"
#include "WorldGenerator/WorldGenerator.h"
#include "support/MeshFiles.h"
#include "support/RunningEngine.h"
#include "support/SceneFrame.h"
#include "support/TextureFiles.h"
#include "support/WorldBuilder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <memory>
#include <cstdlib>
#include <string>
#include <vector>

namespace GAME {
namespace {

using Tools::ShaderFileWriter;
using Tools::WorldGenerator;

constexpr const char* kRed = "records/ground/red.dbr";
constexpr const char* kBlue = "records/ground/blue.dbr";
constexpr const char* kTile = "records/ground/tile.dbr";
constexpr const char* kTileMesh = "Meshes/Tile.msh";
constexpr Pixel kRedPixel = 0xFFFF0000u;
constexpr Pixel kBluePixel = 0xFF0000FFu;
constexpr Pixel kClearPixel = 0xFF202020u;
constexpr int kWidth = 128;
constexpr int kHeight = 96;
constexpr unsigned int kCells = 16;
// The layer painted over the cells x >= 8 at this opacity: partly opaque, so that both layers'
// bits and passes are at work there; over the cells x, z >= 12 wholly opaque. The run-time
// terrain's opacity texels are (0, 0, c, o) with a contrast c that falls to 0 as the layer
// becomes opaque, where the editable terrain's are one byte of opacity.
constexpr std::uint8_t kPaint = 100;
// The plug: a raised square at this height over the cells (2..4, 10..12), in layer 0.
constexpr float kPlugHeight = 6.0f;

std::vector<std::pair<std::string, std::string>> DataFiles()
{
    Tools::DatabaseBuilder builder;
    builder.AddRecord(kRed).String("Class", {"TerrainType"}).String("TextureFileName1", {"Textures/red.dds"});
    builder.AddRecord(kBlue).String("Class", {"TerrainType"}).String("TextureFileName1", {"Textures/blue.dds"});
    builder.AddRecord(kTile).String("Class", {"Tile"}).String("mesh", {kTileMesh});
    const std::string terrainShader = ShaderFileWriter::WriteForAllGenerations(Tools::MakeTerrainShader());
    return {
        {"database.arz", builder.Build()},
        {"Shaders/Terrain/TerrainStandard.ssh", terrainShader},
        {"Shaders/Terrain/TerrainLowQuality.ssh", terrainShader},
        {"Shaders/Grass.ssh", ShaderFileWriter::WriteForAllGenerations(Tools::MakeGrassShader())},
        {"Shaders/Basic.ssh", ShaderFileWriter::WriteForAllGenerations(Tools::MakeBasicShader())},
        {"Textures/red.dds", TestSupport::MakeSolidDds(4, 4, kRedPixel)},
        {"Textures/blue.dds", TestSupport::MakeSolidDds(4, 4, kBluePixel)},
        {kTileMesh, TestSupport::MakeSquareMesh().Build()},
    };
}

TerrainPlug::Vertex V(float x, float z)
{
    TerrainPlug::Vertex v;
    v.x = x;
    v.z = z;
    v.height = kPlugHeight;
    v.ny = 1.0f;
    return v;
}

class RuntimeTerrainScreenshot : public ::testing::Test {
protected:
    RuntimeTerrainScreenshot()
        : running(DataFiles(), TestSupport::RunningEngine::Setup::Sized(kWidth, kHeight))
    {
        for (const char* name : {TerrainRenderInterfaceBase::kStandardShaderFile,
                                 TerrainRenderInterfaceBase::kGrassShaderFile}) {
            GraphicsShader2* shader = running.Graphics().LoadShader2(FileSystem::ConvertFileName(name));
            if (shader != nullptr)
                shader->EnsureAvailable();
            shaders.push_back(shader);
        }
        camera.SetCoords(Coords::LookAt(Vec3(8.0f, 20.0f, -6.0f), Vec3(8.0f, 0.0f, 8.0f), Vec3(0.0f, 1.0f, 0.0f)));
        camera.SetFarPlane(200.0f);
    }
    ~RuntimeTerrainScreenshot() override
    {
        baked.Unload();
        if (reference != nullptr)
            reference->Unload();
        reference.reset();
        for (GraphicsShader2* shader : shaders)
            running.Graphics().UnloadShader2(shader);
        running.Engine().Shutdown();
        ObjectManager::Get()->DestroyPendingObjects(UINT_MAX);
    }

    // The editable terrain: layer 0 red, layer 1 blue over the cells x >= 8 (see kPaint), rolling
    // heights, one invisible sample and the plug.
    static void MakeEditable(Terrain& editable)
    {
        editable.New(kCells, kCells);
        ASSERT_TRUE(editable.AddLayer(kRed));
        ASSERT_TRUE(editable.AddLayer(kBlue));
        for (unsigned int z = 0; z <= kCells; ++z) {
            for (unsigned int x = 0; x <= kCells; ++x)
                editable.SetBaseHeight(x, z, std::sin(float(x) * 0.5f) * 0.5f);
        }
        for (unsigned int z = 0; z < kCells; ++z) {
            for (unsigned int x = 8; x < kCells; ++x)
                editable.SetLayerOpacity(1, x, z, x >= 12 && z >= 12 ? 255 : kPaint);
        }
        editable.AddOpacityDirtyRect(DirtyRect(0, 0, kCells + 1, kCells + 1));
        editable.ProcessDirtyOpacityRects();
        editable.UpdateLayerOpacity(1);
        editable.AddDirtyRect(DirtyRect(0, 0, kCells + 1, kCells + 1));
        editable.Update(nullptr, 0, 0);
        editable.SetInvisible(3, 4, true);
        auto plug = std::make_unique<TerrainPlug>();
        plug->SetTriangles({{{V(2, 10), V(2, 12), V(4, 12)}}, {{V(4, 12), V(4, 10), V(2, 10)}}});
        plug->SetLayers({0});
        plug->SetTerrain(&editable);
        plug->UpdateBoundingBox();
        editable.AddObjectToSpace(plug.release());
    }
    std::string BakedGround()
    {
        MakeEditable(baked);
        BinaryWriter writer;
        writer.WriteUInt32(2); // the run-time form
        baked.SaveRunTimeFormat(writer);
        return std::string(reinterpret_cast<const char*>(writer.GetBuffer()), writer.GetSize());
    }
    // Loads the world and the first region's level on its thread.
    Level* LoadLevel(const std::string& ground)
    {
        std::vector<WorldGenerator::Region> regions = WorldGenerator::TwoRegions("levels/s", kRed, 0);
        regions[0].ground = ground;
        std::string error;
        EXPECT_TRUE(WorldGenerator::WriteWorld(running.Folder().File("data"), "worlds/s.wrl", regions, error)) << error;
        World* world = running.Engine().GetWorld();
        EXPECT_TRUE(world->Load("worlds/s.wrl", false));
        region = world->GetRegion(0);
        if (region == nullptr)
            return nullptr;
        region->BackgroundLoadLevel(true, false);
        region->WaitForLoadingToFinish();
        const Frustum view = TestSupport::ViewFrustum(camera.GetCoords(), 80.0f);
        const WorldFrustum worldView(region, view);
        for (int i = 0; i < 100 && !region->IsLevelLoaded(); ++i)
            running.Engine().Update(&worldView, true);
        return region->IsLevelLoaded() ? region->GetLevelPtr() : nullptr;
    }
    // Makes sure the layers' textures are there to draw with.
    static void LoadLayerTextures(TerrainBase& terrain)
    {
        for (unsigned int layer = 0; layer < terrain.GetNumTextureLayers(); ++layer) {
            const TerrainType* type = terrain.GetLayerTerrainType(layer);
            ASSERT_NE(type, nullptr);
            for (unsigned int i = 0; i < type->GetNumTextures(); ++i)
                type->GetTexture(i)->EnsureAvailable();
        }
    }

    // One frame of the terrain (with its plugs and tiles) in the lit ambient style, read back.
    std::vector<Pixel> Draw(TerrainBase& terrain, Region* at)
    {
        const Viewport viewport(0, 0, kWidth, kHeight);
        const Frustum frustum = camera.GetFrustum(viewport);
        TestSupport::PlainSceneRenderer renderer;
        renderer.SetViewer(at, camera, viewport, frustum);
        renderer.AddRegionToScene(at);
        renderer.EnableGrass(false);
        terrain.AddToScene(renderer, frustum);
        RenderDevice& device = running.Device();
        EXPECT_TRUE(device.BeginFrame());
        device.SetViewport(viewport);
        device.SetClearColor(Color(0x20 / 255.0f, 0x20 / 255.0f, 0x20 / 255.0f, 1.0f));
        device.Clear(RENDER_CLEAR_COLOR | RENDER_CLEAR_DEPTH);
        renderer.RenderStyle(*running.Graphics().GetCanvas(), Name::Create("ambientLightStyle"));
        device.EndFrame();
        std::vector<Pixel> frame(kWidth * kHeight);
        EXPECT_TRUE(device.ReadFrameBuffer(frame.data(), kWidth, kHeight));
        return frame;
    }
    Pixel At(const std::vector<Pixel>& frame, const Vec3& point) const
    {
        const Vec2 p = camera.Project(point, Viewport(0, 0, kWidth, kHeight));
        EXPECT_TRUE(p.x >= 0 && p.x < kWidth && p.y >= 0 && p.y < kHeight) << point.x << " " << point.z;
        const int x = std::clamp(static_cast<int>(std::floor(p.x)), 0, kWidth - 1);
        const int y = std::clamp(static_cast<int>(std::floor(p.y)), 0, kHeight - 1);
        return frame[std::size_t(y) * kWidth + x] | 0xFF000000u;
    }
    static bool Near(Pixel a, Pixel b, int tolerance)
    {
        for (int shift : {0, 8, 16}) {
            if (std::abs(int((a >> shift) & 0xFFu) - int((b >> shift) & 0xFFu)) > tolerance)
                return false;
        }
        return true;
    }

    TestSupport::RunningEngine running;
    std::vector<GraphicsShader2*> shaders;
    Camera camera;
    Terrain baked{nullptr};
    std::unique_ptr<Terrain> reference; // the same terrain in the region, drawn for comparison
    Region* region = nullptr;
};

TEST_F(RuntimeTerrainScreenshot, ShowsTheEditableTerrainsColoursPlugAndTileAndSurvivesADeviceReset)
{
    Level* level = LoadLevel(BakedGround());
    ASSERT_NE(level, nullptr);
    auto* runtime = dynamic_cast<TerrainRT*>(level->GetTerrain());
    ASSERT_NE(runtime, nullptr);
    ASSERT_TRUE(runtime->IsRenderDataLoaded());
    LoadLayerTextures(*runtime);

    // A tile over the far cells (4..6, 15), its square mesh standing upright at heights 5 to 7,
    // where the background lies behind it; it takes the layers under it.
    Tile* tile = ObjectManager::Get()->CreateObjectFromFile<Tile>(kTile);
    ASSERT_NE(tile, nullptr);
    ASSERT_TRUE(level->AddEntity(tile, Coords::Translation(Vec3(5.0f, 6.0f, 15.0f))));
    ASSERT_NE(tile->GetTerrainTile(), nullptr);
    const GraphicsMesh* mesh = tile->GetTerrainTile()->GetMesh();
    ASSERT_NE(mesh, nullptr);
    mesh->EnsureAvailable();
    EXPECT_EQ(tile->GetTerrainTile()->GetLayers(), std::vector<unsigned int>{0});

    const std::vector<Pixel> frame = Draw(*runtime, region);

    // The editable terrain drawn the same way in the same region, as the reference.
    reference = std::make_unique<Terrain>(region);
    MakeEditable(*reference);
    reference->LoadRenderData();
    LoadLayerTextures(*reference);
    const std::vector<Pixel> editorFrame = Draw(*reference, region);

    const auto centre = [&](unsigned int x, unsigned int z) {
        return Vec3(float(x) + 0.5f, runtime->GetHeightInterpolated(float(x) + 0.5f, float(z) + 0.5f), float(z) + 0.5f);
    };
    // Cells of layer 0 alone, and cells under the painted layer (away from the ring of cells
    // beside the paint, where the layer fades in).
    const unsigned int cells[][2] = {{1, 2}, {5, 7}, {2, 14}, {6, 13}, {10, 2}, {13, 8}, {9, 11}, {14, 14}};
    for (const auto& [x, z] : cells) {
        const Pixel shown = At(frame, centre(x, z));
        const Pixel expected = At(editorFrame, centre(x, z));
        EXPECT_TRUE(Near(shown, expected, 8)) << "cell (" << x << ", " << z << "): " << std::hex << shown << " against "
                                              << expected;
    }
    EXPECT_EQ(At(editorFrame, centre(1, 2)), kRedPixel) << "layer 0 alone is red";
    EXPECT_EQ(At(editorFrame, centre(14, 14)), kBluePixel) << "the wholly opaque layer";
    EXPECT_EQ(At(frame, centre(3, 4)), kClearPixel) << "the cell of the invisible sample";

    // The plug and the tile's mesh in their layer 0, each against the background just above it.
    // The tile draws in its own frame: the ground drawn after it keeps the region's.
    EXPECT_EQ(At(frame, Vec3(3.0f, kPlugHeight, 11.0f)), kRedPixel) << "the plug";
    EXPECT_EQ(At(frame, Vec3(3.0f, kPlugHeight + 4.0f, 11.0f)), kClearPixel) << "above the plug";
    EXPECT_EQ(At(frame, Vec3(5.0f, 6.0f, 15.0f)), kRedPixel) << "the tile";
    EXPECT_EQ(At(frame, Vec3(5.0f, 9.0f, 15.0f)), kClearPixel) << "above the tile";

    // A device reset remakes the textures and geometry as they were: the same picture.
    ASSERT_TRUE(running.RecoverDevice());
    // The reset sends the shaders back to their files; a frame asks for them again.
    for (GraphicsShader2* shader : shaders)
        shader->EnsureAvailable();
    LoadLayerTextures(*runtime);
    mesh->EnsureAvailable();
    const std::vector<Pixel> again = Draw(*runtime, region);
    EXPECT_TRUE(again == frame) << "the picture changed with a device reset";

    level->RemoveEntity(tile);
    ObjectManager::Get()->DestroyObjectEx(tile, __FILE__, __LINE__);
}

} // namespace
} // namespace GAME
