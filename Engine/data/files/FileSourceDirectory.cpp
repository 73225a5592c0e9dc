/*
 * Serves files from one folder on disk. Attach makes the root absolute, walks the whole tree once
 * into files_, and indexes each file by its lower-case relative path in byLowerName_. Resolve
 * turns a requested name into its on-disk spelling, first through that index and then part by part
 * on disk. OpenFile, OpenFileStream, IsFileWriteable and GetFileTime build the absolute path from
 * its result. Every entry point except CloseFile and CloseFileStream holds lock_, and the tree
 * walk records the folders it has entered so that looping links end.
 */
#include "data/files/FileSourceDirectory.h"

#include "data/files/DiskFile.h"
#include "data/files/FileDirectory.h"
#include "data/files/FileStreamDirectory.h"
#include "data/files/FolderNameCache.h"

#include <algorithm>
#include <filesystem>
#include <optional>
#include <set>
#include <sys/stat.h>
#include <unistd.h>

namespace GAME {

namespace fs = std::filesystem;

namespace {

// Compares only the last suffix.size() characters, lower-cased; an empty suffix matches every
// name.
bool EndsWithNoCase(std::string_view text, std::string_view suffix)
{
    return suffix.size() <= text.size() &&
           FolderNameCache::Lower(text.substr(text.size() - suffix.size())) == FolderNameCache::Lower(suffix);
}

std::string StripPattern(const std::string& pattern)
{
    // "*.tex" gives "tex"; "*", "*.*" or an empty pattern gives an empty string.
    const std::size_t start = pattern.find_first_not_of("*.");
    return start == std::string::npos ? std::string() : pattern.substr(start);
}

} // namespace

bool FileSourceDirectory::Attach(const std::string& path)
{
    CriticalSectionLock hold(lock_);
    std::string folder = path;
    std::replace(folder.begin(), folder.end(), '\\', '/');
    // An empty or relative path is placed under the current folder. If current_path fails, its
    // error is not checked and the result simply starts with "/".
    if (folder.empty() || folder.front() != '/') {
        std::error_code error;
        folder = fs::current_path(error).string() + "/" + folder;
    }
    std::error_code error;
    if (!fs::is_directory(folder, error))
        return false;
    // Trailing slashes are trimmed so that root_ ends in exactly one '/', and the filesystem root
    // stays "/".
    while (folder.size() > 1 && folder.back() == '/')
        folder.pop_back();
    root_ = folder == "/" ? folder : folder + "/";

    // A repeated Attach starts afresh: the listing, the index and the cached folder names are all
    // dropped.
    files_.clear();
    byLowerName_.clear();
    late_.Clear();
    files_.reserve(30000);
    SearchTree(std::string(), files_, false);
    // emplace does not overwrite, so when "A.txt" and "a.txt" both exist the index keeps whichever
    // was listed first.
    for (std::size_t i = 0; i < files_.size(); ++i)
        byLowerName_.emplace(FolderNameCache::Lower(files_[i]), i);
    return true;
}

void FileSourceDirectory::SearchTree(const std::string& suffix, std::vector<std::string>& found, bool firstOnly) const
{
    std::set<FolderId> visited;
    // The root is marked as visited first, so a link back to it is never followed.
    if (const std::optional<FolderId> root = IdOf(root_))
        visited.insert(*root);
    SearchFolder(suffix, std::string(), found, firstOnly, visited);
}

std::optional<FileSourceDirectory::FolderId> FileSourceDirectory::IdOf(const std::string& path)
{
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0)
        return std::nullopt;
    return FolderId{info.st_dev, info.st_ino};
}

void FileSourceDirectory::SearchFolder(const std::string& suffix, const std::string& folder,
                                       std::vector<std::string>& found, bool firstOnly,
                                       std::set<FolderId>& visited) const
{
    std::vector<std::string> files;
    std::vector<std::string> folders;
    FolderNameCache::ListFolder(root_ + folder, files, folders);
    for (const std::string& file : files) {
        if (!EndsWithNoCase(file, suffix))
            continue;
        found.push_back(folder + file);
        if (firstOnly)
            return;
    }
    for (const std::string& sub : folders) {
        // Folders whose names begin with '.' are never walked.
        if (sub.front() == '.')
            continue;
        // Links may lead back up the tree or to a folder seen already: each folder is walked once.
        const std::optional<FolderId> id = IdOf(root_ + folder + sub);
        // A folder that stat cannot read is skipped, and insert fails for one already entered.
        if (!id || !visited.insert(*id).second)
            continue;
        SearchFolder(suffix, folder + sub + "/", found, firstOnly, visited);
        if (firstOnly && !found.empty())
            return;
    }
}

bool FileSourceDirectory::Resolve(const std::string& name, Resolved& resolved) const
{
    if (root_.empty())
        return false;
    std::vector<std::string> parts;
    std::size_t start = 0;
    // Splits on both separators, and '<=' lets a trailing empty part through: "a//b/" gives parts
    // "a" and "b". Empty and "." parts are dropped, and any ".." refuses the whole name.
    while (start <= name.size()) {
        std::size_t end = name.find_first_of("/\\", start);
        if (end == std::string::npos)
            end = name.size();
        const std::string part = name.substr(start, end - start);
        if (part == "..")
            return false;
        if (!part.empty() && part != ".")
            parts.push_back(part);
        start = end + 1;
    }
    // A name made only of separators and dots would name the root itself, and is refused.
    if (parts.empty())
        return false;

    // The key is built in the form byLowerName_ was built with: "\\Textures\\./Sky.TGA" gives
    // "textures/sky.tga".
    std::string key;
    for (const std::string& part : parts)
        key += (key.empty() ? "" : "/") + FolderNameCache::Lower(part);
    if (const auto listed = byLowerName_.find(key); listed != byLowerName_.end()) {
        resolved.relative = files_[listed->second];
        resolved.exists = true;
        return true;
    }

    // Not listed at Attach: match each part against the folder as it is now.
    resolved.relative.clear();
    // exists starts true and turns false at the first part not found. Later parts are then
    // appended as asked, so a write can create them.
    resolved.exists = true;
    for (const std::string& part : parts) {
        const std::string folder = root_ + resolved.relative + (resolved.relative.empty() ? "" : "/");
        std::string chosen = part;
        if (resolved.exists) {
            struct stat info {};
            // lstat is used, so a link counts as present under its own spelling even when its
            // target is missing.
            if (::lstat((folder + part).c_str(), &info) != 0) {
                // Spelled in another case, or not there: one look-up in the folder's names.
                std::string onDisk = late_.Find(folder, FolderNameCache::Lower(part));
                resolved.exists = !onDisk.empty();
                if (resolved.exists)
                    chosen = std::move(onDisk);
            }
        }
        // For example, "maps/New.map" where the disk has "Maps" but no New.map gives relative
        // "Maps/New.map" with exists false, and Resolve still returns true.
        resolved.relative += (resolved.relative.empty() ? "" : "/") + chosen;
    }
    return true;
}

bool FileSourceDirectory::IsFileWriteable(const std::string& name)
{
    CriticalSectionLock hold(lock_);
    Resolved resolved;
    if (!Resolve(name, resolved))
        return false;
    // A file not there yet counts as writeable, since OpenFile in write mode creates it.
    if (!resolved.exists)
        return true;
    // The file's own read-only mark, whoever asks: its write permission bits.
    struct stat info {};
    // Any of the owner, group or other write bits counts.
    return ::stat((root_ + resolved.relative).c_str(), &info) == 0 && (info.st_mode & 0222) != 0;
}

File* FileSourceDirectory::OpenFile(const std::string& name, FileMode mode)
{
    CriticalSectionLock hold(lock_);
    Resolved resolved;
    if (!Resolve(name, resolved))
        return nullptr;
    const std::string path = root_ + resolved.relative;
    if (mode == FILE_MODE_READ)
        return resolved.exists ? FileDirectory::OpenForRead(this, path).release() : nullptr;
    if (mode != FILE_MODE_WRITE)
        return nullptr;
    std::error_code error;
    // The missing folders of the path are created first; folders that already exist keep the
    // spelling Resolve found.
    fs::create_directories(fs::path(path).parent_path(), error);
    return FileDirectory::OpenForWrite(this, path).release();
}

bool FileSourceDirectory::CloseFile(File*& file)
{
    if (file == nullptr || file->GetSource() != this)
        return false;
    // The cast relies on this source making only FileDirectory files. The file is destroyed after
    // Finish has run, whatever Finish returns.
    std::unique_ptr<FileDirectory> owned(static_cast<FileDirectory*>(file));
    file = nullptr;
    return owned->Finish();
}

FileStream* FileSourceDirectory::OpenFileStream(const std::string& name)
{
    CriticalSectionLock hold(lock_);
    Resolved resolved;
    if (!Resolve(name, resolved) || !resolved.exists)
        return nullptr;
    return FileStreamDirectory::Open(this, root_ + resolved.relative).release();
}

void FileSourceDirectory::CloseFileStream(FileStream*& stream)
{
    if (stream == nullptr || stream->GetSource() != this)
        return;
    delete stream;
    stream = nullptr;
}

void FileSourceDirectory::GetMatchingFiles(std::vector<std::string>& out, const std::string& pattern)
{
    CriticalSectionLock hold(lock_);
    const std::string suffix = StripPattern(pattern);
    // Only files_ from Attach is listed, in its order; files added since are left out.
    for (const std::string& file : files_)
        if (suffix.empty() || EndsWithNoCase(file, suffix))
            out.push_back(file);
}

bool FileSourceDirectory::FindFilePath(const std::string& name, std::string& fullPath)
{
    CriticalSectionLock hold(lock_);
    // Only the Attach index is searched, with no fallback to disk. A name with "." parts or
    // doubled separators, or a file added since Attach, is not found.
    std::string key = FolderNameCache::Lower(name);
    std::replace(key.begin(), key.end(), '\\', '/');
    const auto listed = byLowerName_.find(key);
    if (listed == byLowerName_.end())
        return false;
    fullPath = root_ + files_[listed->second];
    return true;
}

std::string FileSourceDirectory::FindFileInDirectoryTree(const std::string& name)
{
    CriticalSectionLock hold(lock_);
    if (root_.empty() || name.empty())
        return std::string();
    std::vector<std::string> found;
    // The walk reads the disk afresh rather than files_, so files added since Attach are found;
    // the result is relative to the root.
    SearchTree(name, found, true);
    return found.empty() ? std::string() : found.front();
}

bool FileSourceDirectory::GetFileTime(const std::string& name, FileTime& time)
{
    CriticalSectionLock hold(lock_);
    Resolved resolved;
    if (!Resolve(name, resolved) || !resolved.exists)
        return false;
    return DiskFile::GetLastWriteTime(root_ + resolved.relative, time);
}

} // namespace GAME
