#pragma once

#include "core/EngineApi.h"
#include "data/files/FileTime.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace GAME {

// An open operating-system file, closed with the object. Positional reads and writes only, so
// that several threads may read one file at once without sharing a file position. Reads and
// writes of one object may come from any thread; opening and closing are the owner's.
class GAME_API DiskFile {
public:
    DiskFile() = default;
    ~DiskFile();
    DiskFile(DiskFile&& other) noexcept;
    DiskFile& operator=(DiskFile&& other) noexcept;
    DiskFile(const DiskFile&) = delete;
    DiskFile& operator=(const DiskFile&) = delete;

    bool OpenRead(const std::string& path);
    // Opens for reading and writing; with `create` a missing file is made (empty).
    bool OpenReadWrite(const std::string& path, bool create);
    // Makes a new file that must not exist yet (nor be a link), with the permission bits
    // given (less the process's umask).
    bool CreateNew(const std::string& path, unsigned int mode = 0666);
    void Close();

    bool IsOpen() const { return fd_ >= 0; }
    int Handle() const { return fd_; }

    // Reads exactly `size` bytes at `offset`; false on an error or when the file ends first.
    bool ReadAt(std::uint64_t offset, void* destination, std::size_t size) const;
    // Reads up to `size` bytes at `offset`; the count read, or -1 on an error.
    std::int64_t ReadSomeAt(std::uint64_t offset, void* destination, std::size_t size) const;
    // Writes all `size` bytes at `offset`.
    bool WriteAt(std::uint64_t offset, const void* data, std::size_t size);
    bool Truncate(std::uint64_t size);
    // Flushes the file's data to the storage device.
    bool Sync();

    // The current size, -1 when it cannot be read.
    std::int64_t GetSize() const;
    bool GetLastWriteTime(FileTime& time) const;

    static bool GetLastWriteTime(const std::string& path, FileTime& time);
    // The system's mapping granularity (the page size).
    static std::size_t GetMappingGranularity();

private:
    bool OpenWithFlags(const std::string& path, int flags, unsigned int mode = 0666);

    int fd_ = -1;
};

} // namespace GAME
