#pragma once

#include "core/EngineApi.h"

#include <cstdint>

namespace GAME {

class FileSource;

// A whole file read into memory in the background, piece by piece: the owner calls ReadNext
// until it gives READ_END, without waiting. One thread at a time.
class GAME_API FileStream {
public:
    enum ReadStatus : int {
        READ_STARTED = 0, // a read was started
        READ_PENDING = 1, // the last read has not finished
        READ_END = 2,     // every byte has been read
        READ_ERROR = 3,
    };

    virtual ~FileStream() = default;

    virtual FileSource* GetSource() const = 0;
    virtual std::uint32_t GetLength() const = 0;
    // Collects a finished read, then starts the next of at least `size` bytes.
    virtual int ReadNext(std::uint32_t size) = 0;
    virtual std::uint32_t GetBytesRead() const = 0;
    // The file's bytes, valid up to GetBytesRead().
    virtual const void* GetBuffer() const = 0;
};

} // namespace GAME
