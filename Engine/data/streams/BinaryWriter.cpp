/*
 * Grows a byte vector as the encoder writes at a movable offset, and patches block size words by
 * seeking back when blocks close. After an allocation failure, every later Put is dropped.
 */
#include "data/streams/BinaryWriter.h"

#include "core/system/Log.h"

#include <algorithm>
#include <limits>
#include <new>

namespace GAME {

BinaryWriter::BinaryWriter(std::size_t initialCapacity)
{
    buffer_.reserve(initialCapacity);
}

void BinaryWriter::Put(const void* data, std::size_t count)
{
    if (failed_)
        return;
    // A write that ends below buffer_.size(), after a Seek back, overwrites in place without
    // growing.
    const std::size_t end = offset_ + count;
    if (end > buffer_.size()) {
        try {
            // Doubling keeps many small writes linear in time.
            if (end > buffer_.capacity())
                buffer_.reserve(std::max(end, buffer_.capacity() * 2));
            buffer_.resize(end);
        } catch (const std::bad_alloc&) {
            failed_ = true;
            LogMessage(LOG_ERROR, "Memory allocation of %zukb failed", std::max(end, buffer_.capacity() * 2) / 1024);
            return;
        }
    }
    std::memcpy(buffer_.data() + offset_, data, count);
    offset_ = end;
}

void BinaryWriter::BeginBlock(std::uint32_t id)
{
    WriteUInt32(id);
    openBlocks_.push_back(offset_);
    WriteUInt32(0);
}

void BinaryWriter::EndBlock()
{
    if (openBlocks_.empty())
        return;
    const std::size_t sizeWord = openBlocks_.back();
    openBlocks_.pop_back();
    const std::size_t end = offset_;
    // The size counts only the content. A block begun at 0 has its id at 0–3 and its size word at
    // 4–7, so content ending at 18 gives 18 - 4 - 4 = 10.
    const std::size_t size = end - sizeWord - 4;
    if (size > std::numeric_limits<std::uint32_t>::max())
        failed_ = true;
    // Put writes at offset_, so pointing it at the size word patches in place; restoring end keeps
    // later writes after the block. Once failed_ is set, Put drops the patch.
    offset_ = sizeWord;
    WriteUInt32(static_cast<std::uint32_t>(size));
    offset_ = end;
}

} // namespace GAME
