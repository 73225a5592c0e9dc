// The engine's database, custom map and mod services.
#include "core/Engine.h"
#include "data/database/DatabaseArchive.h"
#include "data/files/FileSystem.h"
#include "data/localization/LocalizationManager.h"

#include "support/FakeOs.h"
#include "support/RecordDatabase.h"
#include "support/TempFolder.h"
#include "support/TestEngine.h"

#include <gtest/gtest.h>

namespace GAME {
namespace {

using TestSupport::TempFolder;
using Tools::DatabaseBuilder;

// Builds archive bytes with one record holding an int "value", so the number read back shows which
// archive supplied the record.
std::string Database(const char* record, int value)
{
    DatabaseBuilder builder;
    builder.AddRecord(record).Int("value", {value});
    return builder.Build();
}

// The user's documents folder is a temporary folder.
class DocumentsOs : public TestSupport::FakeOs {
public:
    explicit DocumentsOs(std::string folder) : folder_(std::move(folder)) {}
    // The trailing slash is appended so callers can add a relative path straight onto the folder.
    std::string GetDocumentsFolder() override { return folder_ + "/"; }

private:
    std::string folder_;
};

class EngineServices : public ::testing::Test {
protected:
    void SetUp() override
    {
        // shared.dbr is in the main archive (1) and in mapone (2), so its value shows which
        // archive wins; two.dbr is only in maptwo.
        data.Write("database.arz", Database("records/shared.dbr", 1));
        data.Write("mapone.arz", Database("records/shared.dbr", 2));
        data.Write("maptwo.arz", Database("records/two.dbr", 3));
        // The data folder must be mounted before LoadMainDatabase, which finds database.arz there.
        ASSERT_TRUE(files.AddSource(data.Path().string(), true, false, false));
        engine.SetFileSystem(&files);
        engine.LoadMainDatabase();
    }
    // LocalizationManager is global, so destroying it keeps one test's strings from reaching the
    // next.
    void TearDown() override { LocalizationManager::Destroy(); }

    // The record's "value", or -1 when the database does not have the record.
    int Value(const char* record)
    {
        const auto table = TestSupport::ReadRecordTable(*engine.GetDatabaseArchive(), record);
        // A missing record reads as -1, the same as a record without "value".
        return table != nullptr ? table->GetInt("value", -1) : -1;
    }

    TempFolder data;
    FileSystem files;
    TestSupport::TestEngine engine;
};

TEST_F(EngineServices, ACustomMapDatabaseOverlaysTheMainOneAndTheNextReplacesIt)
{
    EXPECT_EQ(Value("records/shared.dbr"), 1);
    EXPECT_FALSE(engine.CustomMapDatabaseIsLoaded());

    ASSERT_TRUE(engine.LoadCustomMapDatabase("mapone.arz"));
    EXPECT_TRUE(engine.CustomMapDatabaseIsLoaded());
    EXPECT_EQ(Value("records/shared.dbr"), 2);

    engine.ClearMessages();
    // Loading a second map first brings back the main archive, so mapone's 2 is gone and
    // shared.dbr reads 1 again.
    ASSERT_TRUE(engine.LoadCustomMapDatabase("maptwo.arz"));
    EXPECT_TRUE(engine.Logged("Loaded database archive: database.arz")) << "the main database came back first";
    EXPECT_EQ(Value("records/shared.dbr"), 1);
    EXPECT_EQ(Value("records/two.dbr"), 3);
}

TEST_F(EngineServices, ACustomMapDatabaseThatFailsIsNotRemembered)
{
    EXPECT_FALSE(engine.LoadCustomMapDatabase("missing.arz"));
    EXPECT_FALSE(engine.CustomMapDatabaseIsLoaded());
    EXPECT_TRUE(engine.Logged("Unable to open database archive: missing.arz"));

    // Each name is empty, is a parent step, or holds a separator or a drive prefix; the test
    // expects all of them to be refused by name.
    for (const char* name : {"../database.arz", "maps/one.arz", "..", "", "c:one.arz", "one\\two.arz"}) {
        engine.ClearMessages();
        EXPECT_FALSE(engine.LoadCustomMapDatabase(name)) << name;
        EXPECT_TRUE(engine.Logged("Custom map database name refused")) << name;
    }
    // A null name must fail as well.
    EXPECT_FALSE(engine.LoadCustomMapDatabase(nullptr));
    EXPECT_EQ(Value("records/shared.dbr"), 1) << "the main database is untouched";
}

TEST_F(EngineServices, AModMountsItsFoldersAndLoadsItsDatabaseAndStrings)
{
    TempFolder documents;
    // The fake OS puts the documents folder in a temporary folder, so the mod's path resolves
    // there.
    DocumentsOs os(documents.Path().string());
    const std::string mod = "My Games/Kerravelon/CustomMaps/Quest/";
    documents.Write(mod + "Database/Quest.arz", Database("records/quest.dbr", 42));
    documents.Write(mod + "Database/Text/modStrings.txt", "tagQuestTitle=The Long Road\n");

    EXPECT_TRUE(engine.InitializeMod("Quest"));
    EXPECT_EQ(Value("records/quest.dbr"), 42);
    EXPECT_EQ(Value("records/shared.dbr"), 1);
    EXPECT_EQ(LocalizationManager::Instance()->GetText("tagQuestTitle"), u"The Long Road");
    // Loading the same mod again must succeed even though its sources are already mounted.
    EXPECT_TRUE(engine.InitializeMod("Quest")) << "a second time, on the sources already mounted";

    EXPECT_FALSE(engine.InitializeMod("Missing")) << "its database does not load";
    for (const char* name : {"../Quest", "..", "", "Quest/../../x"}) {
        engine.ClearMessages();
        EXPECT_FALSE(engine.InitializeMod(name)) << name;
        EXPECT_TRUE(engine.Logged("Mod name refused")) << name;
    }

    // The localization manager goes with the engine: one asked for afterwards is a new one.
    engine.Shutdown();
    EXPECT_NE(LocalizationManager::Instance()->GetText("tagQuestTitle"), u"The Long Road");
}

} // namespace
} // namespace GAME
