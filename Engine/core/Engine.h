#pragma once

#include "core/CriticalSection.h"
#include "core/EngineApi.h"
#include "core/Log.h"
#include "core/Timer.h"

#include <string>
#include <vector>

namespace GAME {

// The one object through which a host drives the library. The host makes it (as a rule a
// subclass that overrides the two Log operations), stores it in gEngine, sets its paths, calls
// Initialize once, then Update, Render and PresentSurface once per frame on its main thread, and
// finally Shutdown or delete.
class GAME_API Engine {
public:
    Engine();
    virtual ~Engine();
    Engine(const Engine&) = delete;
    Engine& operator=(const Engine&) = delete;

    // The engine's own logging does nothing: a host that wants messages overrides these.
    // Any thread may log.
    virtual void Log(LogPriority priority, unsigned int category, const char* format, ...)
        __attribute__((format(printf, 4, 5)));
    virtual void Log(LogPriority priority, const char* format, ...) __attribute__((format(printf, 3, 4)));

    // Log categories: ids from 1 in order of creation, 0 meaning none. Any thread.
    unsigned int CreateLogCategory(const char* name);
    void RemoveLogCategory(unsigned int& id);

    // Two updates of the update timer, so that the time since the last frame does not count.
    void ResetGameTimer();
    int GetUpdateTime() const { return updateTimer_.GetElapsedTime(); }

private:
    CriticalSection logCategoryLock_;
    std::vector<std::string> logCategories_;
    GameTimer updateTimer_;
};

// The engine the host made; the library never writes it.
GAME_API extern Engine* gEngine;
GAME_API extern unsigned int gLogEngine;
GAME_API extern unsigned int gLogGraphics;

} // namespace GAME
