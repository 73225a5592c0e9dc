// Arbitrary bytes as an archive file: opening never reads outside the file or allocates from an
// unchecked size, and every entry of an archive that opens can be looked up and read (or fails
// cleanly) within its own size.
#include "data/Archive.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/mman.h>
#include <unistd.h>
#include <vector>

namespace {

// One in-memory file for the whole run, rewritten for each input.
int ArchiveFile()
{
    static const int fd = memfd_create("archive", 0);
    return fd;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const int fd = ArchiveFile();
    if (fd < 0 || ftruncate(fd, 0) != 0 || pwrite(fd, data, size, 0) != static_cast<ssize_t>(size))
        std::abort();
    const std::string path = "/proc/self/fd/" + std::to_string(fd);

    GAME::Archive archive;
    if (!archive.Open(path, GAME::Archive::MODE_READ))
        return 0;
    GAME::Archive::BlockBuffer buffer;
    std::vector<std::uint8_t> bytes;
    for (std::uint32_t i = 0; i < archive.GetNumFiles(); ++i) {
        const GAME::Archive::FileEntry* entry = archive.GetFileEntry(i);
        if (!entry->IsInUse())
            continue;
        // Every entry stored under a normalised name is reachable by it.
        if (!entry->name.empty() && GAME::Archive::NormalizeEntryName(entry->name) == entry->name &&
            archive.FindFile(entry->name) < 0)
            std::abort();
        // Entries may claim up to 4 GiB; a few blocks show the reading paths.
        const std::uint32_t want = entry->realSize < (1u << 20) ? entry->realSize : (1u << 20);
        bytes.resize(want + 1);
        archive.ReadFromFile(i, bytes.data(), 0, want, &buffer);
        archive.ReadFromFile(i, bytes.data(), want / 2, 1, nullptr);
    }
    std::vector<std::uint32_t> indexes;
    archive.FindMatchingFilesEnd(indexes, ".tex");
    GAME::Archive::Stats stats;
    archive.CalcStats(stats);
    return 0;
}
