/*
 * Builds the file paths a region takes from its name, once the name is known to stay inside its
 * folder: the fog-of-war file under the save path, the map image beside the level, and a temporary
 * level in a private folder made once per process. Each path builder returns an empty string for a
 * refused name.
 */
#include "world/regions/RegionPaths.h"

#include "core/system/Log.h"
#include "core/system/SystemFunctions.h"

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <vector>

namespace GAME {

namespace {

// Made on first use and removed with everything in it when the process ends.
class PrivateFolder {
public:
    PrivateFolder()
    {
        // mkdtemp replaces the six X characters in place, hence the writable, zero-terminated
        // copy.
        std::string pattern = GetTempDirectory() + "levels-XXXXXX";
        std::vector<char> buffer(pattern.begin(), pattern.end());
        buffer.push_back('\0');
        if (::mkdtemp(buffer.data()) != nullptr)
            path_ = std::string(buffer.data()) + "/";
        else
            LogMessage(LOG_ERROR, "Could not make a folder for temporary levels in %s", GetTempDirectory().c_str());
    }
    ~PrivateFolder()
    {
        if (path_.empty())
            return;
        std::error_code error;
        // The error_code overload keeps a failed removal from throwing during static destruction.
        std::filesystem::remove_all(path_, error);
    }
    const std::string& Path() const { return path_; }

private:
    std::string path_;
};

} // namespace

bool RegionPaths::IsContainedPath(std::string_view name)
{
    if (name.empty() || name.front() == '/' || name.front() == '\\' || name.find(':') != std::string_view::npos)
        return false;
    std::size_t start = 0;
    // The test uses <= so that a trailing separator still gives one empty last part; start then
    // passes the size and ends the loop.
    while (start <= name.size()) {
        std::size_t end = name.find_first_of("/\\", start);
        if (end == std::string_view::npos)
            end = name.size();
        const std::string_view part = name.substr(start, end - start);
        if (part == "." || part == "..")
            return false;
        for (const char c : part)
            if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F)
                return false;
        start = end + 1;
    }
    return true;
}

std::string RegionPaths::GetFogOfWarPath(const std::string& savePath, const std::string& regionName)
{
    if (!IsContainedPath(regionName))
        return std::string();
    // The last four characters are dropped; for example, levels/cave.lvl gives the save path
    // followed by fow/levels/cave.fow, and a name of four characters or fewer is used whole.
    const std::string stem = regionName.size() > 4 ? regionName.substr(0, regionName.size() - 4) : regionName;
    return savePath + "fow/" + stem + ".fow";
}

std::string RegionPaths::GetMapImagePath(const std::string& regionName)
{
    if (!IsContainedPath(regionName))
        return std::string();
    return (regionName.size() > 4 ? regionName.substr(0, regionName.size() - 4) : regionName) + ".tga";
}

const std::string& RegionPaths::GetPrivateTemporaryFolder()
{
    // A function-local static is built once, on the first call, even with threads, and destroyed
    // when the process ends.
    static PrivateFolder folder;
    return folder.Path();
}

std::string RegionPaths::GetTemporaryLevelPath(const void* region, const std::string& regionName)
{
    const std::size_t slash = regionName.find_last_of("/\\");
    const std::string last = slash == std::string::npos ? regionName : regionName.substr(slash + 1);
    if (!IsContainedPath(last))
        return std::string();
    const std::string& folder = GetPrivateTemporaryFolder();
    if (folder.empty())
        return std::string();
    char address[32];
    // The region's address keeps names of live regions apart; for example, address 0x1a2b3c and
    // name maps/cave.lvl give the folder followed by 001a2b3ccave.lvl.
    std::snprintf(address, sizeof address, "%08" PRIxPTR, reinterpret_cast<std::uintptr_t>(region));
    return folder + address + last;
}

} // namespace GAME
