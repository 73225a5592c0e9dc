#pragma once

#include "core/math/Vec3.h"
#include "platform/audio/Device.h"
#include "platform/audio/EndListener.h"

#include <cstddef>
#include <deque>
#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace GAME::TestSupport {

// An audio output that plays nothing and records what it is told, on a virtual clock the test
// moves with Advance. A voice ends after its length at its rate times its plays (never when it
// plays without end); a stopped voice or paused stream stands still and sends no end notice.
//
// Threads: voices, streams and the device's own calls come from the main thread; Advance and the
// readers may run on any thread. End notices go out on the thread that calls Advance.
class RecordingAudioDevice : public audio::Device {
public:
    // What one voice or stream was told; kept after it is gone.
    struct Record {
        enum Kind { VOICE_2D, VOICE_3D, STREAM };

        Kind kind = VOICE_2D;
        std::string streamName;
        int imageRate = 0;
        int imageChannels = 0;
        std::size_t imageFrames = 0;
        float gain = -1.0f;
        std::vector<float> gains; // every gain in order
        int rate = 0;             // 0 until set: the image's own
        int loops = 1;
        float maximumDistance = 0.0f;
        float minimumDistance = 0.0f;
        Vec3 position;
        int positionsSet = 0;
        bool started = false;
        bool halted = false; // stopped or paused
        int stops = 0;
        int resumes = 0;
        bool ended = false; // sent its end notice
        bool released = false;
        double playedMs = 0.0;
        audio::EndNotice notice;
    };

    // Streams of these names fail to open; others last streamLengthMs.
    std::set<std::string> missingStreams;
    int streamLengthMs = 60000;
    bool failOpen = false;

    bool Open(int samplesPerSecond) override;
    void Close() override;
    bool IsOpen() const override;
    std::string GetName() const override { return "Recording output"; }
    void SetMasterGain(float gain) override;
    void SetListenerPosition(const Vec3& position) override;
    void SetListenerOrientation(const Vec3& facing, const Vec3& up) override;
    std::unique_ptr<audio::Voice> CreateVoice(bool threeD) override;
    std::unique_ptr<audio::Stream> OpenStream(const std::string& name, FileSystem& files) override;
    void Service() override;
    int GetHighestDelayMs() const override { return 0; }

    // Moves the clock: voices and streams that reach their end send their notices.
    void Advance(int milliseconds);

    std::size_t RecordCount() const;
    Record GetRecord(std::size_t index) const;
    // Voices and streams made and not yet released.
    int LiveCount() const;
    float GetMasterGain() const;
    Vec3 GetListenerPosition() const;
    Vec3 GetListenerFacing() const;
    Vec3 GetListenerUp() const;
    int GetServiceCount() const;

    // For the voices and streams.
    template <class F>
    auto Change(std::size_t index, F&& change)
    {
        std::lock_guard lock(mutex_);
        return change(records_[index]);
    }

private:
    std::size_t Add(Record record);

    mutable std::mutex mutex_;
    std::deque<Record> records_;
    bool open_ = false;
    float masterGain_ = 1.0f;
    Vec3 listenerPosition_;
    Vec3 listenerFacing_;
    Vec3 listenerUp_;
    int services_ = 0;
};

} // namespace GAME::TestSupport
