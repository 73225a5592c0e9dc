#pragma once

#include "core/EngineApi.h"

namespace GAME {

// A hold on SDL's video subsystem: the first hold starts it, the last one to go stops it, so
// windows and whatever else draws into them can come and go in any order. Main thread only.
class GAME_API SdlVideo {
public:
    SdlVideo();
    ~SdlVideo();
    SdlVideo(const SdlVideo&) = delete;
    SdlVideo& operator=(const SdlVideo&) = delete;

    // False when no video driver could start (no display and no headless driver asked for).
    bool IsRunning() const { return running_; }
    // SDL's reason for the last failure.
    static const char* GetError();
    // How many holds are alive.
    static int GetHoldCount();
    // Counts SDL's video starts: window ids begin anew with each, so an id names a window only
    // together with the start it was made in.
    static unsigned int GetStartCount();

private:
    bool running_ = false;
};

} // namespace GAME
