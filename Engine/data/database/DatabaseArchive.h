#pragma once

#include "core/EngineApi.h"
#include "data/database/StringTable.h"
#include "data/database/TextIndex.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace GAME {

// The database of object records: one database file (".arz") and at most one more merged into
// it (a custom map's), whose records replace those of the same name. Records stay as stored
// (zlib streams when the database is compressed) in one data block; every record name, field
// name and string value is an id into one shared string table.
//
// File layout (little-endian; strings are a u32 length and the bytes):
//   0  u32 version word: bits 0-15 version (4 or more), 0x10000 compressed, 0x20000 checksums
//   4  u32 record index offset     8  u32 record index bytes     12 u32 record count
//   16 u32 string table offset     20 u32 string table bytes
//   24 record data, up to the record index
//   record index: per record u32 name id, a string, u32 data offset (from byte 24), u32 stored
//     size, two u32 kept as they are
//   string table: u32 count, then the strings; a string's id is its position
//   checksum trailer (0x20000): the last 16 bytes, Adler-32 of the bytes before the trailer,
//     of the string table, of the record data and of the record index.
//
// In memory the archive holds the record data as stored (the rest of the file is not kept), the
// string table's texts in a block of their own, and a compact record list indexed by a hash of
// each record's name.
//
// Threads: loading is one thread's at a time (the engine's main thread); it checks the file
// outside the archive's lock and takes the lock only to add what it read. GetRecord holds the
// lock, but a record's payload lives in one shared buffer until the next GetRecord, so callers
// serialise GetRecord and the use of its payload (the table depot does). The string services
// may be called from any thread.
class GAME_API DatabaseArchive {
public:
    static constexpr std::uint32_t kNoString = 0xFFFFFFFFu;
    static constexpr std::uint32_t kMinimumVersion = 4;
    static constexpr std::uint32_t kCompressedFlag = 0x10000;
    static constexpr std::uint32_t kChecksumFlag = 0x20000;
    static constexpr std::size_t kHeaderSize = 24;
    static constexpr std::size_t kTrailerSize = 16;
    // The largest record payload the decompression buffer grows to.
    static constexpr std::size_t kMaxRecordSize = 0x100000;

    DatabaseArchive();
    ~DatabaseArchive();
    DatabaseArchive(const DatabaseArchive&) = delete;
    DatabaseArchive& operator=(const DatabaseArchive&) = delete;

    // Loads a whole database file from memory (the record data and the strings are copied; the
    // caller's bytes may go once this returns). The first file fills the
    // archive; a later one, or one loaded with `merge` (even into an empty archive), is merged
    // into it, and only one file can be merged. False, with the archive unchanged, when the file
    // is not a valid database, its compression differs from the first file's, or a database was
    // merged already. Records whose entries are bad are left out and logged.
    bool LoadFromMemory(const void* data, std::size_t size, bool merge);

    // The payload of a record: a name in any case, with '/' or '\\'. False (null, 0) when there
    // is no such record or it cannot be decompressed. The payload stays valid until the next
    // GetRecord or load.
    bool GetRecord(const char* name, const void*& data, std::size_t& size);

    // String services.
    std::uint32_t AddString(std::string_view text);          // find or add
    std::uint32_t FindString(std::string_view text) const;   // kNoString when absent
    std::uint32_t AddConstString(const char* text);          // find or add, through the address cache
    std::uint32_t FindConstString(const char* text) const;   // kNoString when absent
    const char* GetString(std::uint32_t id) const;           // null for an id out of range
    const StringTable& GetStringTable() const { return strings_; }

    // The string-table sum the first file's trailer states, continued over a merged file's
    // string table (0 without checksums); peers compare it. A stored sum that differs from the
    // bytes is logged at load and still reported as stored.
    unsigned int GetChecksum() const;
    std::size_t GetRecordCount() const;
    bool IsCompressed() const;
    bool HasMergedDatabase() const;

    // The name as records are filed: lower case with '\\'.
    static std::string NormalizeRecordName(std::string_view name);

private:
    struct RecordEntry {
        const char* name = nullptr; // the record name's text in the string table
        std::uint32_t nameLength = 0;
        std::uint32_t nameId = 0;
        std::uint64_t offset = 0;   // into the data block
        std::uint32_t storedSize = 0;
        std::uint32_t extra[2] = {0, 0}; // kept from the index, unused
        bool merged = false;        // from the merged database: its ids need remapping

        std::string_view Name() const { return {name, nameLength}; }
    };
    // A record as its file's index gives it, before it joins the archive.
    struct IndexedRecord {
        std::uint32_t nameId;
        std::uint32_t offset; // into the file's record data
        std::uint32_t storedSize;
        std::uint32_t extra[2];
    };
    struct ParsedFile;
    struct InflateStream;
    // What a file is loaded into: taken under the lock before the file is checked.
    struct LoadState {
        bool loaded = false;
        bool merged = false;
        std::uint32_t versionWord = 0;
        bool isMerge = false;
    };
    struct Section {
        std::size_t offset;
        std::size_t size;
        const char* what;
    };

    static bool Parse(const std::uint8_t* bytes, std::size_t size, const LoadState& into, ParsedFile& file);
    static std::array<Section, 4> SummedSections(const ParsedFile& file);
    // Sums the file's sections, reads the trailer's sums into the file and logs each that its
    // bytes do not give.
    static void VerifySums(const std::uint8_t* bytes, ParsedFile& file);
    void Commit(const std::uint8_t* bytes, bool isMerge, ParsedFile& file);
    void UpdateChecksums(const ParsedFile& file);
    // Files a record under its name, replacing a record of the same name.
    void FileRecord(const RecordEntry& entry);
    // Under the lock: the payload of the record of that (normalised) name and its hash (data
    // stays null when there is none); a zlib result other than Z_OK when it cannot be
    // decompressed.
    int ReadRecordLocked(std::string_view name, std::uint32_t hash, const void*& data, std::size_t& size);
    int Inflate(const RecordEntry& entry, std::size_t& size);
    // Replaces field-name ids and string-value ids of a payload through `table`; ids outside it
    // become kNoString. Stops at a field that runs past the end.
    static void RemapIds(std::uint8_t* payload, std::size_t size, const std::vector<std::uint32_t>& table);

    mutable std::mutex mutex_;
    std::vector<std::uint8_t> data_;      // record data of every file loaded
    std::uint32_t versionWord_ = 0;
    bool loaded_ = false;
    StringTable strings_;
    std::vector<RecordEntry> records_;
    TextIndex recordsByName_;             // record name -> index into records_
    bool merged_ = false;
    std::vector<std::uint32_t> remap_;    // merged file's string id -> shared id
    std::vector<std::uint32_t> baseCanonical_; // first file's id -> first id of that text, when texts repeat
    std::vector<std::uint8_t> buffer_;    // payloads that are decompressed or remapped
    std::unique_ptr<InflateStream> inflater_;
    bool haveChecksums_ = false;
    std::uint32_t checksums_[4] = {0, 0, 0, 0};
};

} // namespace GAME
