#pragma once

#include "core/EngineApi.h"
#include "platform/audio/Device.h"

#include <string>
#include <vector>

struct ALCdevice_struct;
struct ALCcontext_struct;

namespace GAME::audio {

class OpenAlFedStream;
class OpenAlStream;
class OpenAlVoice;

// The sound output through OpenAL Soft: one context with the inverse-distance-clamped model,
// whose listener is the engine's ears. The system output plays on whatever OpenAL Soft finds
// (its null output when ALSOFT_DRIVERS=null); the loopback output plays nothing by itself and
// mixes only when Render asks, in stereo 32-bit floats without HRTF, so that tests can measure
// what was played.
//
// Threads: main thread only.
class GAME_API OpenAlDevice : public Device {
public:
    enum Output { OUTPUT_SYSTEM, OUTPUT_LOOPBACK };

    explicit OpenAlDevice(Output output = OUTPUT_SYSTEM);
    ~OpenAlDevice() override;
    OpenAlDevice(const OpenAlDevice&) = delete;
    OpenAlDevice& operator=(const OpenAlDevice&) = delete;

    bool Open(int samplesPerSecond) override;
    void Close() override;
    bool IsOpen() const override { return context_ != nullptr; }
    std::string GetName() const override { return name_; }
    void SetMasterGain(float gain) override;
    void SetListenerPosition(const Vec3& position) override;
    void SetListenerOrientation(const Vec3& facing, const Vec3& up) override;
    std::unique_ptr<Voice> CreateVoice(bool threeD) override;
    std::unique_ptr<Stream> OpenStream(const std::string& name, FileSystem& files) override;
    std::unique_ptr<FedStream> CreateFedStream(int rate, int channels) override;
    void Service() override;
    int GetHighestDelayMs() const override { return 0; }

    // Loopback output: mixes the next `frames` frames into `out` (left and right interleaved).
    // Nothing for the system output.
    void Render(float* out, int frames);

    // For this device's voices and streams: makes its context the current one, since OpenAL
    // calls act on whichever context is current.
    void MakeCurrent() const;
    void Watch(OpenAlVoice* voice);
    void Unwatch(OpenAlVoice* voice);
    void Watch(OpenAlStream* stream);
    void Unwatch(OpenAlStream* stream);
    void Watch(OpenAlFedStream* stream);
    void Unwatch(OpenAlFedStream* stream);

private:
    const Output output_;
    ALCdevice_struct* device_ = nullptr;
    ALCcontext_struct* context_ = nullptr;
    std::string name_;
    std::vector<OpenAlVoice*> voices_;   // not owned
    std::vector<OpenAlStream*> streams_; // not owned
    std::vector<OpenAlFedStream*> fedStreams_; // not owned
};

} // namespace GAME::audio
