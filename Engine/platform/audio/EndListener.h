#pragma once

#include "core/EngineApi.h"

namespace GAME::audio {

// Told when a voice or stream has played to its end by itself (never after Stop). The audio
// layer may call it on any thread, so an implementation touches only what it guards itself.
class GAME_API EndListener {
public:
    virtual ~EndListener() = default;
    virtual void OnSoundEnded(void* user, int generation) = 0;
};

// Where a voice or stream sends its end: `user` and `generation` come back untouched, so that a
// listener can tell a late notice for an earlier play of a reused object from a current one.
struct EndNotice {
    EndListener* listener = nullptr;
    void* user = nullptr;
    int generation = 0;

    void Send() const
    {
        if (listener != nullptr)
            listener->OnSoundEnded(user, generation);
    }
};

} // namespace GAME::audio
