/*
 * Reads and updates an archive file laid out as a header, a data area holding the entries' bytes,
 * and then the block, name and entry tables. Open validates the tables into entries_ and builds a
 * hashed name index (buckets_ and links_). ReadFromFile serves reads, inflating compressed entries
 * one block at a time into a BlockBuffer and checking the Adler-32 sum when a whole entry is read.
 * In update mode the first change copies the data area into a ReplacingFile working copy, and all
 * later reads and writes go there. Close then writes the tables and header and commits. Removed
 * entries stay behind as free holes, which are reused by size until Compact packs the kept entries
 * down. Every change to the tables bumps generation_, so blocks held in buffers stop matching.
 */
#include "data/archive/Archive.h"

#include "core/system/Log.h"
#include "data/database/TextIndex.h"
#include "data/files/ReplacingFile.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <limits>
#include <mutex>

namespace GAME {

namespace {

constexpr std::uint32_t kMagic = 0x00435241; // "ARC" and a zero byte, read little-endian
// Eleven 32-bit fields, in the order WriteTablesAndHeader writes them.
constexpr std::uint32_t kEntryRecordBytes = 44;
// Block offset, stored size and real size, 32 bits each.
constexpr std::uint32_t kBlockRecordBytes = 12;
// Flags of a free hole: it keeps its offset and stored size but has no name and no blocks.
constexpr std::uint32_t kFreeFlags = 0;
// Copies in BeginChange and Compact go in 1 MiB pieces, so their memory stays bounded whatever the
// entry size.
constexpr std::uint32_t kCopyPiece = 1 << 20;

// Little-endian whatever the host's byte order, as Put32 writes.
std::uint32_t Get32(const std::uint8_t* p)
{
    return std::uint32_t(p[0]) | (std::uint32_t(p[1]) << 8) | (std::uint32_t(p[2]) << 16) |
           (std::uint32_t(p[3]) << 24);
}

void Put32(std::uint8_t* p, std::uint32_t value)
{
    p[0] = static_cast<std::uint8_t>(value);
    p[1] = static_cast<std::uint8_t>(value >> 8);
    p[2] = static_cast<std::uint8_t>(value >> 16);
    p[3] = static_cast<std::uint8_t>(value >> 24);
}

// ASCII only and independent of locale, so bytes of other code pages compare unchanged.
char LowerAscii(char c)
{
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

// An empty suffix matches every name.
bool EndsWithNoCase(std::string_view text, std::string_view suffix)
{
    if (suffix.size() > text.size())
        return false;
    const std::string_view tail = text.substr(text.size() - suffix.size());
    for (std::size_t i = 0; i < tail.size(); ++i)
        if (LowerAscii(tail[i]) != LowerAscii(suffix[i]))
            return false;
    return true;
}

// A name normalised as Archive::NormalizeEntryName does, on the stack when it is of usual length.
class EntryNameKey {
public:
    // Backslashes become slashes and ASCII letters lower case, then one leading "./", "." or "/"
    // is dropped; for example ".\\Data\\X.TEX" gives "data/x.tex".
    explicit EntryNameKey(std::string_view name)
    {
        char* out = local_;
        // Names up to 256 bytes are normalised in local_, and longer ones in heap_.
        if (name.size() > sizeof local_) {
            heap_.resize(name.size());
            out = heap_.data();
        }
        for (std::size_t i = 0; i < name.size(); ++i)
            out[i] = name[i] == '\\' ? '/' : LowerAscii(name[i]);
        std::size_t skip = 0;
        if (!name.empty() && out[0] == '.')
            skip = (name.size() > 1 && out[1] == '/') ? 2 : 1;
        else if (!name.empty() && out[0] == '/')
            skip = 1;
        // view_ points into this object's own storage; that is why copying is deleted, which also
        // rules out moving.
        view_ = std::string_view(out + skip, name.size() - skip);
    }
    EntryNameKey(const EntryNameKey&) = delete;
    EntryNameKey& operator=(const EntryNameKey&) = delete;

    std::string_view View() const { return view_; }

private:
    char local_[256];
    std::string heap_;
    std::string_view view_;
};

// The most a zlib stream of one whole block can take.
std::uint32_t MaxStoredBlock()
{
    // Computed once, on the first call.
    static const std::uint32_t bound = static_cast<std::uint32_t>(compressBound(Archive::kBlockSize));
    return bound;
}

std::uint32_t BlockCountFor(std::uint32_t realSize)
{
    // Ceiling division in 64 bits, so sizes near 4 GiB do not wrap: 0 bytes give 0 blocks,
    // kBlockSize gives 1, and kBlockSize + 1 gives 2.
    return static_cast<std::uint32_t>((std::uint64_t(realSize) + Archive::kBlockSize - 1) / Archive::kBlockSize);
}

// An entry name that stays inside the folder it is extracted to: not absolute, no ".." part.
bool IsContainedName(std::string_view name)
{
    // Names use '/' separators here; every part between slashes is checked, so "a/../b" and "a/.."
    // fail while "a..b" passes.
    if (name.empty() || name.front() == '/')
        return false;
    std::size_t start = 0;
    while (start <= name.size()) {
        const std::size_t end = std::min(name.find('/', start), name.size());
        if (name.substr(start, end - start) == "..")
            return false;
        start = end + 1;
    }
    return true;
}

// Deflate codes at most 258 bytes in two bits, so no zlib stream inflates to more than 1032
// times its own size.
constexpr std::uint64_t kMaxInflateRatio = 1032;

// Whether no two entries (in use or free) claim the same bytes of the data area.
bool DataRangesAreDisjoint(const std::vector<Archive::FileEntry>& entries)
{
    // Free holes count too, since their bytes may be reused.
    std::vector<std::pair<std::uint32_t, std::uint32_t>> ranges; // offset, stored size
    ranges.reserve(entries.size());
    for (const Archive::FileEntry& entry : entries)
        if (entry.storedSize > 0)
            ranges.emplace_back(entry.offset, entry.storedSize);
    // Sorted by offset, each range must end at or before the next begins: (100, 50) followed by
    // (140, 10) overlaps, because 150 > 140. Zero-size entries claim nothing and are left out.
    std::sort(ranges.begin(), ranges.end());
    for (std::size_t i = 1; i < ranges.size(); ++i)
        if (std::uint64_t(ranges[i - 1].first) + ranges[i - 1].second > ranges[i].first)
            return false;
    return true;
}

// Compresses data into independent blocks appended back to back; block offsets are relative to
// the entry's first byte until the entry has a place.
class BlockCompressor {
public:
    explicit BlockCompressor(int level) : level_(level) {}

    bool Add(const std::uint8_t* data, std::uint32_t size)
    {
        // Room for the worst case is reserved, then cut back to the stream's real size.
        const std::size_t start = stored_.size();
        uLongf storedSize = compressBound(size);
        // Offsets are stored in 32 bits, so the stream must end within that range.
        if (start + storedSize > std::numeric_limits<std::uint32_t>::max())
            return false;
        stored_.resize(start + storedSize);
        if (compress2(stored_.data() + start, &storedSize, data, size, level_) != Z_OK)
            return false;
        stored_.resize(start + storedSize);
        // The offset is relative to stored_ until Place adds the entry's offset.
        blocks_.push_back({static_cast<std::uint32_t>(start), static_cast<std::uint32_t>(storedSize), size});
        return true;
    }

    const std::vector<std::uint8_t>& Stored() const { return stored_; }
    // Example: blocks at 0 and 700 placed at entry offset 4096 end up at 4096 and 4796.
    std::vector<Archive::BlockRecord> Place(std::uint32_t entryOffset) const
    {
        std::vector<Archive::BlockRecord> placed = blocks_;
        for (Archive::BlockRecord& block : placed)
            block.offset += entryOffset;
        return placed;
    }

private:
    int level_;
    std::vector<std::uint8_t> stored_;
    std::vector<Archive::BlockRecord> blocks_;
};

} // namespace

// With archive cleared, the held check in ReadFromFile fails until a block is loaded again.
void Archive::BlockBuffer::Release()
{
    archive = nullptr;
    entry = -1;
    block = 0xFFFFFFFF;
    stored = {};
    real = {};
}

Archive::Archive() = default;

Archive::~Archive()
{
    Close(false);
}

// The archive's own file until BeginChange, and the working copy after it.
const DiskFile& Archive::Io() const
{
    return update_ ? update_->File() : file_;
}

DiskFile& Archive::Io()
{
    return update_ ? update_->File() : file_;
}

const DiskFile& Archive::ArchiveFileHandle() const
{
    return Io();
}

std::string Archive::NormalizeEntryName(std::string_view name)
{
    return std::string(EntryNameKey(name).View());
}

std::uint32_t Archive::HashEntryName(std::string_view normalizedName)
{
    return TextIndex::Hash(normalizedName);
}

bool Archive::Open(const std::string& path, FileMode mode)
{
    // An open archive is closed first, and written back if it was being updated.
    Close(false);
    if (path.empty() || (mode != MODE_READ && mode != MODE_UPDATE))
        return false;

    DiskFile source;
    std::error_code error;
    // Only update mode starts an archive where there is none; anything else that fails to open
    // (a folder, no permission) is an error in both modes.
    if (!source.OpenRead(path) && (mode == MODE_READ || std::filesystem::exists(path, error) || error))
        return false;
    std::int64_t fileSize = 0;
    if (source.IsOpen()) {
        fileSize = source.GetSize();
        // The write time is kept so that ReOpen can tell whether the file changed meanwhile.
        if (fileSize < 0 || !source.GetLastWriteTime(archiveTime_))
            return false;
    }
    path_ = path;
    generation_++;
    // A missing or empty file is taken as an empty archive, with no tables to read.
    if (fileSize > 0 && !ReadTables(source, static_cast<std::uint64_t>(fileSize))) {
        ResetTables();
        path_.clear();
        return false;
    }

    // Update mode changes nothing until the first change, which copies the data to a working
    // file (BeginChange); until then the archive is read where it is.
    file_ = std::move(source);
    if (mode == MODE_UPDATE) {
        // A new or empty archive is written on Close even without changes.
        createOnClose_ = fileSize == 0;
        // Holes read from the file become reusable for new entries.
        for (std::uint32_t i = 0; i < entries_.size(); ++i)
            if (!entries_[i].IsInUse())
                holesBySize_.emplace(entries_[i].storedSize, i);
    }
    mode_ = mode;
    reopen_ = false;
    RebuildHash();
    return true;
}

bool Archive::BeginChange()
{
    // failed_, set after a failed Compact, blocks any further change.
    if (mode_ != MODE_UPDATE || failed_)
        return false;
    if (update_)
        return true;
    auto working = std::make_unique<ReplacingFile>(path_);
    bool copied = working->Create();
    // Only header to data end is copied; the tables are written anew at Close. A new archive has
    // no open file and copies nothing.
    const std::uint64_t dataEnd = DataEnd();
    std::vector<std::uint8_t> piece;
    for (std::uint64_t at = kHeaderSize; copied && at < dataEnd && file_.IsOpen(); at += kCopyPiece) {
        const std::size_t count = static_cast<std::size_t>(std::min<std::uint64_t>(kCopyPiece, dataEnd - at));
        piece.resize(count);
        copied = file_.ReadAt(at, piece.data(), count) && working->File().WriteAt(at, piece.data(), count);
    }
    if (!copied) {
        LogMessage(LOG_ERROR, "Archive: cannot make a working copy of '%s' for updating.", path_.c_str());
        return false;
    }
    update_ = std::move(working);
    // Taken exclusively, so no reader is inside a read on file_ while it closes.
    std::unique_lock lock(handleLock_);
    file_.Close();
    return true;
}

bool Archive::ReadTables(const DiskFile& file, std::uint64_t fileSize)
{
    const char* path = path_.c_str();
    const auto fail = [path](const char* reason) {
        LogMessage(LOG_ERROR, "Archive: '%s' is not a valid archive: %s.", path, reason);
        return false;
    };

    std::uint8_t header[kHeaderSize];
    // The header holds magic, version, entry count, block count, block table bytes, name table
    // bytes and tables offset, as 32-bit values at offsets 0 to 24.
    if (fileSize < kHeaderSize || !file.ReadAt(0, header, kHeaderSize))
        return fail("the file is shorter than its header");
    if (Get32(header) != kMagic)
        return fail("bad magic");
    if (Get32(header + 4) != kVersion)
        return fail("unknown version");
    const std::uint32_t entryCount = Get32(header + 8);
    const std::uint32_t blockCount = Get32(header + 12);
    const std::uint32_t blockTableBytes = Get32(header + 16);
    const std::uint32_t nameTableBytes = Get32(header + 20);
    const std::uint32_t tablesOffset = Get32(header + 24);

    if (std::uint64_t(blockCount) * kBlockRecordBytes != blockTableBytes)
        return fail("the block table size does not match its record count");
    // The block, name and entry tables lie back to back in that order. Example: tables at 1000,
    // with 24 block bytes, 30 name bytes and 2 entries, end at 1000 + 24 + 30 + 88 = 1142, which
    // must not pass the file size.
    const std::uint64_t tablesEnd = std::uint64_t(tablesOffset) + blockTableBytes + nameTableBytes +
                                    std::uint64_t(entryCount) * kEntryRecordBytes;
    if (tablesOffset < kHeaderSize || tablesEnd > fileSize)
        return fail("the tables lie outside the file");

    // Bounded by the file size checked above, so a forged header cannot ask for more memory than
    // the file holds.
    std::vector<std::uint8_t> tables(static_cast<std::size_t>(tablesEnd - tablesOffset));
    if (!tables.empty() && !file.ReadAt(tablesOffset, tables.data(), tables.size()))
        return fail("the tables cannot be read");
    const std::uint8_t* blockTable = tables.data();
    const char* nameTable = reinterpret_cast<const char*>(tables.data() + blockTableBytes);
    const std::uint8_t* entryTable = tables.data() + blockTableBytes + nameTableBytes;

    entries_.assign(entryCount, FileEntry{});
    // Names and block runs follow one another in entry order. Holding them to that keeps what
    // the tables expand to in memory within the size of the tables themselves.
    std::uint64_t nextName = 0;
    std::uint64_t nextBlock = 0;
    for (std::uint32_t i = 0; i < entryCount; ++i) {
        const std::uint8_t* record = entryTable + std::size_t(i) * kEntryRecordBytes;
        FileEntry& entry = entries_[i];
        entry.flags = Get32(record);
        entry.offset = Get32(record + 4);
        entry.storedSize = Get32(record + 8);
        entry.realSize = Get32(record + 12);
        entry.adler = Get32(record + 16);
        entry.time = FileTime{Get32(record + 20), Get32(record + 24)};
        const std::uint32_t entryBlocks = Get32(record + 28);
        const std::uint32_t firstBlock = Get32(record + 32);
        const std::uint32_t nameLength = Get32(record + 36);
        const std::uint32_t nameOffset = Get32(record + 40);

        // Checked for free holes as well, since holes are reused for new data.
        const std::uint64_t dataEnd = std::uint64_t(entry.offset) + entry.storedSize;
        if (dataEnd > tablesOffset || (entry.storedSize > 0 && entry.offset < kHeaderSize))
            return fail("an entry's data lies outside the data area");
        if (entry.flags == kFreeFlags)
            continue;
        if (entry.flags != FLAG_IN_USE && entry.flags != (FLAG_IN_USE | FLAG_COMPRESSED))
            return fail("an entry has unknown flags");

        // The terminating zero must lie inside the table, and names must not go backwards or
        // overlap: a name at 0 of length 5 puts the next at 6 or later.
        if (nameOffset < nextName || std::uint64_t(nameOffset) + nameLength >= nameTableBytes ||
            nameTable[nameOffset + nameLength] != '\0')
            return fail("an entry's name lies outside its place in the name table");
        nextName = std::uint64_t(nameOffset) + nameLength + 1;
        entry.name.assign(nameTable + nameOffset, nameLength);
        // assign with a length copies zero bytes too, so an embedded one must be rejected here.
        if (entry.name.find('\0') != std::string::npos)
            return fail("an entry's name holds a zero byte");

        if (!entry.IsCompressed()) {
            if (entry.realSize != entry.storedSize)
                return fail("a raw entry's sizes differ");
            continue;
        }
        // Each entry's blocks are one run in the block table, and runs follow entry order, just as
        // names do.
        if (entryBlocks != BlockCountFor(entry.realSize) || firstBlock < nextBlock ||
            std::uint64_t(firstBlock) + entryBlocks > blockCount)
            return fail("an entry's block count is wrong");
        nextBlock = std::uint64_t(firstBlock) + entryBlocks;
        entry.blocks.resize(entryBlocks);
        std::uint64_t nextBlockByte = entry.offset;
        for (std::uint32_t b = 0; b < entryBlocks; ++b) {
            const std::uint8_t* blockRecord = blockTable + std::size_t(firstBlock + b) * kBlockRecordBytes;
            BlockRecord& block = entry.blocks[b];
            block.offset = Get32(blockRecord);
            block.storedSize = Get32(blockRecord + 4);
            block.realSize = Get32(blockRecord + 8);
            // Every block is full except the last: realSize 2 * kBlockSize + 10 gives three
            // blocks, the last holding 10 bytes.
            const std::uint32_t expectedReal =
                b + 1 < entryBlocks ? kBlockSize : entry.realSize - b * kBlockSize;
            if (block.realSize != expectedReal || block.storedSize > MaxStoredBlock())
                return fail("a block has a wrong size");
            // Blocks follow one another: one stream cannot stand for several blocks.
            if (block.offset < nextBlockByte || std::uint64_t(block.offset) + block.storedSize > dataEnd)
                return fail("a block lies outside its entry or overlaps another");
            nextBlockByte = std::uint64_t(block.offset) + block.storedSize;
            // Bounds the memory a block claims by what its stream could produce.
            if (block.realSize > std::uint64_t(block.storedSize) * kMaxInflateRatio)
                return fail("a block claims more bytes than it can hold");
        }
    }
    if (!DataRangesAreDisjoint(entries_))
        return fail("entries or free holes share data");
    // The name index is sized exactly to the entries read; AddEntry grows it.
    capacity_ = entries_.size();
    RecomputeDataEnd();
    return true;
}

void Archive::ResetTables()
{
    entries_.clear();
    entries_.shrink_to_fit();
    holesBySize_.clear();
    buckets_.clear();
    links_.clear();
    capacity_ = 0;
    dataEnd_ = kHeaderSize;
    // Buffers holding blocks of the old tables no longer match.
    generation_++;
}

bool Archive::ReOpen()
{
    // A read-mode archive whose handle is still open needs nothing.
    if (mode_ == MODE_READ && file_.IsOpen())
        return true;
    if (mode_ != MODE_READ || !reopen_)
        return false;
    FileTime now;
    // The handle is reopened alone only when the file's write time is unchanged; otherwise the
    // archive is opened anew and its tables are read again.
    if (DiskFile::GetLastWriteTime(path_, now) && now == archiveTime_) {
        std::unique_lock lock(handleLock_);
        if (file_.OpenRead(path_)) {
            reopen_ = false;
            return true;
        }
    }
    // Copied, since Close clears path_.
    const std::string path = path_;
    Close(false);
    return Open(path, MODE_READ);
}

bool Archive::Close(bool keepForReopen)
{
    bool written = true;
    // Without a change only a missing or empty archive is written (as an empty archive).
    if (mode_ == MODE_UPDATE && (update_ || createOnClose_)) {
        // BeginChange first makes sure a working copy exists, also for a new archive with no
        // changes. update_ is dropped whether or not this succeeded.
        written = BeginChange() && WriteTablesAndHeader() && update_->Commit();
        if (!written)
            LogMessage(LOG_ERROR, "Archive: cannot write '%s'; the archive is left as it was.", path_.c_str());
        update_.reset();
    }
    {
        std::unique_lock lock(handleLock_);
        file_.Close();
    }
    // The tables, path and time stay, so ReOpen can open just the handle again.
    if (mode_ == MODE_READ && keepForReopen) {
        reopen_ = true;
        return written;
    }
    mode_ = MODE_CLOSED;
    reopen_ = false;
    failed_ = false;
    createOnClose_ = false;
    path_.clear();
    archiveTime_ = FileTime{};
    ResetTables();
    return written;
}

void Archive::RebuildHash()
{
    // One bucket an entry or more, also for the entries the index is sized for, so that chains
    // stay a link or two long until the next rebuild.
    std::size_t count = 32;
    while (count < std::max(entries_.size(), capacity_))
        count *= 2;
    buckets_.assign(count, -1);
    links_.assign(entries_.size(), NameLink{});
    for (std::uint32_t i = 0; i < entries_.size(); ++i)
        if (entries_[i].IsInUse())
            Chain(i);
}

void Archive::Chain(std::uint32_t index)
{
    const FileEntry& entry = entries_[index];
    if (buckets_.empty() || entry.name.empty())
        return;
    if (links_.size() <= index)
        links_.resize(index + 1);
    NameLink& link = links_[index];
    link.hash = HashEntryName(entry.name);
    std::int32_t& head = buckets_[link.hash & (buckets_.size() - 1)];
    // New links go to the front of their chain.
    link.next = head;
    head = static_cast<std::int32_t>(index);
}

void Archive::Unchain(std::uint32_t index)
{
    // An entry that was never chained has nothing to remove.
    if (buckets_.empty() || index >= links_.size() || entries_[index].name.empty())
        return;
    // Walking through pointers to links removes a chain head and an inner link alike.
    std::int32_t* at = &buckets_[links_[index].hash & (buckets_.size() - 1)];
    while (*at >= 0) {
        if (*at == static_cast<std::int32_t>(index)) {
            *at = links_[index].next;
            break;
        }
        at = &links_[*at].next;
    }
    links_[index] = NameLink{};
}

int Archive::FindFile(std::string_view name) const
{
    if (buckets_.empty())
        return -1;
    const EntryNameKey key(name);
    const std::string_view normalized = key.View();
    // A name that normalises to nothing, such as "/" or "./", matches no entry.
    if (normalized.empty())
        return -1;
    const std::uint32_t hash = HashEntryName(normalized);
    // The whole chain is walked: names that share a bucket must all stay reachable.
    for (std::int32_t i = buckets_[hash & (buckets_.size() - 1)]; i >= 0; i = links_[i].next)
        if (links_[i].hash == hash && entries_[i].name == normalized)
            return i;
    return -1;
}

const Archive::FileEntry* Archive::GetFileEntry(std::uint32_t index) const
{
    return index < entries_.size() ? &entries_[index] : nullptr;
}

// Appends to indexes without clearing it; the result counts only what this call added.
std::uint32_t Archive::FindMatchingFilesEnd(std::vector<std::uint32_t>& indexes, std::string_view suffix) const
{
    std::uint32_t count = 0;
    for (std::uint32_t i = 0; i < entries_.size(); ++i) {
        if (entries_[i].IsInUse() && EndsWithNoCase(entries_[i].name, suffix)) {
            indexes.push_back(i);
            ++count;
        }
    }
    return count;
}

void Archive::CalcStats(Stats& stats) const
{
    stats = Stats{};
    stats.entryCount = GetNumFiles();
    stats.bucketCount = static_cast<std::uint32_t>(buckets_.size());
    for (const FileEntry& entry : entries_) {
        if (entry.IsInUse())
            stats.entriesInUse++;
        stats.tableBytes += static_cast<std::uint32_t>(entry.name.size() + kBlockRecordBytes * entry.blocks.size() + 49);
        stats.longestName = std::max(stats.longestName, static_cast<std::uint32_t>(entry.name.size()));
    }
    std::uint32_t usedBuckets = 0;
    for (std::int32_t head : buckets_) {
        std::uint32_t length = 0;
        for (std::int32_t i = head; i >= 0; i = links_[i].next)
            ++length;
        if (length > 0)
            ++usedBuckets;
        stats.longestChain = std::max(stats.longestChain, length);
    }
    // The average is over used buckets only.
    stats.averageChain = usedBuckets > 0 ? float(stats.entriesInUse) / float(usedBuckets) : 0.0f;
}

bool Archive::LoadBlock(std::uint32_t index, std::uint32_t block, BlockBuffer& buffer) const
{
    const FileEntry& entry = entries_[index];
    const BlockRecord& record = entry.blocks[block];
    // Cleared first, so a failed load leaves the buffer holding nothing.
    buffer.archive = nullptr;
    // The buffers only grow, so one buffer serves later blocks without reallocating.
    if (buffer.stored.size() < record.storedSize)
        buffer.stored.resize(record.storedSize);
    if (buffer.real.size() < record.realSize)
        buffer.real.resize(record.realSize);
    bool read;
    {
        // A shared lock lets readers run together; BeginChange, Close and ReOpen take it alone to
        // swap the handle.
        std::shared_lock lock(handleLock_);
        read = Io().ReadAt(record.offset, buffer.stored.data(), record.storedSize);
    }
    if (!read) {
        LogMessage(LOG_ERROR,
                   "Error reading file '%s' from archive file '%s', archive file is corrupt and must be re-built.",
                   entry.name.c_str(), path_.c_str());
        return false;
    }
    uLongf realSize = record.realSize;
    const int result = uncompress(buffer.real.data(), &realSize, buffer.stored.data(), record.storedSize);
    // The stream must inflate to exactly the recorded size.
    if (result != Z_OK || realSize != record.realSize) {
        LogMessage(LOG_ERROR,
                   "Archive: Block decompression error in file '%s', block %u of %u. Expected size %u, actual size %u.\n",
                   entry.name.c_str(), block, static_cast<unsigned>(entry.blocks.size()), record.realSize,
                   static_cast<unsigned>(realSize));
        return false;
    }
    buffer.inflations++;
    buffer.archive = this;
    buffer.generation = generation_;
    buffer.entry = index;
    buffer.block = block;
    return true;
}

bool Archive::ReadFromFile(std::uint32_t index, void* destination, std::uint32_t offset, std::uint32_t size,
                           BlockBuffer* blockBuffer) const
{
    if (destination == nullptr || index >= entries_.size())
        return false;
    const FileEntry& entry = entries_[index];
    if (!entry.IsInUse() || offset > entry.realSize)
        return false;
    // Reads are cut at the entry's end: realSize 100, offset 90 and size 50 read 10 bytes, and an
    // offset of exactly 100 reads nothing and succeeds.
    size = std::min(size, entry.realSize - offset);
    if (size == 0)
        return true;
    auto* out = static_cast<std::uint8_t*>(destination);

    // The checksum covers the whole entry, so only whole-entry reads are verified.
    const bool wholeEntry = offset == 0 && size == entry.realSize;
    if (!entry.IsCompressed()) {
        bool read;
        {
            std::shared_lock lock(handleLock_);
            read = Io().ReadAt(std::uint64_t(entry.offset) + offset, out, size);
        }
        if (!read) {
            LogMessage(LOG_ERROR,
                       "Error reading file '%s' from archive file '%s', archive file is corrupt and must be re-built.",
                       entry.name.c_str(), path_.c_str());
            return false;
        }
        return !wholeEntry || VerifyEntry(index, destination);
    }

    BlockBuffer temporary;
    // A caller's buffer keeps the last block between calls, so reading an entry in order inflates
    // each block once.
    BlockBuffer& buffer = blockBuffer ? *blockBuffer : temporary;
    std::uint32_t position = offset;
    const std::uint32_t end = offset + size;
    while (position < end) {
        // Example: position kBlockSize + 5 lies in block 1 at byte 5, and takes at most kBlockSize
        // - 5 bytes from it.
        const std::uint32_t block = position / kBlockSize;
        const std::uint32_t inBlock = position % kBlockSize;
        const std::uint32_t count = std::min(kBlockSize - inBlock, end - position);
        // A block is held only for this archive, the same generation, entry and block; any change
        // to the tables bumps the generation.
        const bool held = buffer.archive == this && buffer.generation == generation_ &&
                          buffer.entry == std::int64_t(index) && buffer.block == block;
        if (!held && !LoadBlock(index, block, buffer)) {
            buffer.archive = nullptr;
            return false;
        }
        std::memcpy(out, buffer.real.data() + inBlock, count);
        out += count;
        position += count;
    }
    return !wholeEntry || VerifyEntry(index, destination);
}

bool Archive::VerifyEntry(std::uint32_t index, const void* bytes) const
{
    const FileEntry* entry = GetFileEntry(index);
    if (entry == nullptr)
        return false;
    // zlib sums at most 4 GiB a call: entries stay below that.
    return CheckEntrySum(*entry, static_cast<std::uint32_t>(adler32(
                                         adler32(0, nullptr, 0), static_cast<const Bytef*>(bytes), static_cast<uInt>(entry->realSize))));
}

bool Archive::CheckEntrySum(const FileEntry& entry, std::uint32_t sum) const
{
    if (sum == entry.adler)
        return true;
    LogMessage(LOG_ERROR,
               "Error reading file '%s' from archive file '%s': its checksum does not match (stored %08x, read %08x); "
               "archive file is corrupt and must be re-built.",
               entry.name.c_str(), path_.c_str(), entry.adler, sum);
    return false;
}

bool Archive::ExtractFileToMemory(std::uint32_t index, void* destination, std::uint32_t size) const
{
    const FileEntry* entry = GetFileEntry(index);
    if (entry == nullptr)
        return false;
    // A smaller size gives a partial read, which is not verified.
    return ReadFromFile(index, destination, 0, std::min(size, entry->realSize));
}

bool Archive::ExtractFileToDisk(std::uint32_t index, const std::string& directory) const
{
    const FileEntry* entry = GetFileEntry(index);
    if (entry == nullptr || !entry->IsInUse())
        return false;
    // Names read from the file are checked before they form a path on disk.
    if (!IsContainedName(entry->name)) {
        LogMessage(LOG_ERROR, "Archive: refusing to extract '%s' from '%s': the name leaves the target folder.",
                   entry->name.c_str(), path_.c_str());
        return false;
    }
    std::string target = directory;
    // Backslashes become slashes, and a slash is added before the name.
    std::replace(target.begin(), target.end(), '\\', '/');
    if (!target.empty() && target.back() != '/')
        target += '/';
    target += entry->name;

    std::error_code error;
    // Errors are ignored here; Create below fails if the folder is missing.
    std::filesystem::create_directories(std::filesystem::path(target).parent_path(), error);
    ReplacingFile out(target);
    if (!out.Create())
        return false;
    BlockBuffer buffer;
    // At least one byte and at most a block; pieces start at multiples of kBlockSize, so each read
    // loads one block into the shared buffer.
    std::vector<std::uint8_t> piece(std::min(kBlockSize, std::max<std::uint32_t>(entry->realSize, 1)));
    uLong sum = adler32(0, nullptr, 0);
    for (std::uint32_t at = 0; at < entry->realSize;) {
        const std::uint32_t count = std::min<std::uint32_t>(static_cast<std::uint32_t>(piece.size()), entry->realSize - at);
        if (!ReadFromFile(index, piece.data(), at, count, &buffer) || !out.File().WriteAt(at, piece.data(), count))
            return false;
        sum = adler32(sum, piece.data(), count);
        at += count;
    }
    // Commit is reached only when the sum over all bytes matches.
    return CheckEntrySum(*entry, static_cast<std::uint32_t>(sum)) && out.Commit();
}

bool Archive::ExtractAll(const std::string& directory, const ExtractProgress& progress) const
{
    bool all = true;
    const std::uint32_t count = GetNumFiles();
    for (std::uint32_t i = 0; i < count; ++i) {
        // Reported before each entry is tried.
        if (progress)
            progress(entries_[i], i, count);
        // The extraction comes first, so every entry is tried after a failure; the result is false
        // if any failed.
        all = ExtractFileToDisk(i, directory) && all;
    }
    return all;
}

void Archive::RecomputeDataEnd()
{
    // Entries need not lie in index order.
    dataEnd_ = kHeaderSize;
    // The data end is the furthest end of any entry or hole, never below the header.
    for (const FileEntry& entry : entries_)
        dataEnd_ = std::max(dataEnd_, std::uint64_t(entry.offset) + entry.storedSize);
}

int Archive::AddEntry(const std::string& name, std::uint32_t storedSize)
{
    // Duplicate names are refused; the first change also makes the working copy here.
    if (mode_ != MODE_UPDATE || name.empty() || FindFile(name) >= 0 || !BeginChange())
        return -1;

    // Best fit: the first freed hole of the new size, else of the smallest larger size.
    const auto hole = holesBySize_.lower_bound(storedSize);

    std::uint32_t index;
    if (hole != holesBySize_.end()) {
        // The entry takes the hole's index and offset; bytes of a larger hole past the new size
        // belong to no entry until Compact.
        index = hole->second;
        holesBySize_.erase(hole);
        FileEntry& entry = entries_[index];
        const std::uint32_t offset = entry.offset;
        // Example: a last hole at 5000 of 300 bytes ends the data at 5300; a 100-byte entry placed
        // there lets the data end fall back to 5100, unless another entry reaches further.
        const bool shrinksLast =
            std::uint64_t(offset) + entry.storedSize == dataEnd_ && storedSize < entry.storedSize;
        entry = FileEntry{};
        entry.offset = offset;
        entry.storedSize = storedSize;
        // A smaller entry in the last hole gives back the hole's tail.
        if (shrinksLast)
            RecomputeDataEnd();
    } else {
        const std::uint64_t offset = DataEnd();
        // Offsets are stored in 32 bits.
        if (offset + storedSize > std::numeric_limits<std::uint32_t>::max())
            return -1;
        index = static_cast<std::uint32_t>(entries_.size());
        entries_.emplace_back();
        entries_.back().offset = static_cast<std::uint32_t>(offset);
        dataEnd_ = offset + storedSize;
    }
    FileEntry& entry = entries_[index];
    entry.storedSize = storedSize;
    entry.name = name;
    entry.flags = FLAG_IN_USE;
    // Makes buffers holding blocks of a hole that now holds new data stop matching.
    generation_++;
    if (entries_.size() > capacity_) {
        // Grown by half again each time, so that rebuilding the index costs each add a constant.
        capacity_ = std::max<std::size_t>(256, entries_.size() + entries_.size() / 2);
        RebuildHash();
    } else {
        // The index still has room, so only the new name is linked.
        Chain(index);
    }
    return static_cast<int>(index);
}

int Archive::AddFileFromMemory(std::string_view name, const void* data, std::uint32_t size, int level)
{
    // Data may be null only for an empty entry.
    if (mode_ != MODE_UPDATE || (data == nullptr && size > 0))
        return -1;
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    // Captured by reference, so each call to the reader continues where the last stopped.
    std::uint32_t at = 0;
    return AddCompressed(NormalizeEntryName(name), size, level, FileTime{},
                         [&](std::uint8_t* destination, std::uint32_t count) {
                             std::memcpy(destination, bytes + at, count);
                             at += count;
                             return true;
                         });
}

int Archive::AddFileFromDisk(const std::string& path, int level)
{
    if (mode_ != MODE_UPDATE || path.empty())
        return -1;
    DiskFile source;
    FileTime time;
    if (!source.OpenRead(path) || !source.GetLastWriteTime(time))
        return -1;
    const std::int64_t size = source.GetSize();
    if (size < 0 || size > std::numeric_limits<std::uint32_t>::max())
        return -1;
    std::uint64_t at = 0;
    // The entry is named after the normalised path as given, folders included.
    return AddCompressed(NormalizeEntryName(path), static_cast<std::uint32_t>(size), level, time,
                         [&](std::uint8_t* destination, std::uint32_t count) {
                             const bool read = source.ReadAt(at, destination, count);
                             at += count;
                             return read;
                         });
}

// Reads the entry's bytes piece by piece through `read`, summing them; compressed entries are
// compressed whole before they take a place, raw ones are copied into their place as they come.
int Archive::AddCompressed(const std::string& name, std::uint32_t realSize, int level, const FileTime& time,
                           const std::function<bool(std::uint8_t*, std::uint32_t)>& read)
{
    if (name.empty() || FindFile(name) >= 0 || level < 0 || level > 9)
        return -1;
    std::vector<std::uint8_t> piece(std::min(kBlockSize, std::max<std::uint32_t>(realSize, 1)));
    uLong adler = adler32(0, nullptr, 0);
    int index;

    // Level 0 stores the bytes raw: their size is known, so the place is taken first and filled as
    // the bytes arrive.
    if (level == 0) {
        index = AddEntry(name, realSize);
        if (index < 0)
            return -1;
        const std::uint32_t offset = entries_[index].offset;
        for (std::uint32_t at = 0; at < realSize;) {
            const std::uint32_t count = std::min<std::uint32_t>(static_cast<std::uint32_t>(piece.size()), realSize - at);
            if (!read(piece.data(), count) || !Io().WriteAt(std::uint64_t(offset) + at, piece.data(), count)) {
                // A failed copy frees the place again as a hole.
                RemoveFile(static_cast<std::uint32_t>(index));
                return -1;
            }
            adler = adler32(adler, piece.data(), count);
            at += count;
        }
    } else {
        BlockCompressor compressor(level);
        for (std::uint32_t at = 0; at < realSize;) {
            const std::uint32_t count = std::min(kBlockSize, realSize - at);
            // No entry exists yet, so a failure here leaves the tables untouched.
            if (!read(piece.data(), count) || !compressor.Add(piece.data(), count))
                return -1;
            adler = adler32(adler, piece.data(), count);
            at += count;
        }
        // The place is taken only now that the compressed size is known.
        index = AddEntry(name, static_cast<std::uint32_t>(compressor.Stored().size()));
        if (index < 0)
            return -1;
        FileEntry& entry = entries_[index];
        if (!Io().WriteAt(entry.offset, compressor.Stored().data(), compressor.Stored().size())) {
            RemoveFile(static_cast<std::uint32_t>(index));
            return -1;
        }
        // Block offsets become absolute file offsets.
        entry.blocks = compressor.Place(entry.offset);
        entry.flags = FLAG_IN_USE | FLAG_COMPRESSED;
    }
    // Set last for both kinds, after the bytes are in place.
    FileEntry& entry = entries_[index];
    entry.realSize = realSize;
    entry.adler = static_cast<std::uint32_t>(adler);
    entry.time = time;
    return index;
}

bool Archive::RemoveFile(std::uint32_t index)
{
    if (mode_ != MODE_UPDATE || index >= entries_.size() || !entries_[index].IsInUse() || !BeginChange())
        return false;
    // Unchain needs the entry's name, so it runs before the entry is cleared.
    Unchain(index);
    FileEntry& entry = entries_[index];
    const std::uint32_t offset = entry.offset;
    const std::uint32_t storedSize = entry.storedSize;
    entry = FileEntry{};
    entry.offset = offset;
    entry.storedSize = storedSize;
    // The hole keeps its index, offset and size, ready for AddEntry to reuse.
    holesBySize_.emplace(storedSize, index);
    generation_++;
    return true;
}

bool Archive::Compact()
{
    // BeginChange also refuses archives not in update mode.
    if (!BeginChange())
        return false;
    generation_++;
    std::vector<FileEntry> kept;
    kept.reserve(entries_.size());
    // Free holes are dropped, so kept entries get new indexes by their position.
    for (FileEntry& entry : entries_)
        if (entry.IsInUse())
            kept.push_back(std::move(entry));

    // Moved in the order of their data, so that moving one down never overwrites one not yet moved.
    std::vector<std::size_t> byOffset(kept.size());
    for (std::size_t i = 0; i < kept.size(); ++i)
        byOffset[i] = i;
    // Stable, so entries at one offset (empty ones) keep their order.
    std::stable_sort(byOffset.begin(), byOffset.end(),
                     [&](std::size_t a, std::size_t b) { return kept[a].offset < kept[b].offset; });

    bool ok = true;
    std::uint32_t next = kHeaderSize;
    std::vector<std::uint8_t> piece;
    for (std::size_t i : byOffset) {
        FileEntry& entry = kept[i];
        const std::uint32_t from = entry.offset;
        // Pieces go front to back, so an overlapping move down never overwrites unread bytes.
        for (std::uint32_t at = 0; ok && from != next && at < entry.storedSize; at += kCopyPiece) {
            const std::uint32_t count = std::min(kCopyPiece, entry.storedSize - at);
            piece.resize(count);
            ok = Io().ReadAt(std::uint64_t(from) + at, piece.data(), count) &&
                 Io().WriteAt(std::uint64_t(next) + at, piece.data(), count);
        }
        if (!ok)
            break;
        entry.offset = next;
        for (BlockRecord& block : entry.blocks)
            block.offset = block.offset - from + next;
        next += entry.storedSize;
    }
    // Also on failure, so that the tables match the entries moved so far.
    entries_ = std::move(kept);
    holesBySize_.clear();
    // The index is sized to the kept entries, with holes gone.
    capacity_ = entries_.size();
    RebuildHash();
    RecomputeDataEnd();
    if (!ok) {
        // A half-moved entry cannot be trusted: the working copy is dropped at Close.
        failed_ = true;
        LogMessage(LOG_ERROR, "Archive: compaction of '%s' stopped on a write error.", path_.c_str());
    }
    return ok;
}

bool Archive::WriteTablesAndHeader()
{
    // Free holes have no blocks, and their names are not written.
    std::uint64_t blockCount = 0;
    std::uint64_t nameBytes = 0;
    for (const FileEntry& entry : entries_) {
        blockCount += entry.blocks.size();
        if (entry.IsInUse())
            nameBytes += entry.name.size() + 1;
    }
    // The tables follow the data; after Compact this is right past the last kept entry.
    const std::uint64_t tablesOffset = DataEnd();
    const std::uint64_t tableBytes = blockCount * kBlockRecordBytes + nameBytes + entries_.size() * kEntryRecordBytes;
    // Header and record fields are 32 bits wide.
    if (tablesOffset > std::numeric_limits<std::uint32_t>::max() ||
        blockCount * kBlockRecordBytes > std::numeric_limits<std::uint32_t>::max() ||
        nameBytes > std::numeric_limits<std::uint32_t>::max())
        return false;

    std::vector<std::uint8_t> tables(static_cast<std::size_t>(tableBytes));
    std::uint8_t* blockOut = tables.data();
    char* nameOut = reinterpret_cast<char*>(tables.data() + blockCount * kBlockRecordBytes);
    std::uint8_t* entryOut = tables.data() + blockCount * kBlockRecordBytes + nameBytes;
    std::uint32_t blockIndex = 0;
    std::uint32_t nameOffset = 0;
    for (const FileEntry& entry : entries_) {
        // The fields go in the order ReadTables reads them; holes get a name length of 0.
        const std::uint32_t fields[11] = {entry.flags,
                                          entry.offset,
                                          entry.storedSize,
                                          entry.realSize,
                                          entry.adler,
                                          entry.time.low,
                                          entry.time.high,
                                          static_cast<std::uint32_t>(entry.blocks.size()),
                                          blockIndex,
                                          entry.IsInUse() ? static_cast<std::uint32_t>(entry.name.size()) : 0,
                                          nameOffset};
        for (std::uint32_t field : fields) {
            Put32(entryOut, field);
            entryOut += 4;
        }
        for (const BlockRecord& block : entry.blocks) {
            Put32(blockOut, block.offset);
            Put32(blockOut + 4, block.storedSize);
            Put32(blockOut + 8, block.realSize);
            blockOut += kBlockRecordBytes;
        }
        blockIndex += static_cast<std::uint32_t>(entry.blocks.size());
        if (entry.IsInUse()) {
            std::memcpy(nameOut + nameOffset, entry.name.data(), entry.name.size());
            nameOut[nameOffset + entry.name.size()] = '\0';
            nameOffset += static_cast<std::uint32_t>(entry.name.size() + 1);
        }
    }

    std::uint8_t header[kHeaderSize] = {};
    Put32(header, kMagic);
    Put32(header + 4, kVersion);
    Put32(header + 8, static_cast<std::uint32_t>(entries_.size()));
    Put32(header + 12, static_cast<std::uint32_t>(blockCount));
    Put32(header + 16, static_cast<std::uint32_t>(blockCount * kBlockRecordBytes));
    Put32(header + 20, static_cast<std::uint32_t>(nameBytes));
    Put32(header + 24, static_cast<std::uint32_t>(tablesOffset));

    // The working copy, since Close calls BeginChange before writing.
    DiskFile& out = Io();
    // Truncate drops whatever followed the new tables, and the header goes last.
    return out.WriteAt(tablesOffset, tables.data(), tables.size()) && out.Truncate(tablesOffset + tables.size()) &&
           out.WriteAt(0, header, kHeaderSize);
}

} // namespace GAME
