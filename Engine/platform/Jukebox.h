#pragma once

#include "core/EngineApi.h"
#include "core/Singleton.h"

namespace GAME {

// Music, event music, ambience and boss music sessions. The engine updates it every frame while
// game time runs and cleans it when the world unloads. Main thread only.
class GAME_API Jukebox : public Singleton<Jukebox> {
public:
    void Update();
    // Stops and forgets every session (the world is going away).
    void Clean();

private:
    friend class Singleton<Jukebox>;
    Jukebox() = default;
};

} // namespace GAME
