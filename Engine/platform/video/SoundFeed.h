#pragma once

#include "core/EngineApi.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace GAME::audio {
class FedStream;
}

namespace GAME::video {

class Decoder;

// Carries a video's decoded sound to the engine's sound output, as a stream it feeds. Without an
// engine, a sound manager, an output or a sound track it stays silent. Main thread only.
class GAME_API SoundFeed {
public:
    SoundFeed();
    ~SoundFeed();
    SoundFeed(const SoundFeed&) = delete;
    SoundFeed& operator=(const SoundFeed&) = delete;

    // Makes the stream when the decoder has sound; false when it stays silent.
    bool Start(const Decoder& decoder);
    // Hands the sound decoded since the last call to the output.
    void Pump(Decoder& decoder);
    void Pause(bool paused);
    void Stop();
    bool IsPlaying() const { return stream_ != nullptr; }

private:
    std::unique_ptr<audio::FedStream> stream_;
    std::vector<std::int16_t> samples_;
};

} // namespace GAME::video
