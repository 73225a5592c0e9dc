#pragma once

#include "core/EngineApi.h"
#include "platform/audio/FedStream.h"

#include <memory>
#include <vector>

namespace GAME::audio {

class OpenAlDevice;

// A fed stream on one OpenAL source: each Feed fills a buffer (one the source has played, or a
// new one while there are fewer than kMaxBuffers) and queues it. A source that ran dry stops and
// starts again with the next Feed. Main thread only.
class GAME_API OpenAlFedStream : public FedStream {
public:
    // About six seconds of sound at a video's frame rate.
    static constexpr int kMaxBuffers = 64;

    // Null when the device has no source left or the layout is not mono or stereo.
    static std::unique_ptr<OpenAlFedStream> Create(OpenAlDevice& device, int rate, int channels);
    ~OpenAlFedStream() override;
    OpenAlFedStream(const OpenAlFedStream&) = delete;
    OpenAlFedStream& operator=(const OpenAlFedStream&) = delete;

    bool Feed(std::span<const std::int16_t> samples) override;
    void SetGain(float gain) override;
    void Pause(bool paused) override;

    // For the device as it closes: the OpenAL objects are gone.
    void Detach() { device_ = nullptr; }

private:
    OpenAlFedStream(OpenAlDevice& device, unsigned int source, int rate, int channels);
    // Takes back the buffers the source has played.
    void Reclaim();

    OpenAlDevice* device_; // null once detached
    const unsigned int source_;
    const int rate_;
    const int channels_;
    std::vector<unsigned int> buffers_; // every buffer made
    std::vector<unsigned int> free_;    // made and not queued
    bool paused_ = false;
};

} // namespace GAME::audio
