#pragma once

#include "core/EngineApi.h"

#include <cstdio>

namespace GAME {

class ResourceLoader;
class WorldVec3;

// The engine's sound output. Until the audio back end exists it plays nothing: it initialises,
// updates and reports an empty resource list. Main thread only.
class GAME_API SoundManager {
public:
    explicit SoundManager(ResourceLoader* loader);
    virtual ~SoundManager();
    SoundManager(const SoundManager&) = delete;
    SoundManager& operator=(const SoundManager&) = delete;

    virtual bool Initialize(int mode);
    virtual void Update();
    virtual void UnloadUnreferencedResources();
    // Where the listener stands (the camera's region and position).
    virtual void SetEarsPosition(const WorldVec3& position);
    // Writes the list of loaded sound resources into an open file.
    void WriteResourceLog(FILE* file);

private:
    [[maybe_unused]] ResourceLoader* loader_;
    bool initialized_ = false;
};

} // namespace GAME
