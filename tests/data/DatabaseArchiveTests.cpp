/*
 * Checks how DatabaseArchive loads database files built in memory by DatabaseBuilder. It covers
 * lookup by normalised record name, compressed and uncompressed records, the record size cap,
 * merging one second file with remapped string ids, adler32 checksums, and rejection of malformed
 * files or single bad records. WordAt and SetWordAt read and patch little-endian header words. The
 * tests treat word 4 as the index offset, 8 as the index byte count, 12 as the record count, and
 * 16 and 20 as the string table's offset and size. TestEngine collects logged messages so failures
 * can be checked by their text.
 */
#include "data/database/DatabaseArchive.h"

#include "support/RecordDatabase.h"
#include "support/TestEngine.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <zlib.h>

namespace GAME {
namespace {

using Tools::DatabaseBuilder;
using TestSupport::LoadDatabaseBytes;
using TestSupport::ReadRecordTable;
using TestSupport::TestEngine;

// Builds the word from byte offset+3 down to offset, so the bytes 78 56 34 12 give 0x12345678;
// offset + 4 must not pass the end of bytes.
std::uint32_t WordAt(const std::string& bytes, std::size_t offset)
{
    std::uint32_t value = 0;
    for (int i = 3; i >= 0; --i)
        value = value << 8 | static_cast<unsigned char>(bytes[offset + i]);
    return value;
}

// Stores the low byte first, the inverse of WordAt.
void SetWordAt(std::string& bytes, std::size_t offset, std::uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        bytes[offset + i] = static_cast<char>(value >> (8 * i));
}

// adler32(0, nullptr, 0) is zlib's starting value, so this is the plain Adler-32 of the size bytes
// at offset.
std::uint32_t AdlerOf(const std::string& bytes, std::size_t offset, std::size_t size)
{
    return static_cast<std::uint32_t>(adler32(adler32(0, nullptr, 0),
                                              reinterpret_cast<const Bytef*>(bytes.data() + offset),
                                              static_cast<uInt>(size)));
}

// Two small records, the first named with capitals to show that names are filed in lower case.
std::string SmallDatabase(bool compressed, bool checksums = true)
{
    // The options are whether records are compressed and whether checksums are written.
    DatabaseBuilder builder({compressed, checksums});
    builder.AddRecord("Records/Items/Sword.dbr")
        .String("Class", {"Weapon"})
        .Int("damage", {10, 20, 30})
        .Float("speed", {1.5f});
    // Backslashes here and slashes above, so lookups must accept either separator.
    builder.AddRecord("records\\monsters\\rat.dbr").String("Class", {"Monster"}).Int("hp", {5});
    return builder.Build();
}

// The parameter is whether the databases are compressed.
class DatabaseArchiveModes : public ::testing::TestWithParam<bool> {};

TEST_P(DatabaseArchiveModes, FindsRecordsByNormalisedName)
{
    const bool compressed = GetParam();
    DatabaseArchive archive;
    ASSERT_TRUE(LoadDatabaseBytes(archive, SmallDatabase(compressed)));
    EXPECT_EQ(archive.IsCompressed(), compressed);
    EXPECT_EQ(archive.GetRecordCount(), 2u);

    // Mixed separators and mixed case must all resolve to the same record.
    for (const char* name : {"records\\items\\sword.dbr", "RECORDS/ITEMS/SWORD.DBR", "Records\\Items/sword.dbr"}) {
        const auto table = ReadRecordTable(archive, name);
        ASSERT_NE(table, nullptr) << name;
        EXPECT_STREQ(table->GetValue("Class", ""), "Weapon");
        EXPECT_EQ(table->GetArrayInt("damage", 2, 0), 30);
    }
    const auto rat = ReadRecordTable(archive, "records/monsters/rat.dbr");
    ASSERT_NE(rat, nullptr);
    EXPECT_EQ(rat->GetInt("hp", 0), 5);

    const std::uint32_t strings = archive.GetStringTable().GetCount();
    // data and size start out non-null and nonzero so the test can see that a miss resets them to
    // nullptr and 0.
    const void* data = &archive;
    std::size_t size = 99;
    EXPECT_FALSE(archive.GetRecord("records/nothing.dbr", data, size));
    EXPECT_EQ(data, nullptr);
    EXPECT_EQ(size, 0u);
    EXPECT_FALSE(archive.GetRecord(nullptr, data, size));
    EXPECT_EQ(archive.GetStringTable().GetCount(), strings) << "asking for a name does not add it";
}

// Integer fields making a payload of exactly `size` bytes (a multiple of 4, at least 8). A field
// holds at most 0xFFFF values, so large payloads take several fields.
void FillPayload(DatabaseBuilder::Record& record, std::size_t size)
{
    std::size_t left = size;
    while (left > 0) {
        const std::size_t largest = 8 + 4 * std::size_t{0xFFFF};
        // Each field costs 8 bytes plus 4 per value. When the rest fits in one field, that field
        // takes it all; otherwise (left - 16) / 4 keeps at least 8 bytes back for the next field.
        // For 300000, the first field takes 65535 values (262148 bytes) and leaves 37852, which
        // one field of 9461 values fills exactly.
        const std::size_t count = left <= largest ? (left - 8) / 4 : std::min<std::size_t>(0xFFFF, (left - 16) / 4);
        std::vector<std::int32_t> values(count);
        for (std::size_t i = 0; i < count; ++i)
            values[i] = static_cast<std::int32_t>(i % 7);
        record.Int("v", values);
        left -= 8 + 4 * count;
    }
}

TEST_P(DatabaseArchiveModes, LargeRecordsUpToTheCapDecompress)
{
    const bool compressed = GetParam();
    const std::size_t cap = DatabaseArchive::kMaxRecordSize;
    // cap + 4 is one word past the limit and is tried both ways; only the compressed case is
    // refused.
    const std::size_t sizes[] = {5000, 20000, 300000, cap, cap + 4};
    DatabaseBuilder builder({compressed, true});
    for (const std::size_t size : sizes)
        FillPayload(builder.AddRecord("records\\size" + std::to_string(size) + ".dbr"), size);
    const std::string bytes = builder.Build();

    TestEngine engine;
    DatabaseArchive archive;
    ASSERT_TRUE(LoadDatabaseBytes(archive, bytes));
    for (const std::size_t size : sizes) {
        const std::string name = "records/size" + std::to_string(size) + ".dbr";
        const void* data = nullptr;
        std::size_t payload = 0;
        const bool found = archive.GetRecord(name.c_str(), data, payload);
        if (compressed && size > cap) {
            EXPECT_FALSE(found) << size;
            // -5 is zlib's Z_BUF_ERROR. The uncompressed record of the same size is still found
            // below.
            EXPECT_TRUE(engine.Logged("Error decompressing database record: -5")) << size;
            continue;
        }
        ASSERT_TRUE(found) << size;
        EXPECT_EQ(payload, size);
        const auto table = ReadRecordTable(archive, name.c_str());
        // Value 6 of the first "v" field is 6 % 7 = 6, and every size here gives that field more
        // than 7 values.
        EXPECT_EQ(table->GetArrayInt("v", 6, -1), 6) << size;
    }
}

// The name generator gives each instance a readable Compressed or Uncompressed suffix.
INSTANTIATE_TEST_SUITE_P(CompressedAndNot, DatabaseArchiveModes, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "Compressed" : "Uncompressed"; });

// A base database and a custom map's database merged into it, compressed and not.
class DatabaseMerge : public ::testing::TestWithParam<bool> {
protected:
    std::string Base() const
    {
        DatabaseBuilder builder({GetParam(), true});
        builder.AddRecord("records\\a.dbr").String("Class", {"Weapon"}).Int("level", {1});
        builder.AddRecord("records\\b.dbr").String("Class", {"Armor"}).String("tags", {"base", "old"});
        return builder.Build();
    }
    std::string Custom() const
    {
        DatabaseBuilder builder({GetParam(), true});
        // Different string order than the base: every id has to be remapped.
        builder.AddString("only in custom");
        // After normalising, this names the base's records\a.dbr, with its fields in another order
        // and a field the base lacks.
        builder.AddRecord("Records/A.dbr").Int("level", {7}).String("Class", {"Weapon"}).String("note", {"new text"});
        builder.AddRecord("records\\c.dbr").String("tags", {"old", "fresh"});
        return builder.Build();
    }
};

TEST_P(DatabaseMerge, MergedRecordsReplaceBaseRecordsWithRightIds)
{
    const std::string base = Base();
    const std::string custom = Custom();
    TestEngine engine;
    DatabaseArchive archive;
    ASSERT_TRUE(LoadDatabaseBytes(archive, base));
    const std::uint32_t baseStrings = archive.GetStringTable().GetCount();
    const std::uint32_t weaponId = archive.FindString("Weapon");
    // The third argument loads the bytes as the merged database.
    ASSERT_TRUE(LoadDatabaseBytes(archive, custom, true));
    EXPECT_TRUE(archive.HasMergedDatabase());
    // a is replaced rather than added, b stays and c is new, giving three records.
    EXPECT_EQ(archive.GetRecordCount(), 3u);

    EXPECT_EQ(archive.FindString("Weapon"), weaponId) << "a shared string keeps its base id";
    EXPECT_GE(archive.FindString("only in custom"), baseStrings) << "new strings are appended";
    EXPECT_GE(archive.FindString("new text"), baseStrings);
    EXPECT_LT(archive.FindString("new text"), archive.GetStringTable().GetCount());

    const auto a = ReadRecordTable(archive, "records/a.dbr");
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->GetInt("level", 0), 7) << "the merged record replaces the base one";
    EXPECT_STREQ(a->GetValue("Class", ""), "Weapon");
    EXPECT_STREQ(a->GetValue("note", ""), "new text");
    const auto b = ReadRecordTable(archive, "records/b.dbr");
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->GetArrayValue("tags", 1, ""), "old") << "base records stay";
    const auto c = ReadRecordTable(archive, "records/c.dbr");
    ASSERT_NE(c, nullptr);
    std::vector<std::string> tags;
    c->GetArrayValue("tags", tags);
    EXPECT_EQ(tags, (std::vector<std::string>{"old", "fresh"}));
    // Reading twice gives the same answer: the stored record keeps the file's own ids.
    EXPECT_STREQ(ReadRecordTable(archive, "records/a.dbr")->GetValue("note", ""), "new text");

    // The exposed checksum continues over the string tables of both files.
    const std::uint32_t baseTable = AdlerOf(base, WordAt(base, 16), WordAt(base, 20));
    const std::uint32_t both = static_cast<std::uint32_t>(
        adler32(baseTable, reinterpret_cast<const Bytef*>(custom.data() + WordAt(custom, 16)), WordAt(custom, 20)));
    EXPECT_EQ(archive.GetChecksum(), both);

    EXPECT_FALSE(LoadDatabaseBytes(archive, custom, true)) << "a second merge is refused";
    // A refused merge changes nothing, so the count stays 3.
    EXPECT_EQ(archive.GetRecordCount(), 3u);
}

TEST_P(DatabaseMerge, CompressionMustMatchTheMainDatabase)
{
    TestEngine engine;
    DatabaseArchive archive;
    ASSERT_TRUE(LoadDatabaseBytes(archive, Base()));
    DatabaseBuilder other({!GetParam(), true});
    other.AddRecord("records\\d.dbr").Int("x", {1});
    // A file with the other compression is refused and leaves the archive as it was.
    EXPECT_FALSE(LoadDatabaseBytes(archive, other.Build(), true));
    EXPECT_EQ(archive.GetRecordCount(), 2u);
    EXPECT_FALSE(archive.HasMergedDatabase());
}

TEST_P(DatabaseMerge, AFileLoadedWithMergeIsMergedEvenIntoAnEmptyArchive)
{
    TestEngine engine;
    DatabaseArchive archive;
    ASSERT_TRUE(LoadDatabaseBytes(archive, Custom(), true));
    EXPECT_TRUE(archive.HasMergedDatabase());
    // Merged into an empty archive, the file sets the archive's compression.
    EXPECT_EQ(archive.IsCompressed(), GetParam());
    const auto a = ReadRecordTable(archive, "records/a.dbr");
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->GetInt("level", 0), 7);
    EXPECT_STREQ(a->GetValue("note", ""), "new text");
    EXPECT_FALSE(LoadDatabaseBytes(archive, Base())) << "only one file is ever merged";
    // The count stays at the custom file's two records.
    EXPECT_EQ(archive.GetRecordCount(), 2u);
}

INSTANTIATE_TEST_SUITE_P(CompressedAndNot, DatabaseMerge, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "Compressed" : "Uncompressed"; });

TEST(DatabaseArchive, RepeatedStringsKeepTheirPositionsAsIds)
{
    for (const bool compressed : {true, false}) {
        DatabaseBuilder builder({compressed, false});
        const std::uint32_t first = builder.AddString("power");
        // AppendString stores a second copy of "power" at its own position.
        const std::uint32_t again = builder.AppendString("power");
        const std::uint32_t after = builder.AddString("after");
        // A field filed under the repeated copy of its name.
        std::string field;
        // The field's middle word names its key by the repeated copy's id and its last word holds
        // 42; the first word is written as given.
        for (const std::uint32_t word : {0x00010000u, again, 42u})
            field.append(reinterpret_cast<const char*>(&word), 4);
        builder.AddRecord("records\\r.dbr").Raw(field);

        DatabaseArchive archive;
        ASSERT_TRUE(LoadDatabaseBytes(archive, builder.Build()));
        EXPECT_STREQ(archive.GetString(first), "power");
        EXPECT_STREQ(archive.GetString(again), "power");
        EXPECT_STREQ(archive.GetString(after), "after") << "ids after a repeat stay positions";
        // Looking the name up gives the first copy's id.
        EXPECT_EQ(archive.FindString("power"), first);
        const auto table = ReadRecordTable(archive, "records/r.dbr");
        ASSERT_NE(table, nullptr);
        // The key filed under the repeated copy still reads back under the name "power".
        EXPECT_EQ(table->GetInt("power", 0), 42) << (compressed ? "compressed" : "uncompressed");
    }
}

TEST(DatabaseArchive, ChecksumsAreVerified)
{
    TestEngine engine;
    const std::string good = SmallDatabase(true);
    DatabaseArchive archive;
    ASSERT_TRUE(LoadDatabaseBytes(archive, good));
    // With checksums written, the exposed checksum is the Adler-32 of the string table alone.
    EXPECT_EQ(archive.GetChecksum(), AdlerOf(good, WordAt(good, 16), WordAt(good, 20)));
    EXPECT_FALSE(engine.Logged("checksum"));

    // A changed letter in the string table: the load goes on, the mismatch is logged.
    std::string bad = good;
    // Searching from the string table's offset makes sure the changed letter lies in the table and
    // not inside record data.
    const std::size_t weapon = bad.find("Weapon", WordAt(bad, 16));
    ASSERT_NE(weapon, std::string::npos);
    bad[weapon] = 'w';
    DatabaseArchive other;
    ASSERT_TRUE(LoadDatabaseBytes(other, bad));
    EXPECT_TRUE(engine.Logged("checksum of the string table does not match"));
    // One changed byte breaks both the table's sum and the whole file's sum, but the record data's
    // sum still matches.
    EXPECT_TRUE(engine.Logged("checksum of the file does not match"));
    EXPECT_FALSE(engine.Logged("checksum of the record data"));
    // The record refers to the string by id, so it now reads the changed text.
    EXPECT_STREQ(ReadRecordTable(other, "records/items/sword.dbr")->GetValue("Class", ""), "weapon");

    DatabaseArchive unsummed;
    ASSERT_TRUE(LoadDatabaseBytes(unsummed, SmallDatabase(true, false)));
    // Without the checksum flag the exposed checksum is 0.
    EXPECT_EQ(unsummed.GetChecksum(), 0u);
}

// Peers compare the sum the file states, even one that does not match its bytes.
TEST(DatabaseArchive, TheChecksumIsTheOneTheFileStates)
{
    TestEngine engine;
    std::string stated = SmallDatabase(true);
    SetWordAt(stated, stated.size() - 12, 0x12345678); // the string table's sum
    DatabaseArchive archive;
    ASSERT_TRUE(LoadDatabaseBytes(archive, stated));
    EXPECT_EQ(archive.GetChecksum(), 0x12345678u);
    // The log message gives the stored sum in hex.
    EXPECT_TRUE(engine.Logged("checksum of the string table does not match (stored 12345678"));

    // A merged file continues the stated sum over its own string table.
    DatabaseBuilder custom({true, true});
    custom.AddRecord("records\new.dbr").Int("x", {1});
    const std::string merged = custom.Build();
    ASSERT_TRUE(LoadDatabaseBytes(archive, merged, true));
    // The merge continues from the stated 0x12345678, not from the sum of the actual bytes.
    EXPECT_EQ(archive.GetChecksum(),
              static_cast<std::uint32_t>(adler32(0x12345678, reinterpret_cast<const Bytef*>(merged.data() + WordAt(merged, 16)),
                                                 WordAt(merged, 20))));
}

// Byte positions of a database made by SmallDatabase(compressed, false).
struct Layout {
    // The first index entry sits at the very start of the index, so firstEntry equals indexOffset.
    explicit Layout(const std::string& bytes)
        : indexOffset(WordAt(bytes, 4)), stringOffset(WordAt(bytes, 16)), firstEntry(indexOffset)
    {
    }
    std::uint32_t indexOffset;
    std::uint32_t stringOffset;
    std::uint32_t firstEntry; // name id, empty string (4 bytes), offset at +8, size at +12
};

TEST(DatabaseArchive, MalformedDatabasesFailToLoad)
{
    const struct {
        const char* what;
        std::function<void(std::string&, const Layout&)> spoil;
    } cases[] = {
        {"shorter than a header", [](std::string& b, const Layout&) { b.resize(10); }},
        {"empty", [](std::string& b, const Layout&) { b.clear(); }},
        {"version 3", [](std::string& b, const Layout&) { SetWordAt(b, 0, 3 | DatabaseArchive::kCompressedFlag); }},
        {"index before the data", [](std::string& b, const Layout&) { SetWordAt(b, 4, 8); }},
        {"index past the end", [](std::string& b, const Layout&) { SetWordAt(b, 4, 0xFFFFFFF0u); }},
        {"index bytes past the end", [](std::string& b, const Layout&) { SetWordAt(b, 8, 0x7FFFFFFFu); }},
        {"string table past the end", [](std::string& b, const Layout&) { SetWordAt(b, 16, 0xFFFFFF00u); }},
        {"string table in the header", [](std::string& b, const Layout&) { SetWordAt(b, 16, 4); }},
        {"string count too large", [](std::string& b, const Layout& l) { SetWordAt(b, l.stringOffset, 0xFFFFFFFFu); }},
        {"string longer than its table",
         [](std::string& b, const Layout& l) { SetWordAt(b, l.stringOffset + 4, 0x00100000u); }},
        {"more records than the index holds", [](std::string& b, const Layout&) { SetWordAt(b, 12, 1000); }},
        {"index entry string runs out",
         [](std::string& b, const Layout& l) { SetWordAt(b, l.firstEntry + 4, 0x00010000u); }},
        {"checksum flag on a file too short for it",
         [](std::string& b, const Layout&) {
             // Thirty bytes with the word 4 and the checksum flag leave no room for the checksum
             // words.
             b.resize(30);
             SetWordAt(b, 0, 4 | DatabaseArchive::kChecksumFlag);
         }},
        {"cut inside the string table", [](std::string& b, const Layout&) { b.resize(b.size() - 3); }},
    };
    for (const bool compressed : {true, false}) {
        for (const auto& c : cases) {
            TestEngine engine;
            std::string bytes = SmallDatabase(compressed, false);
            // Layout is built from the unspoiled bytes before spoil runs, so even the "empty" case
            // gets real offsets.
            c.spoil(bytes, Layout(bytes));
            DatabaseArchive archive;
            // false as the third argument makes this a plain load, not a merge.
            EXPECT_FALSE(archive.LoadFromMemory(bytes.data(), bytes.size(), false)) << c.what;
            EXPECT_EQ(archive.GetRecordCount(), 0u) << c.what;
            EXPECT_FALSE(engine.Messages().empty()) << c.what << ": a failure is logged";
            // The archive still takes a good database afterwards.
            EXPECT_TRUE(LoadDatabaseBytes(archive, SmallDatabase(compressed, false))) << c.what;
        }
    }
    DatabaseArchive archive;
    // A null pointer with a nonzero size is refused.
    EXPECT_FALSE(archive.LoadFromMemory(nullptr, 100, false));
}

TEST(DatabaseArchive, BadRecordsAreLeftOutAndLogged)
{
    const struct {
        const char* what;
        std::function<void(std::string&, const Layout&)> spoil;
        const char* message;
    } cases[] = {
        {"data past the record data",
         [](std::string& b, const Layout& l) { SetWordAt(b, l.firstEntry + 12, l.indexOffset); },
         "lies outside the record data"},
        {"offset past the record data",
         [](std::string& b, const Layout& l) { SetWordAt(b, l.firstEntry + 8, 0xFFFFFFF0u); },
         "lies outside the record data"},
        {"name id past the string table", [](std::string& b, const Layout& l) { SetWordAt(b, l.firstEntry, 999); },
         "has no name"},
    };
    for (const bool compressed : {true, false}) {
        for (const auto& c : cases) {
            TestEngine engine;
            std::string bytes = SmallDatabase(compressed, false);
            c.spoil(bytes, Layout(bytes));
            DatabaseArchive archive;
            // Unlike a malformed header, a bad index entry does not fail the load; only that
            // record is left out.
            ASSERT_TRUE(LoadDatabaseBytes(archive, bytes)) << c.what;
            EXPECT_EQ(archive.GetRecordCount(), 1u) << c.what;
            EXPECT_EQ(ReadRecordTable(archive, "records/items/sword.dbr"), nullptr) << c.what;
            EXPECT_NE(ReadRecordTable(archive, "records/monsters/rat.dbr"), nullptr) << c.what;
            EXPECT_TRUE(engine.Logged(c.message)) << c.what;
        }
    }
}

TEST(DatabaseArchive, CorruptCompressedRecordIsAbsent)
{
    TestEngine engine;
    std::string bytes = SmallDatabase(true, false);
    // The first record's zlib stream starts at byte 24: break its header.
    bytes[24] = 0x00;
    bytes[25] = 0x00;
    DatabaseArchive archive;
    ASSERT_TRUE(LoadDatabaseBytes(archive, bytes));
    EXPECT_EQ(ReadRecordTable(archive, "records/items/sword.dbr"), nullptr);
    // -3 is zlib's Z_DATA_ERROR, and the other record still loads.
    EXPECT_TRUE(engine.Logged("Error decompressing database record: -3"));
    EXPECT_NE(ReadRecordTable(archive, "records/monsters/rat.dbr"), nullptr);
}

TEST(DatabaseArchive, EveryPrefixOfADatabaseLoadsOrFailsCleanly)
{
    for (const bool compressed : {true, false}) {
        const std::string bytes = SmallDatabase(compressed, true);
        for (std::size_t size = 0; size < bytes.size(); ++size) {
            // A copy of exactly `size` bytes, so that ASan sees any read past it.
            const std::vector<char> prefix(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(size));
            DatabaseArchive archive;
            // Whether or not a prefix loads, nothing may read past it. When it does load, reading
            // a record is tried too.
            if (archive.LoadFromMemory(prefix.data(), prefix.size(), false))
                ReadRecordTable(archive, "records/items/sword.dbr");
        }
    }
}

TEST(DatabaseArchive, StringServices)
{
    DatabaseArchive archive;
    ASSERT_TRUE(LoadDatabaseBytes(archive, SmallDatabase(true)));
    const std::uint32_t count = archive.GetStringTable().GetCount();
    // Misses return kNoString and, as the count check shows, do not add the string.
    EXPECT_EQ(archive.FindString("not there"), DatabaseArchive::kNoString);
    EXPECT_EQ(archive.FindConstString("not there either"), DatabaseArchive::kNoString);
    EXPECT_EQ(archive.GetStringTable().GetCount(), count);
    // An id equal to the count is one past the table and gives nullptr.
    EXPECT_EQ(archive.GetString(count), nullptr);

    const std::uint32_t added = archive.AddString("added");
    EXPECT_EQ(added, count);
    // AddString returns the existing id for a string that is already there.
    EXPECT_EQ(archive.AddString("added"), added);
    static const char kLiteral[] = "literal";
    // AddConstString takes the next id, count + 1, and FindConstString then finds it.
    EXPECT_EQ(archive.AddConstString(kLiteral), count + 1);
    EXPECT_EQ(archive.FindConstString(kLiteral), count + 1);
    // For a string from the file, both lookups give the same id.
    EXPECT_EQ(archive.FindString("damage"), archive.FindConstString("damage"));
    EXPECT_STREQ(archive.GetString(archive.FindString("damage")), "damage");
}

} // namespace
} // namespace GAME
