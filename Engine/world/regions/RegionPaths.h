#pragma once

#include "core/EngineApi.h"

#include <string>
#include <string_view>

namespace GAME {

// The files a region names from its name (the path of its level file, which comes from world and
// map files): names are checked so that no region chooses a path outside the folder it belongs
// in. Any thread.
class GAME_API RegionPaths {
public:
    // A relative path without "." or ".." parts, drive marks or control characters.
    static bool IsContainedPath(std::string_view name);
    // The save path, "fow/", the name without its last four characters (the extension; kept
    // whole when it is no longer), ".fow". Empty when the name is not contained.
    static std::string GetFogOfWarPath(const std::string& savePath, const std::string& regionName);
    // The editor's map image beside the level: the name with its last four characters (the
    // extension; kept whole when it is no longer) replaced by ".tga". Empty when the name is not
    // contained.
    static std::string GetMapImagePath(const std::string& regionName);
    // Where the editor keeps a region's level while it is unloaded: a folder of this process's
    // own (made once, readable by its user only) in the temporary folder, the region's address
    // and the last part of its name. Empty when the name has no usable last part or the folder
    // cannot be made.
    static std::string GetTemporaryLevelPath(const void* region, const std::string& regionName);
    // The process's own temporary folder, with a trailing '/'; empty when it cannot be made.
    static const std::string& GetPrivateTemporaryFolder();
};

} // namespace GAME
