#pragma once

#include "core/EngineApi.h"

#include <ctime>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <unordered_map>
#include <vector>

namespace GAME {

// The names in folders on disk by their lower-case form, so that a name spelled in another case
// than the file's, or the name of no file at all, is answered by one look-up instead of a listing
// of its folder. A folder is listed again once it has changed (its modification or change time,
// or another folder at its path). File systems keep coarse times, so a change made just after a
// listing may leave the folder's times as they were: a listing made while the folder's last
// change is more recent than kSettleSeconds is used once and not kept. Not thread-safe: the
// owner serialises its calls.
class GAME_API FolderNameCache {
public:
    // Covers the kernel's coarse clock and file systems that keep times in whole or even seconds.
    static constexpr int kSettleSeconds = 2;

    // The name in `folder` (a path ending in '/') that equals `lowerName` in lower case, as spelled
    // on disk (when several do, a file before a folder, then the first in byte order); empty when
    // none does or the folder is not there.
    std::string Find(const std::string& folder, const std::string& lowerName);
    void Clear() { folders_.clear(); }

    // Names compare in lower case (ASCII letters only).
    static std::string Lower(std::string_view text);
    // The names in a folder, sorted so that listings do not depend on the file system's order.
    static void ListFolder(const std::string& folder, std::vector<std::string>& files, std::vector<std::string>& folders);

private:
    struct Folder {
        dev_t device = 0;
        ino_t inode = 0;
        timespec modified{};
        timespec changed{};
        bool settled = false; // the listing may be kept
        std::unordered_map<std::string, std::string> byLowerName;
    };

    std::unordered_map<std::string, Folder> folders_;
};

} // namespace GAME
