#pragma once

#include "core/EngineApi.h"

#include <cstdint>

namespace GAME {

class FileSource;

enum FileMode : int {
    FILE_MODE_READ = 0,
    FILE_MODE_WRITE = 1,
};

// An open file of a file source. A reader locks the bytes it wants into memory as one
// contiguous range; a file is locked at most once at a time and the pointer stays valid until
// Unlock or until the file is closed through its source. One thread at a time.
class GAME_API File {
public:
    virtual ~File() = default;

    virtual FileSource* GetSource() const = 0;
    // Null when the range passes the end, is empty, or cannot be read.
    virtual const void* Lock(std::uint32_t offset, std::uint32_t size) = 0;
    // The whole file.
    virtual const void* Lock() = 0;
    virtual void Unlock() = 0;
    // Files opened for writing only; false when the bytes could not be written.
    virtual bool Write(std::uint32_t offset, const void* data, std::uint32_t size) = 0;
    virtual std::uint32_t GetLength() const = 0;
};

} // namespace GAME
