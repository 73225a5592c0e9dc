#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

struct AVFrame;

namespace GAME::TestSupport {

// Small videos made in memory with FFmpeg's encoders for the video tests and benchmarks.
struct VideoClip {
    enum class Codec {
        Lossless, // FFV1 on 32-bit RGB: every pixel decodes exactly as written
        Mpeg4,    // MPEG-4 part 2 on 4:2:0 YUV, as films are usually stored
        H264,     // H.264 on 4:2:0 YUV with B-frames, so that the decoder holds frames back
        Mjpeg,    // motion JPEG on full-range YUV
        Vp9,      // VP9 on 4:4:4 YUV or planar RGB
    };
    // How the pictures are stored; the lossless codec ignores it.
    enum class Sampling {
        Yuv420,    // chroma at half the width and height
        Yuv444,    // chroma at every pixel
        PlanarRgb, // red, green and blue planes (VP9 only)
    };
    enum class Container {
        Matroska,
        Mp4,           // its index at the end
        FragmentedMp4, // an index before each few frames, so that a cut file keeps its start
    };

    int width = 32;
    int height = 16;
    int framesPerSecond = 10;
    // One colour (0xRRGGBB) per frame: the whole frame's in lossless and 4:2:0 clips. A 4:4:4 or
    // RGB frame is a ramp from black at its top left corner to its colour at the bottom right one,
    // so that both ends of each channel's range show.
    std::vector<std::uint32_t> colours;
    Codec codec = Codec::Lossless;
    Sampling sampling = Sampling::Yuv420;
    Container container = Container::Matroska;
    // A sine tone of this frequency as a PCM track (mono, 48 kHz, so that it is resampled); none
    // when 0.
    double toneHz = 0.0;
};

// The clip in its container; throws std::runtime_error when FFmpeg refuses.
std::string MakeVideo(const VideoClip& clip);

// Hands each frame that a plain decode of a video's first video track gets out of it to `take`,
// as CountDecodableFrames counts them. -1 when the bytes are no video at all, else the count.
int DecodeFrames(const std::string& bytes, const std::function<void(const AVFrame&)>& take);

// The frames FFmpeg's own command-line player gets out of a video's first video track: every
// packet sent to the codec whatever it answers, and the codec drained at the end. -1 when the
// bytes are no video at all.
int CountDecodableFrames(const std::string& bytes);

} // namespace GAME::TestSupport
