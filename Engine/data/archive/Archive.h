#pragma once

#include "core/EngineApi.h"
#include "data/files/DiskFile.h"
#include "data/files/FileTime.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <vector>

namespace GAME {

class ReplacingFile;

// A packed-file container (.arc): one file holding many named entries, each stored raw or as
// independently zlib-compressed blocks, with a 2048-byte header at the start and the block, name
// and entry tables after the data.
//
// Read mode: every table is checked against the file when it opens (entries and holes may not
// share bytes, an entry's blocks follow one another inside its data, and no block claims more
// bytes than zlib can inflate its stored size to), and any thread may then read entries at once
// (const members); Open, ReOpen and Close belong to the owner and must not run while other
// threads read. A read of a whole entry checks the entry's Adler-32.
// Update mode is a single-threaded tool mode: the first add, removal or compaction copies the
// archive's data to a temporary file beside it, which Close renames over the archive, so the
// archive on disk stays whole until then; an archive opened and closed without changes is not
// rewritten.
class GAME_API Archive {
public:
    enum FileMode : int {
        MODE_CLOSED = 0,
        MODE_READ = 1,
        MODE_UPDATE = 2,
    };

    static constexpr std::uint32_t kBlockSize = 0x40000;
    static constexpr std::uint32_t kHeaderSize = 2048;
    static constexpr std::uint32_t kVersion = 1;

    static constexpr std::uint32_t FLAG_IN_USE = 1;
    static constexpr std::uint32_t FLAG_COMPRESSED = 2;

    struct BlockRecord {
        std::uint32_t offset = 0;     // absolute, in the archive file
        std::uint32_t storedSize = 0; // compressed bytes
        std::uint32_t realSize = 0;   // bytes after decompression
    };

    struct FileEntry {
        std::uint32_t flags = 0; // FLAG_IN_USE, FLAG_COMPRESSED; 0 for a free entry
        std::uint32_t offset = 0;
        std::uint32_t storedSize = 0;
        std::uint32_t realSize = 0;
        std::uint32_t adler = 0; // Adler-32 of the real bytes
        FileTime time;           // of the file it was added from; 0 from memory
        std::vector<BlockRecord> blocks;
        std::string name;

        bool IsInUse() const { return (flags & FLAG_IN_USE) != 0; }
        bool IsCompressed() const { return (flags & FLAG_COMPRESSED) != 0; }
    };

    // Holds the last block decompressed for one reader, so that reading an entry piece by piece
    // decompresses each block once. Owned by the caller and used by one thread at a time.
    class BlockBuffer {
    public:
        void Release();
        // How many blocks this buffer has decompressed.
        std::uint64_t GetInflationCount() const { return inflations; }

    private:
        friend class Archive;
        const Archive* archive = nullptr;
        std::uint64_t generation = 0;
        std::int64_t entry = -1;
        std::uint32_t block = 0xFFFFFFFF;
        std::uint64_t inflations = 0;
        std::vector<std::uint8_t> stored;
        std::vector<std::uint8_t> real;
    };

    struct Stats {
        std::uint32_t entryCount = 0;
        std::uint32_t entriesInUse = 0;
        std::uint32_t bucketCount = 0;
        std::uint32_t longestChain = 0;
        std::uint32_t tableBytes = 0;
        std::uint32_t longestName = 0;
        float averageChain = 0.0f;
    };

    // Called before each entry is extracted with the entry, its index and the entry count.
    using ExtractProgress = std::function<void(const FileEntry& entry, std::uint32_t index, std::uint32_t count)>;

    Archive();
    ~Archive();
    Archive(const Archive&) = delete;
    Archive& operator=(const Archive&) = delete;

    // Read mode fails for a missing file; update mode starts an empty archive when the file is
    // missing or empty. A malformed archive fails with a log line.
    bool Open(const std::string& path, FileMode mode);
    // Reopens a read-mode archive closed with keepForReopen: the tables in memory are kept when
    // the file's last-write time is unchanged, otherwise the archive is read again.
    bool ReOpen();
    // In update mode writes the tables and replaces the archive file; false when that failed (the
    // old archive is then left as it was). In read mode keepForReopen keeps the tables for ReOpen.
    bool Close(bool keepForReopen = false);

    // The entry index of a name (any case, either separator), or -1.
    int FindFile(std::string_view name) const;
    std::uint32_t GetNumFiles() const { return static_cast<std::uint32_t>(entries_.size()); }
    // Null for an index out of range.
    const FileEntry* GetFileEntry(std::uint32_t index) const;
    // Indexes of the entries in use whose names end with suffix (any case), in index order.
    std::uint32_t FindMatchingFilesEnd(std::vector<std::uint32_t>& indexes, std::string_view suffix) const;
    void CalcStats(Stats& stats) const;

    // Copies size bytes of the entry from offset on; a request past the end is cut at the end,
    // an offset past the end fails, and so does a block that cannot be read or decompressed, or
    // a read of the whole entry whose bytes do not give the entry's stored sum.
    bool ReadFromFile(std::uint32_t index, void* destination, std::uint32_t offset, std::uint32_t size,
                      BlockBuffer* blockBuffer = nullptr) const;
    // The first min(size, real size) bytes of the entry.
    bool ExtractFileToMemory(std::uint32_t index, void* destination, std::uint32_t size) const;
    // Writes the entry to directory + '/' + its name; names that would leave the directory are
    // refused, and so is an entry whose bytes do not give its stored sum.
    bool ExtractFileToDisk(std::uint32_t index, const std::string& directory) const;
    // True only when every entry was extracted (free entries count as failures).
    bool ExtractAll(const std::string& directory, const ExtractProgress& progress = {}) const;

    // Update mode. Level 0 stores raw, 1 to 9 compresses. The entry index, or -1 (a name already
    // present, a write error, an archive that would pass 4 GiB).
    int AddFileFromMemory(std::string_view name, const void* data, std::uint32_t size, int level);
    // The path is also the entry's name; the entry keeps the file's last-write time.
    int AddFileFromDisk(const std::string& path, int level);
    bool RemoveFile(std::uint32_t index);
    // Moves the entries in use together from the header on and drops every free entry.
    bool Compact();

    // Releases what the archive holds for reading beside its tables. Readers keep their blocks in
    // their own BlockBuffers and raw entries are read straight from the file, so the archive
    // holds no shared buffer and this changes nothing; entries read as before afterwards.
    void FreeFileBuffer() {}

    FileMode ArchiveFileMode() const { return mode_; }
    const DiskFile& ArchiveFileHandle() const;
    std::uint32_t BlockSize() const { return kBlockSize; }
    const std::string& GetPath() const { return path_; }
    const FileTime& GetArchiveTime() const { return archiveTime_; }

    // True when `bytes` (the entry's whole real size) give the entry's stored Adler-32; logs the
    // damage otherwise.
    bool VerifyEntry(std::uint32_t index, const void* bytes) const;

    // '\\' becomes '/', ASCII letters lower case, then a leading '.' (with a '/' after it) or a
    // leading '/' is dropped.
    static std::string NormalizeEntryName(std::string_view name);
    // The name index's hash: over the whole name, so that names which differ anywhere spread
    // over the buckets. It lives in memory only; nothing stored or sent depends on its value.
    static std::uint32_t HashEntryName(std::string_view normalizedName);

private:
    const DiskFile& Io() const;
    DiskFile& Io();
    bool ReadTables(const DiskFile& file, std::uint64_t fileSize);
    void RebuildHash();
    void Chain(std::uint32_t index);
    void Unchain(std::uint32_t index);
    // The furthest end of any entry's bytes (the header's end when there are none): kept as
    // entries change, so that adding an entry does not look at every other one.
    std::uint64_t DataEnd() const { return dataEnd_; }
    void RecomputeDataEnd();
    int AddEntry(const std::string& normalizedName, std::uint32_t storedSize);
    int AddCompressed(const std::string& name, std::uint32_t realSize, int level, const FileTime& time,
                      const std::function<bool(std::uint8_t*, std::uint32_t)>& read);
    bool LoadBlock(std::uint32_t index, std::uint32_t block, BlockBuffer& buffer) const;
    // False, logged, when the sum of an entry's bytes is not its stored one.
    bool CheckEntrySum(const FileEntry& entry, std::uint32_t sum) const;
    // Update mode: makes the working copy on the first change; false (logged) when it cannot.
    bool BeginChange();
    bool WriteTablesAndHeader();
    void ResetTables();

    FileMode mode_ = MODE_CLOSED;
    bool reopen_ = false;
    bool failed_ = false; // update mode: the working copy is damaged and must not replace the archive
    bool createOnClose_ = false; // update mode: there was no archive, so Close writes an empty one
    std::string path_;
    FileTime archiveTime_;
    DiskFile file_;                          // the archive as opened
    std::unique_ptr<ReplacingFile> update_;  // update mode, from the first change: the new archive
    std::vector<FileEntry> entries_;
    // Update mode: the free entries (holes) by stored size, each size's holes in the order they
    // were freed, so that the best fit is one look-up: the first hole of the smallest size that
    // fits.
    std::multimap<std::uint32_t, std::uint32_t> holesBySize_;
    std::size_t capacity_ = 0; // entries the name index is sized for before it is rebuilt
    std::uint64_t dataEnd_ = kHeaderSize;
    // The name index: chains of entries in use by the hash of their names. The links sit apart
    // from the entries, so that a look-up touches only the entry it finds.
    struct NameLink {
        std::uint32_t hash = 0;
        std::int32_t next = -1;
    };
    std::vector<std::int32_t> buckets_; // a power of two of them
    std::vector<NameLink> links_;       // one an entry
    // Changes whenever entries may change, so that block buffers never serve stale blocks.
    std::uint64_t generation_ = 0;
    // Readers share the handle; closing and reopening take it alone.
    mutable std::shared_mutex handleLock_;
};

} // namespace GAME
