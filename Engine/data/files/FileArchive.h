#pragma once

#include "core/EngineApi.h"
#include "data/archive/Archive.h"
#include "data/files/File.h"

#include <cstdint>
#include <vector>

namespace GAME {

class FileSourceArchive;

// A file of an archive source: one entry of the mounted archive, read only. One thread at a time.
class GAME_API FileArchive : public File {
public:
    FileArchive(FileSourceArchive* source, std::uint32_t index);

    FileSource* GetSource() const override;
    // Raw entries point into the archive's mapping; compressed ones are read into the file's own
    // buffer and stay locked (a second Lock gives null) until Unlock. Locking the whole entry
    // checks its stored sum: damaged bytes give null.
    const void* Lock(std::uint32_t offset, std::uint32_t size) override;
    const void* Lock() override;
    void Unlock() override;
    bool Write(std::uint32_t offset, const void* data, std::uint32_t size) override { return false; }
    std::uint32_t GetLength() const override;

    std::uint32_t GetIndex() const { return index_; }

private:
    FileSourceArchive* source_;
    const Archive::FileEntry* entry_;
    std::uint32_t index_;
    bool locked_ = false;
    std::vector<std::uint8_t> buffer_;
    Archive::BlockBuffer blockBuffer_;
};

} // namespace GAME
