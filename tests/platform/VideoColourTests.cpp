// Frames come out of the decoder in the colours a plain decode of the same bytes gives, whatever
// the codec stores: 4:2:0 and 4:4:4 YUV in the limited or the full range, and planar RGB. Every
// frame goes through the one scaler made for the video.
#include "platform/video/Decoder.h"

#include "support/TestEngine.h"
#include "support/VideoFiles.h"

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/pixdesc.h>
}

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace GAME {
namespace {

using TestSupport::DecodeFrames;
using TestSupport::MakeVideo;
using TestSupport::TestEngine;
using TestSupport::VideoClip;

constexpr int kWidth = 64;
constexpr int kHeight = 32;
constexpr int kFrames = 30;
// Two conversions of the same samples differ by their rounding, not by a range or a matrix
// (reading the full range as the limited one is up to 20 levels off).
constexpr int kTolerance = 3;

using Picture = std::vector<std::uint32_t>; // 0xRRGGBB, row by row

std::uint32_t Pack(double r, double g, double b)
{
    const auto channel = [](double value) { return static_cast<std::uint32_t>(std::clamp(std::lround(value), 0L, 255L)); };
    return channel(r) << 16 | channel(g) << 8 | channel(b);
}

// A decoded frame turned into RGB by the textbook equations: BT.601 YUV (the matrix of an
// untagged clip) in the frame's range, or planar RGB as it is.
Picture Reference(const AVFrame& frame)
{
    Picture picture;
    const AVPixFmtDescriptor* format = av_pix_fmt_desc_get(static_cast<AVPixelFormat>(frame.format));
    const bool rgb = frame.format == AV_PIX_FMT_GBRP;
    const bool yuv = format != nullptr && (format->flags & (AV_PIX_FMT_FLAG_RGB | AV_PIX_FMT_FLAG_PAL)) == 0 &&
                     format->nb_components == 3 && format->comp[0].depth == 8;
    const bool bt601 = frame.colorspace == AVCOL_SPC_UNSPECIFIED || frame.colorspace == AVCOL_SPC_BT470BG ||
                       frame.colorspace == AVCOL_SPC_SMPTE170M;
    if (!rgb && !(yuv && bt601)) {
        ADD_FAILURE() << "no reference conversion for " << av_get_pix_fmt_name(static_cast<AVPixelFormat>(frame.format))
                      << " in colour space " << frame.colorspace;
        return picture;
    }
    const bool fullRange = frame.color_range == AVCOL_RANGE_JPEG || frame.format == AV_PIX_FMT_YUVJ420P ||
                           frame.format == AV_PIX_FMT_YUVJ444P;
    const auto sample = [&](int plane, int x, int y) {
        return static_cast<double>(frame.data[plane][std::ptrdiff_t(y) * frame.linesize[plane] + x]);
    };
    picture.reserve(std::size_t(frame.width) * std::size_t(frame.height));
    for (int y = 0; y < frame.height; ++y) {
        for (int x = 0; x < frame.width; ++x) {
            if (rgb) {
                picture.push_back(Pack(sample(2, x, y), sample(0, x, y), sample(1, x, y)));
                continue;
            }
            const int cx = x >> format->log2_chroma_w, cy = y >> format->log2_chroma_h;
            double luma = sample(0, x, y), cb = sample(1, cx, cy) - 128.0, cr = sample(2, cx, cy) - 128.0;
            if (!fullRange) {
                luma = (luma - 16.0) * 255.0 / 219.0;
                cb *= 255.0 / 224.0;
                cr *= 255.0 / 224.0;
            }
            picture.push_back(Pack(luma + 1.402 * cr, luma - 0.344136 * cb - 0.714136 * cr, luma + 1.772 * cb));
        }
    }
    return picture;
}

int LargestDifference(const Picture& shown, const Picture& expected)
{
    int largest = 0;
    for (std::size_t i = 0; i < std::min(shown.size(), expected.size()); ++i) {
        for (const int shift : {0, 8, 16}) {
            const int a = static_cast<int>((shown[i] >> shift) & 0xFF);
            const int b = static_cast<int>((expected[i] >> shift) & 0xFF);
            largest = std::max(largest, std::abs(a - b));
        }
    }
    return largest;
}

TEST(VideoColourTest, EveryFrameShowsTheColoursOfAPlainDecodeThroughOneScaler)
{
    TestEngine engine;
    const struct {
        const char* label;
        VideoClip::Codec codec;
        VideoClip::Sampling sampling;
        AVPixelFormat decoded; // what the codec gives, so that each case tests what it names
    } kCases[] = {
        {"full-range 4:4:4 motion JPEG", VideoClip::Codec::Mjpeg, VideoClip::Sampling::Yuv444, AV_PIX_FMT_YUVJ444P},
        {"4:4:4 H.264", VideoClip::Codec::H264, VideoClip::Sampling::Yuv444, AV_PIX_FMT_YUV444P},
        {"4:4:4 VP9", VideoClip::Codec::Vp9, VideoClip::Sampling::Yuv444, AV_PIX_FMT_YUV444P},
        {"RGB VP9", VideoClip::Codec::Vp9, VideoClip::Sampling::PlanarRgb, AV_PIX_FMT_GBRP},
        {"full-range 4:2:0 motion JPEG", VideoClip::Codec::Mjpeg, VideoClip::Sampling::Yuv420, AV_PIX_FMT_YUVJ420P},
        {"4:2:0 H.264", VideoClip::Codec::H264, VideoClip::Sampling::Yuv420, AV_PIX_FMT_YUV420P},
    };
    const std::uint32_t kColours[] = {0xFFFFFFu, 0xFF2000u, 0x00FF80u, 0x2040FFu, 0xFFFF00u, 0xC0C0C0u};
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.label);
        VideoClip clip;
        clip.width = kWidth;
        clip.height = kHeight;
        clip.codec = c.codec;
        clip.sampling = c.sampling;
        for (int k = 0; k < kFrames; ++k)
            clip.colours.push_back(kColours[k % std::size(kColours)]);
        const std::string bytes = MakeVideo(clip);

        std::unique_ptr<video::Decoder> decoder =
            video::Decoder::OpenMemory(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()), false);
        ASSERT_NE(decoder, nullptr);
        std::vector<Picture> expected;
        int wrongFormat = 0;
        DecodeFrames(bytes, [&](const AVFrame& frame) {
            wrongFormat += frame.format != c.decoded;
            expected.push_back(Reference(frame));
        });
        ASSERT_EQ(wrongFormat, 0) << "the clip decodes to another format than " << av_get_pix_fmt_name(c.decoded);
        ASSERT_EQ(expected.size(), std::size_t(kFrames));

        Picture shown(std::size_t(kWidth) * kHeight);
        int frames = 0, wrongFrames = 0, worst = 0;
        while (decoder->Advance()) {
            ASSERT_TRUE(decoder->CopyShownFrame(shown.data(), kWidth * 4, kHeight));
            ASSERT_LT(frames, kFrames);
            for (std::uint32_t& pixel : shown)
                pixel &= 0xFFFFFFu;
            const int difference = LargestDifference(shown, expected[std::size_t(frames)]);
            wrongFrames += difference > kTolerance;
            worst = std::max(worst, difference);
            ++frames;
        }
        EXPECT_EQ(frames, kFrames);
        EXPECT_EQ(wrongFrames, 0) << "frames more than " << kTolerance << " levels off, the worst by " << worst;
        EXPECT_EQ(decoder->GetScalersMade(), 1);
    }
}

} // namespace
} // namespace GAME
