#pragma once

#include "core/EngineApi.h"
#include "data/streams/BinaryEncoder.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace GAME {

class File;

// Builds large binary files in fixed-size memory blocks, so that written data never moves: the
// primitives of BinaryEncoder and nested chunks (an id, a size word patched when the chunk ends,
// then the content). WriteToFile saves everything up to the current position. One thread at a time.
class GAME_API ChunkedBinaryWriter : public BinaryEncoder<ChunkedBinaryWriter> {
public:
    explicit ChunkedBinaryWriter(std::size_t blockSize);

    void BeginChunk(std::uint32_t id);
    void EndChunk();

    std::size_t Tell() const { return position_; }
    // Bytes skipped by seeking past the end read as zero.
    void Seek(std::size_t position) { position_ = position; }

    // Writes each block at its offset in the file, the last one only up to the position; false
    // as soon as a write fails.
    bool WriteToFile(File& file) const;

private:
    friend class BinaryEncoder<ChunkedBinaryWriter>;
    void Put(const void* data, std::size_t count);

    std::size_t blockSize_;
    std::vector<std::unique_ptr<std::uint8_t[]>> blocks_;
    std::size_t position_ = 0;
    std::vector<std::size_t> openChunks_;
};

} // namespace GAME
