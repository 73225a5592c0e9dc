#pragma once

#include "core/EngineApi.h"

namespace GAME {

// The dynamics library's start and stop, counted so that several physics engines can live at
// once: the first Acquire starts it, the last Release closes it. PrepareThread gives the calling
// thread the per-thread data the library wants before that thread calls it, and frees it again
// when the thread ends. Any thread.
class GAME_API OdeLibrary {
public:
    static void Acquire();
    static void Release();
    static void PrepareThread();
};

// Holds one Acquire for its own lifetime.
class OdeLibraryUse {
public:
    OdeLibraryUse() { OdeLibrary::Acquire(); }
    ~OdeLibraryUse() { OdeLibrary::Release(); }
    OdeLibraryUse(const OdeLibraryUse&) = delete;
    OdeLibraryUse& operator=(const OdeLibraryUse&) = delete;
};

} // namespace GAME
