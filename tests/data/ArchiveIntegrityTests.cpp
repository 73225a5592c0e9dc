// Archives that lie about their data: blocks and entries that share bytes, blocks that claim more
// than they can inflate to, damaged entry bytes; and what opening and updating an archive cost.
#include "ArchiveFixtures.h"

#include "data/archive/Archive.h"
#include "data/files/FileSourceArchive.h"
#include "support/ArchiveBuilder.h"
#include "support/HeapMeter.h"
#include "support/TempFolder.h"
#include "support/TestEngine.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <filesystem>
#include <functional>
#include <sys/stat.h>

namespace GAME {
namespace {

using TestSupport::ArchiveBuilder;
using TestSupport::Compressible;
using TestSupport::HeapMeter;
using TestSupport::Incompressible;
using TestSupport::ReadEntry;
using TestSupport::TempFolder;

// Short alias, used both as a block's real size and as the unit in sizes built from it, such as 2
// * kBlock + 10 for three blocks.
constexpr std::uint32_t kBlock = Archive::kBlockSize;

// Compresses at level 9 into a buffer sized by compressBound, the most zlib can emit for that
// input, then trims it to the length compress2 writes back into size.
std::string Deflate(const std::string& bytes)
{
    uLongf size = compressBound(static_cast<uLong>(bytes.size()));
    std::string out(size, '\0');
    compress2(reinterpret_cast<Bytef*>(out.data()), &size, reinterpret_cast<const Bytef*>(bytes.data()),
              static_cast<uLong>(bytes.size()), 9);
    out.resize(size);
    return out;
}

// Appends value as four bytes, lowest first, as the block records and entry words below are laid
// out.
void Put32(std::string& out, std::uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        out += static_cast<char>(value >> (8 * i));
}

// One compressed entry "big.bin" whose `blocks` block records all name the same zlib stream of
// a whole block of zeros: a few kilobytes that claim blocks × 256 KiB.
std::string SharedStreamArchive(std::uint32_t blocks)
{
    const std::string stream = Deflate(std::string(kBlock, '\0'));
    const auto storedSize = static_cast<std::uint32_t>(stream.size());
    // The header starts as zeros and is filled in last, once the tables' offset is known; the
    // stream sits right after it, so every block record can point at kHeaderSize.
    std::string file(ArchiveBuilder::kHeaderSize, '\0');
    file += stream;
    const auto tables = static_cast<std::uint32_t>(file.size());
    // Every record repeats the same offset, stored size and real size; with 1,024 records the
    // entry claims 1,024 × 262,144 = 268,435,456 bytes, which still fits a 32-bit word.
    for (std::uint32_t b = 0; b < blocks; ++b) {
        Put32(file, ArchiveBuilder::kHeaderSize);
        Put32(file, storedSize);
        Put32(file, kBlock);
    }
    file += std::string("big.bin") + '\0';
    // Entry words in the order the other tests reach them through EntryWord: 3 in the flags word,
    // data offset, stored size, real size, the sum word, two zeros, the block count, first block
    // 0, name length 7 and name offset 0.
    for (const std::uint32_t word : {3u, ArchiveBuilder::kHeaderSize, storedSize, blocks * kBlock, 1u, 0u, 0u, blocks,
                                     0u, 7u, 0u})
        Put32(file, word);
    // Header words: magic, version 1, one entry, `blocks`, 12 bytes per block record, 8 (what
    // "big.bin" and its zero take) and the tables' offset.
    const std::uint32_t header[] = {0x00435241, 1, 1, blocks, 12 * blocks, 8, tables};
    for (std::size_t i = 0; i < std::size(header); ++i)
        ArchiveBuilder::Patch32(file, 4 * i, header[i]);
    return file;
}

// Each case breaks a valid archive so that two things claim the same bytes, or a block claims
// more than zlib could inflate it to. Every one must fail to open, in both modes, with a log line.
TEST(ArchiveOverlaps, ArchivesWhoseDataOverlapsAreRefused)
{
    // Entries 0 to 3 are a.txt raw, a 50-byte hole, c.bin in three blocks and z raw; the cases
    // below refer to them by these indexes.
    ArchiveBuilder builder;
    builder.Raw("a.txt", Compressible(100)).Hole(50).Compressed("c.bin", Compressible(2 * kBlock + 10)).Raw("z", "zz");
    const std::string good = builder.Build();
    const ArchiveBuilder::Layout layout = builder.GetLayout();
    const std::size_t blocks = layout.tablesOffset; // c.bin's three block records
    // word(e, w) reads entry e's word w from the unbroken archive, so a patch can copy one entry's
    // offset onto another.
    const auto word = [&](std::size_t entry, std::size_t w) { return ArchiveBuilder::Read32(good, builder.EntryWord(entry, w)); };
    // patch returns a breakIt that rewrites one 32-bit word; it captures by value because it is
    // called long after this lambda returns.
    const auto patch = [](std::size_t offset, std::uint32_t value) {
        return [=](std::string& bytes) { ArchiveBuilder::Patch32(bytes, offset, value); };
    };

    struct Case {
        const char* what;
        const char* reason; // in the log line
        std::function<void(std::string&)> breakIt;
    };
    const std::vector<Case> cases = {
        {"1,024 blocks naming one stream", "overlaps another", [](std::string& b) { b = SharedStreamArchive(1024); }},
        {"a block that starts inside the one before", "overlaps another", patch(blocks + 12, word(2, 1) + 5)},
        {"blocks out of order", "overlaps another",
         [&](std::string& b) {
             // Swaps the offsets of the first two block records, so block 1 starts before block 0.
             const std::uint32_t first = ArchiveBuilder::Read32(b, blocks);
             ArchiveBuilder::Patch32(b, blocks, ArchiveBuilder::Read32(b, blocks + 12));
             ArchiveBuilder::Patch32(b, blocks + 12, first);
         }},
        {"a block that claims more than its stored bytes inflate to", "more bytes than it can hold",
         [&](std::string& b) {
             // The first block keeps its real size (a whole block) but claims 10 stored bytes.
             ArchiveBuilder::Patch32(b, blocks + 4, 10);
         }},
        {"a hole inside a live entry", "share data", patch(builder.EntryWord(1, 1), word(0, 1) + 10)},
        {"a hole over the start of the next entry", "share data", patch(builder.EntryWord(1, 2), 51)},
        {"two raw entries on the same bytes", "share data",
         [&](std::string& b) {
             // z's data offset now equals a.txt's, so both raw entries name the same first bytes.
             ArchiveBuilder::Patch32(b, builder.EntryWord(3, 1), word(0, 1));
         }},
    };
    TempFolder folder;
    TestSupport::TestEngine engine;
    // Every case reuses one file name; ExpectArchiveRefused clears the log first, so a reason left
    // by an earlier case cannot satisfy a later one.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string bytes = good;
        c.breakIt(bytes);
        TestSupport::ExpectArchiveRefused(engine, folder, "overlap.arc", bytes, c.reason);
    }
    // The unbroken archive must still open and read c.bin back, so each refusal above comes from
    // its own change.
    Archive archive;
    ASSERT_TRUE(archive.Open(folder.Write("good.arc", good), Archive::MODE_READ));
    EXPECT_EQ(ReadEntry(archive, archive.FindFile("c.bin")), Compressible(2 * kBlock + 10));
}

TEST(ArchiveOverlaps, AnAddNeverLandsOnALiveEntry)
{
    // Were the hole accepted, the add below would be written over "a.txt".
    ArchiveBuilder builder;
    const std::string a = Compressible(100);
    std::string file = builder.Raw("a.txt", a).Hole(50).Build();
    // Moves the 50-byte hole's offset 20 bytes into a.txt; the 50-byte add below is an exact fit
    // for that hole.
    ArchiveBuilder::Patch32(file, builder.EntryWord(1, 1), builder.GetLayout().dataOffsets[0] + 20);
    TempFolder folder;
    TestSupport::TestEngine engine;
    const std::string path = folder.Write("update.arc", file);
    Archive archive;
    // Open is expected to refuse; Add and Close only run if it does not, and the comparison below
    // then shows whether they touched the file.
    if (archive.Open(path, Archive::MODE_UPDATE)) {
        archive.AddFileFromMemory("new", std::string(50, 'n').data(), 50, 0);
        archive.Close();
    }
    EXPECT_EQ(TempFolder::Read(path), file) << "the archive on disk is left as it was";
}

// Damaged entry bytes: a whole read checks the stored sum, a partial read cannot.
TEST(ArchiveChecksums, WholeReadsOfDamagedEntriesFail)
{
    const std::string raw = Compressible(5000);
    const std::string packed = Compressible(kBlock + 300, 5);
    ArchiveBuilder builder;
    std::string file = builder.Raw("raw.txt", raw).Compressed("packed.bin", packed).Raw("good.txt", "fine").Build();
    // 0x20 flips one bit of byte 1234, beyond the first 100 bytes that are read as a part below.
    file[builder.GetLayout().dataOffsets[0] + 1234] ^= 0x20; // a flipped bit inside raw.txt
    // packed.bin's blocks are whole, but its stored sum is wrong.
    ArchiveBuilder::Patch32(file, builder.EntryWord(1, 4), ArchiveBuilder::Read32(file, builder.EntryWord(1, 4)) + 1);
    TempFolder folder;
    TestSupport::TestEngine engine;
    const std::string path = folder.Write("Damaged.arc", file);
    Archive archive;
    ASSERT_TRUE(archive.Open(path, Archive::MODE_READ));

    // Both entries fail a whole read for the same logged reason: one has damaged bytes, the other
    // a wrong sum.
    for (const char* name : {"raw.txt", "packed.bin"}) {
        SCOPED_TRACE(name);
        engine.ClearMessages();
        const int index = archive.FindFile(name);
        EXPECT_EQ(ReadEntry(archive, index), "<read failed>");
        EXPECT_TRUE(engine.Logged(std::string("Error reading file '") + name + "'"));
        EXPECT_TRUE(engine.Logged("checksum does not match"));
        // A part of the entry has no sum to check against.
        std::string part(100, '\0');
        EXPECT_TRUE(archive.ReadFromFile(static_cast<std::uint32_t>(index), part.data(), 0, 100));
        std::string all(archive.GetFileEntry(static_cast<std::uint32_t>(index))->realSize, '\0');
        // Whole extraction to memory or to disk is refused the same way, and the refused disk
        // extraction leaves no file under out/.
        EXPECT_FALSE(archive.ExtractFileToMemory(static_cast<std::uint32_t>(index), all.data(), 0xFFFFFFFF));
        EXPECT_FALSE(archive.ExtractFileToDisk(static_cast<std::uint32_t>(index), folder.File("out")));
        EXPECT_FALSE(std::filesystem::exists(folder.File(std::string("out/") + name))) << "nothing half-checked is left";
    }
    // good.txt lies after both damaged entries and still reads and extracts, so a failed check
    // stays with its own entry.
    EXPECT_EQ(ReadEntry(archive, archive.FindFile("good.txt")), "fine");
    EXPECT_TRUE(archive.ExtractFileToDisk(static_cast<std::uint32_t>(archive.FindFile("good.txt")), folder.File("out")));

    // Through the file source: locking the whole raw entry checks it, a window does not.
    FileSourceArchive source(false);
    ASSERT_TRUE(source.Attach(path));
    for (const char* name : {"damaged/raw.txt", "damaged/packed.bin"}) {
        SCOPED_TRACE(name);
        File* entry = source.OpenFile(name, FILE_MODE_READ);
        ASSERT_NE(entry, nullptr);
        // Lock with no arguments covers the whole entry and returns null here; the windowed Lock
        // from 0 to GetLength() - 1 returns memory because no sum is checked.
        EXPECT_EQ(entry->Lock(), nullptr);
        entry->Unlock();
        EXPECT_NE(entry->Lock(0, entry->GetLength() - 1), nullptr);
        entry->Unlock();
        source.CloseFile(entry);
    }
}

TEST(ArchiveBlockBuffer, ReadingPieceByPieceInflatesEachBlockOnce)
{
    // 2 * kBlock + 5000 bytes make three blocks; with 1000-byte pieces some pieces straddle a
    // boundary, e.g. the one at 262,000 spans blocks 0 and 1.
    const std::string bytes = Compressible(2 * kBlock + 5000, 9);
    ArchiveBuilder builder;
    TempFolder folder;
    Archive archive;
    ASSERT_TRUE(archive.Open(folder.Write("pieces.arc", builder.Compressed("p.bin", bytes).Build()), Archive::MODE_READ));

    Archive::BlockBuffer buffer;
    std::string read;
    std::string piece(1000, '\0');
    for (std::uint32_t at = 0; at < bytes.size(); at += 1000) {
        // The last piece is clamped to what remains: of 529,288 bytes, the piece at 529,000 is 288
        // bytes long.
        const auto count = static_cast<std::uint32_t>(std::min<std::size_t>(1000, bytes.size() - at));
        ASSERT_TRUE(archive.ReadFromFile(0, piece.data(), at, count, &buffer));
        read.append(piece.data(), count);
    }
    EXPECT_TRUE(read == bytes);
    // Three inflations for three blocks: consecutive pieces, even one that straddles into the next
    // block, reuse what the buffer already holds.
    EXPECT_EQ(buffer.GetInflationCount(), 3u);
    // Reading the last block again costs nothing; going back to the first inflates it again.
    ASSERT_TRUE(archive.ReadFromFile(0, piece.data(), 2 * kBlock, 10, &buffer));
    EXPECT_EQ(buffer.GetInflationCount(), 3u);
    ASSERT_TRUE(archive.ReadFromFile(0, piece.data(), 0, 10, &buffer));
    // Block 0 has to be inflated again, so by now the buffer no longer holds it.
    EXPECT_EQ(buffer.GetInflationCount(), 4u);
}

// Opening reads the tables into memory; what that takes must follow from the file's size, so
// that no small file can make it allocate much more than itself (the fuzz target on opening
// holds every input to the same bound).
TEST(ArchiveMemory, OpeningTakesMemoryInProportionToTheFile)
{
    if (!HeapMeter::Available())
        GTEST_SKIP() << "the heap is measured in sanitizer builds";
    struct Case {
        const char* what;
        std::function<std::string()> make;
    };
    // Each case stresses one table: name bytes, entry count, block records, free entries, large
    // data that must not be read at open, and block records that all claim one stream.
    const std::vector<Case> cases = {
        {"many entries with long names",
         [] {
             ArchiveBuilder builder;
             for (int i = 0; i < 3000; ++i)
                 builder.Raw("records/items/generated/some/long/folder/name/item" + std::to_string(i) + ".dbr", "x");
             return builder.Build();
         }},
        {"many empty entries with short names",
         [] {
             ArchiveBuilder builder;
             for (int i = 0; i < 5000; ++i)
                 builder.Raw(std::to_string(i), "");
             return builder.Build();
         }},
        {"many one-block compressed entries",
         [] {
             ArchiveBuilder builder;
             for (int i = 0; i < 2000; ++i)
                 builder.Compressed("c" + std::to_string(i), "ab", 1);
             return builder.Build();
         }},
        {"many holes",
         [] {
             ArchiveBuilder builder;
             for (int i = 0; i < 4000; ++i)
                 builder.Hole(1);
             return builder.Raw("last", "l").Build();
         }},
        {"large entries", [] { return ArchiveBuilder().Raw("a", Incompressible(3 * kBlock)).Compressed("b", Compressible(5 * kBlock)).Build(); }},
        {"blocks naming one stream", [] { return SharedStreamArchive(1024); }},
    };
    TempFolder folder;
    TestSupport::TestEngine engine;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string bytes = c.make();
        const std::string path = folder.Write("memory.arc", bytes);
        for (const Archive::FileMode mode : {Archive::MODE_READ, Archive::MODE_UPDATE}) {
            Archive archive;
            HeapMeter meter;
            // Open's result is ignored: the shared-stream case is refused, and the bound must hold
            // on the way to a refusal as well as to success.
            archive.Open(path, mode);
            // With the fixture's bound of 4 × file size + 64 KiB, a 20,000-byte file may peak at
            // 145,536 bytes of heap.
            EXPECT_LE(meter.Peak(), TestSupport::ArchiveOpenMemoryBound(bytes.size())) << "mode " << mode << ", file of " << bytes.size();
        }
    }
}

TEST(ArchiveUpdateCopy, TheArchiveIsCopiedOnlyForAChange)
{
    ArchiveBuilder builder;
    const std::string big = Incompressible(3 * kBlock);
    const std::string original = builder.Raw("big.bin", big).Raw("small.txt", "small").Build();
    TempFolder folder;
    const std::string path = folder.Write("tool.arc", original);
    // A known mode lets the test check that the rewritten archive keeps exactly 0640.
    ASSERT_EQ(::chmod(path.c_str(), 0640), 0);
    // Counts items in the temporary folder: the archive alone gives 1, the archive plus a working
    // copy 2.
    const auto filesInFolder = [&] {
        std::size_t files = 0;
        for (const auto& item : std::filesystem::directory_iterator(folder.Path())) {
            (void)item;
            ++files;
        }
        return files;
    };

    Archive archive;
    {
        HeapMeter meter;
        ASSERT_TRUE(archive.Open(path, Archive::MODE_UPDATE));
        if (HeapMeter::Available()) {
            // A peak under a quarter of big.bin, 196,608 bytes for three 256 KiB blocks, shows the
            // entry data stays on disk at open.
            EXPECT_LT(meter.Peak(), static_cast<std::int64_t>(big.size()) / 4) << "the data is not read at open";
        }
    }
    EXPECT_EQ(filesInFolder(), 1u) << "no working copy before a change";
    EXPECT_EQ(ReadEntry(archive, archive.FindFile("big.bin")), big) << "entries read from the archive itself";
    struct stat before {};
    ASSERT_EQ(::stat(path.c_str(), &before), 0);
    ASSERT_TRUE(archive.Close());
    struct stat after {};
    ASSERT_EQ(::stat(path.c_str(), &after), 0);
    // The same inode after Close means the file was not replaced by a new one.
    EXPECT_EQ(after.st_ino, before.st_ino) << "an unchanged archive is not rewritten";
    EXPECT_EQ(TempFolder::Read(path), original);

    ASSERT_TRUE(archive.Open(path, Archive::MODE_UPDATE));
    // Until Close the added entry lives only in the working copy: the folder holds two files and
    // the archive's own bytes are unchanged.
    ASSERT_GE(archive.AddFileFromMemory("added.txt", "added", 5, 0), 0);
    EXPECT_EQ(filesInFolder(), 2u) << "the first change makes the working copy";
    EXPECT_EQ(TempFolder::Read(path), original);
    EXPECT_EQ(ReadEntry(archive, archive.FindFile("big.bin")), big);
    ASSERT_TRUE(archive.Close());
    // Close replaces the archive with the working copy, leaving one file whose mode bits, masked
    // with 07777, are still 0640.
    EXPECT_EQ(filesInFolder(), 1u);
    ASSERT_EQ(::stat(path.c_str(), &after), 0);
    EXPECT_EQ(after.st_mode & 07777, 0640u) << "the rewritten archive keeps its permissions";

    // A fresh reader sees old and new entries together, so the replacement carries the untouched
    // data across.
    Archive reread;
    ASSERT_TRUE(reread.Open(path, Archive::MODE_READ));
    EXPECT_EQ(ReadEntry(reread, reread.FindFile("big.bin")), big);
    EXPECT_EQ(ReadEntry(reread, reread.FindFile("small.txt")), "small");
    EXPECT_EQ(ReadEntry(reread, reread.FindFile("added.txt")), "added");
}

} // namespace
} // namespace GAME
