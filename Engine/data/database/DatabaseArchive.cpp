/*
 * Reads database files into the archive and serves record payloads and string ids from them.
 * LoadFromMemory copies the archive's state under mutex_. Without the lock, Parse checks the
 * header, tables and index into a ParsedFile, and VerifySums checks the trailer. Only then does
 * Commit, under the lock, append the record data, fill the shared string table and file each
 * record by its normalised name. GetRecord normalises the name, and ReadRecordLocked returns the
 * payload in place, or copied or inflated into the one shared buffer_, with string ids rewritten
 * through remap_ or baseCanonical_ when needed.
 */
#include "data/database/DatabaseArchive.h"

#include "core/system/Log.h"
#include "data/database/StringList.h"
#include "data/streams/BinaryReader.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <zlib.h>

namespace GAME {

namespace {

// Assembles a little-endian word one byte at a time, so the pointer needs no alignment and the
// host's byte order does not matter.
std::uint32_t ReadWord(const std::uint8_t* bytes)
{
    return static_cast<std::uint32_t>(bytes[0]) | static_cast<std::uint32_t>(bytes[1]) << 8 |
           static_cast<std::uint32_t>(bytes[2]) << 16 | static_cast<std::uint32_t>(bytes[3]) << 24;
}

// The inverse of ReadWord: stores the low byte first.
void WriteWord(std::uint8_t* bytes, std::uint32_t value)
{
    bytes[0] = static_cast<std::uint8_t>(value);
    bytes[1] = static_cast<std::uint8_t>(value >> 8);
    bytes[2] = static_cast<std::uint8_t>(value >> 16);
    bytes[3] = static_cast<std::uint8_t>(value >> 24);
}

// Continues an Adler-32 value; called with a null pointer and size 0 it returns zlib's starting
// value, which VerifySums seeds every sum with.
std::uint32_t Adler(std::uint32_t running, const std::uint8_t* bytes, std::size_t size)
{
    // zlib takes at most 4 GiB a call; database files are far smaller.
    return static_cast<std::uint32_t>(adler32(running, bytes, static_cast<uInt>(size)));
}

// The size buffer_ starts at; Inflate grows it as payloads need, up to kMaxRecordSize.
constexpr std::size_t kInitialBufferSize = 10240;

// A record name as records are filed (lower case, '\\' between parts), on the stack when it
// is of usual length.
class RecordNameKey {
public:
    // Names of up to 256 characters are written into local_ and longer ones into heap_; view_ then
    // covers the written text, so the key lives only as long as this object.
    explicit RecordNameKey(std::string_view name)
    {
        char* out = local_;
        if (name.size() > sizeof local_) {
            heap_.resize(name.size());
            out = heap_.data();
        }
        for (std::size_t i = 0; i < name.size(); ++i) {
            const char c = name[i];
            // Only ASCII capitals are lowered, and '/' becomes '\'; for example "Records/Item.DBR"
            // becomes "records\item.dbr".
            out[i] = c == '/' ? '\\' : (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
        }
        view_ = std::string_view(out, name.size());
    }
    // Copies are barred because view_ points into this object's own local_ or heap_, and a copy
    // would still view the original's storage.
    RecordNameKey(const RecordNameKey&) = delete;
    RecordNameKey& operator=(const RecordNameKey&) = delete;

    std::string_view View() const { return view_; }

private:
    char local_[256];
    std::string heap_;
    std::string_view view_;
};

} // namespace

// One zlib inflater reused for every record.
struct DatabaseArchive::InflateStream {
    InflateStream()
    {
        // Zeroing leaves zalloc, zfree and opaque null, which tells zlib to use its own allocator.
        std::memset(&stream, 0, sizeof stream);
        // ready records whether init succeeded, so the destructor ends only an initialised stream
        // and Inflate refuses to use a failed one.
        ready = inflateInit(&stream) == Z_OK;
    }
    ~InflateStream()
    {
        if (ready)
            inflateEnd(&stream);
    }
    z_stream stream;
    bool ready = false;
};

// What a file holds, checked, before anything of it enters the archive.
struct DatabaseArchive::ParsedFile {
    std::uint32_t versionWord = 0;
    std::size_t indexOffset = 0;
    std::size_t indexBytes = 0;
    std::size_t stringOffset = 0;
    std::size_t stringBytes = 0;
    std::size_t contentEnd = 0; // where the checksum trailer starts, or the file's end
    bool hasTrailer = false;
    std::uint32_t statedSums[4] = {0, 0, 0, 0};   // from the trailer
    std::uint32_t computedSums[4] = {0, 0, 0, 0}; // of the bytes
    StringList strings;
    std::vector<IndexedRecord> records;
};

// buffer_ is sized up front so small records inflate without growing it.
DatabaseArchive::DatabaseArchive() : buffer_(kInitialBufferSize) {}

DatabaseArchive::~DatabaseArchive() = default;

std::string DatabaseArchive::NormalizeRecordName(std::string_view name)
{
    // Applies the same rewrite GetRecord uses for lookups, so the result matches how records are
    // filed.
    return std::string(RecordNameKey(name).View());
}

bool DatabaseArchive::Parse(const std::uint8_t* bytes, std::size_t size, const LoadState& into, ParsedFile& file)
{
    const bool isMerge = into.isMerge;
    // Every check below fails the whole load and leaves the archive untouched, since nothing is
    // committed until Parse returns true.
    if (size < kHeaderSize) {
        LogMessage(LOG_ERROR, "Database archive is too short (%zu bytes)", size);
        return false;
    }
    file.versionWord = ReadWord(bytes);
    // The low 16 bits are the version; the high bits carry the compressed and checksum flags.
    const std::uint32_t version = file.versionWord & 0xFFFF;
    if (version < kMinimumVersion) {
        LogMessage(LOG_ERROR, "Database archive version %u is not supported", version);
        return false;
    }
    // Compression is compared because ReadRecordLocked decides between inflating and reading as
    // stored from the single versionWord_ for every record; merging into an empty archive has
    // nothing to compare with.
    if (isMerge && into.loaded && (file.versionWord & kCompressedFlag) != (into.versionWord & kCompressedFlag)) {
        LogMessage(LOG_ERROR, "Merged database archive is not compressed as the main one is");
        return false;
    }
    file.indexOffset = ReadWord(bytes + 4);
    file.indexBytes = ReadWord(bytes + 8);
    const std::uint32_t recordCount = ReadWord(bytes + 12);
    file.stringOffset = ReadWord(bytes + 16);
    file.stringBytes = ReadWord(bytes + 20);
    file.hasTrailer = (file.versionWord & kChecksumFlag) != 0;
    if (file.hasTrailer && size < kHeaderSize + kTrailerSize) {
        LogMessage(LOG_ERROR, "Database archive is too short for its checksums");
        return false;
    }
    // The tables must lie between the header and the trailer; for example a 1000-byte file with a
    // trailer has contentEnd 984, so an index at 900 of 90 bytes, ending at 990, is rejected
    // below.
    file.contentEnd = file.hasTrailer ? size - kTrailerSize : size;

    // Offsets and sizes are 32-bit: their sums cannot overflow a size_t.
    if (file.indexOffset < kHeaderSize || file.indexOffset + file.indexBytes > file.contentEnd ||
        file.stringOffset < kHeaderSize || file.stringOffset + file.stringBytes > file.contentEnd) {
        LogMessage(LOG_ERROR, "Database archive tables lie outside the file");
        return false;
    }

    BinaryReader stringReader(bytes + file.stringOffset, file.stringBytes);
    if (!file.strings.Read(stringReader)) {
        LogMessage(LOG_ERROR, "Database archive string table is corrupt");
        return false;
    }

    // An index entry takes at least 24 bytes.
    BinaryReader indexReader(bytes + file.indexOffset, file.indexBytes);
    // The 24 bytes are the name id, an empty text's length and four words; for example 240 index
    // bytes allow at most 10 records, which also bounds the reserve below by the file's size.
    if (recordCount > file.indexBytes / 24) {
        LogMessage(LOG_ERROR, "Database archive record index is shorter than its %u records", recordCount);
        return false;
    }
    // Record offsets count from byte 24, and the record data ends where the index starts; an index
    // at 5024 leaves 5000 bytes of data.
    const std::size_t dataBytes = file.indexOffset - kHeaderSize;
    file.records.reserve(recordCount);
    for (std::uint32_t i = 0; i < recordCount; ++i) {
        IndexedRecord record;
        record.nameId = indexReader.ReadUInt32();
        // The entry's text is not used: it is only skipped.
        const std::uint32_t textLength = indexReader.ReadUInt32();
        // A too-long or unreachable text is noted here but judged after the remaining reads,
        // together with the reader's failed state.
        const bool textThere = textLength <= BinaryReader::kMaxStringLength && indexReader.Seek(indexReader.Tell() + textLength);
        record.offset = indexReader.ReadUInt32();
        record.storedSize = indexReader.ReadUInt32();
        record.extra[0] = indexReader.ReadUInt32();
        record.extra[1] = indexReader.ReadUInt32();
        if (!textThere || indexReader.HasFailed()) {
            LogMessage(LOG_ERROR, "Database archive record index is corrupt at record %u", i);
            return false;
        }
        // A bad name or range drops only that record; the file still loads.
        if (record.nameId >= file.strings.Count()) {
            LogMessage(LOG_ERROR, "Database record %u has no name (string %u); it is left out", i, record.nameId);
            continue;
        }
        // The widening keeps offset plus size from wrapping in 32 bits: 0xFFFFFFF0 plus 0x20 would
        // otherwise wrap to 0x10 and pass.
        if (static_cast<std::size_t>(record.offset) + record.storedSize > dataBytes) {
            LogMessage(LOG_ERROR, "Database record %s lies outside the record data; it is left out",
                       std::string(file.strings[record.nameId]).c_str());
            continue;
        }
        file.records.push_back(record);
    }
    return true;
}

// The four summed ranges of a file, in the trailer's order.
std::array<DatabaseArchive::Section, 4> DatabaseArchive::SummedSections(const ParsedFile& file)
{
    // Record data runs from the end of the header to the start of the index; the order here is the
    // trailer's, and the position in it indexes computedSums, statedSums and checksums_.
    return {{{0, file.contentEnd, "file"},
             {file.stringOffset, file.stringBytes, "string table"},
             {kHeaderSize, file.indexOffset - kHeaderSize, "record data"},
             {file.indexOffset, file.indexBytes, "record index"}}};
}

void DatabaseArchive::VerifySums(const std::uint8_t* bytes, ParsedFile& file)
{
    const std::array<Section, 4> sections = SummedSections(file);
    const std::uint32_t start = Adler(0, nullptr, 0);
    // Starting at 1 sums the three tables; the whole-file sum at 0 is worked out after.
    for (std::size_t i = 1; i < sections.size(); ++i)
        file.computedSums[i] = Adler(start, bytes + sections[i].offset, sections[i].size);
    // The whole file is its header and the three sections; when they lie back to back, its sum
    // follows from theirs without reading the bytes again.
    std::array<Section, 4> parts = {{{0, kHeaderSize, nullptr}, sections[1], sections[2], sections[3]}};
    // The header is summed on its own, as the first of the four parts that may make up the file.
    std::array<std::uint32_t, 4> partSums = {Adler(start, bytes, kHeaderSize), file.computedSums[1],
                                             file.computedSums[2], file.computedSums[3]};
    std::array<std::size_t, 4> order = {0, 1, 2, 3};
    // Sorting by offset gives the order in which adler32_combine must join the parts, since it
    // appends the second sum's bytes after the first's.
    std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return parts[a].offset < parts[b].offset; });
    std::size_t end = 0;
    std::uint32_t whole = start;
    for (const std::size_t part : order) {
        // A gap or overlap stops the combining; unless the parts joined so far reach contentEnd,
        // the file is then summed directly below.
        if (parts[part].offset != end)
            break;
        whole = static_cast<std::uint32_t>(adler32_combine(whole, partSums[part], static_cast<z_off_t>(parts[part].size)));
        end += parts[part].size;
    }
    // With header 0-24, data 24-5024, index 5024-5264 and strings 5264-6000, end reaches a
    // contentEnd of 6000 and the combined sum is used; ten bytes of padding before the trailer
    // would force the direct pass.
    file.computedSums[0] = end == file.contentEnd ? whole : Adler(start, bytes, file.contentEnd);

    for (std::size_t i = 0; i < sections.size(); ++i) {
        // The trailer's four words follow contentEnd in SummedSections' order; a mismatch is only
        // logged, and the load goes on with the stated sums kept.
        file.statedSums[i] = ReadWord(bytes + file.contentEnd + 4 * i);
        if (file.computedSums[i] != file.statedSums[i])
            LogMessage(LOG_ERROR, "Database archive checksum of the %s does not match (stored %08x, computed %08x)",
                       sections[i].what, file.statedSums[i], file.computedSums[i]);
    }
}

void DatabaseArchive::UpdateChecksums(const ParsedFile& file)
{
    const std::array<Section, 4> sections = SummedSections(file);
    // On the first file the stated sums are taken as they are; combining then appends each merged
    // section's computed sum with that section's length.
    for (std::size_t i = 0; i < sections.size(); ++i) {
        // The sums are the ones the file states, as peers compare them; a merged file continues
        // them, as if its sections followed the first file's.
        checksums_[i] = haveChecksums_ ? static_cast<std::uint32_t>(adler32_combine(
                                             checksums_[i], file.computedSums[i], static_cast<z_off_t>(sections[i].size)))
                                       : file.statedSums[i];
    }
    // Set only here, so when the first file has no trailer a merged file's stated sums start the
    // values rather than continuing them.
    haveChecksums_ = true;
}

void DatabaseArchive::FileRecord(const RecordEntry& entry)
{
    const std::uint32_t hash = TextIndex::Hash(entry.Name());
    // The index holds only positions into records_, so the lambda gives it each candidate's name
    // to compare.
    const std::uint32_t filed =
        recordsByName_.Find(entry.Name(), hash, [this](std::uint32_t i) { return records_[i].Name(); });
    if (filed != TextIndex::kNone) {
        // Replacing in place keeps the position the index already holds, so a merged record
        // overrides the base one of the same name.
        records_[filed] = entry;
        return;
    }
    // The position is records_.size() before the push_back, which is where the entry lands.
    recordsByName_.Insert(hash, static_cast<std::uint32_t>(records_.size()));
    records_.push_back(entry);
}

void DatabaseArchive::Commit(const std::uint8_t* bytes, bool isMerge, ParsedFile& file)
{
    // A merged file's data goes after what is already held, so its offsets shift by base: with
    // 5000 bytes held, a record at 100 lands at 5100.
    const std::size_t base = data_.size();
    // Only the record data is copied from the caller's bytes; the strings arrive through
    // file.strings.
    data_.insert(data_.end(), bytes + kHeaderSize, bytes + file.indexOffset);
    // The version word, and with it the compression flag, comes from the first file only.
    if (!loaded_)
        versionWord_ = file.versionWord;
    const auto entryOf = [&](const IndexedRecord& record, std::uint32_t nameId, std::string_view name) {
        RecordEntry entry;
        entry.name = name.data();
        entry.nameLength = static_cast<std::uint32_t>(name.size());
        entry.nameId = nameId;
        entry.offset = base + record.offset;
        entry.storedSize = record.storedSize;
        entry.extra[0] = record.extra[0];
        entry.extra[1] = record.extra[1];
        entry.merged = isMerge;
        return entry;
    };
    records_.reserve(records_.size() + file.records.size());

    if (isMerge) {
        // Ids of this file -> ids of the shared table; record names are the table's texts.
        remap_.resize(file.strings.Count());
        for (std::size_t i = 0; i < file.strings.Count(); ++i)
            remap_[i] = strings_.FindOrAdd(file.strings[i]);
        merged_ = true;
        for (const IndexedRecord& record : file.records) {
            // Parse kept only records whose nameId is below the string count, so this index is in
            // range.
            const std::uint32_t nameId = remap_[record.nameId];
            FileRecord(entryOf(record, nameId, strings_.GetText(nameId)));
        }
    } else {
        // The table takes over the block the names lie in, so they stay where they are.
        std::vector<std::string_view> names;
        names.reserve(file.records.size());
        for (const IndexedRecord& record : file.records)
            names.push_back(file.strings[record.nameId]);
        // Repeated texts map to their first id, so that a lookup by text finds every field and
        // record filed under any copy.
        strings_.Assign(std::move(file.strings), &baseCanonical_);
        // This branch runs only for the first file into an empty archive, since isMerge is true
        // whenever something is loaded already.
        recordsByName_.Clear(file.records.size());
        for (std::size_t i = 0; i < file.records.size(); ++i) {
            const IndexedRecord& record = file.records[i];
            // With ids 3 and 9 holding the same text, a record whose name is id 9 is filed with
            // nameId 3.
            const std::uint32_t nameId = baseCanonical_.empty() ? record.nameId : baseCanonical_[record.nameId];
            FileRecord(entryOf(record, nameId, names[i]));
        }
    }
    // Checksums are taken only from files with a trailer; others leave checksums_ as it was.
    if (file.hasTrailer)
        UpdateChecksums(file);
    loaded_ = true;
}

bool DatabaseArchive::LoadFromMemory(const void* data, std::size_t size, bool merge)
{
    if (data == nullptr) {
        LogMessage(LOG_ERROR, "Database archive is empty");
        return false;
    }
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    // The file is checked outside the lock, so that nothing is logged while readers wait.
    LoadState into;
    {
        std::lock_guard lock(mutex_);
        // isMerge is set when anything is loaded or merge is asked; the copy lets Parse and the
        // merge check below run without the lock.
        into = {loaded_, merged_, versionWord_, loaded_ || merge};
    }
    // A file loaded after another is merged into it, and so is one loaded with `merge` into an
    // empty archive (its records then keep their own ids through the remap table).
    if (into.isMerge && into.merged) {
        LogMessage(LOG_ERROR, "A database archive is merged already; another one is refused");
        return false;
    }
    ParsedFile file;
    // Parse and VerifySums work on the caller's bytes only; a failure here leaves the archive as
    // it was.
    if (!Parse(bytes, size, into, file))
        return false;
    if (file.hasTrailer)
        VerifySums(bytes, file);
    std::lock_guard lock(mutex_);
    // The lock is held again only while Commit changes the archive's members.
    Commit(bytes, into.isMerge, file);
    return true;
}

void DatabaseArchive::RemapIds(std::uint8_t* payload, std::size_t size, const std::vector<std::uint32_t>& table)
{
    // Ids past the table's end become kNoString rather than indexing out of range.
    const auto map = [&table](std::uint8_t* word) {
        const std::uint32_t id = ReadWord(word);
        WriteWord(word, id < table.size() ? table[id] : kNoString);
    };
    std::size_t position = 0;
    // Each field is a header word (type in the low 16 bits, count in the high 16), a field-name
    // id, then count value words; for example 0x00030002 is type 2 with 3 values, 20 bytes in all.
    while (size - position >= 8) {
        const std::uint32_t header = ReadWord(payload + position);
        const std::uint32_t type = header & 0xFFFF;
        const std::size_t count = header >> 16;
        // A field whose values would run past the payload ends the walk, leaving the rest
        // unchanged.
        if (count * 4 > size - position - 8)
            return;
        // The field-name id is rewritten for every field; values only for type 2, whose words are
        // string ids.
        map(payload + position + 4);
        position += 8;
        if (type == 2) {
            for (std::size_t i = 0; i < count; ++i)
                map(payload + position + 4 * i);
        }
        position += count * 4;
    }
}

int DatabaseArchive::Inflate(const RecordEntry& entry, std::size_t& size)
{
    // The inflater is made on first use and reused, with inflateReset below, for every record
    // after.
    if (!inflater_)
        inflater_ = std::make_unique<InflateStream>();
    z_stream& stream = inflater_->stream;
    // A failed init or reset returns Z_STREAM_ERROR before anything is read.
    if (!inflater_->ready || inflateReset(&stream) != Z_OK)
        return Z_STREAM_ERROR;
    // zlib's next_in is non-const, but inflate only reads the stored bytes.
    stream.next_in = const_cast<Bytef*>(data_.data() + entry.offset);
    stream.avail_in = entry.storedSize;
    std::size_t produced = 0;
    for (;;) {
        // next_out is set again each pass because resizing may move buffer_; the bytes already
        // produced are kept by the resize.
        stream.next_out = buffer_.data() + produced;
        stream.avail_out = static_cast<uInt>(buffer_.size() - produced);
        const int result = inflate(&stream, Z_FINISH);
        // produced counts all output so far, as avail_out was set to the room after it.
        produced = buffer_.size() - stream.avail_out;
        if (result == Z_STREAM_END) {
            size = produced;
            return Z_OK;
        }
        const bool needsRoom = (result == Z_OK || result == Z_BUF_ERROR) && stream.avail_out == 0;
        // Output that stops for any reason other than a full buffer, or a buffer already at
        // kMaxRecordSize, ends the call; Z_OK there is turned into Z_BUF_ERROR so that GetRecord
        // logs it.
        if (!needsRoom || buffer_.size() >= kMaxRecordSize)
            return result == Z_OK ? Z_BUF_ERROR : result;
        // Geometric growth: a large record costs a few reallocations, not one per kilobyte.
        const std::size_t wanted = std::max(buffer_.size() * 2, std::size_t{3} * entry.storedSize);
        buffer_.resize(std::min(wanted, kMaxRecordSize));
    }
}

bool DatabaseArchive::GetRecord(const char* name, const void*& data, std::size_t& size)
{
    // The outputs are cleared first, so a missing record or a failed read leaves them null and 0.
    data = nullptr;
    size = 0;
    if (name == nullptr)
        return false;
    // The name is normalised and hashed before the lock is taken, keeping the locked part short.
    const RecordNameKey key(name);
    const std::uint32_t hash = TextIndex::Hash(key.View());
    int result = Z_OK;
    {
        std::lock_guard lock(mutex_);
        result = ReadRecordLocked(key.View(), hash, data, size);
    }
    // Logged once the lock is given up.
    if (result != Z_OK)
        LogMessage(LOG_ERROR, "Error decompressing database record: %d", result);
    // Success is judged by data alone: a missing record returns Z_OK with data null and logs
    // nothing.
    return data != nullptr;
}

int DatabaseArchive::ReadRecordLocked(std::string_view name, std::uint32_t hash, const void*& data, std::size_t& size)
{
    const std::uint32_t found = recordsByName_.Find(name, hash, [this](std::uint32_t i) { return records_[i].Name(); });
    if (found == TextIndex::kNone)
        return Z_OK;
    const RecordEntry& entry = records_[found];
    // Merged records map ids through remap_, base records through baseCanonical_ only when texts
    // repeat, and otherwise no rewriting is needed.
    const std::vector<std::uint32_t>* ids = entry.merged ? &remap_ : (baseCanonical_.empty() ? nullptr : &baseCanonical_);

    std::size_t payloadSize = entry.storedSize;
    // A compressed archive inflates every record into buffer_, and ids are rewritten there
    // afterwards.
    if ((versionWord_ & kCompressedFlag) != 0) {
        if (const int result = Inflate(entry, payloadSize); result != Z_OK)
            return result;
    } else if (ids != nullptr) {
        // Ids are rewritten in a copy, so that the block keeps the file's own ids.
        if (buffer_.size() < payloadSize)
            buffer_.resize(payloadSize);
        std::memcpy(buffer_.data(), data_.data() + entry.offset, payloadSize);
    } else {
        // With neither inflation nor remapping the payload is returned in place in data_, with no
        // copy.
        data = data_.data() + entry.offset;
        size = payloadSize;
        return Z_OK;
    }
    // Reached with the payload in buffer_, whether inflated or copied.
    if (ids != nullptr)
        RemapIds(buffer_.data(), payloadSize, *ids);
    data = buffer_.data();
    size = payloadSize;
    return Z_OK;
}

std::uint32_t DatabaseArchive::AddString(std::string_view text)
{
    return strings_.FindOrAdd(text);
}

std::uint32_t DatabaseArchive::FindString(std::string_view text) const
{
    // StringTable's kNotFound is turned into kNoString for callers.
    const int id = strings_.Find(text);
    return id == StringTable::kNotFound ? kNoString : static_cast<std::uint32_t>(id);
}

std::uint32_t DatabaseArchive::AddConstString(const char* text)
{
    if (text == nullptr)
        return kNoString;
    // The address-keyed lookup is tried first; on a miss the text is found or added by content.
    const int id = strings_.FindConst(text);
    return id == StringTable::kNotFound ? strings_.FindOrAdd(text) : static_cast<std::uint32_t>(id);
}

std::uint32_t DatabaseArchive::FindConstString(const char* text) const
{
    const int id = strings_.FindConst(text);
    return id == StringTable::kNotFound ? kNoString : static_cast<std::uint32_t>(id);
}

const char* DatabaseArchive::GetString(std::uint32_t id) const
{
    return strings_.GetString(id);
}

unsigned int DatabaseArchive::GetChecksum() const
{
    std::lock_guard lock(mutex_);
    // Index 1 is the string table in SummedSections' order.
    return checksums_[1];
}

std::size_t DatabaseArchive::GetRecordCount() const
{
    std::lock_guard lock(mutex_);
    return records_.size();
}

bool DatabaseArchive::IsCompressed() const
{
    std::lock_guard lock(mutex_);
    return (versionWord_ & kCompressedFlag) != 0;
}

bool DatabaseArchive::HasMergedDatabase() const
{
    std::lock_guard lock(mutex_);
    return merged_;
}

} // namespace GAME
