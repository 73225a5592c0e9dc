#pragma once

#include "core/Engine.h"
#include "core/objects/ObjectManager.h"
#include "core/system/RandomGenerator.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <memory>

namespace GAME {

class SoundManager;

// What the music and ambient sessions share: the sound manager they play through, the rule that
// draws their waits, and the owning pointer the jukebox keeps them in.

// The engine's sound manager; null without an engine (the sessions then play nothing).
inline SoundManager* SessionSounds()
{
    return gEngine != nullptr ? gEngine->GetSoundManager() : nullptr;
}

// A wait in milliseconds: a whole number of seconds from `minSeconds` (inclusive) to
// `maxSeconds` (exclusive) drawn from the engine's generator, or `minSeconds` when the range is
// empty. Wide arithmetic, so that any record's numbers give a wait rather than an overflow.
inline int DrawWaitMs(int minSeconds, int maxSeconds)
{
    std::int64_t seconds = minSeconds;
    if (maxSeconds > minSeconds)
        seconds += Random() % (std::int64_t(maxSeconds) - minSeconds);
    return static_cast<int>(std::clamp<std::int64_t>(seconds * 1000, INT_MIN, INT_MAX));
}

// Hands a session back to the object manager, which deletes it a frame or so later (after the
// caller's own update has returned); deleted at once when the object manager is gone already.
struct SessionDestroyer {
    void operator()(Object* session) const
    {
        if (ObjectManager::HasInstantiated())
            ObjectManager::Get()->DestroyObjectEx(session, __FILE__, __LINE__);
        else
            delete session;
    }
};

template <class T>
using SessionPtr = std::unique_ptr<T, SessionDestroyer>;

} // namespace GAME
