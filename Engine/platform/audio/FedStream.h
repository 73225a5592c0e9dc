#pragma once

#include "core/EngineApi.h"

#include <cstdint>
#include <span>

namespace GAME::audio {

// A flat (2D) sound whose samples the owner hands over as it makes them (a video's sound track),
// played in the order given. Made by a Device. Main thread only.
class GAME_API FedStream {
public:
    virtual ~FedStream() = default;

    // Queues interleaved 16-bit samples, one per channel for each frame, and plays them unless
    // paused. False when they were dropped: the output is gone or too much waits already.
    virtual bool Feed(std::span<const std::int16_t> samples) = 0;
    virtual void SetGain(float gain) = 0;
    virtual void Pause(bool paused) = 0;
};

} // namespace GAME::audio
