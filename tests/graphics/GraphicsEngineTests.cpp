/*
 * Runs the graphics engine on the software device to check screenshots, start-up, frames, device
 * resets and lost devices. It also covers options and their defaults, video-memory eviction and
 * the resolution-scaling helpers. TestPictureWidget draws a known picture each frame so the saved
 * TGA's pixels can be checked. RecordingResetObject logs when it hears of a reset and whether the
 * primary surface exists at that moment. The reset tests follow the host's order, either by hand
 * or through RecoverDevice: mark the device lost, PreDeviceReset releases, reset the device with
 * the engine's settings, then PostDeviceReset rebuilds.
 */
#include "graphics/GraphicsEngine.h"

#include "core/text/Options.h"
#include "data/resources/ResourceLoader.h"
#include "graphics/DisplayWidget.h"
#include "graphics/GraphicsCanvas.h"
#include "graphics/GraphicsTexture.h"
#include "graphics/ResetObject.h"

#include "support/RunningEngine.h"
#include "support/TextureFiles.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace GAME {
namespace {

using TestSupport::MakeSolidDds;
using TestSupport::RunningEngine;

// Draws what the screenshot test looks for: a clear, a flat rectangle and a textured one.
class TestPictureWidget : public DisplayWidget {
public:
    // Clears to blue, fills x 2 to 7 and y 2 to 5 in red, then stretches the whole texture, source
    // (0, 0, 1, 1) in fractions, over 16 by 16 pixels at (10, 2). The texture is unset afterward
    // so later draws do not use it.
    void Render(GraphicsCanvas& canvas) override
    {
        RenderDevice* device = canvas.GetRenderDevice();
        device->SetClearColor(Color(0.0f, 0.0f, 1.0f, 1.0f));
        device->Clear(RENDER_CLEAR_COLOR);
        device->RenderRect(Rect(2, 2, 6, 4), Color(1.0f, 0.0f, 0.0f, 1.0f), 0.0f);
        device->SetTexture(0, texture);
        device->RenderTexturedRect(Rect(0, 0, 1, 1), Rect(10, 2, 16, 16), Color(1, 1, 1, 1), 0.0f);
        device->SetTexture(0, nullptr);
        ++frames;
    }

    const RenderTexture* texture = nullptr;
    int frames = 0;
};

// Notes where in the reset it was told, and what the device looked like then.
class RecordingResetObject : public ResetObject {
public:
    // Holds references, so the log and the graphics engine must outlive the object.
    RecordingResetObject(std::vector<std::string>& log, std::string name, GraphicsEngine& graphics)
        : log_(log), name_(std::move(name)), graphics_(graphics)
    {
    }
    void PreDeviceReset() override
    {
        // Each pre notice records whether the primary surface still exists when it is told.
        log_.push_back(name_ + " pre, primary " + (graphics_.GetPrimarySurface() != nullptr ? "kept" : "gone"));
    }
    void PostDeviceReset() override
    {
        log_.push_back(name_ + " post, primary " + (graphics_.GetPrimarySurface() != nullptr ? "made" : "not yet"));
    }

private:
    std::vector<std::string>& log_;
    std::string name_;
    GraphicsEngine& graphics_;
};

// A TGA file's pixel at (x, y) from the top, as 0xAARRGGBB.
Pixel TgaPixel(const std::string& tga, int x, int y)
{
    // Width and height are little-endian 16-bit values at bytes 12 to 15.
    const int width = static_cast<unsigned char>(tga[12]) | static_cast<unsigned char>(tga[13]) << 8;
    const int height = static_cast<unsigned char>(tga[14]) | static_cast<unsigned char>(tga[15]) << 8;
    // The 18-byte header is followed by rows from the bottom up, 4 bytes a pixel, so row y from
    // the top is row height - 1 - y. In a 64 by 48 shot, (0, 0) starts at 18 + 47 * 64 * 4 =
    // 12050.
    const std::size_t at = 18 + (std::size_t(height - 1 - y) * width + x) * 4;
    const auto byte = [&](std::size_t i) { return static_cast<Pixel>(static_cast<unsigned char>(tga[at + i])); };
    // Bytes are stored blue, green, red, alpha and reassembled here as 0xAARRGGBB.
    return byte(3) << 24 | byte(2) << 16 | byte(1) << 8 | byte(0);
}

TEST(GraphicsEngine, ScreenshotOfAFrameIsATgaOfItsPixels)
{
    // A 2 by 2 texture: white and black on top, black and white below.
    const std::vector<Pixel> checks = {0xFFFFFFFFu, 0xFF000000u, 0xFF000000u, 0xFFFFFFFFu};
    RunningEngine running({{"checks.dds", TestSupport::MakeDds(2, 2, checks)}});
    const GraphicsTexture* texture = running.Graphics().LoadTexture("checks.dds");
    texture->EnsureAvailable();
    TestPictureWidget widget;
    widget.texture = texture->GetTexture();
    running.Engine().AddWidget(&widget);
    running.Frame();
    running.Engine().RemoveWidget(&widget);
    ASSERT_EQ(widget.frames, 1);

    ASSERT_TRUE(running.Engine().SaveScreenShot("shot.tga"));
    const std::string tga = TestSupport::TempFolder::Read(running.UserFolder() + "/shot.tga");
    // 18 header bytes plus 64 * 48 pixels of 4 bytes each: 12306.
    ASSERT_EQ(tga.size(), 18u + 64u * 48u * 4u);
    // Image type 2 sits at byte 2, and the rest of the first twelve bytes are zero. After them
    // come width 64, height 48, 32 bits a pixel and a zero descriptor.
    EXPECT_EQ(tga.substr(0, 12), std::string("\0\0\2\0\0\0\0\0\0\0\0\0", 12));
    EXPECT_EQ(tga.substr(12, 6), std::string("\x40\0\x30\0\x20\0", 6));
    EXPECT_EQ(TgaPixel(tga, 0, 0), 0xFF0000FFu);   // cleared blue
    EXPECT_EQ(TgaPixel(tga, 2, 2), 0xFFFF0000u);   // the rectangle's corner
    EXPECT_EQ(TgaPixel(tga, 7, 5), 0xFFFF0000u);
    EXPECT_EQ(TgaPixel(tga, 8, 5), 0xFF0000FFu);
    // Each texel covers 8 by 8 pixels: x 10 to 17 and 18 to 25, y 2 to 9 and 10 to 17. Each check
    // is one corner pixel of a quarter.
    EXPECT_EQ(TgaPixel(tga, 10, 2), 0xFFFFFFFFu);  // the texture's four quarters
    EXPECT_EQ(TgaPixel(tga, 25, 2), 0xFF000000u);
    EXPECT_EQ(TgaPixel(tga, 10, 17), 0xFF000000u);
    EXPECT_EQ(TgaPixel(tga, 25, 17), 0xFFFFFFFFu);
    EXPECT_EQ(TgaPixel(tga, 63, 47), 0xFF0000FFu);

    // An earlier screenshot is never overwritten; names stay in the user's folder.
    EXPECT_FALSE(running.Engine().SaveScreenShot("shot.tga"));
    EXPECT_EQ(TestSupport::TempFolder::Read(running.UserFolder() + "/shot.tga"), tga);
    // Names that climb out of the folder, absolute paths, backslash paths, empty names and names
    // with line breaks are all refused.
    for (const char* name : {"../outside.tga", "/tmp/outside.tga", "sub/../../outside.tga", "..\\outside.tga", "",
                             "line\nbreak.tga"})
        EXPECT_FALSE(running.Engine().SaveScreenShot(name)) << name;
    EXPECT_FALSE(std::filesystem::exists(running.Folder().File("outside.tga")));
    // A null name is refused.
    EXPECT_FALSE(running.Graphics().SaveScreenShot(nullptr));
    running.Graphics().UnloadTexture(texture);
}

TEST(GraphicsEngine, StartsRunsFramesSurvivesResetAndALostDeviceAndShutsDown)
{
    RunningEngine::Setup setup;
    setup.editorMode = false;
    // The options text asks for 96 by 64.
    setup.options = "resolution = 96 64\n";
    RunningEngine running({{"late.dds", MakeSolidDds(4, 4, 0xFF00FF00u)}}, setup);
    GraphicsEngine& graphics = running.Graphics();
    SoftRenderControl& control = running.Control();
    EXPECT_EQ(graphics.GetWidth(), 96);
    EXPECT_EQ(running.Device().GetWidth(), 96);
    EXPECT_TRUE(running.Engine().Logged("Graphics engine initialized successfully"));
    ASSERT_NE(graphics.GetDefaultTexture(), nullptr);
    ASSERT_NE(graphics.GetBasicVertexDeclaration(), nullptr);
    // The basic declaration's vertices are 36 bytes each.
    EXPECT_EQ(graphics.GetBasicVertexDeclaration()->GetStride(), 36u);

    for (int i = 0; i < 5; ++i)
        running.Frame();
    EXPECT_EQ(control.GetFramesPresented(), 5);

    // A reset the host drives while the device is fine: reset objects are told in the fixed
    // order, around the graphics engine's own release and rebuild.
    std::vector<std::string> log;
    RecordingResetObject first(log, "first", graphics);
    RecordingResetObject second(log, "second", graphics);
    running.Engine().RegisterResetObject(&first);
    running.Engine().RegisterResetObject(&second);
    // RecoverDevice drives a reset while the device is fine. The primary surface is already gone
    // at both pre notices and not yet rebuilt at both post notices, and the objects are told in
    // registration order.
    ASSERT_TRUE(running.RecoverDevice());
    EXPECT_EQ(log, (std::vector<std::string>{"first pre, primary gone", "second pre, primary gone",
                                             "first post, primary not yet", "second post, primary not yet"}));
    EXPECT_NE(graphics.GetPrimarySurface(), nullptr);
    EXPECT_NE(graphics.GetDefaultTexture(), nullptr);
    EXPECT_FALSE(running.Engine().IsInDeviceReset());
    running.Frame();
    EXPECT_EQ(control.GetFramesPresented(), 6);

    // The device is lost: frames draw and show nothing, a texture the loader makes meanwhile
    // waits, and after the host's recovery it loads.
    control.SetDeviceLost(true);
    const GraphicsTexture* late = graphics.LoadTexture("late.dds");
    running.Engine().GetResourceLoader()->EnqueueResource(late, RESOURCE_PRIORITY_HIGH, false);
    for (int i = 0; i < 3; ++i)
        running.Frame();
    ASSERT_TRUE(running.WaitForLoader());
    EXPECT_EQ(control.GetFramesPresented(), 6);
    EXPECT_EQ(late->GetInitResult(), Resource::INIT_DEVICE_LOST);
    EXPECT_EQ(late->GetNumFrames(), 0);

    ASSERT_TRUE(running.RecoverDevice());
    late->EnsureAvailable();
    EXPECT_EQ(late->GetInitResult(), Resource::INIT_SUCCESS);
    EXPECT_EQ(late->GetNumFrames(), 1);
    running.Frame();
    EXPECT_EQ(control.GetFramesPresented(), 7);
    // The reset objects live on this stack, so they are unregistered before the test ends.
    running.Engine().UnregisterResetObject(&first);
    running.Engine().UnregisterResetObject(&second);
    graphics.UnloadTexture(late);
}

// A texture whose load met the lost device after the engine released its resources is read
// again once the device is back, without waiting for the loader's retry.
TEST(GraphicsEngine, TexturesMadeDuringTheResetAreNotDropped)
{
    RunningEngine running({{"a.dds", MakeSolidDds(2, 2, 0xFFFF0000u)}});
    // The host's steps by hand: mark the device lost and release, so the load below happens
    // between the release and the reset.
    running.Control().SetDeviceLost(true);
    running.Engine().SetDeviceLost();
    running.Engine().PreDeviceReset();
    const GraphicsTexture* texture = running.Graphics().LoadTexture("a.dds");
    texture->EnsureAvailable();
    EXPECT_EQ(texture->GetInitResult(), Resource::INIT_DEVICE_LOST);
    // A missing file meanwhile shows the default texture, the one made after the reset.
    const GraphicsTexture* missing = running.Graphics().LoadTexture("missing.dds");
    // The missing file falls back to the default texture, which is checked below to be the one
    // made after the reset.
    missing->EnsureAvailable();
    EXPECT_EQ(missing->GetNumFrames(), 1);
    ASSERT_TRUE(running.Device().ResetDevice(running.Graphics().GetDeviceSettings()));
    // After the rebuild the failed texture is back to NOT_LOADED, so the next EnsureAvailable
    // reads it again.
    running.Engine().PostDeviceReset();
    EXPECT_EQ(texture->GetLoadedState(), Resource::NOT_LOADED);
    texture->EnsureAvailable();
    EXPECT_EQ(texture->GetNumFrames(), 1);
    ASSERT_NE(running.Graphics().GetDefaultTexture(), nullptr);
    EXPECT_EQ(missing->GetTexture(), running.Graphics().GetDefaultTexture());
    // The default texture has one mip level.
    EXPECT_EQ(running.Control().GetTextureLevelCount(missing->GetTexture()), 1);
    running.Graphics().UnloadTexture(texture);
    running.Graphics().UnloadTexture(missing);
}

TEST(GraphicsEngine, OptionsResetTheDeviceOnceAndChooseTheGeneration)
{
    RunningEngine::Setup setup;
    setup.editorMode = false;
    setup.options = "resolution = 96 64\ndetailLevel = high\n";
    RunningEngine running({}, setup);
    GraphicsEngine& graphics = running.Graphics();
    Options& options = *running.Engine().GetOptions();
    // Detail high gives generation GEFORCE6, pixel shader 3.0 and 27 bones.
    EXPECT_EQ(graphics.GetGenerationId(), RENDER_GENERATION_GEFORCE6);
    EXPECT_EQ(graphics.GetPixelShaderVersion(), GraphicsEngine::PIXEL_SHADER_3_0);
    EXPECT_EQ(graphics.GetMaxNumBones(), 27);

    running.Control().ClearCalls();
    running.Frame();
    EXPECT_EQ(running.Control().CountCalls("ResetDevice"), 0u);
    // A resolution change leads to exactly one ResetDevice over the next two frames.
    options.SetInt2(Options::RESOLUTION, {80, 60});
    running.Frame();
    running.Frame();
    EXPECT_EQ(running.Control().CountCalls("ResetDevice"), 1u);
    EXPECT_EQ(running.Device().GetWidth(), 80);
    EXPECT_EQ(graphics.GetHeight(), 60);

    // Quality changes apply on the next frame. Medium gives GEFORCE3 and 24 bones; low on a
    // RADEON9000 device gives R200 and low-quality lighting.
    options.SetQuality(Options::DETAIL_LEVEL, Options::QUALITY_MEDIUM);
    running.Frame();
    EXPECT_EQ(graphics.GetGenerationId(), RENDER_GENERATION_GEFORCE3);
    EXPECT_EQ(graphics.GetMaxNumBones(), 24);
    EXPECT_FALSE(graphics.UseLowQualityLighting());
    options.SetQuality(Options::DETAIL_LEVEL, Options::QUALITY_LOW);
    running.Control().SetGenerationId(RENDER_GENERATION_RADEON9000);
    running.Frame();
    EXPECT_EQ(graphics.GetGenerationId(), RENDER_GENERATION_R200);
    EXPECT_TRUE(graphics.UseLowQualityLighting());

    options.SetQuality(Options::SHADOW_QUALITY, Options::QUALITY_HIGH);
    options.SetQuality(Options::TEXTURE_QUALITY, Options::QUALITY_LOW);
    options.SetQuality(Options::REFLECTION_QUALITY, Options::QUALITY_HIGH);
    // High shadows give maps of 2048 and 1024, low textures give a reduction of 1, and high
    // reflections turn reflections on.
    running.Frame();
    EXPECT_EQ(graphics.GetShadowMapSize(), 2048);
    EXPECT_EQ(graphics.GetSmallShadowMapSize(), 1024);
    EXPECT_EQ(graphics.GetTextureReduction(), 1);
    EXPECT_TRUE(graphics.AreReflectionsEnabled());
}

TEST(GraphicsEngine, OptionDefaultsFollowTheGenerationAndVideoMemory)
{
    RunningEngine running;
    struct Case {
        RenderGenerationId generation;
        unsigned int megabytes;
        Options::Quality detail;
        Options::Quality shadows;
        Options::Quality textures;
    };
    // Detail and reflections follow the generation, while shadows and textures also fall with
    // video memory. At GEFORCE6, 256 MB keeps both high, 191 MB gives medium and 95 MB gives low.
    // An unknown generation with 192 MB gets medium detail and high textures.
    const Case cases[] = {
        {RENDER_GENERATION_GEFORCE3, 256, Options::QUALITY_LOW, Options::QUALITY_LOW, Options::QUALITY_HIGH},
        {RENDER_GENERATION_R200, 256, Options::QUALITY_LOW, Options::QUALITY_LOW, Options::QUALITY_HIGH},
        {RENDER_GENERATION_GEFORCE5, 256, Options::QUALITY_MEDIUM, Options::QUALITY_MEDIUM, Options::QUALITY_HIGH},
        {RENDER_GENERATION_GEFORCE6, 256, Options::QUALITY_HIGH, Options::QUALITY_HIGH, Options::QUALITY_HIGH},
        {RENDER_GENERATION_GEFORCE6, 191, Options::QUALITY_HIGH, Options::QUALITY_MEDIUM, Options::QUALITY_MEDIUM},
        {RENDER_GENERATION_GEFORCE6, 95, Options::QUALITY_HIGH, Options::QUALITY_LOW, Options::QUALITY_LOW},
        {RENDER_GENERATION_UNKNOWN, 192, Options::QUALITY_MEDIUM, Options::QUALITY_MEDIUM, Options::QUALITY_HIGH},
    };
    for (const Case& c : cases) {
        running.Control().SetGenerationId(c.generation);
        // Megabytes shifted left by 20 bits give bytes.
        running.Control().SetTotalVideoMemory(c.megabytes << 20);
        Options options;
        running.Graphics().SetOptionsToDefaults(&options);
        // The default resolution is 1024 by 768 in every case.
        EXPECT_EQ(options.GetInt2(Options::RESOLUTION), (Options::Int2{1024, 768}));
        EXPECT_EQ(options.GetQuality(Options::DETAIL_LEVEL), c.detail) << c.generation << " " << c.megabytes;
        EXPECT_EQ(options.GetQuality(Options::REFLECTION_QUALITY), c.detail);
        EXPECT_EQ(options.GetQuality(Options::SHADOW_QUALITY), c.shadows) << c.generation << " " << c.megabytes;
        EXPECT_EQ(options.GetQuality(Options::TEXTURE_QUALITY), c.textures) << c.generation << " " << c.megabytes;
    }
}

TEST(GraphicsEngine, AResolutionTheDeviceRefusesFallsBackToTheDefaultsAndSavesThem)
{
    RunningEngine::Setup setup;
    setup.editorMode = false;
    // The device refuses 99999 by 99999, so the engine starts at 1024 by 768 and writes that into
    // the options.
    setup.options = "resolution = 99999 99999\n";
    RunningEngine running({}, setup);
    EXPECT_EQ(running.Graphics().GetWidth(), 1024);
    EXPECT_EQ(running.Graphics().GetHeight(), 768);
    EXPECT_EQ(running.Engine().GetOptions()->GetInt2(Options::RESOLUTION), (Options::Int2{1024, 768}));
}

TEST(GraphicsEngine, VideoMemoryShortageEvictsResourcesByAge)
{
    struct Case {
        unsigned int freeBytes;
        std::optional<unsigned int> age;
    };
    // Eviction age by free video memory: none free gives 2 frames, and up to one byte below
    // 0x1800000 (24 MB) gives 59. From there up to one byte below 0x4000000 (64 MB) gives 600, and
    // 64 MB or more evicts nothing.
    const Case cases[] = {
        {0, 2u}, {0x1800000 - 1, 59u}, {0x1800000, 600u}, {0x4000000 - 1, 600u}, {0x4000000, std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(GraphicsEngine::GetEvictionAge(c.freeBytes), c.age) << c.freeBytes;

    RunningEngine running({{"a.dds", MakeSolidDds(2, 2, 0xFFFF0000u)}});
    const GraphicsTexture* texture = running.Graphics().LoadTexture("a.dds");
    texture->EnsureAvailable();
    // With no free memory, a texture unused for two frames is evicted: it is still loaded after
    // two frames and unloaded after the third.
    running.Control().SetFreeVideoMemory(0);
    running.Frame();
    running.Frame();
    EXPECT_EQ(texture->GetLoadedState(), Resource::LOADED) << "used two frames ago";
    running.Frame();
    EXPECT_EQ(texture->GetLoadedState(), Resource::NOT_LOADED);
    running.Graphics().UnloadTexture(texture);
}

TEST(GraphicsEngine, LayoutHelpersScaleFrom1024By768)
{
    RunningEngine::Setup setup;
    setup.width = 512;
    setup.height = 384;
    // Half of 1024 by 768 halves every layout value.
    RunningEngine running({}, setup);
    Rect out;
    running.Graphics().GetResAdjRect(Rect(101, 11, 11, 3), out);
    // Position 101, 11 halves exactly. Sizes 11 and 3 halve to 5.5 and 1.5 and come out as 6 and
    // 2.
    EXPECT_EQ(out, Rect(50.5f, 5.5f, 6.0f, 2.0f));
    float a = 10.0f;
    float b = 20.0f;
    // A null pointer ends the list of values.
    running.Graphics().GetResAdjValuesX(&a, &b, nullptr);
    EXPECT_EQ(a, 5.0f);
    EXPECT_EQ(b, 10.0f);
    // a is already 5 from the X call, so halving it gives 2.5.
    running.Graphics().GetResAdjValuesY(&a, nullptr);
    EXPECT_EQ(a, 2.5f);
    EXPECT_TRUE(running.Graphics().IsDownsizing());
}

} // namespace
} // namespace GAME
