// Arbitrary bytes as an archive file: opening never reads outside the file or allocates from an
// unchecked size (the heap it takes stays within a bound of the file's size), and every entry of
// an archive that opens can be looked up and read (or fails cleanly) within its own size.
// An archive that opens is then updated: an entry removed, two added, the rest compacted; the
// result must open again and hold what was added.
#include "data/ArchiveFixtures.h"
#include "data/archive/Archive.h"
#include "support/HeapMeter.h"
#include "support/TempFolder.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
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

// Update mode writes a working copy beside the archive: it needs a real folder.
const GAME::TestSupport::TempFolder& Folder()
{
    static const GAME::TestSupport::TempFolder folder;
    return folder;
}

void ReadEntries(const GAME::Archive& archive)
{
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
        // Entries may claim up to 1032 times the file; a few blocks show the reading paths.
        const std::uint32_t want = entry->realSize < (1u << 20) ? entry->realSize : (1u << 20);
        bytes.resize(want + 1);
        archive.ReadFromFile(i, bytes.data(), 0, want, &buffer);
        archive.ReadFromFile(i, bytes.data(), want / 2, 1, nullptr);
    }
}

void Update(const std::uint8_t* data, std::size_t size)
{
    const std::string path = Folder().File("update.arc");
    std::FILE* out = std::fopen(path.c_str(), "wb");
    if (out == nullptr || std::fwrite(data, 1, size, out) != size || std::fclose(out) != 0)
        std::abort();

    GAME::Archive archive;
    if (!archive.Open(path, GAME::Archive::MODE_UPDATE))
        return;
    for (std::uint32_t i = 0; i < archive.GetNumFiles(); ++i) {
        if (archive.GetFileEntry(i)->IsInUse()) {
            archive.RemoveFile(i);
            break;
        }
    }
    static const char kRaw[] = "added raw bytes";
    const std::string packed(3000, 'p');
    const int raw = archive.AddFileFromMemory("fuzz/added.raw", kRaw, sizeof kRaw, 0);
    const int compressed = archive.AddFileFromMemory("fuzz/added.zip", packed.data(), 3000, 1);
    if (!archive.Compact())
        std::abort();
    ReadEntries(archive);
    if (!archive.Close())
        std::abort();

    GAME::Archive reread;
    if (!reread.Open(path, GAME::Archive::MODE_READ))
        std::abort();
    ReadEntries(reread);
    std::vector<char> back(3000);
    const int rawAgain = reread.FindFile("fuzz/added.raw");
    if (raw >= 0 && (rawAgain < 0 || !reread.ExtractFileToMemory(rawAgain, back.data(), sizeof kRaw) ||
                     std::memcmp(back.data(), kRaw, sizeof kRaw) != 0))
        std::abort();
    const int compressedAgain = reread.FindFile("fuzz/added.zip");
    if (compressed >= 0 && (compressedAgain < 0 || !reread.ExtractFileToMemory(compressedAgain, back.data(), 3000) ||
                            std::memcmp(back.data(), packed.data(), 3000) != 0))
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const int fd = ArchiveFile();
    if (fd < 0 || ftruncate(fd, 0) != 0 || pwrite(fd, data, size, 0) != static_cast<ssize_t>(size))
        std::abort();
    const std::string path = "/proc/self/fd/" + std::to_string(fd);

    GAME::Archive archive;
    bool opened;
    {
        GAME::TestSupport::HeapMeter meter;
        opened = archive.Open(path, GAME::Archive::MODE_READ);
        if (meter.Peak() > GAME::TestSupport::ArchiveOpenMemoryBound(size))
            std::abort();
    }
    if (!opened)
        return 0;
    ReadEntries(archive);
    std::vector<std::uint32_t> indexes;
    archive.FindMatchingFilesEnd(indexes, ".tex");
    GAME::Archive::Stats stats;
    archive.CalcStats(stats);
    Update(data, size);
    return 0;
}
