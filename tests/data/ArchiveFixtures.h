#pragma once

#include "data/archive/Archive.h"

#include "support/TempFolder.h"
#include "support/TestEngine.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>

namespace GAME::TestSupport {

// Text-like bytes that compress well.
inline std::string Compressible(std::size_t size, unsigned seed = 1)
{
    static const char* const words[] = {"terrain ", "region ", "portal ", "mesh ", "texture ", "\n", "0.25 ", "actor "};
    std::mt19937 random(seed);
    std::string text;
    text.reserve(size + 16);
    while (text.size() < size)
        text += words[random() % 8];
    text.resize(size);
    return text;
}

// Random bytes: zlib output is larger than its input.
inline std::string Incompressible(std::size_t size, unsigned seed = 2)
{
    std::mt19937 random(seed);
    std::string bytes(size, '\0');
    for (char& c : bytes)
        c = static_cast<char>(random() & 0xFF);
    return bytes;
}

// The most heap that opening an archive of `fileSize` bytes may take: its tables in memory are
// a small multiple of their size on disk, and nothing else grows with what the file claims.
inline std::int64_t ArchiveOpenMemoryBound(std::uint64_t fileSize)
{
    return static_cast<std::int64_t>(4 * fileSize + 64 * 1024);
}

inline std::string ReadEntry(const Archive& archive, int index)
{
    const Archive::FileEntry* entry = archive.GetFileEntry(static_cast<std::uint32_t>(index));
    if (entry == nullptr)
        return "<no entry>";
    std::string bytes(entry->realSize, '\0');
    if (!archive.ReadFromFile(static_cast<std::uint32_t>(index), bytes.data(), 0, entry->realSize))
        return "<read failed>";
    return bytes;
}

// Writes `bytes` as `name` in `folder` and expects both open modes to refuse the archive, with a
// log line that names the file and one that gives `reason`, and to leave it without entries.
inline void ExpectArchiveRefused(TestEngine& engine, const TempFolder& folder, const std::string& name,
                                 const std::string& bytes, const char* reason)
{
    const std::string path = folder.Write(name, bytes);
    engine.ClearMessages();
    Archive archive;
    EXPECT_FALSE(archive.Open(path, Archive::MODE_READ));
    EXPECT_FALSE(archive.Open(path, Archive::MODE_UPDATE));
    EXPECT_TRUE(engine.Logged(name)) << "no log line";
    EXPECT_TRUE(engine.Logged(reason)) << "failed for another reason";
    EXPECT_EQ(archive.GetNumFiles(), 0u);
}

} // namespace GAME::TestSupport
