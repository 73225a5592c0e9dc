#pragma once

#include "core/EngineApi.h"
#include "core/threads/CriticalSection.h"
#include "data/database/LoadTable.h"

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>

namespace GAME {

class DatabaseArchive;

// The cache of record tables by record path. A path is loaded once, from the database archive,
// and kept until the cache is cleared; a path the database does not hold is logged once and
// answered with an empty table (every getter gives its default).
//
// Any thread: one lock serialises every load, so that records, which the archive decompresses
// into one shared buffer, are read one at a time. Tables stay valid until ClearCache or the
// depot's end: clearing while another thread still reads a table is the caller's error.
class GAME_API TableDepot {
public:
    struct Statistics {
        std::uint32_t uniqueFilesLoaded = 0;      // first requests of a path, found or not
        std::uint32_t duplicateReferences = 0;    // requests answered from the cache
        std::uint32_t missingFiles = 0;
        std::uint32_t totalLoadTime = 0;          // milliseconds of machine time
        std::uint32_t peakLoadTime = 0;
    };

    // Reads records from `archive` (which must outlive the depot's tables), or, without one, from
    // the engine's database archive at the time of each load; such a table keeps a share of the
    // archive it came from.
    explicit TableDepot(DatabaseArchive* archive = nullptr);
    ~TableDepot();
    TableDepot(const TableDepot&) = delete;
    TableDepot& operator=(const TableDepot&) = delete;

    // The table of a record path, exactly as written; loaded on the first request. Never null.
    const LoadTable* LoadFile(const std::string& path);
    // The cached table, or the empty table when the path was never loaded (this does not load).
    const LoadTable& GetLoadTable(const std::string& path) const;
    // Destroys every cached table; statistics stay.
    void ClearCache();

    Statistics GetStatistics() const;
    // Logs the statistics.
    void DumpStats() const;

private:
    std::unique_ptr<LoadTable> Load(const std::string& path);

    DatabaseArchive* archive_;
    mutable CriticalSection lock_;
    std::unordered_map<std::string, std::unique_ptr<LoadTable>> tables_;
    const std::unique_ptr<LoadTable> emptyTable_;
    Statistics statistics_;
};

} // namespace GAME
