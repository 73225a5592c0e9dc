#pragma once

#include "core/EngineApi.h"
#include "data/files/File.h"
#include "data/files/FileTime.h"

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace GAME {

class FileSource;
class FileStream;

// The one virtual file system through which the engine and its hosts open data files: an ordered
// list of folders and archives, asked in the order they were added, the first that answers
// winning. Names are compared in lower case with '/' or '\\' separators.
// Sources are added before use, from one thread; after that any thread may open files (each
// source serialises its own work).
class GAME_API FileSystem {
public:
    FileSystem();
    virtual ~FileSystem();
    FileSystem(const FileSystem&) = delete;
    FileSystem& operator=(const FileSystem&) = delete;

    // With archives set, mounts every ".arc" file of the folder at path (in name order; ones
    // that fail are skipped) and gives true. Otherwise adds the folder itself: false when it is
    // not a folder; an empty path adds a source that answers nothing.
    bool AddSource(const std::string& path, bool ignored, bool archives, bool detachWhenIdle);
    bool AddSourceArchive(const std::string& path, bool detachWhenIdle);

    virtual bool IsFileWriteable(const std::string& name);
    // Null when no source has the file. Close it with CloseFile.
    virtual File* OpenFile(const std::string& name, FileMode mode);
    // Hands the file back to its source and nulls the pointer; false when a written file could
    // not be saved.
    virtual bool CloseFile(File*& file);
    virtual FileStream* OpenFileStream(const std::string& name);
    virtual void CloseFileStream(FileStream*& stream);
    virtual std::string FindFileInDirectoryTree(const std::string& name);

    bool DoesFileExist(const std::string& name);
    // 0 when the file cannot be opened.
    int GetFileSize(const std::string& name);
    // Leaves time as it was when no source knows the file.
    bool GetFileTime(const std::string& name, FileTime& time);
    // -1, 0 or 1 as the file is older than, as old as, or newer than time; a file no source
    // knows counts as time 0.
    int CompareFileTimes(const std::string& name, const FileTime& time);
    int CompareFileTimes(const std::string& nameA, const std::string& nameB);
    bool FindFullFilePath(const std::string& name, std::string& fullPath);
    // Every source's matches, sorted byte-wise with duplicates removed.
    void GetMatchingFiles(std::vector<std::string>& out, const std::string& pattern);

    std::size_t GetSourceCount() const { return sources_.size(); }

    // '\\' becomes '/' and letters become lower case.
    static std::string ConvertFileName(std::string_view name);

private:
    std::vector<std::unique_ptr<FileSource>> sources_;
};

} // namespace GAME
