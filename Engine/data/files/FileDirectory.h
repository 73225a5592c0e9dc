#pragma once

#include "core/EngineApi.h"
#include "data/files/DiskFile.h"
#include "data/files/File.h"
#include "data/files/MappedView.h"

#include <memory>
#include <string>

namespace GAME {

class FileSourceDirectory;
class ReplacingFile;

// A file of a folder source. Read mode locks read-only views of the file; write mode writes a
// temporary file beside the target, which Finish puts in the target's place. One thread at a time.
class GAME_API FileDirectory : public File {
public:
    static std::unique_ptr<FileDirectory> OpenForRead(FileSourceDirectory* source, const std::string& path);
    static std::unique_ptr<FileDirectory> OpenForWrite(FileSourceDirectory* source, const std::string& path);
    ~FileDirectory() override;

    FileSource* GetSource() const override;
    const void* Lock(std::uint32_t offset, std::uint32_t size) override;
    const void* Lock() override;
    void Unlock() override;
    bool Write(std::uint32_t offset, const void* data, std::uint32_t size) override;
    std::uint32_t GetLength() const override { return length_; }

    const std::string& GetPath() const { return path_; }
    // Write mode: replaces the target with what was written, unless a write failed. Read mode: true.
    bool Finish();

private:
    FileDirectory(FileSourceDirectory* source, std::string path, FileMode mode);

    FileSourceDirectory* source_;
    std::string path_;
    FileMode mode_;
    DiskFile file_;                        // read mode
    std::unique_ptr<ReplacingFile> out_;   // write mode
    bool writeFailed_ = false;
    std::uint32_t length_ = 0;
    MappedView view_;
};

} // namespace GAME
