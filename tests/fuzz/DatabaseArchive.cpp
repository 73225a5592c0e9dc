// Arbitrary bytes as a database file: loading never reads outside the bytes, and every record
// it lists reads as a table. The same bytes are then merged into the loaded database, which
// runs every record through the id remapping.
#include "data/database/DatabaseArchive.h"
#include "data/database/LoadTableBinary.h"
#include "data/streams/BinaryReader.h"

#include <cstdint>
#include <cstdio>
#include <vector>

namespace {

void ReadEveryRecord(GAME::DatabaseArchive& archive, std::FILE* sink)
{
    // Every record name is a string of the table; a fuzzed table is kept to a few hundred.
    const std::uint32_t count = archive.GetStringTable().GetCount();
    for (std::uint32_t id = 0; id < count && id < 300; ++id) {
        const void* payload = nullptr;
        std::size_t size = 0;
        if (!archive.GetRecord(archive.GetString(id), payload, size))
            continue;
        GAME::LoadTableBinary table(&archive);
        GAME::BinaryReader reader(payload, size);
        table.Deserialize(reader);
        std::vector<int> ints;
        std::vector<std::string> texts;
        table.GetArrayInt("Class", ints);
        table.GetArrayValue(archive.GetString(0), texts);
        table.GetValue(archive.GetString(id), "");
        table.GetArrayReal(std::string(archive.GetString(id)), 3, 0.0f);
        if (sink != nullptr)
            table.Serialize(sink);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static std::FILE* sink = std::fopen("/dev/null", "w");
    // A copy of exactly the input, so that a read past it is caught.
    const std::vector<std::uint8_t> bytes(data, data + size);
    GAME::DatabaseArchive archive;
    if (!archive.LoadFromMemory(bytes.data(), bytes.size(), false))
        return 0;
    ReadEveryRecord(archive, sink);
    if (archive.LoadFromMemory(bytes.data(), bytes.size(), true))
        ReadEveryRecord(archive, sink);
    return 0;
}
