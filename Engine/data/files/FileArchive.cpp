/*
 * Reads one entry of an archive source. Raw entries are answered by pointers into the source's
 * mapping at the entry's offset plus the requested offset; compressed ones are decoded into
 * buffer_ through the archive, reusing blockBuffer_ between calls. Only the compressed path sets
 * locked_, so a raw entry can be locked again without Unlock.
 */
#include "data/files/FileArchive.h"

#include "data/files/FileSourceArchive.h"

namespace GAME {

FileArchive::FileArchive(FileSourceArchive* source, std::uint32_t index)
    : source_(source), entry_(source->GetArchive()->GetFileEntry(index)), index_(index)
{
}

FileSource* FileArchive::GetSource() const
{
    return source_;
}

std::uint32_t FileArchive::GetLength() const
{
    return entry_ ? entry_->realSize : 0;
}

const void* FileArchive::Lock(std::uint32_t offset, std::uint32_t size)
{
    const Archive* archive = source_->GetArchive();
    // The sum is taken in 64 bits: offset 0xFFFFFFF0 with size 0x20 would wrap in 32 bits and pass
    // the check.
    if (size == 0 || locked_ || archive == nullptr || entry_ == nullptr ||
        std::uint64_t(offset) + size > entry_->realSize)
        return nullptr;
    if (!entry_->IsCompressed()) {
        const std::uint8_t* bytes = source_->MappedBytes(std::uint64_t(entry_->offset) + offset, size);
        // A whole entry is checked against its stored sum, as every whole read is.
        if (bytes != nullptr && offset == 0 && size == entry_->realSize && !archive->VerifyEntry(index_, bytes))
            return nullptr;
        return bytes;
    }
    // The buffer only grows, so later locks of the same size or smaller reuse it.
    if (buffer_.size() < size)
        buffer_.resize(size);
    if (!archive->ReadFromFile(index_, buffer_.data(), offset, size, &blockBuffer_))
        return nullptr;
    locked_ = true;
    return buffer_.data();
}

const void* FileArchive::Lock()
{
    return Lock(0, GetLength());
}

void FileArchive::Unlock()
{
    locked_ = false;
}

} // namespace GAME
