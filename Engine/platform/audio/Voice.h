#pragma once

#include "core/EngineApi.h"
#include "core/math/Vec3.h"
#include "platform/audio/EndListener.h"

namespace GAME::audio {

struct PcmImage;

// One playing sound from memory, flat (2D) or placed in space (3D); made by a Device. Positions
// and directions are in the device's own right-handed frame. Main thread only; its end notice may
// arrive on any thread.
class GAME_API Voice {
public:
    virtual ~Voice() = default;

    virtual bool Is3D() const = 0;
    // Takes a copy of the samples (a 3D voice mixes stereo down to mono); false when the image
    // cannot be played. Before Start.
    virtual bool SetData(const PcmImage& image) = 0;
    virtual void SetGain(float gain) = 0;
    // Samples per second to play at: the pitch is this rate over the image's own.
    virtual void SetRate(int samplesPerSecond) = 0;
    // How many times to play: 0 without end. Lowering it to 1 on a started voice ends it after the
    // current play.
    virtual void SetLoops(int count) = 0;
    // 3D voices: full gain up to `minimum`, then inverse distance until `maximum`.
    virtual void SetDistances(float maximum, float minimum) = 0;
    virtual void SetPosition(const Vec3& position) = 0;
    virtual void Start() = 0;
    // Halts where it is, with no end notice; Resume goes on from there.
    virtual void Stop() = 0;
    // Goes on after Stop; nothing for a voice that plays or has ended.
    virtual void Resume() = 0;
    // The length of one play at the current rate.
    virtual int GetLengthMs() const = 0;
    virtual void SetEndNotice(const EndNotice& notice) = 0;
};

} // namespace GAME::audio
