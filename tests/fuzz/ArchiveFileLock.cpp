// Arbitrary bytes as a mounted archive: every entry it lists opens through the archive file source
// and locks, whole and in windows, within its own length; locks past the end or of nothing fail.
// Raw entries are served from the archive's mapping, compressed ones through the file's buffer.
#include "data/archive/Archive.h"
#include "data/files/FileSourceArchive.h"
#include "support/TempFolder.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

const GAME::TestSupport::TempFolder& Folder()
{
    static const GAME::TestSupport::TempFolder folder;
    return folder;
}

// Reads every byte of a locked range, so that the sanitizers see a range that is not all there.
std::uint32_t Touch(const void* data, std::uint32_t size)
{
    std::uint32_t sum = 0;
    for (std::uint32_t i = 0; i < size; ++i)
        sum += static_cast<const std::uint8_t*>(data)[i];
    return sum;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string path = Folder().File("Fuzz.arc");
    std::FILE* out = std::fopen(path.c_str(), "wb");
    if (out == nullptr || std::fwrite(data, 1, size, out) != size || std::fclose(out) != 0)
        std::abort();

    // Half the inputs mount detached when idle, which reopens the archive for each file.
    GAME::FileSourceArchive source(size % 2 == 1);
    if (!source.Attach(path))
        return 0;
    const GAME::Archive* archive = source.GetArchive();
    volatile std::uint32_t sink = 0;
    for (std::uint32_t i = 0; i < archive->GetNumFiles(); ++i) {
        const GAME::Archive::FileEntry* entry = archive->GetFileEntry(i);
        if (!entry->IsInUse())
            continue;
        GAME::File* file = source.OpenFile("fuzz/" + entry->name, GAME::FILE_MODE_READ);
        if (file == nullptr)
            continue;
        const std::uint32_t length = file->GetLength();
        if (length <= (1u << 24)) {
            if (const void* whole = file->Lock())
                sink = sink + Touch(whole, length);
            file->Unlock();
        }
        const std::uint32_t half = length / 2;
        const std::uint32_t window = length - half < 4096 ? length - half : 4096;
        if (const void* part = file->Lock(half, window))
            sink = sink + Touch(part, window);
        file->Unlock();
        if (file->Lock(0, 0) != nullptr || file->Lock(length, 1) != nullptr)
            std::abort();
        file->Unlock();
        source.CloseFile(file);
    }
    return 0;
}
