/*
 * Tests the cache that maps record paths to LoadTable objects. Most tests build numbered records
 * in memory with DatabaseBuilder and load them into an archive that is handed to the depot. One
 * test instead writes the records as database.arz into a temporary folder, mounts it, and lets a
 * default depot read the engine's main database. The tests check that a repeated path returns the
 * cached table, that a missing path gets one shared empty table and a single error, and that
 * clearing the cache leaves the statistics. They also check the logged statistics and loading from
 * eight threads at once.
 */
#include "data/database/TableDepot.h"

#include "core/Engine.h"
#include "data/files/FileSystem.h"
#include "support/RecordDatabase.h"
#include "support/TempFolder.h"
#include "support/TestEngine.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace GAME {
namespace {

using Tools::DatabaseBuilder;
using TestSupport::LoadDatabaseBytes;
using TestSupport::TempFolder;
using TestSupport::TestEngine;

// LoadFile keys on the string exactly as written, so any test that expects a cache hit must build
// the path here every time.
std::string RecordPath(int i)
{
    return "Records/Depot/Item" + std::to_string(i) + ".dbr";
}

// Records 0..count-1, each with its number in several forms.
std::string NumberedDatabase(int count, bool compressed)
{
    // The first option follows the compressed argument, which lets the threaded test run the same
    // records through both encodings.
    DatabaseBuilder builder({compressed, true});
    for (int i = 0; i < count; ++i) {
        // Worked example for i = 3: number holds {3, 6}, half is 1.5, name is "item 3" and even is
        // false. GetInt reads the first number and GetArrayInt at index 1 reads the doubled one.
        builder.AddRecord(RecordPath(i))
            .Int("number", {i, i * 2})
            .Float("half", {i * 0.5f})
            .String("name", {"item " + std::to_string(i)})
            .Bool("even", {i % 2 == 0});
    }
    return builder.Build();
}

class TableDepotTest : public ::testing::Test {
protected:
    // ASSERT inside SetUp stops the test before its body if the four compressed records (Item0 to
    // Item3) fail to load.
    void SetUp() override { ASSERT_TRUE(LoadDatabaseBytes(archive, NumberedDatabase(4, true))); }

    // Members are built in declaration order, so the engine exists before the archive is filled;
    // the tests read their logged messages from it.
    TestEngine engine;
    DatabaseArchive archive;
};

TEST_F(TableDepotTest, LoadsEachPathOnce)
{
    TableDepot depot(&archive);
    const LoadTable* first = depot.LoadFile(RecordPath(1));
    const LoadTable* again = depot.LoadFile(RecordPath(1));
    // The second request is answered from the cache with the same pointer.
    EXPECT_EQ(first, again);
    EXPECT_EQ(&depot.GetLoadTable(RecordPath(1)), first);
    EXPECT_EQ(first->GetArrayInt("number", 1, -1), 2);
    EXPECT_STREQ(first->GetValue("name", ""), "item 1");

    const TableDepot::Statistics stats = depot.GetStatistics();
    EXPECT_EQ(stats.uniqueFilesLoaded, 1u);
    // The first call counts as a unique load and the second as a duplicate reference.
    EXPECT_EQ(stats.duplicateReferences, 1u);
    EXPECT_EQ(stats.missingFiles, 0u);

    // The path is the cache key exactly as written, although the record is the same.
    const LoadTable* otherSpelling = depot.LoadFile("records\\depot\\item1.dbr");
    // The lower-case, backslash spelling is a different key and loads a second table, yet it
    // resolves to record 1 in the archive.
    EXPECT_NE(otherSpelling, first);
    EXPECT_EQ(otherSpelling->GetInt("number", -1), 1);
    EXPECT_EQ(depot.GetStatistics().uniqueFilesLoaded, 2u);
}

TEST_F(TableDepotTest, MissingRecordIsLoggedOnceAndGivesAnEmptyTable)
{
    TableDepot depot(&archive);
    const LoadTable* missing = depot.LoadFile("records/none.dbr");
    // A missing record still yields a non-null table, and every getter on it returns the caller's
    // default.
    ASSERT_NE(missing, nullptr);
    EXPECT_EQ(missing->GetInt("number", -7), -7);
    EXPECT_STREQ(missing->GetValue("name", "d"), "d");
    // The empty table is cached under that path, so the repeat is a duplicate reference and is not
    // logged again.
    EXPECT_EQ(depot.LoadFile("records/none.dbr"), missing);

    int logged = 0;
    for (const auto& message : engine.Messages()) {
        if (message.text == "TableDepot::Unable to open file (records/none.dbr)") {
            ++logged;
            EXPECT_EQ(message.priority, LOG_ERROR);
        }
    }
    EXPECT_EQ(logged, 1);
    const TableDepot::Statistics stats = depot.GetStatistics();
    // A missing path is counted both as a unique load and as a missing file.
    EXPECT_EQ(stats.uniqueFilesLoaded, 1u);
    EXPECT_EQ(stats.missingFiles, 1u);
    EXPECT_EQ(stats.duplicateReferences, 1u);
}

TEST_F(TableDepotTest, GetLoadTableDoesNotLoadAndClearCacheForgets)
{
    TableDepot depot(&archive);
    // GetLoadTable only looks in the cache; an unknown path gets the shared empty table and loads
    // nothing.
    const LoadTable& unknown = depot.GetLoadTable(RecordPath(2));
    EXPECT_EQ(unknown.GetInt("number", -1), -1);
    EXPECT_EQ(depot.GetStatistics().uniqueFilesLoaded, 0u);
    EXPECT_EQ(&depot.GetLoadTable("anything else"), &unknown) << "one empty table answers every unknown path";

    depot.LoadFile(RecordPath(2));
    depot.ClearCache();
    // After ClearCache, the path that was loaded answers with the same shared empty table again.
    EXPECT_EQ(&depot.GetLoadTable(RecordPath(2)), &unknown);
    EXPECT_EQ(depot.LoadFile(RecordPath(2))->GetInt("number", -1), 2);
    const TableDepot::Statistics stats = depot.GetStatistics();
    // The reload counts as a second unique load. Its duplicate count is 0 because the first load
    // and the reload are separate first loads.
    EXPECT_EQ(stats.uniqueFilesLoaded, 2u) << "statistics survive the clearing";
    EXPECT_EQ(stats.duplicateReferences, 0u);
}

TEST_F(TableDepotTest, DumpStatsLogsEveryLine)
{
    TableDepot depot(&archive);
    depot.DumpStats();
    // With nothing loaded, the average time prints as zero.
    EXPECT_TRUE(engine.Logged("^g     0.000000 mSec - Average Time loading Unique files")) << "no division by zero";
    engine.ClearMessages();
    depot.LoadFile(RecordPath(0));
    depot.LoadFile(RecordPath(0));
    // Tally: Item0 and the missing path are 2 unique loads, the repeat of Item0 is 1 duplicate,
    // and the missing path is 1 missing file.
    depot.LoadFile("records/none.dbr");
    // Clearing here drops the missing-file error, so every remaining message comes from DumpStats
    // and is LOG_INFO.
    engine.ClearMessages();
    depot.DumpStats();
    std::vector<std::string> lines;
    for (const auto& message : engine.Messages()) {
        EXPECT_EQ(message.priority, LOG_INFO);
        lines.push_back(message.text);
    }
    ASSERT_EQ(lines.size(), 10u);
    EXPECT_EQ(lines[0], "^gTable Depot Statistics:");
    EXPECT_EQ(lines[1], "^g  2 - Unique Files Loaded");
    EXPECT_EQ(lines[2], "^g  1 - Duplicate Files Referenced");
    EXPECT_EQ(lines[3], "^g  1 - Missing Files");
    EXPECT_EQ(lines[4], "^g  Time:");
    EXPECT_EQ(lines[8], "^gDB Record Decompression Statistics:");
    EXPECT_EQ(lines[9], "^g  Unavailable");
}

TEST(TableDepot, ReadsTheEnginesDatabase)
{
    TempFolder folder;
    folder.Write("database.arz", NumberedDatabase(3, false));
    FileSystem fileSystem;
    ASSERT_TRUE(fileSystem.AddSource(folder.Path().string(), false, false, false));
    TestEngine engine;
    engine.SetFileSystem(&fileSystem);
    engine.LoadMainDatabase();

    // Built without an archive, the depot reads the database the engine loaded above.
    TableDepot depot;
    EXPECT_EQ(depot.LoadFile(RecordPath(2))->GetFloat("half", -1.0f), 1.0f);
    EXPECT_FALSE(engine.Logged("Unable to open file"));
}

// Eight threads ask for overlapping records at once and read them with both kinds of key.
TEST(TableDepot, EightThreadsReadRecordsAtOnce)
{
    constexpr int kRecords = 64;
    constexpr int kThreads = 8;
    constexpr int kRequests = 300;
    // Both encodings run through the same checks.
    for (const bool compressed : {true, false}) {
        DatabaseArchive archive;
        ASSERT_TRUE(LoadDatabaseBytes(archive, NumberedDatabase(kRecords, compressed)));
        TableDepot depot(&archive);
        std::atomic<int> wrong{0};
        std::vector<std::thread> threads;
        for (int t = 0; t < kThreads; ++t) {
            threads.emplace_back([&, t] {
                for (int r = 0; r < kRequests; ++r) {
                    // i = (7r + 13t) mod 64; for t = 1 and r = 2 that gives 27. Since 7 and 64
                    // share no factor, each thread's first 64 requests cover all 64 records.
                    const int i = (r * 7 + t * 13) % kRecords;
                    const LoadTable* table = depot.LoadFile(RecordPath(i));
                    const std::string name = "item " + std::to_string(i);
                    // Index 5 is past the two stored numbers, yet 2i is expected. GetBool's
                    // default is the wrong answer, so a default could not pass. Each thread looks
                    // up its own absent key.
                    const bool right = table->GetInt("number", -1) == i &&
                                       table->GetArrayInt(std::string("number"), 5, -1) == i * 2 &&
                                       table->GetFloat(std::string("half"), -1.0f) == i * 0.5f &&
                                       name == table->GetValue("name", "") &&
                                       table->GetBool("even", i % 2 != 0) == (i % 2 == 0) &&
                                       table->GetInt(std::string("absent") + std::to_string(t), -5) == -5;
                    if (!right)
                        ++wrong;
                }
            });
        }
        for (std::thread& thread : threads)
            thread.join();
        EXPECT_EQ(wrong.load(), 0);
        const TableDepot::Statistics stats = depot.GetStatistics();
        // Each of the 64 paths loads exactly once, even when threads race for it.
        EXPECT_EQ(stats.uniqueFilesLoaded, static_cast<std::uint32_t>(kRecords)) << "each path loads once";
        // 8 threads × 300 requests = 2400; minus the 64 first loads leaves 2336 duplicates.
        EXPECT_EQ(stats.duplicateReferences, static_cast<std::uint32_t>(kThreads * kRequests - kRecords));
    }
}

} // namespace
} // namespace GAME
