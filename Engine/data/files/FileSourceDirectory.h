#pragma once

#include "core/EngineApi.h"
#include "core/threads/CriticalSection.h"
#include "data/files/FileSource.h"
#include "data/files/FolderNameCache.h"

#include <optional>
#include <set>
#include <string>
#include <sys/types.h>
#include <unordered_map>
#include <utility>
#include <vector>

namespace GAME {

// A folder on disk as a file source. Names are found without regard to case, since the engine
// asks for lower-case names and Linux folders keep theirs; '\\' and '/' both separate parts, and
// a name with a ".." part is refused. The list of files is taken at Attach: files added later
// open by name but are not listed. A name not listed at Attach is found part by part on disk: a
// part spelled as on disk by one stat, any other (or a missing one) by one look-up in its
// folder's names (FolderNameCache). Any thread; opens and searches are serialised.
class GAME_API FileSourceDirectory : public FileSource {
public:
    FileSourceDirectory() = default;
    ~FileSourceDirectory() override = default;

    // A relative path is taken from the current folder; false when it is not a folder.
    bool Attach(const std::string& path);
    bool IsAttached() const { return !root_.empty(); }
    // The absolute folder, ending in '/'; empty until attached.
    const std::string& GetRoot() const { return root_; }

    bool IsFileWriteable(const std::string& name) override;
    // Reading maps views of the file; writing goes to a new file that replaces the old one
    // only when it is closed and every write succeeded.
    File* OpenFile(const std::string& name, FileMode mode) override;
    bool CloseFile(File*& file) override;
    FileStream* OpenFileStream(const std::string& name) override;
    void CloseFileStream(FileStream*& stream) override;
    void GetMatchingFiles(std::vector<std::string>& out, const std::string& pattern) override;
    bool FindFilePath(const std::string& name, std::string& fullPath) override;
    std::string FindFileInDirectoryTree(const std::string& name) override;
    bool GetFileTime(const std::string& name, FileTime& time) override;

private:
    struct Resolved {
        std::string relative; // the path under the root with the folder's own case where found
        bool exists = false;
    };

    // A folder as the file system knows it (device and inode), whatever path or link led there.
    using FolderId = std::pair<dev_t, ino_t>;

    // False for a name that would leave the root.
    bool Resolve(const std::string& name, Resolved& resolved) const;
    // The files under the root whose names end with suffix (any case), a folder's files before
    // its sub-folders'; every folder is entered once, so links that loop cannot.
    void SearchTree(const std::string& suffix, std::vector<std::string>& found, bool firstOnly) const;
    void SearchFolder(const std::string& suffix, const std::string& folder, std::vector<std::string>& found,
                      bool firstOnly, std::set<FolderId>& visited) const;
    static std::optional<FolderId> IdOf(const std::string& path);

    mutable CriticalSection lock_;
    std::string root_;
    std::vector<std::string> files_; // relative paths, a folder's files before its sub-folders'
    std::unordered_map<std::string, std::size_t> byLowerName_;
    // The names of folders on disk, for names not listed at Attach that are not spelled as on disk.
    mutable FolderNameCache late_;
};

} // namespace GAME
