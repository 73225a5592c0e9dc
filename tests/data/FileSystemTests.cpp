/*
 * Exercises the engine's FileSystem, which answers name lookups from an ordered list of sources:
 * loose folders and archives, where each archive appears under a top folder named after its file's
 * stem. A fixture builds one folder tree and two archives that both hold shared/a.txt, and each
 * test mounts them in some order before querying. Most reads go through the Read helper, which
 * opens a file, locks its bytes, copies them, unlocks and closes, so every query also returns the
 * file to the system. Names match regardless of case or slash kind.
 */
#include "ArchiveFixtures.h"

#include "data/files/FileSystem.h"
#include "data/streams/ChunkedBinaryWriter.h"
#include "support/ArchiveBuilder.h"
#include "support/TempFolder.h"
#include "support/TestEngine.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <thread>
#include <unistd.h>

namespace GAME {
namespace {

using TestSupport::ArchiveBuilder;
using TestSupport::Compressible;
using TestSupport::TempFolder;

std::string Read(FileSystem& files, const std::string& name)
{
    File* file = files.OpenFile(name, FILE_MODE_READ);
    if (file == nullptr)
        return "<none>";
    const void* data = file->Lock();
    std::string bytes = data ? std::string(static_cast<const char*>(data), file->GetLength()) : "";
    file->Unlock();
    files.CloseFile(file);
    return bytes;
}

// A folder "mods" holding a loose file, and two archives that both hold shared/a.txt.
class FileSystemSources : public ::testing::Test {
protected:
    void SetUp() override
    {
        folder.Write("loose/Items/Shared/A.txt", "loose");
        folder.Write("loose/only/loose.txt", "only loose");
        first = folder.Write("arcs/Items.arc", ArchiveBuilder()
                                                   .Raw("shared/a.txt", "first archive")
                                                   .Compressed("textures/foo.tex", Compressible(5000))
                                                   .Build());
        second = folder.Write("arcs/items2.ARC", ArchiveBuilder().Raw("shared/a.txt", "second").Build());
    }

    TempFolder folder;
    std::string first;
    std::string second;
};

TEST_F(FileSystemSources, TheSourceAddedFirstServesAName)
{
    {
        FileSystem files;
        ASSERT_TRUE(files.AddSource(folder.File("loose"), false, false, false));
        ASSERT_TRUE(files.AddSourceArchive(first, false));
        // The loose folder was added first, so it wins for a.txt. foo.tex exists only in the
        // archive, so a name the first source lacks falls through to the next one, even when
        // written with backslashes and upper case.
        EXPECT_EQ(Read(files, "items/shared/a.txt"), "loose");
        EXPECT_EQ(Read(files, "Items\\textures\\FOO.TEX"), Compressible(5000));
    }
    {
        FileSystem files;
        ASSERT_TRUE(files.AddSourceArchive(first, true));
        ASSERT_TRUE(files.AddSource(folder.File("loose"), false, false, false));
        EXPECT_EQ(Read(files, "ITEMS/Shared/A.TXT"), "first archive");
        EXPECT_EQ(Read(files, "only\\loose.txt"), "only loose");
        EXPECT_EQ(Read(files, "items/missing.txt"), "<none>");
        // An empty name yields null rather than matching some source.
        EXPECT_EQ(files.OpenFile("", FILE_MODE_READ), nullptr);
    }
}

TEST_F(FileSystemSources, ArchiveFoldersMountEveryArchiveInNameOrder)
{
    folder.Write("arcs/broken.arc", "ARC");
    folder.Write("arcs/notes.txt", "not an archive");
    TestSupport::TestEngine engine;
    FileSystem files;
    // The third argument mounts each archive found in the folder rather than the folder itself.
    // broken.arc holds only "ARC", so it fails to open and is logged, and notes.txt is not an
    // archive, leaving 2 sources.
    ASSERT_TRUE(files.AddSource(folder.File("arcs"), false, true, false));
    EXPECT_EQ(files.GetSourceCount(), 2u);
    EXPECT_TRUE(engine.Logged("Unable to open archive file"));
    EXPECT_EQ(Read(files, "items/shared/a.txt"), "first archive");
    EXPECT_EQ(Read(files, "items2/shared/a.txt"), "second");

    // GetMatchingFiles adds to what the vector already holds and returns everything sorted by byte
    // value, so "Items" comes before "items2" and the preset "zzz" ends last. The stem keeps the
    // case of the archive's file name, and foo.tex fails the *.txt pattern.
    std::vector<std::string> listed{"zzz"};
    files.GetMatchingFiles(listed, "*.txt");
    EXPECT_EQ(listed, (std::vector<std::string>{"Items/shared/a.txt", "items2/shared/a.txt", "zzz"}));

    // A relative folder is taken from the current folder.
    const auto here = std::filesystem::current_path();
    // Only EXPECT checks sit between changing the current folder and restoring it, so a failing
    // check cannot return early and leave later tests running in the temporary folder.
    std::filesystem::current_path(folder.Path());
    FileSystem relative;
    EXPECT_TRUE(relative.AddSource("arcs", false, true, true));
    EXPECT_TRUE(relative.AddSource("missing", false, true, true)); // nothing to mount is no failure
    std::filesystem::current_path(here);
    // Both sources come from "arcs": the missing folder was accepted but added nothing.
    EXPECT_EQ(relative.GetSourceCount(), 2u);
    EXPECT_EQ(Read(relative, "items2/shared/a.txt"), "second");
}

TEST_F(FileSystemSources, TwoArchivesWithOneEntryListItOnce)
{
    // The copy has the same file name as the first archive, so both sources serve identical names,
    // and the listing merges them into one entry each.
    folder.Write("dup/Items.arc", TempFolder::Read(first));
    FileSystem files;
    ASSERT_TRUE(files.AddSourceArchive(folder.File("dup/Items.arc"), false));
    ASSERT_TRUE(files.AddSourceArchive(first, false));
    std::vector<std::string> listed;
    files.GetMatchingFiles(listed, "*.*");
    EXPECT_EQ(listed, (std::vector<std::string>{"Items/shared/a.txt", "Items/textures/foo.tex"}));
}

TEST_F(FileSystemSources, QueriesGoThroughTheSourcesInOrder)
{
    FileSystem files;
    // An empty folder name is accepted but serves nothing, whereas a named folder that does not
    // exist is refused.
    EXPECT_TRUE(files.AddSource("", false, false, false)); // answers nothing
    EXPECT_FALSE(files.AddSource(folder.File("missing"), false, false, false));
    EXPECT_FALSE(files.AddSourceArchive("", false));
    ASSERT_TRUE(files.AddSourceArchive(first, false));
    ASSERT_TRUE(files.AddSource(folder.File("loose"), false, false, false));

    EXPECT_TRUE(files.DoesFileExist("Items/Textures/foo.tex"));
    EXPECT_FALSE(files.DoesFileExist("items/none"));
    // The size is the 5000 unpacked bytes; a missing file gives 0 instead of a failure flag.
    EXPECT_EQ(files.GetFileSize("items/textures/foo.tex"), 5000);
    EXPECT_EQ(files.GetFileSize("items/none"), 0);
    EXPECT_TRUE(files.IsFileWriteable("only/loose.txt")); // the folder says so
    EXPECT_FALSE(files.IsFileWriteable("../outside.txt"));

    std::string full;
    // For a folder the full path is the folder plus the converted, lowercased and forward-slashed
    // name. For an archive it is the archive's path plus the entry path, with the items stem
    // dropped.
    ASSERT_TRUE(files.FindFullFilePath("ONLY\\LOOSE.TXT", full));
    EXPECT_EQ(full, folder.File("loose") + "/only/loose.txt");
    ASSERT_TRUE(files.FindFullFilePath("items/shared/a.txt", full));
    EXPECT_EQ(full, first + "/shared/a.txt");
    EXPECT_FALSE(files.FindFullFilePath("nothing", full));
    // FindFileInDirectoryTree matches the last path component and returns the path inside its
    // source, without an archive stem. "a.txt" is answered by the archive because it was added
    // first, although the folder also holds Items/Shared/A.txt.
    EXPECT_EQ(files.FindFileInDirectoryTree("loose.txt"), "only/loose.txt");
    EXPECT_EQ(files.FindFileInDirectoryTree("a.txt"), "shared/a.txt");
    EXPECT_EQ(files.FindFileInDirectoryTree("nothing"), "");
}

TEST_F(FileSystemSources, ComparesFileTimes)
{
    const std::string older = folder.Write("t/Older.txt", "o");
    const std::string newer = folder.Write("t/newer.txt", "n");
    // Two files written one after another can share a timestamp, so the older one is set ten
    // seconds back to make the order certain.
    std::filesystem::last_write_time(older, std::filesystem::last_write_time(newer) - std::chrono::seconds(10));
    FileSystem files;
    ASSERT_TRUE(files.AddSource(folder.File("t"), false, false, false));

    // The time is preset to {1, 2} so the next check shows that a failed GetFileTime leaves it
    // untouched.
    FileTime time{1, 2};
    EXPECT_FALSE(files.GetFileTime("missing.txt", time));
    EXPECT_EQ(time, (FileTime{1, 2}));
    ASSERT_TRUE(files.GetFileTime("OLDER.TXT", time));
    // CompareFileTimes takes either a FileTime or a second name and returns -1, 0 or 1. A missing
    // file counts as time 0, so it compares as earlier than older.txt.
    EXPECT_EQ(files.CompareFileTimes("older.txt", time), 0);
    EXPECT_EQ(files.CompareFileTimes("older.txt", "newer.txt"), -1);
    EXPECT_EQ(files.CompareFileTimes("newer.txt", "older.txt"), 1);
    EXPECT_EQ(files.CompareFileTimes("missing.txt", FileTime{}), 0); // unknown counts as time 0
    EXPECT_EQ(files.CompareFileTimes("missing.txt", "older.txt"), -1);
}

TEST_F(FileSystemSources, ChunkedFilesAreSavedThroughAFolder)
{
    FileSystem files;
    ASSERT_TRUE(files.AddSourceArchive(first, false));
    ASSERT_TRUE(files.AddSource(folder.File("loose"), false, false, false));
    // The chunk has id 7, and its body is the string as a 4-byte length of 25 plus 25 bytes, 29
    // bytes in all. The file holds the id, the size and the body: 4 + 4 + 4 + 25 = 37 bytes.
    ChunkedBinaryWriter writer(16);
    writer.BeginChunk(7);
    writer.WriteString("a chunk that spans blocks");
    writer.EndChunk();
    // The archive comes first, but the write lands in the loose folder, at the lowercased name,
    // under a saves folder that did not exist before.
    File* file = files.OpenFile("Saves/World.wrl", FILE_MODE_WRITE);
    ASSERT_NE(file, nullptr);
    EXPECT_TRUE(writer.WriteToFile(*file));
    // CloseFile takes the pointer by reference and clears it on success.
    EXPECT_TRUE(files.CloseFile(file));
    EXPECT_EQ(file, nullptr);
    const std::string saved = TempFolder::Read(folder.File("loose/saves/world.wrl"));
    ASSERT_EQ(saved.size(), 8u + 4 + 25);
    EXPECT_EQ(ArchiveBuilder::Read32(saved, 0), 7u);
    EXPECT_EQ(ArchiveBuilder::Read32(saved, 4), 29u);
    EXPECT_EQ(saved.substr(12), "a chunk that spans blocks");
}

TEST_F(FileSystemSources, ThreadsOpenFilesAtOnce)
{
    FileSystem files;
    // Eight threads make 40 reads each, 320 in all, and the parity of t + i splits them 160 to the
    // archive and 160 to the loose folder, so both kinds of open overlap. A mismatch is counted
    // atomically rather than asserted inside a thread.
    ASSERT_TRUE(files.AddSourceArchive(first, true)); // detached when idle: opens reopen the archive
    ASSERT_TRUE(files.AddSource(folder.File("loose"), false, false, false));
    const std::string foo = Compressible(5000);
    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < 40; ++i) {
                const bool archive = (t + i) % 2 == 0;
                if (archive ? Read(files, "items/textures/foo.tex") != foo : Read(files, "only/loose.txt") != "only loose")
                    ++wrong;
            }
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(wrong.load(), 0);
}

TEST(FileSystemNames, ConvertFileNameLowersAndUsesSlashes)
{
    // Backslashes become slashes and everything is lowercased; a leading "./" is kept, and an
    // empty name stays empty.
    EXPECT_EQ(FileSystem::ConvertFileName("Records\\Items/Sword.DBR"), "records/items/sword.dbr");
    EXPECT_EQ(FileSystem::ConvertFileName("./Keep/leading"), "./keep/leading");
    EXPECT_EQ(FileSystem::ConvertFileName(""), "");
}

} // namespace
} // namespace GAME
