#pragma once

#include "core/EngineApi.h"

#include <vector>

namespace GAME {

// A host object that wants a call every frame.
class GAME_API SingletonInterface {
public:
    virtual void Update(int elapsedMilliseconds) = 0;

protected:
    ~SingletonInterface() = default;
};

// The host's per-frame objects, updated in registration order from the engine's frame. Main
// thread only. It does not own what it holds.
class GAME_API SingletonManager {
public:
    // Appends; an object registered twice is updated twice.
    void Register(SingletonInterface* object);
    // Removes the first entry equal to `object`; nothing when absent.
    void UnRegister(SingletonInterface* object);
    void Update(int elapsedMilliseconds);

private:
    std::vector<SingletonInterface*> objects_;
};

} // namespace GAME
