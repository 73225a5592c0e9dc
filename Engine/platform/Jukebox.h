#pragma once

#include "core/EngineApi.h"
#include "core/objects/Singleton.h"

namespace GAME {

// Music, event music, ambience and boss music sessions. The engine updates it every frame while
// game time runs and cleans it when the world unloads. Main thread only.
// Until sound output exists it plays nothing and only counts the calls it gets, for tests of the
// engine's frame.
class GAME_API Jukebox : public Singleton<Jukebox> {
public:
    void Update();
    // Stops and forgets every session (the world is going away).
    void Clean();

    unsigned int GetNumUpdates() const { return updates_; }
    unsigned int GetNumCleans() const { return cleans_; }

private:
    friend class Singleton<Jukebox>;
    Jukebox() = default;

    unsigned int updates_ = 0;
    unsigned int cleans_ = 0;
};

} // namespace GAME
