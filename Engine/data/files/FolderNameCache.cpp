/*
 * Answers case-insensitive name look-ups from a per-folder map of lower-case names to names as
 * spelled on disk. Find stats the folder first and drops its entry when the folder is gone. It
 * lists the folder again only when the stored device, inode or times differ, or when the last
 * listing was not settled. Settling is judged against a clock read taken before the listing, so a
 * change that races the listing leaves the entry unsettled.
 */
#include "data/files/FolderNameCache.h"

#include <algorithm>
#include <filesystem>
#include <sys/stat.h>

namespace GAME {

namespace fs = std::filesystem;

namespace {

bool SameTime(const timespec& x, const timespec& y)
{
    return x.tv_sec == y.tv_sec && x.tv_nsec == y.tv_nsec;
}

// Whether `time` lies at least `seconds` before `now`.
bool SettledBy(const timespec& time, const timespec& now, int seconds)
{
    // With seconds 2, a time of 10 s 500 ns is settled at a now of 12 s 500 ns or later, but not
    // at 12 s 499 ns.
    return time.tv_sec + seconds < now.tv_sec || (time.tv_sec + seconds == now.tv_sec && time.tv_nsec <= now.tv_nsec);
}

} // namespace

std::string FolderNameCache::Lower(std::string_view text)
{
    std::string lower(text);
    for (char& c : lower)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return lower;
}

void FolderNameCache::ListFolder(const std::string& folder, std::vector<std::string>& files,
                                 std::vector<std::string>& folders)
{
    std::error_code error;
    // An error ends the listing early but keeps the names already read. Both lists are then sorted
    // into byte order.
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        std::error_code typeError;
        const std::string name = it->path().filename().string();
        if (it->is_directory(typeError))
            folders.push_back(name);
        else
            files.push_back(name);
    }
    std::sort(files.begin(), files.end());
    std::sort(folders.begin(), folders.end());
}

std::string FolderNameCache::Find(const std::string& folder, const std::string& lowerName)
{
    struct stat info {};
    // A missing path, or one that is no longer a folder, forgets any listing kept for it and
    // answers empty.
    if (::stat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) {
        folders_.erase(folder);
        return std::string();
    }
    // operator[] creates an empty, unsettled entry on first use, which forces the listing below.
    Folder& known = folders_[folder];
    const bool unchanged = known.settled && known.device == info.st_dev && known.inode == info.st_ino &&
                           SameTime(known.modified, info.st_mtim) && SameTime(known.changed, info.st_ctim);
    if (!unchanged) {
        // The clock is read before the listing: a change after it moves the folder's times past
        // what a settled listing holds.
        timespec now{};
        ::clock_gettime(CLOCK_REALTIME, &now);
        std::vector<std::string> names;
        std::vector<std::string> folders;
        ListFolder(folder, names, folders);
        // Files are placed before folders, so when emplace keeps the first of equal lower-case
        // names, a file beats a folder.
        names.insert(names.end(), folders.begin(), folders.end());
        known.byLowerName.clear();
        for (std::string& name : names)
            known.byLowerName.emplace(Lower(name), std::move(name)); // the first of a case wins
        known.device = info.st_dev;
        known.inode = info.st_ino;
        known.modified = info.st_mtim;
        known.changed = info.st_ctim;
        // Only a listing whose folder times are both at least kSettleSeconds old is trusted later.
        // Otherwise the next Find lists again even when the times are equal.
        known.settled = SettledBy(info.st_mtim, now, kSettleSeconds) && SettledBy(info.st_ctim, now, kSettleSeconds);
    }
    const auto found = known.byLowerName.find(lowerName);
    return found != known.byLowerName.end() ? found->second : std::string();
}

} // namespace GAME
