#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace GAME::TestSupport {

// Small videos made in memory with FFmpeg's encoders for the video tests and benchmarks.
struct VideoClip {
    enum class Codec {
        Lossless, // FFV1 on 32-bit RGB: every pixel decodes exactly as written
        Mpeg4,    // MPEG-4 part 2 on 4:2:0 YUV, as films are usually stored
    };

    int width = 32;
    int height = 16;
    int framesPerSecond = 10;
    // One solid colour (0xRRGGBB) per frame.
    std::vector<std::uint32_t> colours;
    Codec codec = Codec::Lossless;
    // A sine tone of this frequency as a PCM track (mono, 48 kHz, so that it is resampled); none
    // when 0.
    double toneHz = 0.0;
};

// The clip as a Matroska file; throws std::runtime_error when FFmpeg refuses.
std::string MakeVideo(const VideoClip& clip);

} // namespace GAME::TestSupport
