#pragma once

#include "core/EngineApi.h"
#include "entities/pathing/library/NavTypes.h"

#include <memory>
#include <string>

namespace GAME {

class iErrorHandler;
class iNavEngine;

// The loaded path-finding library: the module (none when a factory was handed in) and the root
// object it made. The root is released, then the module unloaded, when this goes. Made and
// destroyed by the path finder; the root is then used under the path finder's lock, apart from
// loading meshes and making shapes, which the library allows on any thread.
class GAME_API PathLibrary {
public:
    // Makes the root with the factory when one is given, else loads the library `name` (".so"
    // appended, looked up beside libEngine.so; a name with a path separator or ".." is refused)
    // and calls its entry point. The root must answer the interface version the engine needs.
    // Null, with the reason logged in the category, when any step fails.
    static std::unique_ptr<PathLibrary> Load(const std::string& name, NavEngineFactory factory, iErrorHandler* errors,
                                             unsigned int logCategory);
    ~PathLibrary();
    PathLibrary(const PathLibrary&) = delete;
    PathLibrary& operator=(const PathLibrary&) = delete;

    iNavEngine* GetRoot() const { return root_; }
    // The "release" and "minor_release" version attributes (0 when absent).
    int GetRelease() const { return release_; }
    int GetMinorRelease() const { return minorRelease_; }

private:
    PathLibrary(void* module, iNavEngine* root);

    void* module_;
    iNavEngine* root_;
    int release_ = 0;
    int minorRelease_ = 0;
};

} // namespace GAME
