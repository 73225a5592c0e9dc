/*
 * Keeps a whole file in one string, so that writers saving through the File interface can be
 * checked byte by byte. Writes grow the string, and locks hand out pointers into it.
 */
#pragma once

#include "data/files/File.h"

#include <cstdint>
#include <cstring>
#include <string>

namespace GAME::TestSupport {

// A file whose writes land in memory, for writers that save to a File.
class MemoryFile : public File {
public:
    FileSource* GetSource() const override { return nullptr; }
    const void* Lock(std::uint32_t offset, std::uint32_t size) override
    {
        // Refuses empty ranges and ranges past the end. The 64-bit sum keeps offset plus size from
        // wrapping, so offset 0xFFFFFFF0 with size 0x20 is refused.
        if (size == 0 || std::uint64_t(offset) + size > bytes.size())
            return nullptr;
        return bytes.data() + offset;
    }
    const void* Lock() override { return bytes.empty() ? nullptr : bytes.data(); }
    void Unlock() override {}
    bool Write(std::uint32_t offset, const void* data, std::uint32_t size) override
    {
        // A write past the end first zero-fills any gap, so writing 4 bytes at offset 10 into an
        // empty file leaves bytes 0 to 9 zero.
        if (bytes.size() < std::size_t(offset) + size)
            bytes.resize(std::size_t(offset) + size);
        if (size > 0)
            std::memcpy(bytes.data() + offset, data, size);
        return true;
    }
    std::uint32_t GetLength() const override { return static_cast<std::uint32_t>(bytes.size()); }

    std::string bytes;
};

} // namespace GAME::TestSupport
