// Region map images on the software back end: the builder's picture from above (only what
// belongs on a map, top toward -Z, on red), its failures, the engine state it puts back, and a
// region's rebuilt map data and textures, also across a device reset.
#include "world/regions/MapImageBuilder.h"

#include "entities/FilterFunction.h"
#include "graphics/GraphicsCanvas.h"
#include "graphics/GraphicsEngine.h"
#include "graphics/Image.h"
#include "graphics/lighting/GraphicsNormalRenderer.h"
#include "graphics/shaders/GraphicsShader2.h"
#include "world/World.h"
#include "world/regions/FogOfWar.h"
#include "world/regions/Region.h"
#include "world/regions/RegionPaths.h"

#include "GraphicsBuilder/SampleShaders.h"
#include "GraphicsBuilder/ShaderFileWriter.h"
#include "WorldGenerator/WorldGenerator.h"
#include "support/LitScene.h"
#include "support/RunningEngine.h"
#include "support/WorldTestData.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace GAME {
namespace {

using TestSupport::BoxRenderable;
using TestSupport::RenderableEntity;
using TestSupport::RunningEngine;
using Tools::WorldGenerator;

// Red, green and blue of a decoded picture's pixel.
struct Rgb {
    int r, g, b;
};

class RejectAll final : public FilterFunction<Entity> {
public:
    bool operator()(const Entity*) const override { return false; }
};

// A running engine with the lit shader and, around (50, 0, 30), a region of 100 by 60 units
// holding a green box that belongs on maps and a blue one that does not.
class MapImages : public ::testing::Test {
protected:
    MapImages()
        : running({{"database.arz", TestSupport::WorldTestData::BuildDatabase()},
                   {"Shaders/Scene.ssh", Tools::ShaderFileWriter::WriteForAllGenerations(Tools::MakeLitShader())}}),
          region(ABBox(Vec3(50, 0, 30), Vec3(50, 10, 30)))
    {
        shader = running.Graphics().LoadShader2("Shaders/Scene.ssh");
        shader->EnsureAvailable();
        GraphicsNormalRenderer::CreateRenderTargets(running.Graphics(), 256, 128);
        onMap = Place(ABBox(Vec3(20, 1, 10), Vec3(5, 1, 5)), Color(0, 1, 0, 1));
        onMap->onMap = true;
        Place(ABBox(Vec3(70, 1, 40), Vec3(5, 1, 5)), Color(0, 0, 1, 1));
    }
    ~MapImages() override
    {
        for (RenderableEntity* entity : entities)
            entity->Remove();
        boxes.clear();
        running.Graphics().UnloadShader2(shader);
    }

    RenderableEntity* Place(const ABBox& box, const Color& colour)
    {
        boxes.push_back(std::make_unique<BoxRenderable>(running.Graphics(), shader, box, colour));
        entities.push_back(RenderableEntity::Place(region, box, {boxes.back().get()}));
        return entities.back();
    }

    // The engine state the builder switches, as it stands.
    struct State {
        const FilterFunction<Entity>* filter;
        bool mapRendering;
        bool reflections;
        RenderSurface* target;
        bool operator==(const State&) const = default;
    };
    State Now()
    {
        return {running.Engine().GetEntityRenderFilter(), running.Engine().IsMapRendering(),
                running.Graphics().AreReflectionsEnabled(), running.Graphics().GetCanvas()->GetTargetSurface()};
    }

    RunningEngine running;
    Region region;
    GraphicsShader2* shader = nullptr;
    std::vector<std::unique_ptr<BoxRenderable>> boxes;
    std::vector<RenderableEntity*> entities;
    RenderableEntity* onMap = nullptr;
};

TEST_F(MapImages, TheRegionFromAboveHoldsWhatBelongsOnTheMapAtItsPlace)
{
    const RejectAll hostFilter; // the builder's own filter stands in for it while it draws
    running.Engine().SetEntityRenderFilter(&hostFilter);
    running.Graphics().EnableReflections(true);
    const State before = Now();

    MapImageBuilder builder;
    ASSERT_TRUE(builder.Build(&region, {}, Vec3(0, -10, 0), Vec3(100, 10, 60), 2.0f));
    EXPECT_EQ(Now(), before) << "filter, map rendering, reflections and target put back";
    ASSERT_EQ(builder.GetWidth(), 200);
    ASSERT_EQ(builder.GetHeight(), 120);

    const std::vector<std::uint8_t>& tga = builder.GetImage();
    ASSERT_GE(tga.size(), 18u + 200 * 120 * 3);
    EXPECT_EQ(builder.GetImageSize(), tga.size());
    EXPECT_EQ(tga[2], 2) << "uncompressed true colour";
    EXPECT_EQ(tga[12] | tga[13] << 8, 200);
    EXPECT_EQ(tga[14] | tga[15] << 8, 120);
    EXPECT_EQ(tga[16], 24) << "24 bits a pixel";

    Image picture;
    ASSERT_EQ(picture.Load(tga.data(), static_cast<unsigned int>(tga.size()), Image::FORMAT_RGBA), Image::ERROR_NONE);
    const auto at = [&](int x, int y) {
        const std::uint8_t* p = picture.GetBuffer() + (std::size_t(y) * picture.GetWidth() + std::size_t(x)) * 4;
        return Rgb{p[0], p[1], p[2]};
    };
    // Two pixels a unit from the area's corner (0, 0) at the top left: the green box's middle,
    // (20, 10), at (40, 20); mirrored places and the blue box's, (70, 40), show the red ground.
    const Rgb box = at(40, 20);
    EXPECT_GT(box.g, 40);
    EXPECT_LT(box.r, 20);
    struct Red {
        int x, y;
        const char* what;
    } reds[] = {{160, 20, "mirrored across x"}, {40, 100, "mirrored across z"}, {140, 80, "the blue box"},
                {100, 60, "the middle"}};
    for (const Red& red : reds) {
        const Rgb pixel = at(red.x, red.y);
        EXPECT_EQ(pixel.r, 255) << red.what;
        EXPECT_EQ(pixel.g, 0) << red.what;
        EXPECT_EQ(pixel.b, 0) << red.what;
    }
    running.Engine().SetEntityRenderFilter(nullptr);
}

TEST_F(MapImages, FailuresGiveNoImageAndPutTheStateBack)
{
    running.Graphics().EnableReflections(true);
    const State before = Now();
    struct Case {
        const char* what;
        Vec3 max;
        float pixelsPerUnit;
        bool failSurface;
    } cases[] = {
        {"the device makes no surface", Vec3(100, 10, 60), 2.0f, true},
        {"under a pixel", Vec3(100, 10, 60), 0.001f, false},
        {"over 16,384 pixels", Vec3(10000, 10, 60), 2.0f, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.failSurface)
            running.Control().FailNextCreate(SoftResourceKind::TextureSurface, false);
        MapImageBuilder builder;
        EXPECT_FALSE(builder.Build(&region, {}, Vec3(0, -10, 0), c.max, c.pixelsPerUnit));
        EXPECT_TRUE(builder.GetImage().empty());
        EXPECT_EQ(Now(), before);
    }
}

TEST(RegionPaths, MapImagesStayBesideTheirLevel)
{
    struct Case {
        const char* name;
        const char* path;
    } cases[] = {{"levels/a/b.lvl", "levels/a/b.tga"}, {"ab", "ab.tga"}, {"../x.lvl", ""}, {"/abs/x.lvl", ""}};
    for (const Case& c : cases)
        EXPECT_EQ(RegionPaths::GetMapImagePath(c.name), c.path) << c.name;
}

// A world of two regions 64 units wide from its map file, the first with a minimap image.
class RegionMaps : public ::testing::Test {
protected:
    RegionMaps()
        : running({{"database.arz", TestSupport::WorldTestData::BuildDatabase()},
                   {"Shaders/Scene.ssh", Tools::ShaderFileWriter::WriteForAllGenerations(Tools::MakeLitShader())}})
    {
        GraphicsNormalRenderer::CreateRenderTargets(running.Graphics(), 256, 128);
        // A 4 by 2 minimap, blue on its left half.
        std::vector<Pixel> pixels(8, 0xFFFFFFFFu);
        for (int y = 0; y < 2; ++y)
            pixels[y * 4] = pixels[y * 4 + 1] = 0xFF0000FFu;
        MapImageBuilder encoder;
        EXPECT_TRUE(encoder.Encode(pixels.data(), std::string(), 4, 2));
        minimap = encoder.GetImage();

        std::vector<WorldGenerator::Region> regions = WorldGenerator::TwoRegions("levels/m", TestSupport::WorldRecords::kRock, 0);
        regions[0].minimap.assign(minimap.begin(), minimap.end());
        regions[1].minimap = "not an image";
        std::string error;
        EXPECT_TRUE(WorldGenerator::WriteWorld(running.Folder().File("data"), "worlds/m.wrl", regions, error)) << error;
        running.Folder().Write("data/worlds/m.map", WorldGenerator::MapFile(regions, Vec3(1, 0, 1)));
        EXPECT_TRUE(World().Load("worlds/m.map", false));
        a = World().GetRegion(0);
    }

    GAME::World& World() { return *running.Engine().GetWorld(); }
    bool Read(const RenderTexture* texture, std::vector<Pixel>& pixels, int& width, int& height)
    {
        return texture != nullptr && running.Control().ReadTexture(texture, 0, pixels, width, height);
    }

    RunningEngine running;
    std::vector<std::uint8_t> minimap;
    Region* a = nullptr;
};

TEST_F(RegionMaps, RebuiltIconMinimapAndFogTexturesReadBackAlsoAfterADeviceReset)
{
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(World().GetRegion(1)->GetMinimapImage(true), nullptr) << "undecodable bytes give no texture";
    EXPECT_EQ(World().GetRegion(1)->GetMinimapSize(), 12u) << "and stay";

    ASSERT_TRUE(a->RebuildMapData());
    const std::string tga = TestSupport::TempFolder::Read(running.Folder().File("data/levels/m/a.tga"));
    ASSERT_GE(tga.size(), 18u + 128 * 128 * 3) << "64 units at 2 pixels a unit";
    EXPECT_EQ(static_cast<std::uint8_t>(tga[12]) | static_cast<std::uint8_t>(tga[13]) << 8, 128);
    ASSERT_FALSE(a->GetIconData().empty());
    EXPECT_GE(a->GetIconData().size(), 18u + 32 * 32 * 3) << "64 units at half a pixel a unit";

    FogOfWar* fog = a->GetFogOfWar(false);
    ASSERT_NE(fog, nullptr);
    fog->AddVisibility(Vec3(10, 0, 10), 0);
    fog->UpdateTexture();

    // Each texture as its pixels: the minimap's blue half, the icon's red ground, the fog's seen
    // (black) and fogged (white) cells, before and after the device is reset.
    const auto check = [&](const char* when) {
        SCOPED_TRACE(when);
        std::vector<Pixel> pixels;
        int width = 0, height = 0;
        ASSERT_TRUE(Read(a->GetMinimapImage(true), pixels, width, height));
        ASSERT_EQ(width, 4);
        EXPECT_EQ(pixels[0] & 0xFFFFFFu, 0x0000FFu);
        EXPECT_EQ(pixels[7] & 0xFFFFFFu, 0xFFFFFFu);
        ASSERT_TRUE(Read(a->GetIcon(), pixels, width, height));
        EXPECT_EQ(width, 32);
        EXPECT_EQ(height, 32);
        ASSERT_TRUE(Read(a->GetFogOfWar(false)->GetTexture(), pixels, width, height));
        ASSERT_EQ(width, 64);
        EXPECT_EQ(pixels[std::size_t(height - 10 - 1) * width + 10] & 0xFFu, 0u) << "seen";
        EXPECT_EQ(pixels[std::size_t(0) * width + 63] & 0xFFu, 255u) << "fogged";
    };
    check("as made");
    ASSERT_TRUE(running.RecoverDevice());
    check("after a device reset");
}

} // namespace
} // namespace GAME
