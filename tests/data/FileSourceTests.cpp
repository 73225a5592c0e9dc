/*
 * Checks the engine's two file sources. FileSourceArchive serves the entries of an archive under a
 * mount name taken from the archive's file name, locks raw and compressed entries by range, and,
 * when built to detach, holds the archive file and its mapping only while files are open.
 * FileSourceDirectory serves a folder on disk: it ignores case, refuses paths that leave the root,
 * finds files written after Attach, writes through a file that replaces the old one on close,
 * streams files and walks looping links once. Each fixture builds its input in a fresh TempFolder,
 * so no test sees another's files. The last test pins a few Crc32 results.
 */
#include "ArchiveFixtures.h"

#include "data/archive/Archive.h"
#include "data/archive/Crc32.h"
#include "data/files/DiskFile.h"
#include "data/files/FileSourceArchive.h"
#include "data/files/FileSourceDirectory.h"
#include "data/files/FileStream.h"
#include "data/files/FolderNameCache.h"
#include "support/ArchiveBuilder.h"
#include "support/TempFolder.h"
#include "support/TestEngine.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace GAME {
namespace {

using TestSupport::ArchiveBuilder;
using TestSupport::Compressible;
using TestSupport::Incompressible;
using TestSupport::TempFolder;

// Copies the whole file through one Lock, or returns "<null>" when the lock fails. Unlock runs in
// both cases, because a compressed entry refuses a second Lock until it is unlocked.
std::string LockAll(File& file)
{
    const void* data = file.Lock();
    std::string bytes = data ? std::string(static_cast<const char*>(data), file.GetLength()) : "<null>";
    file.Unlock();
    return bytes;
}

// Holds one archive with four entries. Hole(7) adds no entry, since the listing below names only
// four files. The first entry is given a fixed file time, and odd.bin is 5001 bytes, so the entry
// after it starts at an offset that is not aligned.
class ArchiveSource : public ::testing::Test {
protected:
    void SetUp() override
    {
        builder.Raw("x/y.tex", "raw entry", 0x11111111, 0x01D00000)
            .Raw("odd.bin", Incompressible(5001))
            .Compressed("packed/big.msh", packed)
            .Hole(7)
            .Raw("other/thing.TEX", "t");
        path = folder.Write("resources/Items.arc", builder.Build());
    }

    TempFolder folder;
    ArchiveBuilder builder;
    // One block plus 4000 bytes, so the compressed entry spans two blocks and a lock can cross the
    // block boundary.
    const std::string packed = Compressible(Archive::kBlockSize + 4000);
    std::string path;
};

TEST_F(ArchiveSource, AnswersForPathsUnderItsMountName)
{
    FileSourceArchive source(false);
    ASSERT_TRUE(source.Attach(path));
    // The mount name is the archive's file name without its extension, with its case kept.
    EXPECT_EQ(source.GetMountName(), "Items");
    EXPECT_EQ(source.GetFullPath(), path);

    struct Case {
        const char* path;
        bool answers;
    };
    // Case, a leading slash, backslashes, "../" and "./" are all ignored. "item" and "itemsx" fail
    // because the mount name must be a whole path part. "items" alone names no entry, and a path
    // without the mount name is not this source's.
    for (const Case& c : {Case{"items/x/y.tex", true}, Case{"/Items\\x\\y.tex", true}, Case{"../ITEMS/x/y.tex", true},
                          Case{"./items/X/Y.TEX", true}, Case{"item/x/y.tex", false}, Case{"itemsx/y.tex", false},
                          Case{"items", false}, Case{"x/y.tex", false}}) {
        SCOPED_TRACE(c.path);
        std::string relative;
        EXPECT_EQ(source.GetArchiveRelativePath(c.path, relative), c.answers);
        File* file = source.OpenFile(c.path, FILE_MODE_READ);
        EXPECT_EQ(file != nullptr, c.answers);
        if (file) {
            EXPECT_EQ(LockAll(*file), "raw entry");
            EXPECT_TRUE(source.CloseFile(file));
            // CloseFile also sets the caller's pointer to null.
            EXPECT_EQ(file, nullptr);
        }
    }
    // An archive is read only, so opening for write, the writeable check and streams are all
    // refused.
    EXPECT_EQ(source.OpenFile("items/x/y.tex", FILE_MODE_WRITE), nullptr);
    EXPECT_FALSE(source.IsFileWriteable("items/x/y.tex"));
    EXPECT_EQ(source.OpenFileStream("items/x/y.tex"), nullptr);
}

TEST_F(ArchiveSource, LocksRawAndCompressedEntries)
{
    FileSourceArchive source(false);
    ASSERT_TRUE(source.Attach(path));
    File* odd = source.OpenFile("items/odd.bin", FILE_MODE_READ);
    File* big = source.OpenFile("items/packed/big.msh", FILE_MODE_READ);
    ASSERT_TRUE(odd && big);
    // The raw entry starts at an offset that is not a page boundary; the bytes must still be its own.
    ASSERT_NE(builder.GetLayout().dataOffsets[1] % DiskFile::GetMappingGranularity(), 0u);
    const std::string oddBytes = Incompressible(5001);

    struct Case {
        File* file;
        std::uint32_t offset;
        std::uint32_t size;
        const std::string* expected; // null: the lock fails
    };
    const std::uint32_t bigSize = static_cast<std::uint32_t>(packed.size());
    // For odd, 4000+1001 ends exactly at 5001 and succeeds, while 4000+1002 is one byte past the
    // end and a size of 0 is refused. For big, kBlockSize-8 with 16 bytes crosses into the second
    // block. The last byte can be locked, but an offset equal to the size, or a zero size, fails.
    for (const Case& c : {Case{odd, 0, 5001, &oddBytes}, Case{odd, 4000, 1001, &oddBytes}, Case{odd, 4000, 1002, nullptr},
                          Case{odd, 10, 0, nullptr}, Case{big, Archive::kBlockSize - 8, 16, &packed},
                          Case{big, bigSize - 1, 1, &packed}, Case{big, bigSize, 1, nullptr}, Case{big, 0, 0, nullptr}}) {
        SCOPED_TRACE(std::to_string(c.offset) + "+" + std::to_string(c.size));
        const void* data = c.file->Lock(c.offset, c.size);
        EXPECT_EQ(data != nullptr, c.expected != nullptr);
        if (data) {
            EXPECT_TRUE(std::memcmp(data, c.expected->data() + c.offset, c.size) == 0);
        }
        c.file->Unlock();
    }
    // A compressed entry stays locked until Unlock.
    EXPECT_NE(big->Lock(0, 10), nullptr);
    // A second lock while the first is held returns null.
    EXPECT_EQ(big->Lock(0, 10), nullptr);
    big->Unlock();
    EXPECT_TRUE(LockAll(*big) == packed);
    EXPECT_EQ(big->Write(0, "x", 1), false);
    source.CloseFile(odd);
    source.CloseFile(big);
}

TEST_F(ArchiveSource, ListsFindsAndDatesEntries)
{
    FileSourceArchive source(false);
    ASSERT_TRUE(source.Attach(path));
    std::vector<std::string> all;
    source.GetMatchingFiles(all, "*.*");
    // Names come in the archive's entry order, not sorted. Each is prefixed with the mount name as
    // spelled, and "*.tex" also matches "thing.TEX".
    EXPECT_EQ(all, (std::vector<std::string>{"Items/x/y.tex", "Items/odd.bin", "Items/packed/big.msh",
                                             "Items/other/thing.TEX"}));
    std::vector<std::string> textures;
    source.GetMatchingFiles(textures, "*.tex");
    EXPECT_EQ(textures, (std::vector<std::string>{"Items/x/y.tex", "Items/other/thing.TEX"}));

    std::string full;
    EXPECT_TRUE(source.FindFilePath("items/packed/big.msh", full));
    // The full path is the archive's own path joined with the entry path.
    EXPECT_EQ(full, path + "/packed/big.msh");
    EXPECT_FALSE(source.FindFilePath("items/none", full));
    // A bare file name is searched in all folders, and the result omits the mount name. It is
    // empty when nothing matches.
    EXPECT_EQ(source.FindFileInDirectoryTree("big.msh"), "packed/big.msh");
    EXPECT_EQ(source.FindFileInDirectoryTree("nothing"), "");

    // The first entry reports its time like any other.
    FileTime time;
    ASSERT_TRUE(source.GetFileTime("items/x/y.tex", time));
    // These are the two values given to the first Raw call when the archive was built.
    EXPECT_EQ(time, (FileTime{0x11111111, 0x01D00000}));
    EXPECT_FALSE(source.GetFileTime("items/none", time));
}

TEST_F(ArchiveSource, DetachedSourceHoldsTheFileOnlyWhileFilesAreOpen)
{
    // With true, the archive file is closed right after Attach, yet listing still works from
    // tables kept in memory.
    FileSourceArchive source(true);
    ASSERT_TRUE(source.Attach(path));
    EXPECT_FALSE(source.GetArchive()->ArchiveFileHandle().IsOpen());
    std::vector<std::string> listed;
    source.GetMatchingFiles(listed, "*.tex"); // tables stay in memory
    EXPECT_EQ(listed.size(), 2u);

    File* first = source.OpenFile("items/x/y.tex", FILE_MODE_READ);
    File* second = source.OpenFile("items/odd.bin", FILE_MODE_READ);
    ASSERT_TRUE(first && second);
    EXPECT_TRUE(source.GetArchive()->ArchiveFileHandle().IsOpen());
    source.CloseFile(first);
    // The handle stays open while any file is open, and closes with the last one.
    EXPECT_TRUE(source.GetArchive()->ArchiveFileHandle().IsOpen());
    EXPECT_EQ(LockAll(*second).size(), 5001u);
    source.CloseFile(second);
    EXPECT_FALSE(source.GetArchive()->ArchiveFileHandle().IsOpen());

    // Rebuilt while idle: the next open reads the new archive.
    folder.Write("resources/Items.arc", ArchiveBuilder().Raw("x/y.tex", "replaced").Build());
    // Moves the write time forward, so the rebuilt archive's time differs from the one seen at
    // Attach even if both writes fall in the same second.
    std::filesystem::last_write_time(path, std::filesystem::last_write_time(path) + std::chrono::seconds(5));
    File* again = source.OpenFile("items/x/y.tex", FILE_MODE_READ);
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(LockAll(*again), "replaced");
    source.CloseFile(again);
    // odd.bin is not in the rebuilt archive.
    EXPECT_EQ(source.OpenFile("items/odd.bin", FILE_MODE_READ), nullptr);
    EXPECT_FALSE(source.GetArchive()->ArchiveFileHandle().IsOpen());
}

TEST_F(ArchiveSource, MappingCoversTheArchiveWhileItIsAttached)
{
    // A source that stays attached maps the whole archive at Attach, byte for byte, and Detach
    // drops the mapping.
    const std::string bytes = TempFolder::Read(path);
    FileSourceArchive kept(false);
    ASSERT_TRUE(kept.Attach(path));
    const MappedView* mapping = kept.GetMapping();
    ASSERT_NE(mapping, nullptr);
    ASSERT_EQ(mapping->Size(), bytes.size());
    EXPECT_TRUE(std::memcmp(mapping->Data(), bytes.data(), bytes.size()) == 0);
    kept.Detach();
    EXPECT_EQ(kept.GetMapping(), nullptr);

    // Detached when idle: mapped only while a file is open.
    FileSourceArchive idle(true);
    ASSERT_TRUE(idle.Attach(path));
    EXPECT_EQ(idle.GetMapping(), nullptr);
    File* file = idle.OpenFile("items/x/y.tex", FILE_MODE_READ);
    ASSERT_NE(file, nullptr);
    ASSERT_NE(idle.GetMapping(), nullptr);
    EXPECT_EQ(idle.GetMapping()->Size(), bytes.size());
    idle.CloseFile(file);
    EXPECT_EQ(idle.GetMapping(), nullptr);
}

TEST(ArchiveSourceAttach, AFailedAttachLogsAndAnswersNothing)
{
    TempFolder folder;
    // The TestEngine collects the log message checked below.
    TestSupport::TestEngine engine;
    FileSourceArchive source(false);
    const std::string bad = folder.Write("Bad.arc", "not an archive");
    // The file exists but is not an archive. Attach fails and logs the full path, after which the
    // source opens and lists nothing.
    EXPECT_FALSE(source.Attach(bad));
    EXPECT_TRUE(engine.Logged("Unable to open archive file " + bad));
    EXPECT_EQ(source.OpenFile("bad/x", FILE_MODE_READ), nullptr);
    std::vector<std::string> none;
    source.GetMatchingFiles(none, "*.*");
    EXPECT_TRUE(none.empty());
}

// Besides the plain files, it holds a folder starting with '.', and secret.txt lies outside the
// attached root, for the escape checks.
class FolderSource : public ::testing::Test {
protected:
    void SetUp() override
    {
        folder.Write("Data/Textures/Foo.TEX", "foo");
        folder.Write("Data/top.tex", "top");
        folder.Write("Data/Textures/Deeper/bar.tex", "bar");
        folder.Write("Data/.hidden/skip.tex", "hidden");
        folder.Write("secret.txt", "outside");
        ASSERT_TRUE(source.Attach(folder.File("Data")));
    }

    std::string Read(const std::string& name)
    {
        File* file = source.OpenFile(name, FILE_MODE_READ);
        if (file == nullptr)
            return "<none>";
        std::string bytes = LockAll(*file);
        source.CloseFile(file);
        return bytes;
    }

    TempFolder folder;
    FileSourceDirectory source;
};

TEST_F(FolderSource, FindsNamesWithoutRegardToCaseAndRefusesLeavingTheRoot)
{
    // The root keeps a trailing slash.
    EXPECT_EQ(source.GetRoot(), folder.File("Data") + "/");
    // All four spellings reach Textures/Foo.TEX: other case, backslashes, a leading slash, "./"
    // and a doubled slash.
    for (const char* name : {"textures/foo.tex", "TEXTURES\\FOO.TEX", "/textures/foo.tex", "./textures//foo.tex"})
        EXPECT_EQ(Read(name), "foo") << name;
    EXPECT_EQ(Read("textures/deeper/bar.tex"), "bar");
    // Any ".." that leaves the root is refused, whether written with slash or backslash. An empty
    // name or a folder name opens nothing.
    for (const char* name : {"../secret.txt", "textures/../../secret.txt", "..\\secret.txt", "", "textures"})
        EXPECT_EQ(Read(name), "<none>") << name;

    // Added after Attach: opens by name, but is not listed.
    folder.Write("Data/Textures/Late.Tex", "late");
    EXPECT_EQ(Read("textures/late.tex"), "late");
    std::string full;
    // FindFilePath only knows the listing made at Attach, so the late file opens but is not found
    // here.
    EXPECT_FALSE(source.FindFilePath("textures/late.tex", full));
    EXPECT_TRUE(source.FindFilePath("textures/foo.tex", full));
    EXPECT_EQ(full, folder.File("Data") + "/Textures/Foo.TEX");
}

// Files written after Attach are found part by part on disk: a part spelled as it is on disk is
// taken as it stands at every depth, so that a folder differing from it only in case never wins.
TEST_F(FolderSource, LateFilesOpenByTheirOwnSpellingAtEveryDepth)
{
    // ROW and row differ only in case, and each holds a file with the same name, so an exact
    // spelling must pick its own folder.
    folder.Write("Data/Levels/ROW/r00001.lvl", "upper");
    folder.Write("Data/Levels/row/r00001.lvl", "lower");
    folder.Write("Data/Levels/row/Deep/Er/r00002.lvl", "deep");
    folder.Write("Data/Levels/ROW/Deep/Er/r00002.lvl", "shadow");
    EXPECT_EQ(Read("Levels/row/r00001.lvl"), "lower");
    EXPECT_EQ(Read("Levels/ROW/r00001.lvl"), "upper");
    EXPECT_EQ(Read("Levels/row/Deep/Er/r00002.lvl"), "deep");
    // A spelling that matches nothing exactly still finds a file by case.
    EXPECT_EQ(Read("LEVELS/Row/DEEP/er/R00002.LVL"), "shadow");
}

// Names not listed at Attach that are not spelled as on disk, asked for again as the folder
// changes: each answer follows the folder as it is at that moment, both while the folder is
// still changing and once it has been left alone long enough for its listing to be kept.
TEST_F(FolderSource, LateNamesInAnotherCaseFollowTheFolder)
{
    // The first pass reads right after writing. The second waits kSettleSeconds plus 200 ms, so
    // the folder has settled and its listing may be kept. Both passes must give the same answers.
    for (const bool settled : {false, true}) {
        SCOPED_TRACE(settled ? "a folder left alone" : "a folder just changed");
        const std::string sub = settled ? "Levels/Kept/" : "Levels/Busy/";
        const std::string asked = settled ? "levels/kept/" : "levels/busy/";
        folder.Write("Data/" + sub + "Here.lvl", "here");
        if (settled)
            std::this_thread::sleep_for(std::chrono::seconds(FolderNameCache::kSettleSeconds) +
                                        std::chrono::milliseconds(200));
        // Every answer below comes at once after the change before it.
        EXPECT_EQ(Read(asked + "here.LVL"), "here");
        EXPECT_EQ(Read(asked + "missing.lvl"), "<none>");
        // A miss is asked twice. The write below must still be found at once, so a remembered miss
        // never outlives a change.
        EXPECT_EQ(Read(asked + "missing.lvl"), "<none>") << "asked again";
        folder.Write("Data/" + sub + "MISSING.lvl", "arrived");
        EXPECT_EQ(Read(asked + "missing.lvl"), "arrived");
        // After the rename the old name must miss and the new one must open, even though the same
        // contents are read.
        std::filesystem::rename(folder.File("Data/" + sub + "MISSING.lvl"), folder.File("Data/" + sub + "Moved.lvl"));
        EXPECT_EQ(Read(asked + "missing.lvl"), "<none>") << "renamed away";
        EXPECT_EQ(Read(asked + "MOVED.LVL"), "arrived");
        std::filesystem::remove(folder.File("Data/" + sub + "Moved.lvl"));
        EXPECT_EQ(Read(asked + "moved.lvl"), "<none>") << "removed";
        // A folder that goes and comes back under another case.
        std::filesystem::remove_all(folder.File("Data/" + sub));
        EXPECT_EQ(Read(asked + "here.lvl"), "<none>") << "folder removed";
        folder.Write(std::string("Data/Levels/") + (settled ? "KEPT" : "BUSY") + "/HERE.lvl", "back");
        EXPECT_EQ(Read(asked + "Here.lvl"), "back");
    }
}

TEST_F(FolderSource, ListsAndSearchesTheTree)
{
    std::vector<std::string> all;
    // .hidden/skip.tex is missing from the list because its folder starts with '.'.
    source.GetMatchingFiles(all, "*.*");
    // A folder's files come before its sub-folders'; folders starting with '.' are skipped.
    EXPECT_EQ(all, (std::vector<std::string>{"top.tex", "Textures/Foo.TEX", "Textures/Deeper/bar.tex"}));
    std::vector<std::string> bars;
    // The pattern ignores case, so "*BAR.tex" matches bar.tex.
    source.GetMatchingFiles(bars, "*BAR.tex");
    EXPECT_EQ(bars, (std::vector<std::string>{"Textures/Deeper/bar.tex"}));
    EXPECT_EQ(source.FindFileInDirectoryTree("foo.tex"), "Textures/Foo.TEX");
    // A partial name also finds a file, and the first in listing order wins, which is top.tex.
    EXPECT_EQ(source.FindFileInDirectoryTree(".tex"), "top.tex");
    EXPECT_EQ(source.FindFileInDirectoryTree("nothing"), "");

    FileTime time;
    EXPECT_TRUE(source.GetFileTime("textures\\foo.tex", time));
    FileTime expected;
    // The expected time is read straight from disk, so the source must report the file's own write
    // time.
    DiskFile::GetLastWriteTime(folder.File("Data/Textures/Foo.TEX"), expected);
    EXPECT_EQ(time, expected);
    EXPECT_FALSE(source.GetFileTime("missing.tex", time));
}

TEST_F(FolderSource, LocksViewsWithinTheFile)
{
    // Three mapping units plus 11 bytes, so views cross mapping boundaries. Offset 4097 is also
    // off any boundary.
    const std::string bytes = Incompressible(3 * DiskFile::GetMappingGranularity() + 11);
    folder.Write("Data/big.bin", bytes);
    File* file = source.OpenFile("big.bin", FILE_MODE_READ);
    ASSERT_NE(file, nullptr);
    const std::uint32_t length = file->GetLength();
    EXPECT_EQ(length, bytes.size());
    for (const auto& [offset, size, ok] : std::vector<std::tuple<std::uint32_t, std::uint32_t, bool>>{
             {0, length, true}, {4097, 100, true}, {length - 1, 1, true}, {length - 1, 2, false}, {5, 0, false},
             {0xFFFFFFF0, 0x20, false}}) {
        SCOPED_TRACE(std::to_string(offset) + "+" + std::to_string(size));
        const void* data = file->Lock(offset, size);
        ASSERT_EQ(data != nullptr, ok);
        if (data) {
            EXPECT_TRUE(std::memcmp(data, bytes.data() + offset, size) == 0);
        }
        file->Unlock();
    }
    EXPECT_FALSE(file->Write(0, "x", 1)); // opened for reading
    source.CloseFile(file);
}

TEST_F(FolderSource, WrittenFilesReplaceTheOldOneOnlyWhenClosed)
{
    // The missing folders saves/new are made on write. Before close nothing exists at the final
    // path, so the bytes go elsewhere until CloseFile.
    File* file = source.OpenFile("saves/new/game.sav", FILE_MODE_WRITE);
    ASSERT_NE(file, nullptr);
    EXPECT_TRUE(file->Write(0, "hello", 5));
    EXPECT_TRUE(file->Write(5, " world", 6));
    EXPECT_FALSE(std::filesystem::exists(folder.File("Data/saves/new/game.sav")));
    EXPECT_TRUE(source.CloseFile(file));
    EXPECT_EQ(TempFolder::Read(folder.File("Data/saves/new/game.sav")), "hello world");

    // A shorter save replaces a longer one whole; an existing folder keeps its case.
    file = source.OpenFile("textures/foo.tex", FILE_MODE_WRITE);
    ASSERT_NE(file, nullptr);
    EXPECT_TRUE(file->Write(0, "F", 1));
    // Until close the old file still reads "foo". After close the one byte replaces all three.
    EXPECT_EQ(TempFolder::Read(folder.File("Data/Textures/Foo.TEX")), "foo");
    EXPECT_TRUE(source.CloseFile(file));
    EXPECT_EQ(TempFolder::Read(folder.File("Data/Textures/Foo.TEX")), "F");

    // A write path leaving the root is refused, and nothing is created outside.
    EXPECT_EQ(source.OpenFile("../escape.txt", FILE_MODE_WRITE), nullptr);
    EXPECT_FALSE(std::filesystem::exists(folder.File("escape.txt")));
    std::size_t entries = 0;
    for (const auto& item : std::filesystem::recursive_directory_iterator(folder.File("Data"))) {
        (void)item;
        ++entries;
    }
    // Textures, Foo.TEX, Deeper, bar.tex, top.tex, .hidden, skip.tex, saves, new and game.sav make
    // 10. Any leftover temporary file would raise the count.
    EXPECT_EQ(entries, 10u) << "no temporary file is left behind";
}

TEST_F(FolderSource, ARewrittenFileKeepsItsPermissions)
{
    const std::string path = folder.File("Data/top.tex");
    // Mode 0604 differs from what a new file usually gets. Because the rewrite replaces the file
    // on close, the mode must be carried over to the new one.
    ASSERT_EQ(::chmod(path.c_str(), 0604), 0);
    File* file = source.OpenFile("top.tex", FILE_MODE_WRITE);
    ASSERT_NE(file, nullptr);
    EXPECT_TRUE(file->Write(0, "new", 3));
    EXPECT_TRUE(source.CloseFile(file));
    EXPECT_EQ(TempFolder::Read(path), "new");
    struct stat info {};
    ASSERT_EQ(::stat(path.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0604u);
}

// Links that lead back up the tree: attaching must end, and every file is listed once.
TEST(FolderSourceLinks, LinksThatLoopAreWalkedOnce)
{
    TempFolder folder;
    folder.Write("Data/a.txt", "a");
    folder.Write("Data/Sub/b.txt", "b");
    namespace fs = std::filesystem;
    // The links are: up leads to Data, top to the temp root above it, again to Data by an absolute
    // path, and Alias to Sub.
    fs::create_directory_symlink("..", folder.Path() / "Data/Sub/up");
    fs::create_directory_symlink("../..", folder.Path() / "Data/Sub/top");
    fs::create_directory_symlink(folder.Path() / "Data", folder.Path() / "Data/again");
    fs::create_directory_symlink("Sub", folder.Path() / "Data/Alias");

    // In a child process, so that a walk without end fails the test instead of hanging it.
    int pipeEnds[2];
    ASSERT_EQ(::pipe(pipeEnds), 0);
    // The child sets a 20 second alarm that kills it if the walk never ends. It sends its listing
    // through the pipe and leaves with _exit, so no destructors or exit handlers run in it, and
    // the TempFolder is not removed there.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::alarm(20);
        FileSourceDirectory source;
        std::string listing;
        if (source.Attach(folder.File("Data"))) {
            std::vector<std::string> all;
            source.GetMatchingFiles(all, "*.*");
            for (const std::string& name : all)
                listing += name + "\n";
            listing += "find:" + source.FindFileInDirectoryTree("missing.txt") + "\n";
        }
        const ssize_t written = ::write(pipeEnds[1], listing.data(), listing.size());
        _exit(written == static_cast<ssize_t>(listing.size()) ? 0 : 1);
    }
    ::close(pipeEnds[1]);
    std::string listing;
    char buffer[4096];
    for (ssize_t got; (got = ::read(pipeEnds[0], buffer, sizeof buffer)) > 0;)
        listing.append(buffer, static_cast<std::size_t>(got));
    ::close(pipeEnds[0]);
    int status = 0;
    waitpid(child, &status, 0);
    // A child killed by the alarm has not exited normally, so WIFEXITED is false. A short pipe
    // write gives status 1.
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the walk did not end";
    // "Alias" comes before "Sub" and leads to the same folder: b.txt is listed once, under it.
    EXPECT_EQ(listing, "a.txt\nAlias/b.txt\nfind:\n");
}

TEST_F(FolderSource, WriteableUnlessMarkedReadOnly)
{
    // A missing file counts as writeable. A file marked 0444 does not, and neither does a path
    // outside the root.
    EXPECT_TRUE(source.IsFileWriteable("missing.tex"));
    EXPECT_TRUE(source.IsFileWriteable("textures/foo.tex"));
    ::chmod(folder.File("Data/Textures/Foo.TEX").c_str(), 0444);
    EXPECT_FALSE(source.IsFileWriteable("textures/foo.tex"));
    EXPECT_FALSE(source.IsFileWriteable("../secret.txt"));
}

TEST_F(FolderSource, StreamReadsTheWholeFileAndStaysFinished)
{
    // Five mapping units plus 123 bytes, read two units per call, arrive in three reads: 2, 2 and
    // 1 unit plus 123 bytes. That gives three READ_STARTED results.
    const std::string bytes = Incompressible(5 * DiskFile::GetMappingGranularity() + 123);
    folder.Write("Data/stream.bin", bytes);
    FileStream* stream = source.OpenFileStream("STREAM.bin");
    ASSERT_NE(stream, nullptr);
    EXPECT_EQ(stream->GetLength(), bytes.size());
    EXPECT_EQ(stream->GetSource(), &source);
    int started = 0;
    // READ_PENDING means a read is still running, so the loop yields and asks again until
    // READ_END.
    for (int status = FileStream::READ_STARTED; status != FileStream::READ_END;) {
        status = stream->ReadNext(2 * static_cast<std::uint32_t>(DiskFile::GetMappingGranularity()));
        ASSERT_NE(status, FileStream::READ_ERROR);
        started += status == FileStream::READ_STARTED;
        if (status == FileStream::READ_PENDING)
            std::this_thread::yield();
    }
    EXPECT_EQ(started, 3);
    EXPECT_EQ(stream->GetBytesRead(), bytes.size());
    EXPECT_TRUE(std::memcmp(stream->GetBuffer(), bytes.data(), bytes.size()) == 0);
    // Once finished, later calls keep returning READ_END.
    EXPECT_EQ(stream->ReadNext(100), FileStream::READ_END);
    EXPECT_EQ(stream->ReadNext(100), FileStream::READ_END);
    source.CloseFileStream(stream);
    EXPECT_EQ(stream, nullptr);

    folder.Write("Data/empty.bin", "");
    stream = source.OpenFileStream("empty.bin");
    ASSERT_NE(stream, nullptr);
    // An empty file ends on its first read.
    EXPECT_EQ(stream->ReadNext(1), FileStream::READ_END);
    source.CloseFileStream(stream);
    EXPECT_EQ(source.OpenFileStream("missing.bin"), nullptr);
}

TEST(FolderSourceAttach, OnlyFoldersAttach)
{
    TempFolder folder;
    FileSourceDirectory source;
    EXPECT_FALSE(source.Attach(folder.File("missing")));
    EXPECT_FALSE(source.Attach(folder.Write("file.txt", "x")));
    EXPECT_FALSE(source.IsAttached());
    EXPECT_EQ(source.OpenFile("file.txt", FILE_MODE_READ), nullptr);
    // A root ending in a backslash is accepted.
    EXPECT_TRUE(source.Attach(folder.File("") + "\\"));
}

TEST(Crc32, MatchesTheStandardTableWithoutInversion)
{
    EXPECT_EQ(Crc32("abc", 3), 0xCA6598D0u);
    // Zero and negative lengths read nothing and give 0.
    EXPECT_EQ(Crc32("abc", 0), 0u);
    EXPECT_EQ(Crc32("abc", -1), 0u);
    // A single zero byte gives 0, as it does when the register starts at zero.
    EXPECT_EQ(Crc32("\0", 1), 0u);
    EXPECT_NE(Crc32("abd", 3), Crc32("abc", 3));
}

} // namespace
} // namespace GAME
