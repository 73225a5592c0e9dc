#pragma once

#include "core/EngineApi.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace GAME::audio {

// A decoded sound held in memory: interleaved signed 16-bit samples, one or two channels.
// Plain value, any thread.
struct GAME_API PcmImage {
    int rate = 0;
    int channels = 0;
    std::vector<std::int16_t> samples;

    std::size_t GetFrameCount() const { return channels > 0 ? samples.size() / static_cast<std::size_t>(channels) : 0; }
    // The length of one play at the image's own rate, in whole milliseconds.
    int GetLengthMs() const
    {
        return rate > 0 ? static_cast<int>(static_cast<std::int64_t>(GetFrameCount()) * 1000 / rate) : 0;
    }
};

} // namespace GAME::audio
