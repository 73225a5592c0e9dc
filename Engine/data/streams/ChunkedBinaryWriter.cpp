/*
 * Stores written bytes in fixed-size, zero-filled blocks allocated on demand, splitting any write
 * that crosses a block border. Chunk size words are patched by seeking back to them. WriteToFile
 * emits each block at its own file offset, up to the current position.
 */
#include "data/streams/ChunkedBinaryWriter.h"

#include "data/files/File.h"

#include <algorithm>
#include <cstring>
#include <limits>

namespace GAME {

// A block size of 0 is raised to 1, so the divisions and modulo below never divide by zero.
ChunkedBinaryWriter::ChunkedBinaryWriter(std::size_t blockSize) : blockSize_(std::max<std::size_t>(blockSize, 1)) {}

void ChunkedBinaryWriter::Put(const void* data, std::size_t count)
{
    const std::size_t end = position_ + count;
    // Rounds up: a block size of 4 and an end of 9 need 3 blocks.
    const std::size_t needed = (end + blockSize_ - 1) / blockSize_;
    while (blocks_.size() < needed)
        blocks_.push_back(std::make_unique<std::uint8_t[]>(blockSize_)); // zero-filled
    const auto* in = static_cast<const std::uint8_t*>(data);
    // With a block size of 4, position 3 and 3 bytes, 1 byte goes to block 0 at 3, then 2 bytes to
    // block 1 at 0.
    while (position_ < end) {
        const std::size_t inBlock = position_ % blockSize_;
        const std::size_t piece = std::min(blockSize_ - inBlock, end - position_);
        std::memcpy(blocks_[position_ / blockSize_].get() + inBlock, in, piece);
        in += piece;
        position_ += piece;
    }
}

void ChunkedBinaryWriter::BeginChunk(std::uint32_t id)
{
    WriteUInt32(id);
    openChunks_.push_back(position_);
    WriteUInt32(0);
}

void ChunkedBinaryWriter::EndChunk()
{
    if (openChunks_.empty())
        return;
    const std::size_t sizeWord = openChunks_.back();
    openChunks_.pop_back();
    const std::size_t end = position_;
    position_ = sizeWord;
    // The size excludes the id and the size word; it is written through Put at the saved position,
    // then position_ is restored.
    WriteUInt32(static_cast<std::uint32_t>(end - sizeWord - 4));
    position_ = end;
}

bool ChunkedBinaryWriter::WriteToFile(File& file) const
{
    for (std::size_t i = 0; i < blocks_.size(); ++i) {
        const std::size_t start = i * blockSize_;
        // Blocks that start at or past the position are not saved, even if they were written
        // before a Seek back.
        if (start >= position_)
            break;
        const std::size_t count = std::min(blockSize_, position_ - start);
        // Offsets and counts are passed as 32-bit values, so a block reaching past that range
        // returns false before it is written; earlier blocks stay written.
        if (start + count > std::numeric_limits<std::uint32_t>::max())
            return false;
        if (!file.Write(static_cast<std::uint32_t>(start), blocks_[i].get(), static_cast<std::uint32_t>(count)))
            return false;
    }
    return true;
}

} // namespace GAME
