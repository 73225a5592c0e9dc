#pragma once

#include "core/EngineApi.h"
#include "platform/audio/Voice.h"

#include <cstddef>

namespace GAME::audio {

class OpenAlDevice;

// A voice on one OpenAL source with one buffer of its own. A 2D voice sits on the listener and
// ignores distance; a 3D voice plays mono, attenuated by inverse distance clamped between its
// minimum and maximum distance with a roll-off of 1. A limited number of plays queues the buffer
// that many times. Main thread only.
class GAME_API OpenAlVoice : public Voice {
public:
    OpenAlVoice(OpenAlDevice& device, unsigned int source, bool threeD);
    ~OpenAlVoice() override;
    OpenAlVoice(const OpenAlVoice&) = delete;
    OpenAlVoice& operator=(const OpenAlVoice&) = delete;

    bool Is3D() const override { return threeD_; }
    bool SetData(const PcmImage& image) override;
    void SetGain(float gain) override;
    void SetRate(int samplesPerSecond) override;
    void SetLoops(int count) override;
    void SetDistances(float maximum, float minimum) override;
    void SetPosition(const Vec3& position) override;
    void Start() override;
    void Stop() override;
    void Resume() override;
    int GetLengthMs() const override;
    void SetEndNotice(const EndNotice& notice) override { notice_ = notice; }

    // For the device: sends the end notice once the source has stopped by itself.
    void PollEnd();
    // For the device as it closes: the OpenAL objects are gone.
    void Detach();

private:
    void ApplyPitch();
    int State() const;

    OpenAlDevice* device_; // null once detached
    unsigned int source_;
    unsigned int buffer_ = 0;
    const bool threeD_;
    int imageRate_ = 0;
    std::size_t frames_ = 0;
    int rate_ = 0; // 0: the image's own
    int loops_ = 1;
    bool started_ = false;
    bool ended_ = false;
    EndNotice notice_;
};

} // namespace GAME::audio
