/*
 * Replaces a target file in steps that run in order. Create opens a uniquely named temporary file
 * beside the target, and the caller writes through File. Commit then fixes permissions, syncs,
 * closes, renames and syncs the folder. A failure inside Commit calls Discard, which closes and
 * unlinks the temporary file and leaves the target alone.
 */
#include "data/files/ReplacingFile.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace GAME {

namespace {

// Flushes the folder entry of a rename, so that the new name survives a power cut.
void SyncFolderOf(const std::string& path)
{
    const std::size_t slash = path.rfind('/');
    // The folder is "." for a bare name and "/" for a path like "/x"; otherwise it is everything
    // before the last slash.
    const std::string folder = slash == std::string::npos ? "." : (slash == 0 ? "/" : path.substr(0, slash));
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

} // namespace

ReplacingFile::ReplacingFile(std::string targetPath, std::optional<unsigned int> mode) : target_(std::move(targetPath)), mode_(mode) {}

ReplacingFile::~ReplacingFile()
{
    Discard();
}

bool ReplacingFile::Create()
{
    Discard();
    // Names are the target plus ".<pid>-<counter>.tmp", and the shared counter keeps names from
    // repeating within one process. A name already taken (EEXIST) moves on to the next, up to 100
    // times; any other error gives up at once.
    static std::atomic<unsigned> counter{0};
    for (int attempt = 0; attempt < 100; ++attempt) {
        char suffix[48];
        std::snprintf(suffix, sizeof(suffix), ".%d-%u.tmp", static_cast<int>(::getpid()), counter++);
        std::string candidate = target_ + suffix;
        if (file_.CreateNew(candidate, mode_.value_or(0666))) {
            temporary_ = std::move(candidate);
            return true;
        }
        if (errno != EEXIST)
            return false;
    }
    return false;
}

bool ReplacingFile::Commit()
{
    if (!file_.IsOpen())
        return false;
    // Unless asked for others, the new version keeps the permissions of the file it replaces.
    struct stat old {};
    // A failing fchmod discards the temporary file rather than committing it with the wrong
    // permissions.
    if (!mode_ && ::stat(target_.c_str(), &old) == 0 && ::fchmod(file_.Handle(), old.st_mode & 07777) != 0) {
        Discard();
        return false;
    }
    const bool synced = file_.Sync();
    file_.Close();
    // The data must reach the disk before the rename. Otherwise a crash could leave the target
    // name on an empty or partial file.
    if (!synced || ::rename(temporary_.c_str(), target_.c_str()) != 0) {
        Discard();
        return false;
    }
    // temporary_ is cleared so that the destructor's Discard does not unlink that path, which now
    // names the target.
    temporary_.clear();
    SyncFolderOf(target_);
    return true;
}

void ReplacingFile::Discard()
{
    file_.Close();
    if (!temporary_.empty()) {
        ::unlink(temporary_.c_str());
        temporary_.clear();
    }
}

} // namespace GAME
