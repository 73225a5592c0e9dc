// Videos that are damaged or cut short play every frame FFmpeg's own player gets out of them:
// a packet that does not decode is skipped rather than ending the video, only a long run of
// them ends it, and the frames the codec holds back are drained at the end of the file.
// FFmpeg's own messages land in the engine's log, and full-range (motion JPEG) frames keep
// one scaler and their colours.
#include "platform/video/Decoder.h"

#include "support/TestEngine.h"
#include "support/VideoFiles.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <random>
#include <span>
#include <string>
#include <vector>

namespace GAME {
namespace {

using TestSupport::CountDecodableFrames;
using TestSupport::MakeVideo;
using TestSupport::TestEngine;
using TestSupport::VideoClip;

// Sixty frames of H.264 with B-frames, so that the codec holds frames back until it is drained.
VideoClip SixtyFrames(VideoClip::Container container)
{
    VideoClip clip;
    clip.width = 96;
    clip.height = 64;
    clip.framesPerSecond = 25;
    clip.codec = VideoClip::Codec::H264;
    clip.container = container;
    for (int k = 0; k < 60; ++k)
        clip.colours.push_back(0x102030u * static_cast<std::uint32_t>(k % 7 + 1));
    return clip;
}

// The frames a decoder shows from start to end.
int PlayToTheEnd(video::Decoder& decoder)
{
    int shown = 0;
    while (decoder.Advance())
        ++shown;
    return shown;
}

std::unique_ptr<video::Decoder> Open(const std::string& bytes)
{
    return video::Decoder::OpenMemory(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()),
                                      false);
}

std::string Overwritten(std::string bytes, std::size_t from, std::size_t count, std::uint32_t seed)
{
    std::mt19937 random(seed);
    for (std::size_t i = from; i < std::min(bytes.size(), from + count); ++i)
        bytes[i] = static_cast<char>(random() & 0xFF);
    return bytes;
}

TEST(VideoDamageTest, DamagedAndCutVideosShowEveryFrameThatDecodes)
{
    TestEngine engine;
    const std::string mp4 = MakeVideo(SixtyFrames(VideoClip::Container::Mp4));
    const std::string mkv = MakeVideo(SixtyFrames(VideoClip::Container::Matroska));
    const std::string fragmented = MakeVideo(SixtyFrames(VideoClip::Container::FragmentedMp4));
    ASSERT_GT(mp4.size(), 12000u);
    const struct {
        const char* label;
        std::string bytes;
        bool damaged; // some packets do not decode
    } kCases[] = {
        {"whole", mp4, false},
        {"4000 random bytes in the middle", Overwritten(mp4, mp4.size() / 2 - 2000, 4000, 7), true},
        {"random bytes in two places", Overwritten(Overwritten(mp4, mp4.size() / 3, 1500, 1), mp4.size() * 2 / 3, 1500, 2),
         true},
        {"cut at two thirds", mkv.substr(0, mkv.size() * 2 / 3), false},
        {"cut in its last frames", mkv.substr(0, mkv.size() - 700), false},
        {"fragmented MP4 cut in its last fragment", fragmented.substr(0, fragmented.size() - 900), false},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.label);
        engine.ClearMessages();
        const int expected = CountDecodableFrames(c.bytes);
        ASSERT_GT(expected, 10);
        std::unique_ptr<video::Decoder> decoder = Open(c.bytes);
        ASSERT_NE(decoder, nullptr);
        EXPECT_EQ(PlayToTheEnd(*decoder), expected);
        EXPECT_FALSE(decoder->HasFailed());
        EXPECT_FALSE(engine.Logged("Video stops"));
        if (c.damaged) {
            EXPECT_GT(decoder->GetSkippedCount(), 0);
            EXPECT_TRUE(engine.Logged("Video skips what it cannot decode"));
        }
    }
}

// Past a long run of packets that do not decode, the video stops with a log line, having shown
// the frames before the run.
TEST(VideoDamageTest, ALongRunOfUndecodablePacketsEndsTheVideo)
{
    TestEngine engine;
    VideoClip clip = SixtyFrames(VideoClip::Container::Mp4);
    clip.colours.resize(240, 0x808080u);
    const std::string whole = MakeVideo(clip);
    // The back half's packets filled with bytes whose NAL lengths run past their packets.
    std::string damaged = whole;
    const std::size_t from = whole.size() / 2;
    std::fill(damaged.begin() + std::ptrdiff_t(from), damaged.end() - 4096, '\xFF');
    std::unique_ptr<video::Decoder> decoder = Open(damaged);
    ASSERT_NE(decoder, nullptr);
    const int shown = PlayToTheEnd(*decoder);
    EXPECT_TRUE(decoder->HasFailed());
    EXPECT_TRUE(engine.Logged("Video stops"));
    EXPECT_GE(decoder->GetSkippedCount(), video::Decoder::kMaxFailuresInRow);
    EXPECT_GT(shown, 60);
    EXPECT_LT(shown, 180);
}

// FFmpeg's complaints about a damaged video go to the engine's log, its errors as errors, each
// line whole and marked as FFmpeg's, and not to standard error.
TEST(VideoDamageTest, FFmpegsMessagesGoToTheLog)
{
    TestEngine engine;
    const std::string mp4 = MakeVideo(SixtyFrames(VideoClip::Container::Mp4));
    const std::string damaged = Overwritten(mp4, mp4.size() / 2 - 2000, 4000, 7);
    engine.ClearMessages();
    testing::internal::CaptureStderr();
    std::unique_ptr<video::Decoder> decoder = Open(damaged);
    if (decoder != nullptr)
        PlayToTheEnd(*decoder);
    const std::string stderrText = testing::internal::GetCapturedStderr();
    ASSERT_NE(decoder, nullptr);
    EXPECT_EQ(stderrText.find(" @ 0x"), std::string::npos) << stderrText;
    int errors = 0;
    for (const TestEngine::Message& message : engine.Messages()) {
        if (message.text.rfind("FFmpeg: ", 0) != 0)
            continue;
        errors += message.priority == LOG_ERROR;
        EXPECT_NE(message.text.find(" @ 0x"), std::string::npos) << "names its component: " << message.text;
        EXPECT_EQ(message.text.find('\n'), std::string::npos) << message.text;
    }
    EXPECT_GT(errors, 0) << "the codec's errors on the damaged packets";
}

// Motion JPEG frames are full-range YUV: their colours come out as they went in, through one
// scaler for the whole video (FFmpeg warns of a deprecated format each time one is made for
// them as they are).
TEST(VideoDamageTest, MotionJpegFramesKeepTheirColoursThroughOneScaler)
{
    TestEngine engine;
    VideoClip clip;
    clip.width = 64;
    clip.height = 32;
    clip.codec = VideoClip::Codec::Mjpeg;
    clip.colours = {0x101010u, 0xF0F0F0u, 0x2080C0u, 0xC04020u, 0x808080u, 0x000000u, 0xFFFFFFu};
    const std::string bytes = MakeVideo(clip);
    engine.ClearMessages();
    testing::internal::CaptureStderr();
    std::unique_ptr<video::Decoder> decoder = Open(bytes);
    std::vector<std::uint32_t> pixels(64 * 32);
    std::vector<std::uint32_t> shownColours;
    while (decoder != nullptr && decoder->Advance() && decoder->CopyShownFrame(pixels.data(), 64 * 4, 32))
        shownColours.push_back(pixels[16 * 64 + 32]);
    const std::string stderrText = testing::internal::GetCapturedStderr();
    ASSERT_NE(decoder, nullptr);
    EXPECT_EQ(stderrText.find("deprecated pixel format"), std::string::npos);
    EXPECT_FALSE(engine.Logged("deprecated pixel format"));
    ASSERT_EQ(shownColours.size(), clip.colours.size());
    for (std::size_t k = 0; k < clip.colours.size(); ++k) {
        const std::uint32_t colour = clip.colours[k];
        const std::uint32_t shown = shownColours[k];
        for (const int shift : {0, 8, 16}) {
            const int want = static_cast<int>((colour >> shift) & 0xFF);
            const int got = static_cast<int>((shown >> shift) & 0xFF);
            EXPECT_NEAR(got, want, 4) << std::hex << "colour " << colour << " shown " << shown;
        }
    }
}

} // namespace
} // namespace GAME
