#pragma once

#include "core/EngineApi.h"
#include "data/streams/BinaryEncoder.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace GAME {

// Builds binary data in a growable memory buffer: the primitives of BinaryEncoder, nested blocks
// (an id, a size word patched when the block ends, then the content), and seeking back to patch.
// The caller saves GetBuffer() up to GetSize() (or up to Tell()) after closing every block, and
// checks HasFailed(): when memory runs out every later write is dropped. One thread at a time.
class GAME_API BinaryWriter : public BinaryEncoder<BinaryWriter> {
public:
    explicit BinaryWriter(std::size_t initialCapacity = 1024);

    void BeginBlock(std::uint32_t id);
    void EndBlock();

    std::size_t Tell() const { return offset_; }
    // Later writes overwrite from here; bytes skipped by seeking past the end read as zero.
    void Seek(std::size_t offset) { offset_ = offset; }
    const std::uint8_t* GetBuffer() const { return buffer_.data(); }
    // The highest offset ever written.
    std::size_t GetSize() const { return buffer_.size(); }
    bool HasFailed() const { return failed_; }

private:
    friend class BinaryEncoder<BinaryWriter>;
    void Put(const void* data, std::size_t count);

    std::vector<std::uint8_t> buffer_; // its size is the size written
    std::size_t offset_ = 0;
    std::vector<std::size_t> openBlocks_; // offsets of the size words
    bool failed_ = false;
};

} // namespace GAME
