/*
 * Exercises Archive end to end: the engine's writer against an independently built layout, reads
 * of whole entries and windows with and without a shared BlockBuffer, name normalizing and lookup,
 * reuse of free entries in update mode, compaction, and replacement of the file only at Close. It
 * also covers refusal of malformed tables, reopening, extraction and reads from several threads.
 * MixedEntries gives the tests one list of empty, tiny, raw and multi-block entries, and the
 * ArchiveUpdate fixture keeps a live update-mode archive beside a map of what each in-use entry
 * must read back.
 */
#include "ArchiveFixtures.h"

#include "data/archive/Archive.h"
#include "support/ArchiveBuilder.h"
#include "support/TempFolder.h"
#include "support/TestEngine.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <atomic>
#include <filesystem>
#include <functional>
#include <map>
#include <thread>
#include <sys/wait.h>
#include <unistd.h>

namespace GAME {
namespace {

using TestSupport::ArchiveBuilder;
using TestSupport::Compressible;
using TestSupport::Incompressible;
using TestSupport::ReadEntry;
using TestSupport::TempFolder;

// Short alias for the block size that entry sizes below are built from.
constexpr std::uint32_t kBlock = Archive::kBlockSize;

// One entry for both writers: level 0 means raw, any other level compressed at that zlib level.
struct EntrySpec {
    std::string name;
    std::string bytes;
    int level;
};

// Empty, tiny, multi-block compressible and incompressible entries.
std::vector<EntrySpec> MixedEntries()
{
    // With 256 KiB blocks, 300,000 bytes take 2 blocks, 600,000 take 3, exactly kBlock takes 1,
    // and the empty compressed entry takes none.
    return {
        {"empty_raw.bin", "", 0},
        {"empty_packed.bin", "", 6},
        {"one.bin", "x", 0},
        {"text/two_blocks.txt", Compressible(300000), 6},
        {"noise/three_blocks.bin", Incompressible(600000), 6},
        {"levels/exact_block.lvl", Compressible(kBlock, 3), 9},
        {"raw/big.raw", Incompressible(70000, 4), 0},
    };
}

// adler32(0, nullptr, 0) gives zlib's starting value, so this is the Adler-32 of the whole string,
// compared below with each entry's stored sum.
std::uint32_t Adler(const std::string& bytes)
{
    return static_cast<std::uint32_t>(adler32(adler32(0, nullptr, 0), reinterpret_cast<const Bytef*>(bytes.data()),
                                              static_cast<uInt>(bytes.size())));
}

TEST(ArchiveFormat, EngineWriterAndIndependentLayoutAgreeByteForByte)
{
    TempFolder folder;
    ArchiveBuilder builder;
    // Entries go in the same order on both sides, since the byte comparison below depends on
    // layout order.
    for (const EntrySpec& spec : MixedEntries())
        spec.level == 0 ? builder.Raw(spec.name, spec.bytes) : builder.Compressed(spec.name, spec.bytes, spec.level);
    const std::string expected = builder.Build();

    const std::string path = folder.File("written.arc");
    Archive archive;
    // The path has no file yet; opening it in update mode starts an empty archive.
    ASSERT_TRUE(archive.Open(path, Archive::MODE_UPDATE));
    for (const EntrySpec& spec : MixedEntries())
        ASSERT_GE(archive.AddFileFromMemory(spec.name, spec.bytes.data(), static_cast<std::uint32_t>(spec.bytes.size()),
                                            spec.level),
                  0)
            << spec.name;
    ASSERT_TRUE(archive.Close());

    const std::string written = TempFolder::Read(path);
    // Comparing sizes first gives a short failure; the contents are then compared with EXPECT_TRUE
    // so a mismatch does not print both archives.
    ASSERT_EQ(written.size(), expected.size());
    EXPECT_TRUE(written == expected);
}

TEST(ArchiveFormat, ReadsBackEveryKindOfEntry)
{
    TempFolder folder;
    ArchiveBuilder builder;
    for (const EntrySpec& spec : MixedEntries())
        spec.level == 0 ? builder.Raw(spec.name, spec.bytes) : builder.Compressed(spec.name, spec.bytes, spec.level);
    const std::string path = folder.Write("built.arc", builder.Build());

    Archive archive;
    ASSERT_TRUE(archive.Open(path, Archive::MODE_READ));
    ASSERT_EQ(archive.GetNumFiles(), MixedEntries().size());
    for (const EntrySpec& spec : MixedEntries()) {
        SCOPED_TRACE(spec.name);
        const int index = archive.FindFile(spec.name);
        ASSERT_GE(index, 0);
        const Archive::FileEntry* entry = archive.GetFileEntry(index);
        EXPECT_EQ(entry->IsCompressed(), spec.level != 0);
        EXPECT_EQ(entry->realSize, spec.bytes.size());
        EXPECT_EQ(entry->adler, Adler(spec.bytes));
        // Raw entries record no blocks; compressed ones record one per started block, e.g. (300000
        // + kBlock - 1) / kBlock = 2.
        EXPECT_EQ(entry->blocks.size(), spec.level == 0 ? 0 : (spec.bytes.size() + kBlock - 1) / kBlock);
        EXPECT_TRUE(ReadEntry(archive, index) == spec.bytes);
    }
    // Random blocks grow under zlib: the read above only works if buffers take that into account.
    const Archive::FileEntry* noise = archive.GetFileEntry(archive.FindFile("noise/three_blocks.bin"));
    EXPECT_GT(noise->blocks[0].storedSize, noise->blocks[0].realSize);
}

// The archive keeps no buffer of its own for readers: freeing it leaves every entry readable,
// through a block buffer kept from before as well as without one.
TEST(ArchiveRead, FreeingTheFileBufferLeavesEveryEntryReadable)
{
    TempFolder folder;
    ArchiveBuilder builder;
    for (const EntrySpec& spec : MixedEntries())
        spec.level == 0 ? builder.Raw(spec.name, spec.bytes) : builder.Compressed(spec.name, spec.bytes, spec.level);
    Archive archive;
    archive.FreeFileBuffer(); // closed: nothing to free
    ASSERT_TRUE(archive.Open(folder.Write("freed.arc", builder.Build()), Archive::MODE_READ));
    const int index = archive.FindFile("noise/three_blocks.bin");
    ASSERT_GE(index, 0);
    const std::string expected = Incompressible(600000);
    std::string piece(1000, '\0');
    Archive::BlockBuffer kept;
    // kBlock - 500 with 1000 bytes spans the end of block 0 and the start of block 1, so kept
    // holds inflated data when the file buffer is freed.
    ASSERT_TRUE(archive.ReadFromFile(index, piece.data(), kBlock - 500, 1000, &kept));
    archive.FreeFileBuffer();
    ASSERT_TRUE(archive.ReadFromFile(index, piece.data(), kBlock - 500, 1000, &kept));
    EXPECT_EQ(piece, expected.substr(kBlock - 500, 1000));
    // Every entry, the empty and raw ones included, still reads without a block buffer after the
    // free.
    for (const EntrySpec& spec : MixedEntries())
        EXPECT_TRUE(ReadEntry(archive, archive.FindFile(spec.name)) == spec.bytes) << spec.name;
}

TEST(ArchiveRead, WindowsAcrossBlocksAndTheEnd)
{
    TempFolder folder;
    const std::string packed = Incompressible(3 * kBlock + 1000, 7);
    const std::string raw = Compressible(5000);
    const std::string path =
        folder.Write("w.arc", ArchiveBuilder().Compressed("packed", packed).Raw("raw", raw).Build());
    Archive archive;
    ASSERT_TRUE(archive.Open(path, Archive::MODE_READ));

    struct Window {
        const char* entry;
        std::uint32_t offset;
        std::uint32_t size;
        bool ok;
        std::uint32_t expectedBytes; // how many bytes the read delivers
    };
    // packed is 3 * kBlock + 1000 random bytes, so block 3 is the short last one of 1000 bytes.
    const std::uint32_t packedSize = static_cast<std::uint32_t>(packed.size());
    // A window that runs past the end is cut: at packedSize - 3 a 10-byte read delivers 3 bytes
    // and leaves the other 7 as '#'; starting exactly at the end succeeds with none, one byte past
    // fails.
    const Window windows[] = {
        {"packed", 0, 10, true, 10},
        {"packed", kBlock - 5, 10, true, 10},                   // across one boundary
        {"packed", kBlock - 1, kBlock + 2, true, kBlock + 2},   // through a whole block
        {"packed", 3 * kBlock, 1000, true, 1000},               // the short last block
        {"packed", packedSize - 3, 10, true, 3},                // cut at the end
        {"packed", packedSize, 5, true, 0},                     // at the end: nothing
        {"packed", packedSize + 1, 1, false, 0},                // past the end
        {"raw", 4990, 100, true, 10},
        {"raw", 5001, 1, false, 0},
    };
    Archive::BlockBuffer shared;
    for (const Window& w : windows) {
        SCOPED_TRACE(std::string(w.entry) + " @" + std::to_string(w.offset));
        const std::string& source = std::string(w.entry) == "packed" ? packed : raw;
        const int index = archive.FindFile(w.entry);
        // Each window is read once without a buffer and once through shared, which is reused from
        // window to window.
        for (Archive::BlockBuffer* buffer : {static_cast<Archive::BlockBuffer*>(nullptr), &shared}) {
            // Filling with '#' shows which bytes the read left alone.
            std::string out(w.size, '#');
            EXPECT_EQ(archive.ReadFromFile(index, out.data(), w.offset, w.size, buffer), w.ok);
            if (!w.ok)
                continue;
            EXPECT_TRUE(out.substr(0, w.expectedBytes) == source.substr(w.offset, w.expectedBytes));
            EXPECT_EQ(out.substr(w.expectedBytes), std::string(w.size - w.expectedBytes, '#'));
        }
    }
}

TEST(ArchiveNames, SpellingsOfOneNameFindOneEntry)
{
    // Normalizing lower-cases, turns '\\' into '/', and drops a leading "./", "/" or "." as these
    // four cases show.
    EXPECT_EQ(Archive::NormalizeEntryName("./Text\\Two.TXT"), "text/two.txt");
    EXPECT_EQ(Archive::NormalizeEntryName("/a/b"), "a/b");
    EXPECT_EQ(Archive::NormalizeEntryName(".hidden"), "hidden");
    EXPECT_EQ(Archive::NormalizeEntryName(""), "");

    TempFolder folder;
    const std::string path = folder.File("names.arc");
    Archive archive;
    ASSERT_TRUE(archive.Open(path, Archive::MODE_UPDATE));
    // The stored name is the normalized one, so every spelling below finds index, and adding any
    // of them again is a duplicate that returns -1.
    const int index = archive.AddFileFromMemory("Text\\Two_Blocks.TXT", "abc", 3, 0);
    ASSERT_GE(index, 0);
    EXPECT_EQ(archive.GetFileEntry(index)->name, "text/two_blocks.txt");
    for (const char* spelling : {"text/two_blocks.txt", "TEXT/TWO_BLOCKS.TXT", "/text\\two_blocks.txt",
                                 "./Text/Two_Blocks.txt"}) {
        EXPECT_EQ(archive.FindFile(spelling), index) << spelling;
        EXPECT_EQ(archive.AddFileFromMemory(spelling, "x", 1, 0), -1) << spelling;
    }
    // Names that lack a part or add one are not matched, and the empty name finds nothing.
    for (const char* other : {"text/two_blocks", "two_blocks.txt", "", "text/two_blocks.txt2"})
        EXPECT_EQ(archive.FindFile(other), -1) << other;
}

TEST(ArchiveNames, NamesThatDifferOnlyInsideAreSpreadAndFound)
{
    // 14-character names that differ only in their second to fourth characters: a hash that
    // looked at a few characters and the length would put them all in one chain.
    std::vector<std::string> names;
    // 11 letters give 1,331 three-letter combinations; the first 1,100 are kept, each name being
    // 'n', three letters and "/fixed.dbr", 14 characters.
    const std::string letters = "abcdefghijk";
    for (char a : letters)
        for (char b : letters)
            for (char c : letters)
                if (names.size() < 1100)
                    names.push_back(std::string("n") + a + b + c + "/fixed.dbr");
    ArchiveBuilder builder;
    for (const std::string& name : names)
        builder.Raw(name, name);
    TempFolder folder;
    Archive archive;
    ASSERT_TRUE(archive.Open(folder.Write("chain.arc", builder.Build()), Archive::MODE_READ));
    Archive::Stats stats;
    // CalcStats reports the shape of the name table: at least one bucket per name and no chain
    // longer than 8.
    archive.CalcStats(stats);
    EXPECT_GE(stats.bucketCount, 1100u);
    EXPECT_LE(stats.longestChain, 8u);
    for (const std::string& name : names) {
        const int index = archive.FindFile(name);
        ASSERT_GE(index, 0) << name;
        EXPECT_EQ(ReadEntry(archive, index), name);
    }
}

TEST(ArchiveNames, MatchingFilesBySuffixSkipsFreeEntries)
{
    TempFolder folder;
    const std::string path = folder.Write(
        "m.arc", ArchiveBuilder().Raw("a/one.tex", "1").Hole(10).Raw("b/two.TEX", "2").Raw("c/three.msh", "3").Build());
    Archive archive;
    ASSERT_TRUE(archive.Open(path, Archive::MODE_READ));
    std::vector<std::uint32_t> indexes;
    // b/two.TEX counts for ".tex" too, and the hole at index 1 is skipped, giving {0, 2}; an empty
    // suffix matches the three in-use entries only.
    EXPECT_EQ(archive.FindMatchingFilesEnd(indexes, ".tex"), 2u);
    EXPECT_EQ(indexes, (std::vector<std::uint32_t>{0, 2}));
    indexes.clear();
    EXPECT_EQ(archive.FindMatchingFilesEnd(indexes, ""), 3u);
}

// Holes of 100, 300 and 150 bytes, then a tail entry.
class ArchiveUpdate : public ::testing::Test {
protected:
    // Each test starts from a new archive at a path with no file yet, holding the four raw entries
    // below; contents records what each in-use entry must read back.
    void SetUp() override
    {
        path = folder.File("update.arc");
        ASSERT_TRUE(archive.Open(path, Archive::MODE_UPDATE));
        for (const auto& [name, size] : std::vector<std::pair<std::string, std::size_t>>{
                 {"h100", 100}, {"h300", 300}, {"h150", 150}, {"tail", 10}}) {
            // Seeding with the size gives each entry its own bytes.
            const std::string bytes = Compressible(size, static_cast<unsigned>(size));
            ASSERT_GE(archive.AddFileFromMemory(name, bytes.data(), static_cast<std::uint32_t>(size), 0), 0);
            contents[name] = bytes;
        }
    }

    // Returns the new entry's index, or -1 as AddFileFromMemory does; the seed is the size plus
    // 99, so an added entry's bytes differ from SetUp's entry of the same size.
    int Add(const std::string& name, std::size_t size)
    {
        contents[name] = Compressible(size, static_cast<unsigned>(size) + 99);
        return archive.AddFileFromMemory(name, contents[name].data(), static_cast<std::uint32_t>(size), 0);
    }

    // Asserts the removal succeeded and drops the name from contents, so ExpectContents stops
    // expecting it.
    void Remove(const std::string& name)
    {
        ASSERT_TRUE(archive.RemoveFile(archive.FindFile(name)));
        contents.erase(name);
    }

    // Checks both that no extra in-use entry exists and that each expected one reads back its
    // bytes.
    void ExpectContents(const Archive& a)
    {
        std::uint32_t inUse = 0;
        for (std::uint32_t i = 0; i < a.GetNumFiles(); ++i)
            inUse += a.GetFileEntry(i)->IsInUse() ? 1 : 0;
        EXPECT_EQ(inUse, contents.size());
        for (const auto& [name, bytes] : contents)
            EXPECT_EQ(ReadEntry(a, a.FindFile(name)), bytes) << name;
    }

    TempFolder folder;
    std::string path;
    Archive archive;
    std::map<std::string, std::string> contents;
};

TEST_F(ArchiveUpdate, NewEntriesTakeTheBestFittingHole)
{
    // Offsets taken before removal let the test show that new entries land in the old holes.
    const std::uint32_t h100 = archive.GetFileEntry(0)->offset;
    const std::uint32_t h150 = archive.GetFileEntry(2)->offset;
    // The end of the data is tail's offset plus its 10 bytes.
    const std::uint32_t end = archive.GetFileEntry(3)->offset + 10;
    Remove("h100");
    Remove("h300");
    Remove("h150");
    EXPECT_EQ(archive.FindFile("h300"), -1);

    // A free entry's index is reused along with its hole, so "same" gets index 0 at h100's offset.
    EXPECT_EQ(Add("same", 100), 0);  // the equal hole
    EXPECT_EQ(archive.GetFileEntry(0)->offset, h100);
    EXPECT_EQ(Add("smaller", 60), 2); // the smallest hole that holds it: 150, not 300
    EXPECT_EQ(archive.GetFileEntry(2)->offset, h150);
    EXPECT_EQ(archive.GetFileEntry(2)->storedSize, 60u);
    // Index 4 is a new entry rather than a reused free one, and its data starts where tail's
    // ended.
    EXPECT_EQ(Add("larger", 400), 4); // no hole holds it: after the last entry
    EXPECT_EQ(archive.GetFileEntry(4)->offset, end);
    ExpectContents(archive);

    ASSERT_TRUE(archive.Close());
    Archive reread;
    ASSERT_TRUE(reread.Open(path, Archive::MODE_READ));
    EXPECT_EQ(reread.GetNumFiles(), 5u);
    // Five entries after reread: the unused 300-byte hole survives Close as a free entry.
    EXPECT_FALSE(reread.GetFileEntry(1)->IsInUse());
    EXPECT_EQ(reread.GetFileEntry(1)->storedSize, 300u); // a free entry keeps its hole
    ExpectContents(reread);
}

// Among holes of one size the first freed is taken first; holes read from the file count as
// freed in index order.
TEST_F(ArchiveUpdate, EqualHolesAreTakenInTheOrderTheyWereFreed)
{
    // Four 40-byte entries, so the holes made from them all have one size and only the order of
    // freeing decides.
    for (const char* name : {"e0", "e1", "e2", "e3"})
        ASSERT_GE(Add(name, 40), 0);
    const int e0 = archive.FindFile("e0");
    Remove("e2");
    Remove("e0");
    Remove("e3");
    // e2 was freed first, so the first 40-byte add takes e0 + 2, then e0; e3 was freed before e1,
    // so e0 + 3 comes before e0 + 1.
    EXPECT_EQ(Add("first", 40), e0 + 2);
    EXPECT_EQ(Add("second", 40), e0);
    Remove("e1");
    EXPECT_EQ(Add("third", 40), e0 + 3);
    EXPECT_EQ(Add("fourth", 40), e0 + 1);
    ExpectContents(archive);

    Remove("second");
    Remove("fourth");
    Remove("first");
    ASSERT_TRUE(archive.Close());
    // After Close and reopening, the three holes read from the file are taken by index: e0, e0 +
    // 1, e0 + 2.
    ASSERT_TRUE(archive.Open(path, Archive::MODE_UPDATE));
    for (const int expected : {e0, e0 + 1, e0 + 2})
        EXPECT_EQ(Add("again" + std::to_string(expected), 40), expected);
    ExpectContents(archive);
}

TEST_F(ArchiveUpdate, CompactionDropsFreeEntriesAndShrinksTheFile)
{
    // The removed entries are written out as free entries; after reopening, the compaction below
    // must drop free entries that came from disk.
    Remove("h100");
    Remove("h150");
    ASSERT_TRUE(archive.Close());
    const auto before = std::filesystem::file_size(path);

    ASSERT_TRUE(archive.Open(path, Archive::MODE_UPDATE));
    // 2 * kBlock + 17 random bytes compressed at level 5 give three block records, which the
    // expected size below counts.
    const std::string big = Incompressible(2 * kBlock + 17);
    ASSERT_GE(archive.AddFileFromMemory("packed.bin", big.data(), static_cast<std::uint32_t>(big.size()), 5), 0);
    contents["packed.bin"] = big;
    // Compact drops h100 and h150, leaving h300, tail and packed.bin with their data packed from
    // the header onward, as the loop checks.
    ASSERT_TRUE(archive.Compact());
    ASSERT_EQ(archive.GetNumFiles(), 3u);
    std::uint32_t next = Archive::kHeaderSize;
    for (std::uint32_t i = 0; i < archive.GetNumFiles(); ++i) {
        const Archive::FileEntry* entry = archive.GetFileEntry(i);
        EXPECT_TRUE(entry->IsInUse());
        EXPECT_EQ(entry->offset, next) << entry->name;
        next += entry->storedSize;
    }
    ExpectContents(archive);
    // The next add is index 3 at the new end of data, so compaction left no hole behind.
    EXPECT_EQ(Add("after", 5), 3);
    EXPECT_EQ(archive.GetFileEntry(3)->offset, next);
    ASSERT_TRUE(archive.Close());

    Archive reread;
    ASSERT_TRUE(reread.Open(path, Archive::MODE_READ));
    ExpectContents(reread);
    // After next come the 5 bytes of "after", 3 block records of 12 bytes, the names h300, tail,
    // packed.bin and after each with its zero byte, and 4 entries of 44 bytes.
    const auto expectedSize = next + 5 + 12 * 3 + (4 + 1) + (4 + 1) + (10 + 1) + (5 + 1) + 44 * 4; // data, blocks, names, entries
    EXPECT_EQ(std::filesystem::file_size(path), expectedSize);
    EXPECT_LT(std::filesystem::file_size(path), before + big.size());
}

TEST_F(ArchiveUpdate, ArchiveOnDiskStaysWholeUntilClose)
{
    ASSERT_TRUE(archive.Close());
    const std::string original = TempFolder::Read(path);

    ASSERT_TRUE(archive.Open(path, Archive::MODE_UPDATE));
    // Remove, Add and Compact all work on the working copy; the file on disk keeps its old bytes
    // through all three.
    Remove("h300");
    Add("new", 1000);
    ASSERT_TRUE(archive.Compact());
    EXPECT_TRUE(TempFolder::Read(path) == original);

    // A process that dies in the middle of an update leaves the old archive readable.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    // The child changes its own copy of the archive object and leaves through _exit, which runs no
    // destructors, so the archive is never closed in the child.
    if (child == 0) {
        archive.AddFileFromMemory("doomed", "zzzz", 4, 0);
        _exit(0);
    }
    int status = 0;
    waitpid(child, &status, 0);
    EXPECT_TRUE(TempFolder::Read(path) == original);

    ASSERT_TRUE(archive.Close());
    // Close writes the changes: the file now differs and reads back as contents says.
    EXPECT_FALSE(TempFolder::Read(path) == original);
    Archive reread;
    ASSERT_TRUE(reread.Open(path, Archive::MODE_READ));
    // doomed is not in contents, so this also shows the child's add did not reach the parent's
    // archive.
    ExpectContents(reread);
    std::size_t files = 0;
    for (const auto& item : std::filesystem::directory_iterator(folder.Path())) {
        (void)item;
        ++files;
    }
    EXPECT_EQ(files, 1u) << "no working copy is left behind";
}

TEST(ArchiveUpdateEmpty, EmptyAndMissingFilesAreEmptyArchives)
{
    TempFolder folder;
    // The missing file comes first: read mode refuses it, update mode opens it empty; a zero-byte
    // file opens in read mode with no entries.
    for (const bool exists : {false, true}) {
        const std::string path = folder.File(exists ? "zero.arc" : "missing.arc");
        if (exists)
            folder.Write("zero.arc", "");
        Archive archive;
        if (exists) {
            ASSERT_TRUE(archive.Open(path, Archive::MODE_READ));
            EXPECT_EQ(archive.GetNumFiles(), 0u);
            archive.Close();
        } else {
            EXPECT_FALSE(archive.Open(path, Archive::MODE_READ));
        }
        ASSERT_TRUE(archive.Open(path, Archive::MODE_UPDATE));
        // Closing the empty update leaves a header-only file in both cases, checked below word by
        // word.
        ASSERT_TRUE(archive.Close());
        const std::string bytes = TempFolder::Read(path);
        // A folder is no archive in either mode.
        EXPECT_FALSE(archive.Open(folder.Path().string(), Archive::MODE_UPDATE));
        ASSERT_EQ(bytes.size(), Archive::kHeaderSize);
        // The header starts with "ARC" and a zero byte, then version 1 and no entries, and the
        // word at offset 24 equals kHeaderSize because nothing follows the header.
        EXPECT_EQ(bytes.substr(0, 4), std::string("ARC", 4));
        EXPECT_EQ(ArchiveBuilder::Read32(bytes, 4), 1u);
        EXPECT_EQ(ArchiveBuilder::Read32(bytes, 8), 0u);
        EXPECT_EQ(ArchiveBuilder::Read32(bytes, 24), Archive::kHeaderSize);
    }
}

TEST(ArchiveUpdateDisk, AddsFilesFromDiskWithTheirTime)
{
    TempFolder folder;
    TestSupport::TestEngine engine;
    const std::string big = Compressible(kBlock + 5);
    const std::string source = folder.Write("Source/Big.TXT", big);
    FileTime time;
    // The source's write time must be nonzero so that the comparison with each entry's time below
    // means something.
    ASSERT_TRUE(DiskFile::GetLastWriteTime(source, time));
    EXPECT_NE(time.Value(), 0u);

    Archive archive;
    ASSERT_TRUE(archive.Open(folder.File("disk.arc"), Archive::MODE_UPDATE));
    // Each level adds the file, checks it, and removes it again so the next level can add the same
    // name.
    for (const int level : {0, 9}) {
        const int index = archive.AddFileFromDisk(source, level);
        ASSERT_GE(index, 0);
        // The entry is named by normalizing the full source path, as names given in memory are.
        EXPECT_EQ(archive.GetFileEntry(index)->name, Archive::NormalizeEntryName(source));
        EXPECT_EQ(archive.GetFileEntry(index)->time, time);
        EXPECT_EQ(archive.GetFileEntry(index)->IsCompressed(), level != 0);
        EXPECT_TRUE(ReadEntry(archive, index) == big);
        EXPECT_EQ(archive.AddFileFromDisk(source, level), -1); // already there
        ASSERT_TRUE(archive.RemoveFile(index));
    }
    EXPECT_EQ(archive.AddFileFromDisk(folder.File("absent"), 0), -1);
    EXPECT_EQ(archive.AddFileFromDisk("", 0), -1);
}

// Each case breaks one field of a small valid archive; every one must fail to open, with a log line.
TEST(ArchiveMalformed, BrokenArchivesFailToOpen)
{
    // raw.txt, a two-block packed.bin of random bytes and an 8-byte hole; packed.bin's block
    // records are the first at tablesOffset.
    ArchiveBuilder builder;
    builder.Raw("raw.txt", "hello").Compressed("packed.bin", Incompressible(kBlock + 100)).Hole(8);
    const std::string good = builder.Build();
    const ArchiveBuilder::Layout layout = builder.GetLayout();
    const std::size_t packedBlocks = layout.tablesOffset; // the packed entry's two block records

    struct Case {
        const char* what;
        const char* reason; // in the log line
        std::function<void(std::string&)> breakIt;
    };
    const auto patch = [](std::size_t offset, std::uint32_t value) {
        return [=](std::string& bytes) { ArchiveBuilder::Patch32(bytes, offset, value); };
    };
    // Each case changes one thing and names the log text it must cause; e.g. packed.bin's last
    // block of kBlock + 100 bytes holds 100, so a real size of 99 is wrong.
    const std::vector<Case> cases = {
        {"shorter than the header", "shorter than its header", [](std::string& b) { b.resize(100); }},
        {"tables cut short", "tables lie outside", [](std::string& b) { b.pop_back(); }},
        {"bad magic", "bad magic", patch(0, 0x00435242)},
        {"unknown version", "unknown version", patch(4, 2)},
        {"huge entry count", "tables lie outside", patch(8, 0x10000000)},
        {"block table size not 12 per record", "block table size", patch(16, 25)},
        {"tables inside the header", "tables lie outside", patch(24, 16)},
        {"tables past the end", "tables lie outside", patch(24, 0xFFFFFF00)},
        {"unknown flags", "unknown flags", patch(builder.EntryWord(0, 0), 5)},
        {"data past the tables", "data lies outside", patch(builder.EntryWord(0, 2), 0x7FFFFFFF)},
        {"data inside the header", "data lies outside", patch(builder.EntryWord(0, 1), 100)},
        {"raw sizes differ", "sizes differ", patch(builder.EntryWord(0, 3), 4)},
        {"name past the name table", "name lies outside its place", patch(builder.EntryWord(0, 10), 0xFFFFFFF0)},
        {"name length past the name table", "name lies outside its place", patch(builder.EntryWord(1, 9), 500)},
        {"name without its zero byte", "name lies outside its place", [&](std::string& b) { b[layout.nameTable + 7] = 'x'; }},
        {"blocks past the block table", "block count", patch(builder.EntryWord(1, 8), 1)},
        {"two entries on one name", "name lies outside its place", patch(builder.EntryWord(1, 10), 0)},
        {"too few blocks for the size", "block count", patch(builder.EntryWord(1, 7), 1)},
        {"block bigger than a block", "wrong size", patch(packedBlocks + 8, kBlock + 1)},
        {"block stored size beyond zlib's bound", "wrong size", patch(packedBlocks + 4, 0x200000)},
        {"block outside its entry", "outside its entry", patch(packedBlocks + 12, 2048)},
        {"last block of the wrong size", "wrong size", patch(packedBlocks + 12 + 8, 99)},
    };
    TempFolder folder;
    TestSupport::TestEngine engine;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string bytes = good;
        c.breakIt(bytes);
        TestSupport::ExpectArchiveRefused(engine, folder, "bad.arc", bytes, c.reason);
    }
    // The unbroken one opens, so each failure above comes from its own change.
    Archive archive;
    EXPECT_TRUE(archive.Open(folder.Write("good.arc", good), Archive::MODE_READ));
}

TEST(ArchiveMalformed, EntriesThatShareDataAndBlocksAreRefused)
{
    // Were this allowed, a small file could make every entry claim the same long run of block
    // records and expand to gigabytes of tables in memory.
    ArchiveBuilder builder;
    // kBlock + 1 bytes give each entry two blocks.
    const std::string bytes = Compressible(kBlock + 1);
    std::string file = builder.Compressed("a", bytes).Compressed("b", bytes).Build();
    // Copies words 1, 2 and 8, the data offset, stored size and first block index, from a to b, so
    // both name the same data and block records.
    for (const std::size_t word : {1, 2, 8})
        ArchiveBuilder::Patch32(file, builder.EntryWord(1, word), ArchiveBuilder::Read32(file, builder.EntryWord(0, word)));
    TempFolder folder;
    TestSupport::TestEngine engine;
    Archive archive;
    EXPECT_FALSE(archive.Open(folder.Write("shared.arc", file), Archive::MODE_READ));
    EXPECT_TRUE(engine.Logged("block count"));
}

TEST(ArchiveMalformed, ACorruptBlockFailsTheReadWithALogLine)
{
    ArchiveBuilder builder;
    const std::string bytes = Compressible(2 * kBlock);
    std::string file = builder.Compressed("c.bin", bytes).Build();
    // Break the second block's stream.
    const std::uint32_t second = ArchiveBuilder::Read32(file, builder.GetLayout().tablesOffset + 12);
    // XOR with 0x55 on two bytes breaks the second block's stream while the first block stays
    // whole.
    file[second + 5] ^= 0x55;
    file[second + 6] ^= 0x55;
    TempFolder folder;
    TestSupport::TestEngine engine;
    Archive archive;
    ASSERT_TRUE(archive.Open(folder.Write("c.arc", file), Archive::MODE_READ));
    std::string out(100, '\0');
    // A read inside block 0 never inflates block 1, so it still succeeds.
    EXPECT_TRUE(archive.ReadFromFile(0, out.data(), 0, 100));
    EXPECT_TRUE(out == bytes.substr(0, 100));
    Archive::BlockBuffer buffer;
    // Offset kBlock + 10 lies in block 1; the log numbers blocks from 0, as "block 1 of 2".
    EXPECT_FALSE(archive.ReadFromFile(0, out.data(), kBlock + 10, 100, &buffer));
    EXPECT_TRUE(engine.Logged("Block decompression error in file 'c.bin', block 1 of 2"));
    // A failed block is not kept as if it were good.
    EXPECT_FALSE(archive.ReadFromFile(0, out.data(), kBlock + 10, 100, &buffer));
}

TEST(ArchiveReopen, KeepsTablesWhileUnchangedAndRereadsAChangedFile)
{
    TempFolder folder;
    const std::string path = folder.Write("r.arc", ArchiveBuilder().Raw("old.txt", "old").Build());
    Archive archive;
    ASSERT_TRUE(archive.Open(path, Archive::MODE_READ));
    // After Close(true), ReOpen of an unchanged file must give back the same entry.
    EXPECT_TRUE(archive.Close(true));
    EXPECT_EQ(archive.FindFile("old.txt"), 0); // tables kept while closed
    ASSERT_TRUE(archive.ReOpen());
    EXPECT_EQ(ReadEntry(archive, 0), "old");

    archive.Close(true);
    folder.Write("r.arc", ArchiveBuilder().Raw("first.txt", "1").Raw("new.txt", "fresh").Build());
    // The write time moves forward 5 seconds so the file's time differs from the one seen at open,
    // and ReOpen reads the new tables.
    std::filesystem::last_write_time(path, std::filesystem::last_write_time(path) + std::chrono::seconds(5));
    ASSERT_TRUE(archive.ReOpen());
    EXPECT_EQ(archive.FindFile("old.txt"), -1);
    EXPECT_EQ(ReadEntry(archive, archive.FindFile("new.txt")), "fresh");

    archive.Close(true);
    // With the file gone ReOpen fails, as it does for an archive that was never opened.
    std::filesystem::remove(path);
    EXPECT_FALSE(archive.ReOpen());

    Archive never;
    EXPECT_FALSE(never.ReOpen());
}

TEST(ArchiveExtract, WritesWholeFilesAndRefusesNamesThatLeaveTheFolder)
{
    TempFolder folder;
    const std::string packed = Compressible(kBlock + 3000);
    // Three names try to leave the output folder: through "..", from the root, and through ".."
    // after a real folder.
    const std::string path = folder.Write("x.arc", ArchiveBuilder()
                                                       .Raw("docs/short.txt", "short")
                                                       .Compressed("deep/er/packed.bin", packed)
                                                       .Raw("../escape.txt", "bad")
                                                       .Raw("/abs.txt", "bad")
                                                       .Raw("a/../../up.txt", "bad")
                                                       .Hole(4)
                                                       .Build());
    const std::string out = folder.File("out");
    // An older, longer file is replaced, not overwritten in place.
    folder.Write("out/docs/short.txt", std::string(100, 'L'));
    TestSupport::TestEngine engine;
    Archive archive;
    ASSERT_TRUE(archive.Open(path, Archive::MODE_READ));
    std::vector<std::uint32_t> seen;
    // ExtractAll returns false because some names are refused, yet it calls back for all six
    // entries, the hole included, with the total count each time, and still writes the good ones.
    EXPECT_FALSE(archive.ExtractAll(out + "/", [&](const Archive::FileEntry&, std::uint32_t index, std::uint32_t count) {
        EXPECT_EQ(count, 6u);
        seen.push_back(index);
    }));
    EXPECT_EQ(seen, (std::vector<std::uint32_t>{0, 1, 2, 3, 4, 5}));
    EXPECT_EQ(TempFolder::Read(out + "/docs/short.txt"), "short");
    EXPECT_TRUE(TempFolder::Read(out + "/deep/er/packed.bin") == packed);
    // None of the escaping names may land outside out/, and the first one is named in the log.
    EXPECT_FALSE(std::filesystem::exists(folder.File("escape.txt")));
    EXPECT_FALSE(std::filesystem::exists(folder.File("up.txt")));
    EXPECT_FALSE(std::filesystem::exists("/abs.txt"));
    EXPECT_TRUE(engine.Logged("../escape.txt"));
    EXPECT_TRUE(archive.ExtractFileToDisk(0, folder.File("plain"))); // no trailing '/'
    EXPECT_EQ(TempFolder::Read(folder.File("plain/docs/short.txt")), "short");
}

TEST(ArchiveThreads, EightThreadsReadCompressedEntriesAtOnce)
{
    TempFolder folder;
    ArchiveBuilder builder;
    std::vector<std::string> contents;
    for (unsigned i = 0; i < 4; ++i) {
        // Four compressed entries, random and text in turn, of two or three blocks with different
        // lengths.
        contents.push_back(i % 2 ? Incompressible(2 * kBlock + 1000 * i, i) : Compressible(3 * kBlock - 7 * i, i));
        builder.Compressed("entry" + std::to_string(i), contents.back());
    }
    Archive archive;
    ASSERT_TRUE(archive.Open(folder.Write("t.arc", builder.Build()), Archive::MODE_READ));

    std::atomic<int> mismatches{0};
    std::vector<std::thread> threads;
    for (unsigned t = 0; t < 8; ++t) {
        threads.emplace_back([&, t] {
            std::mt19937 random(t);
            Archive::BlockBuffer buffer;
            for (int round = 0; round < 24; ++round) {
                const std::uint32_t entry = random() % 4;
                const std::string& expected = contents[entry];
                // Offsets stay inside the entry and sizes go up to one and a half blocks, so reads
                // may cross a boundary or run past the end.
                const std::uint32_t offset = random() % expected.size();
                const std::uint32_t size = random() % (kBlock + kBlock / 2);
                std::string out(size, '\0');
                // About two rounds in three use the thread's own buffer and the rest none, so both
                // paths run at once.
                const bool own = (t + round) % 3 != 0;
                // Only the bytes before the entry's end are compared: when the read runs past it,
                // both sides are cut to what remains.
                if (!archive.ReadFromFile(entry, out.data(), offset, size, own ? &buffer : nullptr) ||
                    out.substr(0, expected.size() - offset) != expected.substr(offset, size))
                    ++mismatches;
            }
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(mismatches.load(), 0);
}

} // namespace
} // namespace GAME
