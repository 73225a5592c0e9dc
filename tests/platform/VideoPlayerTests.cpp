// The video player on the software back end under the test clock: generated lossless clips whose
// frames are solid colours, read back from the texture and from the frame buffer.
#include "graphics/RenderDevice.h"
#include "platform/video/Decoder.h"
#include "platform/video/Letterbox.h"
#include "platform/video/VideoPlayer.h"

#include "support/FakeOs.h"
#include "support/RunningEngine.h"
#include "support/VideoFiles.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace GAME {
namespace {

using TestSupport::MakeVideo;
using TestSupport::RunningEngine;
using TestSupport::VideoClip;

// One solid colour per frame: frame k of FiveFrames is kColours[k], and the tests check the
// texture against these values.
const std::vector<std::uint32_t> kColours = {0xFF0000, 0x00FF00, 0x0000FF, 0xFFFF00, 0x00FFFF};

// Five frames of 32 x 16 at 10 frames a second: frame k is due at k x 100 ms.
VideoClip FiveFrames()
{
    // Size and rate are left at VideoClip's defaults, which the tests below expect to be 32 x 16
    // at 10 frames a second.
    VideoClip clip;
    clip.colours = kColours;
    return clip;
}

// Makes a folder the current one for its lifetime.
class CurrentFolder {
public:
    // The previous folder is saved in the initializer before the change, so the destructor can
    // restore it.
    explicit CurrentFolder(const std::filesystem::path& folder) : previous_(std::filesystem::current_path())
    {
        std::filesystem::current_path(folder);
    }
    ~CurrentFolder() { std::filesystem::current_path(previous_); }
    // Copying is deleted because each copy's destructor would restore the folder again.
    CurrentFolder(const CurrentFolder&) = delete;
    CurrentFolder& operator=(const CurrentFolder&) = delete;

private:
    std::filesystem::path previous_;
};

// Fixture with a 640 x 480 running engine and one player. The player is declared after the engine,
// so it is destroyed first, while the engine still exists.
class VideoPlayerTest : public ::testing::Test {
protected:
    VideoPlayerTest() : running(std::vector<std::pair<std::string, std::string>>{}, RunningEngine::Setup::Sized(640, 480))
    {
    }

    // Returns the path of the file written in the engine's folder; tests pass that path to Open.
    std::string Write(const std::string& name, const std::string& bytes) { return running.Folder().Write(name, bytes); }

    // Moves the test clock to `ms` after the open and updates the player.
    void UpdateAt(int ms)
    {
        // The clock moves by the difference from the last call, so times must not go backwards.
        // For example, UpdateAt(100) then UpdateAt(199) advances it by 99 ms.
        os.AdvanceMilliseconds(ms - now);
        now = ms;
        player.Update();
    }

    // The texture's pixels, all of them expected to be one colour (0xRRGGBB); 0 when there is no
    // texture or it is not one colour.
    std::uint32_t TextureColour()
    {
        std::vector<Pixel> pixels;
        int width = 0;
        int height = 0;
        // ReadTexture reads level 0; a failed read or an empty texture counts as no colour.
        if (player.GetTexture() == nullptr ||
            !running.Control().ReadTexture(player.GetTexture(), 0, pixels, width, height) || pixels.empty())
            return 0;
        for (const Pixel pixel : pixels) {
            if (pixel != pixels.front())
                return 0;
        }
        // The mask drops the top byte and leaves 0xRRGGBB.
        return pixels.front() & 0xFFFFFF;
    }

    int LiveTextures() { return running.Control().GetLiveResourceCount(SoftResourceKind::Texture); }
    // Writable textures of the clip's size made so far.
    std::size_t VideoTexturesMade()
    {
        std::size_t made = 0;
        // Each CreateTexture call adds 1 when it asked for a writable 32 x 16 texture.
        for (const SoftRenderCall& call : running.Control().GetCalls("CreateTexture"))
            made += call.Text(0) == "writable" && call.Int(1) == 32 && call.Int(2) == 16;
        return made;
    }

    TestSupport::FakeOs os; // before the engine: its clock is the test's
    RunningEngine running;
    VideoPlayer player;
    int now = 0;
};

// Frame k must appear at k x 100 ms and still be shown at k x 100 + 99. At 500 ms the player ends
// and frees its texture.
TEST_F(VideoPlayerTest, EachFrameIsInTheTextureFromItsTimeOnAndTheVideoClosesAfterTheLast)
{
    const int texturesBefore = LiveTextures();
    ASSERT_TRUE(player.Open(Write("clip.mkv", MakeVideo(FiveFrames())).c_str(), false, false));
    ASSERT_NE(player.GetTexture(), nullptr);
    EXPECT_EQ(player.GetTexture()->GetWidth(), 32);
    EXPECT_EQ(player.GetTexture()->GetHeight(), 16);
    // Open has made the texture already, but it holds black until the first Update copies a frame.
    EXPECT_EQ(TextureColour(), 0x000000u) << "nothing is copied before the first update";
    for (int k = 0; k < 5; ++k) {
        UpdateAt(k * 100);
        EXPECT_EQ(TextureColour(), kColours[k]) << "frame " << k << " at its time";
        UpdateAt(k * 100 + 99);
        EXPECT_EQ(TextureColour(), kColours[k]) << "frame " << k + 1 << " not before its time";
        EXPECT_TRUE(player.GetIsPlaying());
    }
    UpdateAt(500);
    EXPECT_FALSE(player.GetIsPlaying()) << "the last frame's time is over";
    EXPECT_EQ(player.GetTexture(), nullptr) << "in the same update";
    // The live texture count is back where it was before Open.
    EXPECT_EQ(LiveTextures(), texturesBefore);
}

// At 350 ms frames 1, 2 and 3 are all due; only the newest, frame 3 (due at 300), is shown.
TEST_F(VideoPlayerTest, ALateUpdateShowsTheNewestFrameDue)
{
    ASSERT_TRUE(player.Open(Write("clip.mkv", MakeVideo(FiveFrames())).c_str(), false, false));
    UpdateAt(0);
    UpdateAt(350);
    EXPECT_EQ(TextureColour(), kColours[3]);
    UpdateAt(5000);
    EXPECT_FALSE(player.GetIsPlaying());
}

// Paused from 50 ms to 1000 ms, the video's time stands still. After resuming, 1049 is 50 + 49 =
// 99 ms of video, still frame 0, and 1050 reaches frame 1's 100 ms.
TEST_F(VideoPlayerTest, PauseHoldsTheFrameAndStopsTheVideosTime)
{
    ASSERT_TRUE(player.Open(Write("clip.mkv", MakeVideo(FiveFrames())).c_str(), false, false));
    UpdateAt(50);
    player.Pause(true);
    UpdateAt(1000);
    EXPECT_EQ(TextureColour(), kColours[0]);
    EXPECT_TRUE(player.GetIsPlaying());
    player.Pause(false);
    UpdateAt(1049);
    EXPECT_EQ(TextureColour(), kColours[0]) << "99 ms of the video's time have passed";
    UpdateAt(1050);
    EXPECT_EQ(TextureColour(), kColours[1]);
}

TEST_F(VideoPlayerTest, ADeviceResetMakesTheTextureAgainWithTheFrameShown)
{
    ASSERT_TRUE(player.Open(Write("clip.mkv", MakeVideo(FiveFrames())).c_str(), false, false));
    UpdateAt(100);
    const int textures = LiveTextures();
    const std::size_t created = VideoTexturesMade();
    // The reset must make exactly one new video texture, free the old one, and refill the new one
    // with frame 1, the frame shown at 100 ms.
    ASSERT_TRUE(running.RecoverDevice());
    ASSERT_NE(player.GetTexture(), nullptr);
    EXPECT_EQ(VideoTexturesMade(), created + 1);
    EXPECT_EQ(LiveTextures(), textures) << "the old texture went before the reset";
    EXPECT_EQ(TextureColour(), kColours[1]);
    UpdateAt(200);
    EXPECT_EQ(TextureColour(), kColours[2]);

    // After Close a reset makes no video texture.
    player.Close();
    const std::size_t createdAfterClose = VideoTexturesMade();
    ASSERT_TRUE(running.RecoverDevice());
    EXPECT_EQ(VideoTexturesMade(), createdAfterClose) << "a closed player leaves resets alone";
}

TEST_F(VideoPlayerTest, RenderDrawsTheFrameLetterboxedBetweenBlackBars)
{
    ASSERT_TRUE(player.Open(Write("clip.mkv", MakeVideo(FiveFrames())).c_str(), false, false));
    UpdateAt(200);
    player.Render();
    std::vector<Pixel> screen(640 * 480);
    ASSERT_TRUE(running.Device().ReadFrameBuffer(screen.data(), 640, 480));
    // 32 x 16 on 640 x 480: 640 x 320 at y = 80.
    const auto rowColour = [&](int y) -> std::uint32_t {
        for (int x = 1; x < 640; ++x) {
            if (screen[std::size_t(y) * 640 + x] != screen[std::size_t(y) * 640])
                return 0xDEADu;
        }
        return screen[std::size_t(y) * 640] & 0xFFFFFF;
    };
    // Rows 0 to 79 and 400 to 479 are the bars; rows 80 to 399 hold the frame.
    for (const int y : {0, 79, 400, 479})
        EXPECT_EQ(rowColour(y), 0x000000u) << "bar at row " << y;
    for (const int y : {80, 240, 399})
        EXPECT_EQ(rowColour(y), kColours[2]) << "frame at row " << y;
}

// The video is scaled by the smaller of the two screen-to-video ratios and centred. For 1280 x 544
// on 1024 x 768 the scale is 0.8: the height is 435.2 and y = (768 - 435.2) / 2 = 166.4. A zero
// size on either side gives an empty Rect.
TEST(VideoFitTest, TheVideoKeepsItsAspectCentredOnTheScreen)
{
    struct Case {
        int videoWidth, videoHeight, screenWidth, screenHeight;
        Rect expected;
    };
    const Case cases[] = {
        {640, 480, 1280, 720, Rect(160.0f, 0.0f, 960.0f, 720.0f)},
        {1280, 544, 1024, 768, Rect(0.0f, 166.4f, 1024.0f, 435.2f)},
        {32, 16, 640, 480, Rect(0.0f, 80.0f, 640.0f, 320.0f)},
        {100, 100, 300, 100, Rect(100.0f, 0.0f, 100.0f, 100.0f)},
        {100, 100, 100, 100, Rect(0.0f, 0.0f, 100.0f, 100.0f)},
        {640, 0, 1280, 720, Rect()},
        {640, 480, 1280, 0, Rect()},
    };
    for (const Case& c : cases) {
        const Rect fit = video::FitToScreen(c.videoWidth, c.videoHeight, c.screenWidth, c.screenHeight);
        const std::string label = std::to_string(c.videoWidth) + "x" + std::to_string(c.videoHeight) + " on " +
                                  std::to_string(c.screenWidth) + "x" + std::to_string(c.screenHeight);
        EXPECT_NEAR(fit.x, c.expected.x, 1e-3) << label;
        EXPECT_NEAR(fit.y, c.expected.y, 1e-3) << label;
        EXPECT_NEAR(fit.width, c.expected.width, 1e-3) << label;
        EXPECT_NEAR(fit.height, c.expected.height, 1e-3) << label;
    }
}

TEST(VideoFitTest, TheBlockingPlayerPlacesInWholePixels)
{
    struct Case {
        int videoWidth, videoHeight, clientWidth, clientHeight;
        bool fullScreen;
        video::WindowPlace expected;
    };
    // Here sizes are truncated to whole pixels. A full-screen case fills the whole client area,
    // and a zero video height gives an empty place.
    const Case cases[] = {
        {1280, 544, 1024, 768, false, {0, 167, 1024, 435}}, // 384 - 435 / 2
        {640, 480, 1280, 720, false, {160, 0, 960, 720}},
        {641, 480, 1280, 720, false, {160, 0, 961, 720}}, // 961.5 truncated; 640 - 480
        {640, 480, 1280, 720, true, {0, 0, 1280, 720}},
        {640, 0, 1280, 720, false, {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(video::PlaceInWindow(c.videoWidth, c.videoHeight, c.clientWidth, c.clientHeight, c.fullScreen), c.expected)
            << c.videoWidth << "x" << c.videoHeight << " in " << c.clientWidth << "x" << c.clientHeight;
}

TEST_F(VideoPlayerTest, BadInputFailsWithALogLineAndLeavesNothingOpen)
{
    const std::string clip = MakeVideo(FiveFrames());
    VideoClip wide = FiveFrames();
    // 8 pixels wider than the decoder's limit, 2 rows high and one frame long, so the clip stays
    // small.
    wide.width = video::Decoder::kMaxSize + 8;
    wide.height = 2;
    wide.colours.resize(1);
    const std::string target = Write("target.mkv", clip);
    struct Case {
        std::string label;
        std::string name; // written with `bytes` unless `bytes` is empty and `write` is false
        std::string bytes;
        bool write;
        std::string logged;
    };
    // Each case must fail Open, leave nothing playing and no texture, and log its text. Lists
    // naming a local clip are refused like any other input.
    const Case cases[] = {
        {"empty", "empty.mkv", "", true, "is not a video FFmpeg reads"},
        {"truncated header", "cut.mkv", clip.substr(0, 48), true, "Video '"},
        {"not a video", "text.mkv", std::string(4000, 'x'), true, "is not a video FFmpeg reads"},
        {"oversized", "wide.mkv", MakeVideo(wide), true, "outside 1 to 8192"},
        {"missing", "missing.mkv", "", false, "Couldn't open video"},
        {"playlist of a local file",
         "list.m3u8",
         "#EXTM3U\n#EXT-X-TARGETDURATION:1\n#EXTINF:1,\n" + target + "\n#EXT-X-ENDLIST\n",
         true,
         "is not a video FFmpeg reads"},
        // The list names the clip beside it, and is opened from the clip's folder.
        {"concatenation list", "list.txt", "ffconcat version 1.0\nfile 'target.mkv'\n", true, "Video '"},
    };
    const int textures = LiveTextures();
    // The working folder becomes the clip's folder, so the concatenation list's relative name
    // points at target.mkv.
    const CurrentFolder inFolder(running.Folder().Path());
    for (const Case& c : cases) {
        running.Engine().ClearMessages();
        // The missing case only builds the path and writes no file.
        const std::string path = c.write ? Write(c.name, c.bytes) : running.Folder().File(c.name);
        EXPECT_FALSE(player.Open(path.c_str(), false, false)) << c.label;
        EXPECT_FALSE(player.GetIsPlaying()) << c.label;
        EXPECT_EQ(player.GetTexture(), nullptr) << c.label;
        EXPECT_TRUE(running.Engine().Logged(c.logged)) << c.label;
    }
    // Names with a scheme never reach a reader, whatever they name.
    for (const std::string& name : {std::string("http://127.0.0.1/clip.mkv"), "concat:" + target + "|" + target, "file:" + target,
                                   std::string("pipe:0")}) {
        running.Engine().ClearMessages();
        EXPECT_FALSE(player.Open(name.c_str(), false, false)) << name;
        EXPECT_TRUE(running.Engine().Logged("is not a local file name")) << name;
    }
    // None of the failed opens left a texture alive.
    EXPECT_EQ(LiveTextures(), textures);
}

TEST_F(VideoPlayerTest, AVideoCutShortPlaysWhatItHoldsAndEnds)
{
    // The clip is 64 x 64 and cut to four fifths of its bytes; the whole clip would end at 500 ms.
    VideoClip clip = FiveFrames();
    clip.width = 64;
    clip.height = 64;
    const std::string whole = MakeVideo(clip);
    ASSERT_TRUE(player.Open(Write("cut.mkv", whole.substr(0, whole.size() * 4 / 5)).c_str(), false, false));
    UpdateAt(0);
    EXPECT_EQ(TextureColour(), kColours[0]);
    int at = 0;
    // The clock steps in 10 ms updates for up to 2 s. The video must end before 500 ms, so a stall
    // would be caught.
    while (player.GetIsPlaying() && at < 2000)
        UpdateAt(at += 10);
    EXPECT_FALSE(player.GetIsPlaying()) << "a cut video ends rather than stalls";
    EXPECT_LT(at, 500);
}

// Decodes straight from memory. GetNextFrameMs returns each next frame's time until the last frame
// has been shown. The shown end is 500, the last frame's 400 ms plus its 100 ms.
TEST(VideoDecoderTest, ReadsFromMemoryAndKnowsTheEndBeforeItComes)
{
    const std::string clip = MakeVideo(FiveFrames());
    const auto bytes = std::span(reinterpret_cast<const std::uint8_t*>(clip.data()), clip.size());
    std::unique_ptr<video::Decoder> decoder = video::Decoder::OpenMemory(bytes, true);
    ASSERT_NE(decoder, nullptr);
    EXPECT_EQ(decoder->GetWidth(), 32);
    EXPECT_EQ(decoder->GetHeight(), 16);
    EXPECT_FALSE(decoder->HasSound()) << "the clip has no sound track";
    std::vector<int> times;
    while (std::optional<int> next = decoder->GetNextFrameMs()) {
        times.push_back(*next);
        ASSERT_TRUE(decoder->Advance());
    }
    EXPECT_EQ(times, (std::vector<int>{0, 100, 200, 300, 400}));
    EXPECT_EQ(decoder->GetCurrentFrame(), 5);
    EXPECT_EQ(decoder->GetShownEndMs(), 500);
    EXPECT_FALSE(decoder->HasFailed());

    // The frame shown, into rows that are too short, and into rows that fit.
    std::vector<std::uint32_t> pixels(32 * 16, 0x12345678u);
    // A row pitch of 31 x 4 bytes is shorter than a 32-pixel row, so the copy is refused and the
    // buffer is left untouched.
    EXPECT_FALSE(decoder->CopyShownFrame(pixels.data(), 31 * 4, 16));
    EXPECT_EQ(pixels.front(), 0x12345678u);
    EXPECT_TRUE(decoder->CopyShownFrame(pixels.data(), 32 * 4, 16));
    // Copied pixels carry an opaque top byte over the colour of frame 4, the last frame shown.
    EXPECT_EQ(pixels.front(), 0xFF000000u | kColours[4]);
    EXPECT_EQ(pixels.back(), 0xFF000000u | kColours[4]);
}

} // namespace
} // namespace GAME
