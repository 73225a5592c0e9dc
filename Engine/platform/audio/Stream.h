#pragma once

#include "core/EngineApi.h"
#include "platform/audio/EndListener.h"

namespace GAME::audio {

// A sound decoded while it plays, read through the file system; always flat (2D). Made by a
// Device. Main thread only; its end notice may arrive on any thread.
class GAME_API Stream {
public:
    virtual ~Stream() = default;

    // 0 without end, 1 once (the default).
    virtual void SetLoops(int count) = 0;
    virtual void SetGain(float gain) = 0;
    virtual void Start() = 0;
    virtual void Pause(bool paused) = 0;
    // Decodes what the output will need next. Once a frame while the stream plays.
    virtual void Service() = 0;
    // The length of one play; 0 when the file does not say.
    virtual int GetLengthMs() const = 0;
    virtual void SetEndNotice(const EndNotice& notice) = 0;
};

} // namespace GAME::audio
