// The database builder of tools/: text records in a folder become a database the engine reads.
#include "DatabaseBuilder/DatabaseBuilder.h"

#include "support/RecordDatabase.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

namespace GAME {
namespace {

using Tools::DatabaseBuilder;
using TestSupport::ReadRecordTable;
using TestSupport::TempFolder;

// Each field of the sword tests one typing rule: integers, a padded float, an array mixing ints
// and floats, bools, a number with a word, an empty value and a repeated key. rat.dbr shows the
// extension is matched in any case, and notes.txt shows other extensions are skipped.
TEST(DatabaseBuilder, TextRecordsOfAFolderBecomeTypedRecords)
{
    TempFolder folder;
    folder.Write("Records/Items/Sword.DBR",
                 "Class,Weapon,\n"
                 "damage,10;20;-30,\n"
                 "speed, 1.5 ,\n"
                 "scale,1;2.5,\n"
                 "twoHanded,true,\n"
                 "flags,true;false,\n"
                 "mixed,1;x,\n"
                 "empty,,\n"
                 "dup,first,\n"
                 "dup,second,\n");
    folder.Write("Records/rat.dbr", "hp,5,\n");
    folder.Write("Records/notes.txt", "ignored,1,\n");
    DatabaseBuilder builder({true, true});
    std::string error;
    ASSERT_TRUE(builder.AddFolder(folder.Path().string(), error)) << error;
    // Only Sword.DBR and rat.dbr count.
    EXPECT_EQ(builder.GetRecordCount(), 2u);
    const std::string out = folder.File("out/database.arz");
    // WriteFile does not make the missing out folder. This failure leaves the builder able to
    // write again below.
    EXPECT_FALSE(builder.WriteFile(out, error)) << "the folder of the output must exist";
    ASSERT_TRUE(builder.WriteFile(folder.File("database.arz"), error)) << error;

    DatabaseArchive archive;
    const std::string bytes = TempFolder::Read(folder.File("database.arz"));
    ASSERT_TRUE(archive.LoadFromMemory(bytes.data(), bytes.size(), false));
    // The record is looked up by its path under the folder in lower case, though it was written as
    // Records/Items/Sword.DBR.
    const auto sword = ReadRecordTable(archive, "records/items/sword.dbr");
    ASSERT_NE(sword, nullptr);
    EXPECT_STREQ(sword->GetValue("Class", ""), "Weapon");
    EXPECT_EQ(sword->GetArrayInt("damage", 2, 0), -30);
    EXPECT_EQ(sword->GetFloat("speed", 0.0f), 1.5f);
    EXPECT_EQ(sword->GetArrayReal("scale", 0, 0.0f), 1.0f) << "an array with a float is all floats";
    EXPECT_TRUE(sword->GetBool("twoHanded", false));
    EXPECT_TRUE(sword->GetBool("flags", false));
    EXPECT_EQ(sword->GetNumElementsForField("flags"), 2u);
    EXPECT_EQ(sword->GetInt("flags", -1), -1) << "bools are not integers";
    EXPECT_EQ(sword->GetArrayValue("mixed", 0, ""), "1") << "an array with a word is all strings";
    EXPECT_EQ(sword->GetNumElementsForField("empty"), 0u) << "empty values are left out";
    // Of two lines with the same key, the first value is kept.
    EXPECT_STREQ(sword->GetValue("dup", ""), "first");
    EXPECT_EQ(ReadRecordTable(archive, "records/rat.dbr")->GetInt("hp", 0), 5);
    EXPECT_EQ(ReadRecordTable(archive, "records/notes.txt"), nullptr);

    DatabaseBuilder other;
    // Adding a missing folder fails and fills in the error text.
    EXPECT_FALSE(other.AddFolder(folder.File("no such folder"), error));
    EXPECT_FALSE(error.empty());
}

TEST(DatabaseBuilder, IntegersBeyondThirtyTwoBitsAreErrors)
{
    struct Case {
        const char* value;
        bool valid;
    };
    // 4294967295 and -2147483649 lie just outside the int32 range -2147483648..2147483647, and
    // both edges are valid. "1.5;4294967295" passes because a float makes the whole array floats.
    // "x;4294967295" passes because a word makes it all strings.
    for (const Case& c : {Case{"4294967295", false}, Case{"-2147483649", false}, Case{"1;99999999999", false},
                          Case{"2147483647", true}, Case{"-2147483648", true}, Case{"1.5;4294967295", true},
                          Case{"x;4294967295", true}}) {
        SCOPED_TRACE(c.value);
        TempFolder folder;
        folder.Write("Records/Big.dbr", std::string("Class,Thing,\nhuge,") + c.value + ",\n");
        DatabaseBuilder builder;
        std::string error;
        EXPECT_EQ(builder.AddFolder(folder.Path().string(), error), c.valid) << error;
        if (c.valid)
            continue;
        // The error names the record by its lower-case path with a backslash, and names the field.
        EXPECT_NE(error.find("records\\big.dbr"), std::string::npos) << error;
        EXPECT_NE(error.find("field huge"), std::string::npos) << error;
        // The failure drops the whole record, not only the field.
        EXPECT_EQ(builder.GetRecordCount(), 0u) << "the bad record is not added";
        // AddTextRecord throws std::invalid_argument for the same value instead of returning
        // false.
        EXPECT_THROW(builder.AddTextRecord("r.dbr", std::string("n,") + c.value + ","), std::invalid_argument);
    }
}

} // namespace
} // namespace GAME
