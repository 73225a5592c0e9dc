/*
 * Wraps a POSIX file descriptor, with -1 meaning closed. Every open goes through OpenWithFlags,
 * which first closes any earlier descriptor, retries when a signal interrupts the call and refuses
 * folders. Reads and writes use pread and pwrite at explicit offsets, looping until the whole
 * range is done, so no file position is shared between threads.
 */
#include "data/files/DiskFile.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace GAME {

DiskFile::~DiskFile()
{
    Close();
}

DiskFile::DiskFile(DiskFile&& other) noexcept : fd_(other.fd_)
{
    // The moved-from object gets -1, so its destructor does not close the descriptor now owned
    // here.
    other.fd_ = -1;
}

DiskFile& DiskFile::operator=(DiskFile&& other) noexcept
{
    if (this != &other) {
        Close();
        fd_ = other.fd_;
        other.fd_ = -1;
    }
    return *this;
}

bool DiskFile::OpenWithFlags(const std::string& path, int flags, unsigned int mode)
{
    // Closing first keeps a reopen from leaking the old descriptor; any failure below leaves the
    // object closed.
    Close();
    if (path.empty())
        return false;
    do {
        // O_CLOEXEC keeps the descriptor from passing into programs started by exec; EINTR means a
        // signal interrupted the call, so it is tried again.
        fd_ = ::open(path.c_str(), flags | O_CLOEXEC, static_cast<mode_t>(mode));
    } while (fd_ < 0 && errno == EINTR);
    if (fd_ < 0)
        return false;
    struct stat info {};
    // A folder opens for reading on Linux; it is not a file.
    if (::fstat(fd_, &info) != 0 || S_ISDIR(info.st_mode)) {
        Close();
        return false;
    }
    return true;
}

bool DiskFile::OpenRead(const std::string& path)
{
    return OpenWithFlags(path, O_RDONLY);
}

bool DiskFile::OpenReadWrite(const std::string& path, bool create)
{
    return OpenWithFlags(path, O_RDWR | (create ? O_CREAT : 0));
}

bool DiskFile::CreateNew(const std::string& path, unsigned int mode)
{
    // O_EXCL fails when the path exists and O_NOFOLLOW when its last part is a symbolic link.
    return OpenWithFlags(path, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW, mode);
}

void DiskFile::Close()
{
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
}

std::int64_t DiskFile::ReadSomeAt(std::uint64_t offset, void* destination, std::size_t size) const
{
    auto* out = static_cast<unsigned char*>(destination);
    std::size_t done = 0;
    while (done < size) {
        // pread may return fewer bytes than asked, so the loop resumes at done; 0 means the file
        // has ended. Asking 100 bytes where 60 remain returns 60, which ReadAt reports as false.
        const ssize_t got = ::pread(fd_, out + done, size - done, static_cast<off_t>(offset + done));
        if (got < 0) {
            if (errno == EINTR)
                continue;
            return -1;
        }
        if (got == 0)
            break;
        done += static_cast<std::size_t>(got);
    }
    return static_cast<std::int64_t>(done);
}

bool DiskFile::ReadAt(std::uint64_t offset, void* destination, std::size_t size) const
{
    return ReadSomeAt(offset, destination, size) == static_cast<std::int64_t>(size);
}

bool DiskFile::WriteAt(std::uint64_t offset, const void* data, std::size_t size)
{
    const auto* in = static_cast<const unsigned char*>(data);
    std::size_t done = 0;
    while (done < size) {
        const ssize_t put = ::pwrite(fd_, in + done, size - done, static_cast<off_t>(offset + done));
        if (put < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        // A write of zero bytes would make no progress, so it ends the loop as a failure instead
        // of spinning.
        if (put == 0)
            return false;
        done += static_cast<std::size_t>(put);
    }
    return true;
}

bool DiskFile::Truncate(std::uint64_t size)
{
    return ::ftruncate(fd_, static_cast<off_t>(size)) == 0;
}

bool DiskFile::Sync()
{
    return ::fsync(fd_) == 0;
}

std::int64_t DiskFile::GetSize() const
{
    struct stat info {};
    if (::fstat(fd_, &info) != 0)
        return -1;
    return static_cast<std::int64_t>(info.st_size);
}

bool DiskFile::GetLastWriteTime(FileTime& time) const
{
    struct stat info {};
    if (::fstat(fd_, &info) != 0)
        return false;
    // st_mtim carries nanoseconds beside the seconds.
    time = FileTime::FromUnix(info.st_mtim.tv_sec, info.st_mtim.tv_nsec);
    return true;
}

bool DiskFile::GetLastWriteTime(const std::string& path, FileTime& time)
{
    struct stat info {};
    if (path.empty() || ::stat(path.c_str(), &info) != 0)
        return false;
    time = FileTime::FromUnix(info.st_mtim.tv_sec, info.st_mtim.tv_nsec);
    return true;
}

std::size_t DiskFile::GetMappingGranularity()
{
    // Computed once on first use; the static's initialisation is thread-safe, and 4096 stands in
    // when sysconf fails.
    static const std::size_t granularity = [] {
        const long page = ::sysconf(_SC_PAGESIZE);
        return page > 0 ? static_cast<std::size_t>(page) : std::size_t(4096);
    }();
    return granularity;
}

} // namespace GAME
