#pragma once

#include "core/EngineApi.h"
#include "data/files/File.h"
#include "data/files/FileTime.h"

#include <string>
#include <vector>

namespace GAME {

class FileStream;

// One place the file system finds files in: a folder or a mounted archive. Names reach it in the
// file system's canonical form (lower case, '/' separators). Every operation may be called from
// any thread once the source is set up.
class GAME_API FileSource {
public:
    virtual ~FileSource() = default;

    virtual bool IsFileWriteable(const std::string& name) = 0;
    // Null when the source does not have the file. The file is closed through CloseFile.
    virtual File* OpenFile(const std::string& name, FileMode mode) = 0;
    // Destroys the file and nulls the pointer; false when a written file could not be saved.
    virtual bool CloseFile(File*& file) = 0;
    virtual FileStream* OpenFileStream(const std::string& name) = 0;
    virtual void CloseFileStream(FileStream*& stream) = 0;
    // Appends the files whose names end with the pattern's text after its leading '*' and '.'
    // characters (every file when nothing is left), any case.
    virtual void GetMatchingFiles(std::vector<std::string>& out, const std::string& pattern) = 0;
    virtual bool FindFilePath(const std::string& name, std::string& fullPath) = 0;
    // The first file whose name ends with `name`, or an empty string.
    virtual std::string FindFileInDirectoryTree(const std::string& name) = 0;
    virtual bool GetFileTime(const std::string& name, FileTime& time) = 0;
};

} // namespace GAME
