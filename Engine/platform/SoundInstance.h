#pragma once

#include "core/EngineApi.h"
#include "platform/SoundDescriptor.h"
#include "platform/audio/Stream.h"
#include "platform/audio/Voice.h"

#include <memory>

namespace GAME {

// One voice of the sound manager: the descriptor it plays and the voice or stream playing it.
// Instances are pooled by the manager and reused; the play number tells one play from the next.
// Main thread only.
class GAME_API SoundInstance {
public:
    // Lets go of the voice and the stream.
    void Release()
    {
        voice.reset();
        stream.reset();
    }

    bool is3D = false;
    SoundDescriptor descriptor;
    std::unique_ptr<audio::Voice> voice;
    std::unique_ptr<audio::Stream> stream;
    int slot = -1; // index in the playing slots, -1 when not playing
    int playNumber = 0;
    bool distanceChecked = true;
};

} // namespace GAME
