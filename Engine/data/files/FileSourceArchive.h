#pragma once

#include "core/EngineApi.h"
#include "core/threads/CriticalSection.h"
#include "data/files/FileSource.h"
#include "data/files/MappedView.h"

#include <memory>
#include <string>

namespace GAME {

class Archive;

// A mounted archive as a file source. It answers for paths whose first part is the archive's
// file name without its extension (any case): "Items.arc" serves "items/x/y.tex" from its entry
// "x/y.tex". Raw entries are served straight from a mapping of the archive file; compressed ones
// are decompressed into each file's own buffer.
// With detachWhenIdle the archive file is open only while one of its files is: between uses the
// tables stay in memory, and the archive is read again when its file changed.
// Any thread may open and close files; each file is used by one thread at a time.
class GAME_API FileSourceArchive : public FileSource {
public:
    explicit FileSourceArchive(bool detachWhenIdle);
    ~FileSourceArchive() override;

    // Logs "Unable to open archive file %s" and gives false when the archive cannot be opened.
    bool Attach(const std::string& path);
    // Drops the archive: the source answers nothing until attached again.
    void Detach();

    Archive* GetArchive() const { return archive_.get(); }
    // The read-only mapping of the whole archive file; null while there is none (detached, idle
    // with detachWhenIdle, or an empty archive). Valid until the source closes its last file,
    // attaches again or detaches.
    const MappedView* GetMapping() const;
    const std::string& GetMountName() const { return mountName_; }
    const std::string& GetFullPath() const { return fullPath_; }
    // The entry name inside the archive for a path that begins with the mount name (the
    // separator before the entry is kept); false when the archive does not answer for the path.
    bool GetArchiveRelativePath(const std::string& path, std::string& relative) const;

    bool IsFileWriteable(const std::string& name) override;
    File* OpenFile(const std::string& name, FileMode mode) override;
    bool CloseFile(File*& file) override;
    FileStream* OpenFileStream(const std::string& name) override;
    void CloseFileStream(FileStream*& stream) override;
    void GetMatchingFiles(std::vector<std::string>& out, const std::string& pattern) override;
    bool FindFilePath(const std::string& name, std::string& fullPath) override;
    std::string FindFileInDirectoryTree(const std::string& name) override;
    bool GetFileTime(const std::string& name, FileTime& time) override;

private:
    friend class FileArchive;

    bool MapArchive();
    // The raw bytes of the archive file at [offset, offset + size), null outside the mapping.
    const std::uint8_t* MappedBytes(std::uint64_t offset, std::uint64_t size) const;

    const bool detachWhenIdle_;
    mutable CriticalSection lock_; // open count, reopening, mapping, and the archive's tables
    int openFiles_ = 0;
    std::unique_ptr<Archive> archive_;
    MappedView mapping_;
    std::string mountName_;
    std::string fullPath_;
};

} // namespace GAME
