#pragma once

#include "core/EngineApi.h"
#include "core/math/Vec3.h"
#include "platform/audio/FedStream.h"

#include <memory>
#include <string>

namespace GAME {
class FileSystem;
}

namespace GAME::audio {

class Stream;
class Voice;

// The sound output: one listener, the voices and streams it mixes, and a master gain. Positions
// and directions are in the device's own right-handed frame. Voices and streams must be gone
// before the device closes.
//
// Threads: main thread only. End notices of voices and streams may arrive on any thread.
class GAME_API Device {
public:
    virtual ~Device() = default;

    // Opens the output at the given mixing rate; false when there is none.
    virtual bool Open(int samplesPerSecond) = 0;
    virtual void Close() = 0;
    virtual bool IsOpen() const = 0;
    // What plays the sound, for logs and statistics.
    virtual std::string GetName() const = 0;

    virtual void SetMasterGain(float gain) = 0;
    virtual void SetListenerPosition(const Vec3& position) = 0;
    virtual void SetListenerOrientation(const Vec3& facing, const Vec3& up) = 0;

    // Null when the device is closed or has no voice left.
    virtual std::unique_ptr<Voice> CreateVoice(bool threeD) = 0;
    // Opens a sound file of the file system as a stream; null when it cannot be read or decoded.
    virtual std::unique_ptr<Stream> OpenStream(const std::string& name, FileSystem& files) = 0;
    // A stream of 16-bit samples at `rate` that the caller feeds; null when the device is closed,
    // has no source left, or cannot play such samples (an output without one).
    virtual std::unique_ptr<FedStream> CreateFedStream(int rate, int channels) { return nullptr; }

    // Once a frame: finds the voices and streams that have ended and sends their end notices.
    virtual void Service() = 0;
    // The longest delay of the output's own timer, in milliseconds; 0 when it does not say.
    virtual int GetHighestDelayMs() const = 0;
};

} // namespace GAME::audio
