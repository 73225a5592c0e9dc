/*
 * Keeps one list of owned sector records per kind, indexed by kind number, and moves them to and
 * from the sector-data stream. New, Set and Delete set the modified flag; Clear and Load reset it;
 * Save leaves it. Save(path) and Load(path) wrap the stream forms around the engine's file system.
 * The render-colour lookups give the sector layers the colours they draw with.
 */
#include "world/sectors/SectorDataManager.h"

#include "core/Engine.h"
#include "core/system/Log.h"
#include "data/files/FileSystem.h"
#include "data/streams/BinaryReader.h"
#include "data/streams/BinaryWriter.h"
#include "world/sectors/AmbientSectorData.h"
#include "world/sectors/BossSectorData.h"
#include "world/sectors/FogSectorData.h"
#include "world/sectors/NameSectorData.h"

namespace GAME {

namespace {

// These are indexed by kind. Save writes them as the section versions, and Load passes each
// section's version to ReadFields, where versions above 1 add eventMusic and onlyShowOnce.
constexpr std::uint32_t kSectionVersions[SECTOR_KIND_COUNT] = {1, 2, 2, 1};
// The smallest record: the head's version, name length, id and two colours.
constexpr std::size_t kSmallestRecord = 4 + 4 + 16 + 32;

} // namespace

SectorDataManager::~SectorDataManager() = default;

std::unique_ptr<SectorData> SectorDataManager::MakeRecord(unsigned int kind)
{
    // Kinds above 3 give null. NewSectorData relies on this to skip unknown kinds, and Load only
    // asks for kinds below the count.
    switch (kind) {
    case SECTOR_FOG:
        return std::make_unique<FogSectorData>();
    case SECTOR_NAME:
        return std::make_unique<NameSectorData>();
    case SECTOR_AMBIENT:
        return std::make_unique<AmbientSectorData>();
    case SECTOR_BOSS:
        return std::make_unique<BossSectorData>();
    default:
        return nullptr;
    }
}

unsigned int SectorDataManager::GetNumSectorData(unsigned int kind) const
{
    // Returns 0 for an unknown kind, so the index check in GetSectorData also rejects a bad kind.
    return kind < SECTOR_KIND_COUNT ? static_cast<unsigned int>(records_[kind].size()) : 0;
}

SectorData* SectorDataManager::GetSectorData(unsigned int kind, unsigned int index) const
{
    if (index >= GetNumSectorData(kind))
        return nullptr;
    return records_[kind][index].get();
}

SectorData* SectorDataManager::GetSectorData(unsigned int kind, const UniqueId& id) const
{
    if (kind >= SECTOR_KIND_COUNT)
        return nullptr;
    // A linear scan; with duplicate ids the earliest record wins.
    for (const auto& record : records_[kind]) {
        if (record->GetId() == id)
            return record.get();
    }
    return nullptr;
}

Color SectorDataManager::GetRenderColorAlpha(unsigned int kind, const UniqueId& id) const
{
    const SectorData* record = GetSectorData(kind, id);
    return record != nullptr ? record->GetRenderColorAlpha() : Color();
}

Color SectorDataManager::GetRenderColorOmega(unsigned int kind, const UniqueId& id) const
{
    const SectorData* record = GetSectorData(kind, id);
    return record != nullptr ? record->GetRenderColorOmega() : Color();
}

void SectorDataManager::NewSectorData(unsigned int kind)
{
    // The flag is set even when the kind is unknown and nothing is added.
    modified_ = true;
    if (auto record = MakeRecord(kind))
        records_[kind].push_back(std::move(record));
}

void SectorDataManager::SetSectorData(unsigned int kind, unsigned int index, const SectorData& data)
{
    modified_ = true;
    // CopyFrom is chosen by the stored record's kind, so data of another kind changes only the
    // name, id and colours.
    if (SectorData* record = GetSectorData(kind, index))
        record->CopyFrom(data);
}

void SectorDataManager::DeleteSectorData(unsigned int kind, unsigned int index)
{
    modified_ = true;
    if (index < GetNumSectorData(kind))
        records_[kind].erase(records_[kind].begin() + index);
}

void SectorDataManager::Clear()
{
    for (auto& list : records_)
        list.clear();
    modified_ = false;
}

void SectorDataManager::Save(BinaryWriter& writer) const
{
    // File version 1 and the section count; Load reads the count to learn how many sections
    // follow.
    writer.WriteUInt32(1);
    writer.WriteUInt32(SECTOR_KIND_COUNT);
    for (unsigned int kind = 0; kind < SECTOR_KIND_COUNT; ++kind) {
        writer.WriteUInt32(kSectionVersions[kind]);
        writer.WriteUInt32(static_cast<std::uint32_t>(records_[kind].size()));
        for (const auto& record : records_[kind])
            record->Write(writer);
    }
}

bool SectorDataManager::Save(const char* path) const
{
    FileSystem* files = gEngine != nullptr ? gEngine->GetFileSystem() : nullptr;
    // The stream is built in memory first, then written in one call at offset 0.
    BinaryWriter writer(1024);
    Save(writer);
    File* file = files != nullptr && path != nullptr ? files->OpenFile(path, FILE_MODE_WRITE) : nullptr;
    // A failed serialisation, a missing engine or file system, or a null path each count as not
    // written.
    bool written = file != nullptr && !writer.HasFailed() &&
                   file->Write(0, writer.GetBuffer(), static_cast<std::uint32_t>(writer.GetSize()));
    // An opened file is always closed, and a failed close also makes the save fail.
    if (file != nullptr)
        written = files->CloseFile(file) && written;
    if (!written)
        LogMessage(LOG_ERROR, "Could not write %s", path != nullptr ? path : "");
    return written;
}

bool SectorDataManager::Load(BinaryReader& reader)
{
    // The flag is cleared first, so even a damaged load leaves it false.
    modified_ = false;
    reader.ReadUInt32(); // the file version is not checked
    // Only the first four sections are read. A stream with more leaves the rest unread; one with
    // fewer leaves the later kinds untouched.
    const std::uint32_t sections = reader.ReadUInt32();
    bool damaged = reader.HasFailed();
    for (unsigned int kind = 0; kind < SECTOR_KIND_COUNT && kind < sections && !damaged; ++kind) {
        const std::uint32_t version = reader.ReadUInt32();
        const std::uint32_t count = reader.ReadUInt32();
        // A count that cannot fit in the bytes left, at 56 bytes for the smallest record, marks
        // damage before any record is made: 560 bytes left allow at most 10.
        damaged = reader.HasFailed() || count > reader.GetRemaining() / kSmallestRecord;
        for (std::uint32_t i = 0; i < count && !damaged; ++i) {
            // Records are appended to the lists as they stand, since nothing here clears them. A
            // record whose read fails is dropped.
            std::unique_ptr<SectorData> record = MakeRecord(kind);
            record->Read(reader, version);
            damaged = reader.HasFailed();
            if (!damaged)
                records_[kind].push_back(std::move(record));
        }
    }
    if (damaged)
        LogMessage(LOG_WARNING, "Sector data is damaged; the records before the damage are kept");
    return !damaged;
}

bool SectorDataManager::Load(const char* path)
{
    FileSystem* files = gEngine != nullptr ? gEngine->GetFileSystem() : nullptr;
    File* file = files != nullptr && path != nullptr ? files->OpenFile(path, FILE_MODE_READ) : nullptr;
    if (file == nullptr)
        return false;
    // Lock gives the reader the file's bytes; a null lock counts as a failed load.
    const void* data = file->Lock();
    bool loaded = false;
    if (data != nullptr) {
        BinaryReader reader(data, file->GetLength());
        loaded = Load(reader);
        file->Unlock();
    }
    files->CloseFile(file);
    return loaded;
}

} // namespace GAME
