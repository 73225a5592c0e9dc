/*
 * Tests for texture loading, run through a RunningEngine whose files come from name and byte pairs
 * built by test helpers. Each test loads through the graphics engine and checks the init result,
 * the frame count and which device texture is shown. The pixels are read back through the engine's
 * control interface. Covered here are fallbacks on bad data, out-of-memory and lost-device cases,
 * picking the animation frame from game time, loading on the loader thread from loose folders and
 * archives, eviction and reload, per-directory texture reduction, and textures named by load
 * tables.
 */
#include "graphics/GraphicsTexture.h"

#include "core/system/TimeSystem.h"
#include "data/database/LoadTable.h"
#include "data/resources/ResourceLoader.h"
#include "data/resources/ResourceManager.h"

#include "support/ArchiveBuilder.h"
#include "support/FakeOs.h"
#include "support/RunningEngine.h"
#include "support/TextureFiles.h"

#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <thread>

namespace GAME {
namespace {

using TestSupport::MakeSolidDds;
using TestSupport::MakeTextureFile;
using TestSupport::Put32;
using TestSupport::RunningEngine;

// Solid colours the helper images are filled with; FirstPixel results are compared against these
// values.
constexpr Pixel kRed = 0xFFFF0000u;
constexpr Pixel kGreen = 0xFF00FF00u;
constexpr Pixel kBlue = 0xFF0000FFu;

// Loads a texture on this thread through the engine's manager.
const GraphicsTexture* LoadNow(RunningEngine& running, const std::string& name)
{
    // LoadTexture can return null, so only a non-null result is forced to load.
    const GraphicsTexture* texture = running.Graphics().LoadTexture(name);
    // EnsureAvailable loads on the calling thread, so the result can be checked at once without
    // waiting for the loader.
    if (texture != nullptr)
        texture->EnsureAvailable();
    return texture;
}

Pixel FirstPixel(RunningEngine& running, const RenderTexture* texture)
{
    std::vector<Pixel> pixels;
    int width = 0;
    int height = 0;
    // Reads level 0; a failed read gives 0, which equals none of the test colours, so the
    // comparison fails instead of crashing.
    return running.Control().ReadTexture(texture, 0, pixels, width, height) ? pixels.front() : 0;
}

TEST(GraphicsTexture, FilesLoadOrFallBackToTheDefaultTexture)
{
    // A frameless file, then a length word of all ones, then a whole 2 by 2 image, so the claimed
    // length runs past the end of the data.
    std::string hugeLength = MakeTextureFile(15, {});
    Put32(hugeLength, 0xFFFFFFFFu);
    hugeLength += MakeSolidDds(2, 2, kRed);
    const std::string dds = MakeSolidDds(4, 2, kGreen);
    struct Case {
        const char* name;
        std::string bytes;
        Resource::InitResult result;
        int frames;
        bool defaultTexture;
    };
    // Files that fail show the default texture as their last frame. For "cut length.tex" the good
    // frame comes first and the default texture is second, giving 2 frames. For eight.tex, frames
    // is 0, so the check reads GetTexture(-1), which must not be the default texture.
    const Case cases[] = {
        {"single.dds", dds, Resource::INIT_SUCCESS, 1, false},
        {"three.tex", MakeTextureFile(15, {dds, dds, dds}), Resource::INIT_SUCCESS, 3, false},
        {"eight.tex", MakeTextureFile(15, {}), Resource::INIT_SUCCESS, 0, false},
        {"magic.dds", "DDS ", Resource::INIT_INVALID_DATA, 1, true},
        {"bad.tex", "TEXT file", Resource::INIT_INVALID_DATA, 1, true},
        {"short.tex", "TEX\x01", Resource::INIT_INVALID_DATA, 1, true},
        {"truncated.tex", MakeTextureFile(15, {dds}).substr(0, 30), Resource::INIT_INVALID_DATA, 1, true},
        {"cut length.tex", MakeTextureFile(15, {dds}) + "\x10\x00", Resource::INIT_INVALID_DATA, 2, true},
        // A frame claiming more than is left gets what is left: here a whole image.
        {"huge length.tex", hugeLength, Resource::INIT_SUCCESS, 1, false},
    };
    std::vector<std::pair<std::string, std::string>> data;
    for (const Case& c : cases)
        data.emplace_back("Textures/" + std::string(c.name), c.bytes);
    RunningEngine running(data);

    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const GraphicsTexture* texture = LoadNow(running, "Textures/" + std::string(c.name));
        ASSERT_NE(texture, nullptr);
        EXPECT_EQ(texture->GetInitResult(), c.result);
        EXPECT_EQ(texture->GetNumFrames(), c.frames);
        EXPECT_EQ(texture->GetTexture(c.frames - 1) == running.Graphics().GetDefaultTexture(), c.defaultTexture);
        EXPECT_TRUE(texture->GetIsReadyToUse());
    }
    // A file with no frames yields a null texture and zero width, but it keeps the header's frame
    // rate of 15.
    const GraphicsTexture* empty = running.Graphics().LoadTexture("Textures/eight.tex");
    EXPECT_EQ(empty->GetTexture(), nullptr);
    EXPECT_EQ(empty->GetWidth(), 0);
    EXPECT_EQ(empty->GetFrameRate(), 15.0f);
    const GraphicsTexture* single = running.Graphics().LoadTexture("Textures/single.dds");
    EXPECT_EQ(single->GetRect(), Rect(0, 0, 4, 2));
    EXPECT_EQ(FirstPixel(running, single->GetTexture()), kGreen);
    EXPECT_EQ(single->GetDebugInfo(), "0 kb"); // 32 bytes, rounded
    EXPECT_TRUE(running.Engine().Logged("Couldn't initialize resource 'Textures/magic.dds'  (invalid data)"));

    // A missing file still gives a texture object, and it shows the default texture.
    const GraphicsTexture* missing = LoadNow(running, "Textures/missing.tex");
    EXPECT_EQ(missing->GetTexture(), running.Graphics().GetDefaultTexture());
}

TEST(GraphicsTexture, OutOfVideoMemoryShowsTheEmptyTextureAndALostDeviceNothing)
{
    RunningEngine running({{"a.dds", MakeSolidDds(2, 2, kRed)}, {"b.tex", MakeTextureFile(5, {MakeSolidDds(2, 2, kRed)})}});
    // When the next texture creation fails, a.dds reports out of memory and shows the empty
    // texture, not the default one.
    running.Control().FailNextCreate(SoftResourceKind::Texture, true);
    const GraphicsTexture* texture = LoadNow(running, "a.dds");
    EXPECT_EQ(texture->GetInitResult(), Resource::INIT_OUT_OF_MEMORY);
    EXPECT_EQ(texture->GetTexture(), running.Graphics().GetEmptyTexture());

    running.Control().SetDeviceLost(true);
    // On a lost device, b.tex ends with no frames and, unlike the invalid-data cases, logs
    // nothing.
    const GraphicsTexture* lost = LoadNow(running, "b.tex");
    EXPECT_EQ(lost->GetInitResult(), Resource::INIT_DEVICE_LOST);
    EXPECT_EQ(lost->GetNumFrames(), 0);
    EXPECT_FALSE(running.Engine().Logged("Couldn't initialize resource 'b.tex'"));

    // Once the host has reset the device, the texture loads on its next use.
    ASSERT_TRUE(running.RecoverDevice());
    lost->EnsureAvailable();
    EXPECT_EQ(lost->GetInitResult(), Resource::INIT_SUCCESS);
    ASSERT_EQ(lost->GetNumFrames(), 1);
    EXPECT_EQ(FirstPixel(running, lost->GetTexture()), kRed);
}

TEST(GraphicsTexture, AnimationFrameFollowsGameTime)
{
    struct Case {
        int timeMs;
        float rate;
        int frames;
        int expected;
    };
    // The frame is floor(ms * rate / 1000) mod frames. For example, 100 ms at 15 gives floor(1.5)
    // = 1, and 200 ms gives 3 mod 3 = 0. 66 ms gives 0.99, so frame 0, and 67 ms gives 1.005, so
    // frame 1. -100 ms gives floor(-1.5) = -2, which wraps to 1. A rate that is zero, negative or
    // NaN gives frame 0, as does a single frame.
    const Case cases[] = {
        {100, 15.0f, 3, 1}, {200, 15.0f, 3, 0}, {0, 15.0f, 3, 0},       {66, 15.0f, 3, 0},
        {67, 15.0f, 3, 1},  {-100, 15.0f, 3, 1}, {500, 0.0f, 3, 0},     {500, -5.0f, 3, 0},
        {500, NAN, 3, 0},   {100000, 15.0f, 1, 0}, {2000000000, 30.0f, 7, static_cast<int>(std::fmod(std::floor(2e9 * 30 * 0.001), 7))},
    };
    for (const Case& c : cases)
        EXPECT_EQ(GraphicsTexture::FrameAt(c.timeMs, c.rate, c.frames), c.expected) << c.timeMs << " " << c.rate;

    TestSupport::FakeOs os;
    RunningEngine running({{"anim.tex", MakeTextureFile(15, {MakeSolidDds(1, 1, kRed), MakeSolidDds(1, 1, kGreen),
                                                             MakeSolidDds(1, 1, kBlue)})}});
    const GraphicsTexture* texture = LoadNow(running, "anim.tex");
    ASSERT_EQ(texture->GetNumFrames(), 3);
    std::set<Pixel> seen;
    for (int step = 0; step < 6; ++step) {
        // 67 ms is just over one frame period at 15 per second (1000 / 15 ≈ 66.7), so each step
        // moves the frame on by one and the set collects all three colours.
        os.AdvanceMilliseconds(67);
        running.Frame();
        const int expected = GraphicsTexture::FrameAt(GetGameTime(), 15.0f, 3);
        EXPECT_EQ(texture->GetTexture(), texture->GetTexture(expected));
        seen.insert(FirstPixel(running, texture->GetTexture()));
    }
    EXPECT_EQ(seen, (std::set<Pixel>{kRed, kGreen, kBlue}));
}

TEST(GraphicsTexture, LoadsOnTheLoaderThreadFromFoldersAndArchivesAndReloadsAfterEviction)
{
    TestSupport::TempFolder archives;
    TestSupport::ArchiveBuilder builder;
    builder.Compressed("packed/blue.tex", MakeTextureFile(10, {MakeSolidDds(8, 8, kBlue)}));
    const std::string archive = archives.Write("textures.arc", builder.Build());
    RunningEngine::Setup setup;
    setup.archives = {archive};
    RunningEngine running({{"Loose/Red.dds", MakeSolidDds(8, 8, kRed)}}, setup);

    running.Control().ClearCalls();
    // The file is stored as "Loose/Red.dds"; getting red back shows that the lowercase lookup
    // still finds it.
    const GraphicsTexture* loose = running.Graphics().LoadTexture("loose/red.dds");
    const GraphicsTexture* packed = running.Graphics().LoadTexture("Textures/Packed/Blue.tex"); // the archive name comes first
    ResourceLoader* loader = running.Engine().GetResourceLoader();
    loader->EnqueueResource(loose, RESOURCE_PRIORITY_HIGH, false);
    loader->EnqueueResource(packed, RESOURCE_PRIORITY_HIGH, false);
    ASSERT_TRUE(running.WaitForLoader());
    ASSERT_EQ(loose->GetLoadedState(), Resource::LOADED);
    ASSERT_EQ(packed->GetLoadedState(), Resource::LOADED);
    EXPECT_EQ(FirstPixel(running, loose->GetTexture()), kRed);
    EXPECT_EQ(FirstPixel(running, packed->GetTexture()), kBlue);
    EXPECT_EQ(packed->GetFrameRate(), 10.0f);
    const auto creations = running.Control().GetCalls("CreateTexture");
    ASSERT_EQ(creations.size(), 2u);
    // Every device texture must be created away from the test's thread, that is, on the loader
    // thread.
    for (const SoftRenderCall& call : creations)
        EXPECT_NE(call.thread, std::this_thread::get_id());
    // Two 8 by 8 images at 4 bytes per pixel make 512 bytes.
    EXPECT_EQ(running.Graphics().GetTextureManager()->GetMemoryUsage(), 2u * 8u * 8u * 4u);

    // Unused for more frames than allowed: the data goes, the resource stays, and the next use
    // reads it again.
    const int texturesBefore = running.Control().GetLiveResourceCount(SoftResourceKind::Texture);
    running.Frame();
    running.Frame();
    // After two frames unused, an age limit of 0 evicts both. The device loses two live textures
    // and the manager's usage drops to 0, but the GraphicsTexture objects stay valid.
    running.Graphics().EvictOldResources(0);
    EXPECT_EQ(loose->GetLoadedState(), Resource::NOT_LOADED);
    EXPECT_EQ(packed->GetLoadedState(), Resource::NOT_LOADED);
    EXPECT_EQ(running.Control().GetLiveResourceCount(SoftResourceKind::Texture), texturesBefore - 2);
    EXPECT_EQ(running.Graphics().GetTextureManager()->GetMemoryUsage(), 0u);
    // Reloads the packed texture from the archive on this thread.
    packed->EnsureAvailable();
    EXPECT_EQ(FirstPixel(running, packed->GetTexture()), kBlue);
    running.Graphics().UnloadTexture(loose);
    running.Graphics().UnloadTexture(packed);
}

TEST(GraphicsTexture, ReducedSingleFrameFilesAreReadOnlyAsFarAsTheDeviceNeeds)
{
    const std::string single = MakeTextureFile(15, {MakeSolidDds(16, 16, kRed)});
    const std::string two = MakeTextureFile(15, {MakeSolidDds(16, 16, kRed), MakeSolidDds(16, 16, kRed)});
    RunningEngine running({{"Reduced/one.tex", single},
                           {"Reduced/two.tex", two},
                           {"Full/one.tex", single},
                           {"Reduced/levels.tex", MakeTextureFile(15, {TestSupport::MakeSolidDds(16, 16, kRed, 3)})}});
    // The directory is set in lowercase but matches the "Reduced/" files. Only those files get
    // reduction 1.
    running.Graphics().SetTextureReduction(0);
    running.Graphics().SetDirectoryTextureReduction("reduced", 1);
    FileSystem& files = *running.Engine().GetFileSystem();

    struct Case {
        const char* name;
        std::optional<unsigned int> answer;
        unsigned int expected;
    };
    // Only a reduced single-frame file reads a prefix, and only when the device gives a nonzero
    // answer smaller than the file: 100 gives 112 bytes. An answer of 0 or 100000 reads the whole
    // file. So does a two-frame file or a file outside the reduced directory.
    const Case cases[] = {
        {"Reduced/one.tex", 0u, static_cast<unsigned int>(single.size())},
        {"Reduced/one.tex", 100u, 112u},
        {"Reduced/one.tex", 100000u, static_cast<unsigned int>(single.size())},
        {"Reduced/two.tex", 100u, static_cast<unsigned int>(two.size())},
        {"Full/one.tex", 100u, static_cast<unsigned int>(single.size())},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Sets the length the fake device reports for each case; nullopt below restores its own
        // answer.
        running.Control().SetTextureDataLengthAnswer(c.answer);
        GraphicsTexture texture(running.Graphics().GetTextureManager(), c.name);
        File* file = files.OpenFile(c.name, FILE_MODE_READ);
        ASSERT_NE(file, nullptr);
        EXPECT_EQ(texture.GetDataLength(file), c.expected);
        files.CloseFile(file);
    }
    running.Control().SetTextureDataLengthAnswer(std::nullopt);

    // Loaded with reduction 1, the 16 by 16 image shows its second level; an image of one level
    // keeps it.
    EXPECT_EQ(LoadNow(running, "Reduced/levels.tex")->GetWidth(), 8);
    EXPECT_EQ(LoadNow(running, "Reduced/one.tex")->GetWidth(), 16);
}

TEST(GraphicsTexture, DirectoryReductionsAddToTheGlobalOneAndNeverGoBelowZero)
{
    RunningEngine running;
    GraphicsEngine& graphics = running.Graphics();
    // Backslashes, forward slashes and letter case all name the same directory, which is why the
    // later call replaces this one.
    graphics.SetDirectoryTextureReduction("Textures\\Terrain", 1);
    graphics.SetDirectoryTextureReduction("textures/ui", -1);
    graphics.SetDirectoryTextureReduction("Textures/Terrain", 2); // replaces the first
    struct Case {
        int global;
        const char* path;
        int expected;
    };
    // Each result is global plus directory, floored at 0. Global -2 plus Terrain's 2 gives 0, and
    // 1 + 2 gives 3. A path that only starts with the directory text, like TerrainX, still takes
    // it: 0 + 2 = 2. UI gives 1 - 1 = 0. Other paths take the global alone, so -2 is floored to 0.
    const Case cases[] = {
        {-2, "Textures/Terrain/grass.tex", 0}, {1, "textures/terrain/grass.tex", 3}, {0, "Textures/TerrainX/a.tex", 2},
        {1, "Textures/UI/button.tex", 0},      {1, "Textures/other.tex", 1},         {-2, "Textures/other.tex", 0},
    };
    for (const Case& c : cases) {
        graphics.SetTextureReduction(c.global);
        EXPECT_EQ(graphics.GetTextureReduction(c.path), c.expected) << c.global << " " << c.path;
    }
}

TEST(GraphicsTexture, RecordsNameTheirTexturesThroughTheGraphicsEngine)
{
    RunningEngine running({{"Textures/wall.dds", MakeSolidDds(2, 2, kRed)}});
    LoadTable table;
    // A row named "bitmap" whose entries 0 and 2 name the same file and whose entry 1 is empty.
    const std::string text = "bitmap,Textures/wall.dds;;Textures/wall.dds,\n";
    BasicTextParser<char> parser(text.data(), static_cast<unsigned int>(text.size()));
    table.Deserialize(parser);
    const GraphicsTexture* texture = table.LoadTexture("bitmap", 0);
    ASSERT_NE(texture, nullptr);
    EXPECT_EQ(texture->GetFileName(), "Textures/wall.dds");
    EXPECT_EQ(table.LoadTexture("bitmap", 1), nullptr);
    EXPECT_EQ(table.LoadTexture("bitmap", 2), texture);
    EXPECT_EQ(table.LoadTexture("missing", 0), nullptr);
    // Entries 0 and 2 each added a reference to the one texture, so it is unloaded twice below.
    EXPECT_EQ(running.Graphics().GetTextureManager()->GetReferenceCount("Textures/wall.dds"), 2);
    running.Graphics().UnloadTexture(texture);
    running.Graphics().UnloadTexture(texture);
}

} // namespace
} // namespace GAME
