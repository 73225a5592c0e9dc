/*
 * Implements a folder file that is opened either to read or to write. Read mode opens a DiskFile,
 * records its size and maps a view on each Lock. Write mode writes into a ReplacingFile at the
 * given offsets, and remembers any failure in writeFailed_. Finish drops the view and commits only
 * when no write failed; FileSourceDirectory::CloseFile calls it before the file is destroyed.
 */
#include "data/files/FileDirectory.h"

#include "data/files/FileSourceDirectory.h"
#include "data/files/ReplacingFile.h"

#include <limits>

namespace GAME {

FileDirectory::FileDirectory(FileSourceDirectory* source, std::string path, FileMode mode)
    : source_(source), path_(std::move(path)), mode_(mode)
{
}

FileDirectory::~FileDirectory() = default;

std::unique_ptr<FileDirectory> FileDirectory::OpenForRead(FileSourceDirectory* source, const std::string& path)
{
    std::unique_ptr<FileDirectory> file(new FileDirectory(source, path, FILE_MODE_READ));
    if (!file->file_.OpenRead(path))
        return nullptr;
    const std::int64_t size = file->file_.GetSize();
    // A negative size, or one that does not fit the 32-bit length, refuses the open rather than
    // truncating the length.
    if (size < 0 || size > std::numeric_limits<std::uint32_t>::max())
        return nullptr;
    file->length_ = static_cast<std::uint32_t>(size);
    return file;
}

std::unique_ptr<FileDirectory> FileDirectory::OpenForWrite(FileSourceDirectory* source, const std::string& path)
{
    std::unique_ptr<FileDirectory> file(new FileDirectory(source, path, FILE_MODE_WRITE));
    file->out_ = std::make_unique<ReplacingFile>(path);
    if (!file->out_->Create())
        return nullptr;
    return file;
}

FileSource* FileDirectory::GetSource() const
{
    return source_;
}

const void* FileDirectory::Lock(std::uint32_t offset, std::uint32_t size)
{
    // The sum is taken in 64 bits so it cannot wrap: offset 0xFFFFFFF0 with size 0x20 gives
    // 0x100000010, above any length, not 0x10.
    if (mode_ != FILE_MODE_READ || size == 0 || std::uint64_t(offset) + size > length_)
        return nullptr;
    if (!view_.Map(file_, offset, size))
        return nullptr;
    return view_.Data();
}

const void* FileDirectory::Lock()
{
    return Lock(0, length_);
}

void FileDirectory::Unlock()
{
    view_.Unmap();
}

bool FileDirectory::Write(std::uint32_t offset, const void* data, std::uint32_t size)
{
    if (mode_ != FILE_MODE_WRITE || !out_ || (data == nullptr && size > 0)) {
        writeFailed_ = true;
        return false;
    }
    // writeFailed_ never clears, so after one failure every later Write returns false even when
    // its own WriteAt succeeds.
    if (!out_->File().WriteAt(offset, data, size))
        writeFailed_ = true;
    return !writeFailed_;
}

bool FileDirectory::Finish()
{
    view_.Unmap();
    if (mode_ != FILE_MODE_WRITE)
        return true;
    if (!out_)
        return false;
    // out_ is reset either way, so a second Finish in write mode returns false.
    const bool saved = !writeFailed_ && out_->Commit();
    out_.reset();
    return saved;
}

} // namespace GAME
