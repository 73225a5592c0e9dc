#pragma once

#include "DatabaseBuilder/DatabaseBuilder.h"
#include "data/database/DatabaseArchive.h"
#include "data/database/LoadTableBinary.h"
#include "data/streams/BinaryReader.h"

#include <memory>
#include <string>

namespace GAME::TestSupport {

// Loads database bytes made by the database builder.
inline bool LoadDatabaseBytes(DatabaseArchive& archive, const std::string& bytes, bool merge = false)
{
    return archive.LoadFromMemory(bytes.data(), bytes.size(), merge);
}

// The binary table of a record, or null when the archive does not give the record.
inline std::unique_ptr<LoadTableBinary> ReadRecordTable(DatabaseArchive& archive, const char* name)
{
    const void* payload = nullptr;
    std::size_t size = 0;
    if (!archive.GetRecord(name, payload, size))
        return nullptr;
    auto table = std::make_unique<LoadTableBinary>(&archive);
    BinaryReader reader(payload, size);
    table->Deserialize(reader);
    return table;
}

} // namespace GAME::TestSupport
