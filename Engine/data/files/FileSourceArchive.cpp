/*
 * Serves reads from one mounted archive. Attach opens the archive by its absolute path and takes
 * the mount name from its file name. Each lookup strips that mount name before asking the Archive
 * for the entry. lock_ guards the archive, its mapping and openFiles_. With detachWhenIdle the
 * archive file is closed after Attach and whenever openFiles_ falls to zero, then reopened and
 * remapped by the next OpenFile; otherwise the mapping made at Attach lasts until Detach or the
 * next Attach.
 */
#include "data/files/FileSourceArchive.h"

#include "core/system/Log.h"
#include "data/archive/Archive.h"
#include "data/files/FileArchive.h"

#include <algorithm>
#include <filesystem>

namespace GAME {

namespace {

// Only ASCII letters are lowered; every other byte is kept as it is.
std::string Lower(std::string_view text)
{
    std::string lower(text);
    for (char& c : lower)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return lower;
}

} // namespace

FileSourceArchive::FileSourceArchive(bool detachWhenIdle) : detachWhenIdle_(detachWhenIdle) {}

FileSourceArchive::~FileSourceArchive()
{
    Detach();
}

bool FileSourceArchive::Attach(const std::string& path)
{
    CriticalSectionLock hold(lock_);
    mapping_.Unmap();
    archive_.reset();
    // Opened by its absolute path, so that reopening does not depend on the current folder.
    std::string canonical = path;
    std::replace(canonical.begin(), canonical.end(), '\\', '/');
    std::error_code error;
    // With the error_code overload a failing absolute() yields an empty path, which the check
    // below turns into a failed Attach.
    const std::string fullPath = std::filesystem::absolute(canonical, error).lexically_normal().string();
    auto archive = std::make_unique<Archive>();
    if (fullPath.empty() || !archive->Open(fullPath, Archive::MODE_READ)) {
        LogMessage(LOG_ERROR, "Unable to open archive file %s", path.c_str());
        return false;
    }
    archive_ = std::move(archive);
    fullPath_ = fullPath;

    // The mount name is the last path part up to its final dot: "data/Items.arc" gives "Items". A
    // dot in a folder name only, as in "v1.2/Items", lies before nameStart and is ignored.
    const std::size_t slash = path.find_last_of("/\\");
    const std::size_t nameStart = slash == std::string::npos ? 0 : slash + 1;
    const std::size_t dot = path.rfind('.');
    const std::size_t nameEnd = (dot == std::string::npos || dot < nameStart) ? path.size() : dot;
    mountName_ = path.substr(nameStart, nameEnd - nameStart);

    if (detachWhenIdle_)
        archive_->Close(true);
    else
        MapArchive();
    return true;
}

void FileSourceArchive::Detach()
{
    CriticalSectionLock hold(lock_);
    mapping_.Unmap();
    archive_.reset();
}

const MappedView* FileSourceArchive::GetMapping() const
{
    CriticalSectionLock hold(lock_);
    return mapping_.IsMapped() ? &mapping_ : nullptr;
}

bool FileSourceArchive::MapArchive()
{
    // An empty archive, or one whose size cannot be read, counts as mapped with no mapping;
    // MappedBytes then gives null for every range.
    const std::int64_t size = archive_->ArchiveFileHandle().GetSize();
    // An empty archive has nothing to map and no entry to serve.
    return size <= 0 || mapping_.Map(archive_->ArchiveFileHandle(), 0, static_cast<std::size_t>(size));
}

const std::uint8_t* FileSourceArchive::MappedBytes(std::uint64_t offset, std::uint64_t size) const
{
    // The whole range must lie inside the mapping: offset 100 with size 50 in a 120-byte mapping
    // gives null.
    if (!mapping_.IsMapped() || offset + size > mapping_.Size())
        return nullptr;
    return mapping_.Data() + offset;
}

bool FileSourceArchive::GetArchiveRelativePath(const std::string& path, std::string& relative) const
{
    // Leading '/', '\\' and '.' are skipped, and the first part must equal the mount name in any
    // case. For example, "./items/x/y.tex" with mount "Items" gives "/x/y.tex", keeping the
    // separator. A name with no separator after its first part is refused.
    const std::size_t start = path.find_first_not_of("/\\.");
    if (start == std::string::npos || mountName_.empty())
        return false;
    const std::size_t separator = path.find_first_of("/\\", start);
    if (separator == std::string::npos)
        return false;
    if (Lower(std::string_view(path).substr(start, separator - start)) != Lower(mountName_))
        return false;
    relative = path.substr(separator);
    return true;
}

bool FileSourceArchive::IsFileWriteable(const std::string& name)
{
    return false;
}

File* FileSourceArchive::OpenFile(const std::string& name, FileMode mode)
{
    std::string relative;
    if (mode != FILE_MODE_READ || !GetArchiveRelativePath(name, relative))
        return nullptr;
    CriticalSectionLock hold(lock_);
    if (!archive_)
        return nullptr;
    // Only an open while no file is open reopens the archive; CloseFile closes it again when
    // openFiles_ returns to zero.
    const bool reopen = detachWhenIdle_ && openFiles_ == 0;
    // Reopening may read the archive again, so the entry is looked up afterwards.
    if (reopen && (!archive_->ReOpen() || !MapArchive())) {
        mapping_.Unmap();
        if (archive_->ArchiveFileMode() == Archive::MODE_READ)
            archive_->Close(true);
        return nullptr;
    }
    const int index = archive_->FindFile(relative);
    if (index < 0) {
        // A miss after a reopen undoes the reopen, so an idle source does not keep the archive
        // file open with no file using it.
        if (reopen) {
            mapping_.Unmap();
            archive_->Close(true);
        }
        return nullptr;
    }
    // The count is raised under lock_ before the file exists; the FileArchive gets only the entry
    // index.
    ++openFiles_;
    return new FileArchive(this, static_cast<std::uint32_t>(index));
}

bool FileSourceArchive::CloseFile(File*& file)
{
    // A file of another source is refused and not deleted. The file is destroyed before lock_ is
    // taken.
    if (file == nullptr || file->GetSource() != this)
        return false;
    delete file;
    file = nullptr;
    CriticalSectionLock hold(lock_);
    // The decrement and the idle close happen under one lock, so a concurrent OpenFile sees either
    // the old count or the closed archive.
    if (--openFiles_ == 0 && detachWhenIdle_ && archive_) {
        mapping_.Unmap();
        archive_->Close(true);
    }
    return true;
}

FileStream* FileSourceArchive::OpenFileStream(const std::string& name)
{
    return nullptr;
}

void FileSourceArchive::CloseFileStream(FileStream*& stream) {}

void FileSourceArchive::GetMatchingFiles(std::vector<std::string>& out, const std::string& pattern)
{
    CriticalSectionLock hold(lock_);
    if (!archive_)
        return;
    // "*.tex" gives "tex"; "*" or "*.*" gives an empty suffix. Results carry mountName_ as spelled
    // in the archive's file name, followed by '/'.
    const std::size_t start = pattern.find_first_not_of("*.");
    const std::string suffix = start == std::string::npos ? std::string() : pattern.substr(start);
    std::vector<std::uint32_t> indexes;
    archive_->FindMatchingFilesEnd(indexes, suffix);
    for (std::uint32_t index : indexes)
        out.push_back(mountName_ + "/" + archive_->GetFileEntry(index)->name);
}

bool FileSourceArchive::FindFilePath(const std::string& name, std::string& fullPath)
{
    std::string relative;
    if (!GetArchiveRelativePath(name, relative))
        return false;
    CriticalSectionLock hold(lock_);
    if (!archive_ || archive_->FindFile(relative) < 0)
        return false;
    // fullPath_ is the archive file's own path, so the result names the entry inside it, such as
    // "/games/Items.arc/x/y.tex".
    fullPath = fullPath_ + relative;
    return true;
}

std::string FileSourceArchive::FindFileInDirectoryTree(const std::string& name)
{
    CriticalSectionLock hold(lock_);
    if (!archive_ || name.empty())
        return std::string();
    std::vector<std::uint32_t> indexes;
    // Unlike the other lookups, name is matched against bare entry names, and the entry name
    // returned has no mount prefix.
    archive_->FindMatchingFilesEnd(indexes, name);
    return indexes.empty() ? std::string() : archive_->GetFileEntry(indexes.front())->name;
}

bool FileSourceArchive::GetFileTime(const std::string& name, FileTime& time)
{
    std::string relative;
    if (!GetArchiveRelativePath(name, relative))
        return false;
    CriticalSectionLock hold(lock_);
    const int index = archive_ ? archive_->FindFile(relative) : -1;
    if (index < 0)
        return false;
    time = archive_->GetFileEntry(static_cast<std::uint32_t>(index))->time;
    return true;
}

} // namespace GAME
