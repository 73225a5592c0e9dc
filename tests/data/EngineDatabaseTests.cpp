// The engine's database services: opening database files through the file system.
#include "core/Engine.h"

#include "data/database/DatabaseArchive.h"
#include "data/database/TableDepot.h"
#include "data/files/FileSystem.h"
#include "support/RecordDatabase.h"
#include "support/TempFolder.h"
#include "support/TestEngine.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace GAME {
namespace {

using Tools::DatabaseBuilder;
using TestSupport::ReadRecordTable;
using TestSupport::TempFolder;
using TestSupport::TestEngine;

// True when any message kept by the engine has both this priority and exactly this text.
bool LoggedWith(const TestEngine& engine, LogPriority priority, const std::string& text)
{
    for (const auto& message : engine.Messages()) {
        if (message.priority == priority && message.text == text)
            return true;
    }
    return false;
}

// SetUp writes a main database with a and b, a custom map that gives a another level, and a file
// that is not a database. It then adds the folder as a file system source. The engine is not given
// the file system here, so each test decides when it gets one.
class EngineDatabaseTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        DatabaseBuilder main;
        main.AddRecord("records\\a.dbr").Int("level", {1});
        main.AddRecord("records\\b.dbr").Int("level", {2});
        folder.Write("database.arz", main.Build());
        DatabaseBuilder custom;
        custom.AddRecord("records\\a.dbr").Int("level", {10});
        folder.Write("CustomMaps/Map.arz", custom.Build());
        folder.Write("broken.arz", "not a database at all");
        ASSERT_TRUE(fileSystem.AddSource(folder.Path().string(), false, false, false));
    }

    TempFolder folder;
    FileSystem fileSystem;
    TestEngine engine;
};

TEST_F(EngineDatabaseTest, MainDatabaseAndACustomMapMergedIntoIt)
{
    // Before any load there is no archive and the checksum is 0.
    EXPECT_TRUE(engine.IsLoadingDbFromArchive());
    EXPECT_EQ(engine.GetDatabaseArchive(), nullptr);
    EXPECT_EQ(engine.GetDatabaseArchiveChecksum(), 0u);
    engine.SetFileSystem(&fileSystem);
    EXPECT_EQ(engine.GetFileSystem(), &fileSystem);

    engine.LoadMainDatabase();
    DatabaseArchive* archive = engine.GetDatabaseArchive();
    ASSERT_NE(archive, nullptr);
    EXPECT_TRUE(LoggedWith(engine, LOG_INFO, "Loaded database archive: database.arz"));
    EXPECT_EQ(archive->GetRecordCount(), 2u);
    const unsigned int mainChecksum = engine.GetDatabaseArchiveChecksum();
    EXPECT_NE(mainChecksum, 0u);

    // The name is given in other case with a backslash and is still found. The custom map is
    // merged into the current archive: a takes level 10, b keeps 2, and the checksum changes.
    EXPECT_TRUE(engine.LoadDatabase("customMaps\\map.arz"));
    EXPECT_EQ(ReadRecordTable(*archive, "records/a.dbr")->GetInt("level", 0), 10);
    EXPECT_EQ(ReadRecordTable(*archive, "records/b.dbr")->GetInt("level", 0), 2);
    EXPECT_NE(engine.GetDatabaseArchiveChecksum(), mainChecksum);

    // Reloading the main database starts over with a new archive.
    engine.LoadMainDatabase();
    EXPECT_EQ(ReadRecordTable(*engine.GetDatabaseArchive(), "records/a.dbr")->GetInt("level", 0), 1);
    // Reloading the main database brings back a's level 1 and the first checksum, so the merge is
    // not carried over.
    EXPECT_EQ(engine.GetDatabaseArchiveChecksum(), mainChecksum);
}

TEST_F(EngineDatabaseTest, FailuresAreReportedAndLogged)
{
    // Without a file system, the open fails and logs a warning.
    EXPECT_FALSE(engine.LoadDatabase("database.arz")) << "no file system";
    EXPECT_TRUE(LoggedWith(engine, LOG_WARNING, "Unable to open database archive: database.arz"));

    engine.SetFileSystem(&fileSystem);
    EXPECT_FALSE(engine.LoadDatabase("missing.arz"));
    EXPECT_TRUE(LoggedWith(engine, LOG_WARNING, "Unable to open database archive: missing.arz"));
    // A null name is refused.
    EXPECT_FALSE(engine.LoadDatabase(nullptr));

    // broken.arz opens but does not load. That is logged as an error, not a warning, and no
    // success message follows.
    EXPECT_FALSE(engine.LoadDatabase("broken.arz"));
    EXPECT_TRUE(LoggedWith(engine, LOG_ERROR, "Unable to load database archive: broken.arz"));
    EXPECT_FALSE(engine.Logged("Loaded database archive: broken.arz"));

    // A very long name is cut in the message rather than overflowing anything.
    const std::string longName(600, 'x');
    // A 600-character name must still give messages of at most 255 characters.
    EXPECT_FALSE(engine.LoadDatabase(longName.c_str()));
    for (const auto& message : engine.Messages())
        EXPECT_LE(message.text.size(), 255u);
}

// A loader thread reads records through a depot while the main thread reloads the main
// database: each load reads the old archive or the new one whole, never a freed one.
TEST_F(EngineDatabaseTest, ReloadingTheMainDatabaseWhileAnotherThreadReadsRecords)
{
    engine.SetFileSystem(&fileSystem);
    engine.LoadMainDatabase();
    std::atomic<bool> stop{false};
    std::atomic<int> loads{0};
    std::atomic<int> wrong{0};
    // The loop runs until stop is set and at least 50 loads are done, so reads still happen even
    // if the reloads finish first.
    std::thread loader([&] {
        TableDepot depot; // reads the engine's database at each load
        while (!stop.load() || loads.load() < 50) {
            // Clearing the cache makes each LoadFile read the engine's current archive again.
            depot.ClearCache();
            const LoadTable* table = depot.LoadFile("records/b.dbr");
            // b.dbr has level 2 in every main load, so any other value means a read saw a wrong
            // archive.
            if (table->GetInt("level", 0) != 2)
                ++wrong;
            ++loads;
        }
    });
    // Each of the 30 reloads replaces the archive while the loader may be reading it.
    for (int i = 0; i < 30; ++i) {
        engine.LoadMainDatabase();
        std::this_thread::yield();
    }
    stop = true;
    loader.join();
    EXPECT_EQ(wrong.load(), 0);
    EXPECT_EQ(ReadRecordTable(*engine.GetDatabaseArchive(), "records/b.dbr")->GetInt("level", 0), 2);
}

TEST_F(EngineDatabaseTest, ATableKeepsTheArchiveItCameFrom)
{
    engine.SetFileSystem(&fileSystem);
    engine.LoadMainDatabase();
    TableDepot depot;
    const LoadTable* table = depot.LoadFile("records/a.dbr");
    // The table still reads level 1 from the archive it came from, which stays alive after the
    // engine moves on.
    engine.LoadMainDatabase(); // the archive the table reads from is replaced
    EXPECT_EQ(table->GetInt("level", 0), 1);
    // ShareDatabaseArchive hands out the current archive, the same one GetDatabaseArchive returns.
    EXPECT_EQ(engine.ShareDatabaseArchive().get(), engine.GetDatabaseArchive());
}

} // namespace
} // namespace GAME
