/*
 * Caches one LoadTable per path and holds the single lock across each whole load, so loads run one
 * at a time and the statistics are updated under the same lock. A path the archive lacks still
 * gets an empty LoadTable in the cache, so it is logged and counted as missing only on its first
 * request. Without an archive of its own, each load asks the engine for a share of its current
 * database archive and hands that share to the table it builds.
 */
#include "data/database/TableDepot.h"

#include "core/Engine.h"
#include "core/system/Log.h"
#include "core/system/TimeSystem.h"
#include "core/text/TextUtilities.h"
#include "data/database/DatabaseArchive.h"
#include "data/database/LoadTableBinary.h"
#include "data/streams/BinaryReader.h"

#include <algorithm>

namespace GAME {

TableDepot::TableDepot(DatabaseArchive* archive) : archive_(archive), emptyTable_(std::make_unique<LoadTable>())
{
    // Room for 100 paths before the map rehashes.
    tables_.reserve(100);
}

TableDepot::~TableDepot()
{
    ClearCache();
}

std::unique_ptr<LoadTable> TableDepot::Load(const std::string& path)
{
    // The engine's database may be replaced on the main thread meanwhile: this load and the
    // table it makes keep their share of the archive they read.
    std::shared_ptr<DatabaseArchive> shared;
    DatabaseArchive* archive = archive_;
    // Without a given archive and without an engine, or when the engine shares none, archive stays
    // null and the path is treated as missing.
    if (archive == nullptr && gEngine != nullptr) {
        shared = gEngine->ShareDatabaseArchive();
        archive = shared.get();
    }
    const void* payload = nullptr;
    std::size_t size = 0;
    if (archive != nullptr && archive->GetRecord(path.c_str(), payload, size)) {
        // A table built from a share holds the shared pointer, which keeps that archive alive
        // after the engine replaces it.
        auto table = shared ? std::make_unique<LoadTableBinary>(std::move(shared))
                            : std::make_unique<LoadTableBinary>(archive);
        BinaryReader reader(payload, size);
        table->Deserialize(reader);
        return table;
    }
    // The empty table is cached by LoadFile like a loaded one, so later requests of this path
    // count as duplicates.
    ++statistics_.missingFiles;
    LogMessage(LOG_ERROR, "TableDepot::Unable to open file (%s)", path.c_str());
    return std::make_unique<LoadTable>();
}

const LoadTable* TableDepot::LoadFile(const std::string& path)
{
    CriticalSectionLock lock(lock_);
    if (const auto found = tables_.find(path); found != tables_.end()) {
        ++statistics_.duplicateReferences;
        return found->second.get();
    }
    const int start = GetMachineTime();
    std::unique_ptr<LoadTable> table = Load(path);
    // A negative difference is clamped to 0 rather than wrapping into a huge unsigned time.
    const auto elapsed = static_cast<std::uint32_t>(std::max(0, GetMachineTime() - start));
    ++statistics_.uniqueFilesLoaded;
    statistics_.totalLoadTime += elapsed;
    statistics_.peakLoadTime = std::max(statistics_.peakLoadTime, elapsed);
    // The pointer is taken before the table moves into the map; the LoadTable object itself does
    // not move, so the pointer holds until ClearCache.
    const LoadTable* result = table.get();
    tables_.emplace(path, std::move(table));
    return result;
}

const LoadTable& TableDepot::GetLoadTable(const std::string& path) const
{
    CriticalSectionLock lock(lock_);
    const auto found = tables_.find(path);
    // emptyTable_ lives as long as the depot, so the reference to it stays valid for the depot's
    // life.
    return found != tables_.end() ? *found->second : *emptyTable_;
}

void TableDepot::ClearCache()
{
    CriticalSectionLock lock(lock_);
    tables_.clear();
}

TableDepot::Statistics TableDepot::GetStatistics() const
{
    CriticalSectionLock lock(lock_);
    return statistics_;
}

void TableDepot::DumpStats() const
{
    const Statistics s = GetStatistics();
    // Nothing loaded yet gives an average of 0 rather than a division by zero.
    const double average = s.uniqueFilesLoaded > 0 ? static_cast<double>(s.totalLoadTime) / s.uniqueFilesLoaded : 0.0;
    LogMessage(LOG_INFO, "^gTable Depot Statistics:");
    LogMessage(LOG_INFO, "^g  %u - Unique Files Loaded", s.uniqueFilesLoaded);
    LogMessage(LOG_INFO, "^g  %u - Duplicate Files Referenced", s.duplicateReferences);
    LogMessage(LOG_INFO, "^g  %u - Missing Files", s.missingFiles);
    LogMessage(LOG_INFO, "^g  Time:");
    LogMessage(LOG_INFO, "^g     %u mSec - Total Time loading Unique files", s.totalLoadTime);
    LogMessage(LOG_INFO, "^g     %s mSec - Average Time loading Unique files", FloatToFixedString(average).c_str());
    LogMessage(LOG_INFO, "^g     %u mSec - Peek Time loading Unique files", s.peakLoadTime);
    LogMessage(LOG_INFO, "^gDB Record Decompression Statistics:");
    LogMessage(LOG_INFO, "^g  %s", "Unavailable");
}

} // namespace GAME
