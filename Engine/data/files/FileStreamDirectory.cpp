/*
 * Reads a folder file into one page-aligned buffer through a chain of background reads. Open sizes
 * the buffer to the file length rounded up to the mapping granularity. Each ReadNext joins the
 * finished worker thread, adds its byte count, and starts a new thread at offset bytesRead_.
 * readDone_ is stored with release order after readResult_ is written, so the caller's acquire
 * load sees the result, and the destructor joins any thread still running.
 */
#include "data/files/FileStreamDirectory.h"

#include "data/files/FileSourceDirectory.h"

#include <algorithm>
#include <cstdlib>
#include <limits>

namespace GAME {

void FileStreamDirectory::FreeAligned::operator()(std::uint8_t* p) const
{
    std::free(p);
}

std::unique_ptr<FileStreamDirectory> FileStreamDirectory::Open(FileSourceDirectory* source, const std::string& path)
{
    std::unique_ptr<FileStreamDirectory> stream(new FileStreamDirectory(source));
    if (!stream->file_.OpenRead(path))
        return nullptr;
    const std::int64_t size = stream->file_.GetSize();
    const std::uint64_t page = DiskFile::GetMappingGranularity();
    // With 4096-byte pages, size 5000 rounds to 8192. The rounded size must also fit in 32 bits.
    const std::uint64_t rounded = (std::uint64_t(std::max<std::int64_t>(size, 0)) + page - 1) / page * page;
    if (size < 0 || rounded > std::numeric_limits<std::uint32_t>::max())
        return nullptr;
    stream->length_ = static_cast<std::uint32_t>(size);
    stream->bufferSize_ = static_cast<std::uint32_t>(rounded);
    if (rounded > 0) {
        stream->buffer_.reset(static_cast<std::uint8_t*>(std::aligned_alloc(page, rounded)));
        if (!stream->buffer_)
            return nullptr;
    }
    return stream;
}

FileStreamDirectory::~FileStreamDirectory()
{
    if (reader_.joinable())
        reader_.join();
}

FileSource* FileStreamDirectory::GetSource() const
{
    return source_;
}

int FileStreamDirectory::ReadNext(std::uint32_t size)
{
    if (reading_) {
        if (!readDone_.load(std::memory_order_acquire))
            return READ_PENDING;
        reader_.join();
        reading_ = false;
        if (readResult_ < 0)
            return READ_ERROR;
        if (readResult_ == 0)
            ended_ = true; // the file ended before its length: it shrank
        // A file that grew since it was opened is read up to its old length.
        bytesRead_ = static_cast<std::uint32_t>(std::min<std::int64_t>(bytesRead_ + readResult_, length_));
    }
    if (ended_ || bytesRead_ >= length_)
        return READ_END;

    const std::uint64_t page = DiskFile::GetMappingGranularity();
    // A piece is a whole number of pages, at least one, so size 0 asks for one page. count stops
    // at bufferSize_, not length_, so the last piece may ask past the file's end into the
    // rounding.
    const std::uint64_t wanted = (std::uint64_t(std::max<std::uint32_t>(size, 1)) + page - 1) / page * page;
    const std::uint32_t count = static_cast<std::uint32_t>(std::min<std::uint64_t>(wanted, bufferSize_ - bytesRead_));
    std::uint8_t* destination = buffer_.get() + bytesRead_;
    const std::uint64_t offset = bytesRead_;
    readDone_.store(false, std::memory_order_relaxed);
    reading_ = true;
    reader_ = std::thread([this, destination, offset, count] {
        readResult_ = file_.ReadSomeAt(offset, destination, count);
        readDone_.store(true, std::memory_order_release);
    });
    return READ_STARTED;
}

} // namespace GAME
