/*
 * Builds database archive bytes in memory, from records added in code or parsed from text files.
 * Each Record appends typed fields to its own payload. Field names and string values become ids in
 * the builder's shared string table, where repeated text keeps its first id. Build lays out a
 * header, the record payloads (zlib-compressed if the settings ask), an index of name ids, offsets
 * and sizes, the string table and optional Adler-32 sums, then fills in the header words once
 * every offset is known. WriteFile writes that result through a ReplacingFile.
 */
#include "DatabaseBuilder/DatabaseBuilder.h"

#include "core/text/BasicTextParser.h"
#include "core/text/TextUtilities.h"
#include "data/database/DatabaseArchive.h"
#include "data/database/LoadTable.h"
#include "data/files/ReplacingFile.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <zlib.h>

namespace GAME::Tools {

namespace {

// Little-endian whatever the host order: 0x01020304 appends bytes 04 03 02 01.
void PutWord(std::string& out, std::uint32_t value)
{
    const char bytes[4] = {static_cast<char>(value), static_cast<char>(value >> 8), static_cast<char>(value >> 16),
                           static_cast<char>(value >> 24)};
    out.append(bytes, 4);
}

// Patches four bytes already in out. Build uses it for header words whose values are known only
// after everything else is appended.
void SetWord(std::string& out, std::size_t offset, std::uint32_t value)
{
    std::string bytes;
    PutWord(bytes, value);
    out.replace(offset, 4, bytes);
}

// Length-prefixed with no terminator: "ab" becomes 02 00 00 00 'a' 'b', and empty text is a single
// zero word.
void PutString(std::string& out, const std::string& text)
{
    PutWord(out, static_cast<std::uint32_t>(text.size()));
    out += text;
}

// Adler-32 from zlib's initial value over [offset, offset + size). The size is narrowed to uInt.
std::uint32_t Adler(const std::string& bytes, std::size_t offset, std::size_t size)
{
    return static_cast<std::uint32_t>(
        adler32(adler32(0, nullptr, 0), reinterpret_cast<const Bytef*>(bytes.data() + offset), static_cast<uInt>(size)));
}

// The whole trimmed text must parse, with one leading plus allowed. " 7 " and "+12" pass, while
// "12a", "1.5" and "" fail. So does a value past 32 bits, which from_chars reports as out of
// range.
bool ReadsAsInt(std::string_view text, std::int32_t& value)
{
    text = TrimSpace(text);
    if (!text.empty() && text.front() == '+')
        text.remove_prefix(1);
    const auto result = std::from_chars(text.data(), text.data() + text.size(), value);
    return !text.empty() && result.ec == std::errc() && result.ptr == text.data() + text.size();
}

// A sign and digits only: text meant as an integer, whether or not it fits 32 bits.
bool LooksLikeInt(std::string_view text)
{
    // "99999999999" looks like an integer but fails ReadsAsInt; AddTextRecord uses that difference
    // to spot out-of-range integers.
    text = TrimSpace(text);
    if (!text.empty() && (text.front() == '+' || text.front() == '-'))
        text.remove_prefix(1);
    return !text.empty() && text.find_first_not_of("0123456789") == std::string_view::npos;
}

// The general format also accepts plain integers such as "3", so an integer list reads as floats
// too, and AddTextRecord must test ints first.
bool ReadsAsFloat(std::string_view text, float& value)
{
    text = TrimSpace(text);
    if (!text.empty() && text.front() == '+')
        text.remove_prefix(1);
    // A number has digits: "inf" and "nan" stay text.
    if (text.find_first_of("0123456789") == std::string_view::npos)
        return false;
    const auto result = std::from_chars(text.data(), text.data() + text.size(), value, std::chars_format::general);
    return result.ec == std::errc() && result.ptr == text.data() + text.size();
}

} // namespace

// The name is normalised and interned at construction, so its id exists before any field is added.
DatabaseBuilder::Record::Record(DatabaseBuilder& builder, std::string name)
    : builder_(builder), name_(DatabaseArchive::NormalizeRecordName(name)), nameId_(builder.AddString(name_))
{
}

// A field is a header word (type in the low 16 bits, value count in the high 16), then the name's
// string id, then one word per value. Three values of type T give T | 3 << 16.
DatabaseBuilder::Record& DatabaseBuilder::Record::Field(std::uint32_t type, const std::string& name,
                                                        const std::vector<std::uint32_t>& words)
{
    PutWord(payload_, (type & 0xFFFF) | static_cast<std::uint32_t>(words.size()) << 16);
    PutWord(payload_, builder_.AddString(name));
    for (const std::uint32_t word : words)
        PutWord(payload_, word);
    return *this;
}

// Each value keeps its bit pattern as an unsigned word, so -1 is stored as 0xFFFFFFFF.
DatabaseBuilder::Record& DatabaseBuilder::Record::Int(const std::string& name, const std::vector<std::int32_t>& values)
{
    return Field(FIELD_INT, name, std::vector<std::uint32_t>(values.begin(), values.end()));
}

// Stores each float's bit pattern, not a converted integer.
DatabaseBuilder::Record& DatabaseBuilder::Record::Float(const std::string& name, const std::vector<float>& values)
{
    std::vector<std::uint32_t> words(values.size());
    std::memcpy(words.data(), values.data(), values.size() * 4);
    return Field(FIELD_FLOAT, name, words);
}

// Values are stored as string ids, so equal strings anywhere in the database share one id.
DatabaseBuilder::Record& DatabaseBuilder::Record::String(const std::string& name, const std::vector<std::string>& values)
{
    std::vector<std::uint32_t> words;
    for (const std::string& value : values)
        words.push_back(builder_.AddString(value));
    return Field(FIELD_STRING, name, words);
}

// true is stored as 1, false as 0.
DatabaseBuilder::Record& DatabaseBuilder::Record::Bool(const std::string& name, const std::vector<bool>& values)
{
    return Field(FIELD_BOOL, name, std::vector<std::uint32_t>(values.begin(), values.end()));
}

// Appends the bytes with no field header; the caller supplies a well-formed field.
DatabaseBuilder::Record& DatabaseBuilder::Record::Raw(const std::string& bytes)
{
    payload_ += bytes;
    return *this;
}

DatabaseBuilder::DatabaseBuilder(Settings settings) : settings_(settings) {}

// Returns the id text already has, or appends it. Ids count up from 0 in first-seen order.
std::uint32_t DatabaseBuilder::AddString(const std::string& text)
{
    const auto found = ids_.find(text);
    return found != ids_.end() ? found->second : AppendString(text);
}

// An id is its string's index in strings_, which is the order Build writes the table in, so
// strings_ and ids_ must change together.
std::uint32_t DatabaseBuilder::AppendString(const std::string& text)
{
    const auto id = static_cast<std::uint32_t>(strings_.size());
    strings_.push_back(text);
    ids_.emplace(text, id);
    return id;
}

// Records are kept in the order added, which is the order Build writes them.
DatabaseBuilder::Record& DatabaseBuilder::AddRecord(const std::string& name)
{
    return records_.emplace_back(*this, name);
}

// Each key's value is split into elements, and the field takes the first type every element reads
// as: int, then float, then bool, else string. "1,2" gives Int, "1,2.5" gives Float, and "true,1"
// gives String.
DatabaseBuilder::Record& DatabaseBuilder::AddTextRecord(const std::string& name, const std::string& text)
{
    Record& record = AddRecord(name);
    BasicTextParser<char> parser(text.data(), static_cast<unsigned int>(text.size()));
    std::vector<std::string> seen;
    while (!parser.AtEnd()) {
        const std::string key = parser.NextToken();
        const std::string value = parser.ReadDelimitedToken(',', ',', true);
        // The first value of a key wins, as in text tables.
        if (std::find(seen.begin(), seen.end(), key) != seen.end())
            continue;
        seen.push_back(key);
        const std::vector<std::string> elements = LoadTable::MakeTokens(value);
        // A key with no elements adds no field.
        if (elements.empty())
            continue;
        std::vector<std::int32_t> ints;
        std::vector<float> floats;
        std::vector<bool> bools;
        std::size_t intLike = 0;
        const std::string* outOfRange = nullptr;
        for (const std::string& element : elements) {
            std::int32_t i = 0;
            float f = 0.0f;
            const std::string_view word = TrimSpace(element);
            if (LooksLikeInt(element)) {
                ++intLike;
                if (!ReadsAsInt(element, i) && outOfRange == nullptr)
                    outOfRange = &element;
            }
            if (ReadsAsInt(element, i))
                ints.push_back(i);
            if (ReadsAsFloat(element, f))
                floats.push_back(f);
            if (word == "true" || word == "false")
                bools.push_back(word == "true");
        }
        // An integer field with a value that does not fit 32 bits must not quietly become floats.
        if (outOfRange != nullptr && intLike == elements.size()) {
            const std::string message = "record " + record.Name() + ", field " + key + ": the integer " +
                                        std::string(TrimSpace(*outOfRange)) + " is out of range";
            // The record is dropped before throwing, but its name and field strings stay in the
            // string table. "1,99999999999" throws. "1.5,99999999999" does not (only one element
            // looks like an integer) and becomes Float.
            records_.pop_back();
            throw std::invalid_argument(message);
        }
        if (ints.size() == elements.size())
            record.Int(key, ints);
        else if (floats.size() == elements.size())
            record.Float(key, floats);
        else if (bools.size() == elements.size())
            record.Bool(key, bools);
        else
            record.String(key, elements);
    }
    return record;
}

// Takes regular files ending in .dbr in any letter case, sorted so records come in a fixed order.
// Each record is named by its path relative to the folder, with forward slashes. It stops at the
// first failure, keeping records already added.
bool DatabaseBuilder::AddFolder(const std::string& folder, std::string& error)
{
    namespace fs = std::filesystem;
    std::error_code code;
    std::vector<fs::path> files;
    // Iteration errors land in code and end the loop instead of throwing.
    for (fs::recursive_directory_iterator it(folder, code), end; !code && it != end; it.increment(code)) {
        std::string extension = it->path().extension().string();
        std::transform(extension.begin(), extension.end(), extension.begin(),
                       [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        if (it->is_regular_file() && extension == ".dbr")
            files.push_back(it->path());
    }
    if (code) {
        error = "cannot read " + folder + ": " + code.message();
        return false;
    }
    std::sort(files.begin(), files.end());
    for (const fs::path& file : files) {
        std::ifstream in(file, std::ios::binary);
        const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        // An empty or fully read file ends at eof and still counts as read.
        if (!in.good() && !in.eof()) {
            error = "cannot read " + file.string();
            return false;
        }
        try {
            AddTextRecord(fs::relative(file, folder).generic_string(), text);
        } catch (const std::invalid_argument& bad) {
            error = file.string() + ": " + bad.what();
            return false;
        }
    }
    return true;
}

std::string DatabaseBuilder::Build() const
{
    std::string out(DatabaseArchive::kHeaderSize, '\0');

    std::vector<std::uint32_t> offsets;
    std::vector<std::uint32_t> sizes;
    for (const Record& record : records_) {
        // Record offsets are relative to the end of the header, while the index and string offsets
        // in the header are absolute.
        offsets.push_back(static_cast<std::uint32_t>(out.size() - DatabaseArchive::kHeaderSize));
        const std::string& payload = record.Payload();
        if (settings_.compressed) {
            // compressBound sizes the buffer for the worst case, and it is shrunk to the real
            // length afterwards.
            uLongf length = compressBound(static_cast<uLong>(payload.size()));
            std::string stored(length, '\0');
            compress2(reinterpret_cast<Bytef*>(stored.data()), &length, reinterpret_cast<const Bytef*>(payload.data()),
                      static_cast<uLong>(payload.size()), settings_.level);
            stored.resize(length);
            out += stored;
        } else {
            out += payload;
        }
        // The size recorded is the stored size, so it is the compressed size when compression is
        // on.
        sizes.push_back(static_cast<std::uint32_t>(out.size() - DatabaseArchive::kHeaderSize - offsets.back()));
    }

    const auto indexOffset = static_cast<std::uint32_t>(out.size());
    for (std::size_t i = 0; i < records_.size(); ++i) {
        // Each index entry is 24 bytes: name id, an empty length-prefixed string, offset, size and
        // two zero words.
        PutWord(out, records_[i].nameId_);
        PutString(out, "");
        PutWord(out, offsets[i]);
        PutWord(out, sizes[i]);
        PutWord(out, 0);
        PutWord(out, 0);
    }
    const auto indexBytes = static_cast<std::uint32_t>(out.size() - indexOffset);

    const auto stringOffset = static_cast<std::uint32_t>(out.size());
    // A count, then every string in id order.
    PutWord(out, static_cast<std::uint32_t>(strings_.size()));
    for (const std::string& text : strings_)
        PutString(out, text);
    const auto stringBytes = static_cast<std::uint32_t>(out.size() - stringOffset);

    std::uint32_t versionWord = DatabaseArchive::kMinimumVersion;
    if (settings_.compressed)
        versionWord |= DatabaseArchive::kCompressedFlag;
    if (settings_.checksums)
        versionWord |= DatabaseArchive::kChecksumFlag;
    // The header words sit at byte offsets 0 to 20 and are written only now that every section's
    // position is known.
    SetWord(out, 0, versionWord);
    SetWord(out, 4, indexOffset);
    SetWord(out, 8, indexBytes);
    SetWord(out, 12, static_cast<std::uint32_t>(records_.size()));
    SetWord(out, 16, stringOffset);
    SetWord(out, 20, stringBytes);

    // Four sums follow everything else: the whole file so far, including the flagged header, then
    // the strings, the record payloads and the index.
    if (settings_.checksums) {
        const std::uint32_t sums[4] = {
            Adler(out, 0, out.size()),
            Adler(out, stringOffset, stringBytes),
            Adler(out, DatabaseArchive::kHeaderSize, indexOffset - DatabaseArchive::kHeaderSize),
            Adler(out, indexOffset, indexBytes),
        };
        for (const std::uint32_t sum : sums)
            PutWord(out, sum);
    }
    return out;
}

bool DatabaseBuilder::WriteFile(const std::string& path, std::string& error) const
{
    const std::string bytes = Build();
    // A failed build never leaves half a database where the old one was.
    ReplacingFile file(path);
    // Nothing is written if Create fails, and Commit runs only after the write succeeds.
    if (!file.Create() || !file.File().WriteAt(0, bytes.data(), bytes.size()) || !file.Commit()) {
        error = "cannot write " + path;
        return false;
    }
    return true;
}

} // namespace GAME::Tools
