/*
 * Tests for Serializer, which binds named host variables and writes only those that differ from a
 * LoadTable record. It writes in one of two forms: the verbose form gives each entry as name, U32
 * size and value, and ends with "XXDoneXX"; the fast form gives a U16 registration number and
 * value, and ends with U16 0xDEAD. The fixture parses a fixed record text, and Save runs a Hero's
 * serializer against it into fresh bytes. The tests compare exact bytes built with ByteString,
 * read them back with BinaryReader, and check reading of other layouts, cut or malformed streams,
 * the stream operators after the header, and repeated names.
 */
#include "core/text/BasicTextParser.h"
#include "data/database/LoadTable.h"
#include "data/streams/BinaryReader.h"
#include "data/streams/BinaryWriter.h"
#include "data/streams/Serializer.h"

#include "support/ByteString.h"
#include "support/TestEngine.h"

#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <vector>

namespace GAME {
namespace {

using TestSupport::ByteString;

// The string is built with an explicit length, so zero bytes inside the buffer are kept, and
// mismatches with ByteString output show up as string diffs.
std::string Bytes(const BinaryWriter& writer)
{
    return std::string(reinterpret_cast<const char*>(writer.GetBuffer()), writer.GetSize());
}

// A host object's saved variables, registered in this order: name 0, level 1, gold 2, speed 3,
// alive 4.
struct Hero {
    std::string name = "Bob";
    int level = 3;
    unsigned int gold = 0;
    float speed = 1.5f;
    bool alive = true;
    // Declared after the variables, so they already exist when the constructor registers them; the
    // registration order gives the fast-form numbers 0 to 4.
    Serializer serializer;

    Hero()
    {
        serializer.Register("name", name);
        serializer.Register("level", level);
        serializer.Register("gold", gold);
        serializer.Register("speed", speed);
        serializer.Register("alive", alive);
    }

    void Change()
    {
        name = "Alice the Bold";
        level = -12;
        // A negative level and an unsigned value with its top bits set check that sign and width
        // survive both forms.
        gold = 0xFFFFFFF0u;
        speed = -0.25f;
        alive = false;
    }

    bool operator==(const Hero& other) const
    {
        return name == other.name && level == other.level && gold == other.gold && speed == other.speed &&
               alive == other.alive;
    }
};

// The hero's record: every variable at its start value, "gold" absent (it reads as 0).
class SerializerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // "gold" is left out on purpose, so any gold other than 0 counts as different.
        const std::string text = "name,Bob,\nlevel,3,\nspeed,1.5,\nalive,1,\n";
        BasicTextParser<char> parser(text.data(), static_cast<unsigned int>(text.size()));
        record.Deserialize(parser);
    }

    std::string Save(Hero& hero, bool fast)
    {
        BinaryWriter writer;
        // The writer starts empty, so the returned bytes are exactly what Serialize wrote for this
        // call.
        hero.serializer.Serialize(record, writer, fast);
        return Bytes(writer);
    }

    LoadTable record;
};

TEST_F(SerializerTest, OnlyWhatDiffersFromTheRecordIsWritten)
{
    Hero hero;
    EXPECT_EQ(Save(hero, false), ByteString().Str("XXDoneXX").str()) << "12 bytes: nothing differs";
    EXPECT_EQ(Save(hero, true), ByteString().U16(0xDEAD).str());

    hero.alive = false;
    // A verbose entry is name, then U32 size 4, then the value; false is stored as U32 0.
    EXPECT_EQ(Save(hero, false), ByteString().Str("alive").U32(4).U32(0).Str("XXDoneXX").str());
    // The fast entry has no name and no size: U16 4 is the registration number of "alive".
    EXPECT_EQ(Save(hero, true), ByteString().U16(4).U32(0).U16(0xDEAD).str());

    // A variable the record lacks is compared with 0.
    hero.alive = true;
    hero.gold = 250;
    hero.name = "Al";
    // The size 6 for "Al" is its 4-byte length prefix plus 2 characters; the variables come out in
    // registration order, name before gold.
    EXPECT_EQ(Save(hero, false),
              ByteString().Str("name").U32(6).Str("Al").Str("gold").U32(4).U32(250).Str("XXDoneXX").str());
    // Here U16 0 is the number of "name", followed straight by the length-prefixed string.
    EXPECT_EQ(Save(hero, true), ByteString().U16(0).Str("Al").U16(2).U32(250).U16(0xDEAD).str());
}

TEST_F(SerializerTest, BothFormsRoundTrip)
{
    for (const bool fast : {false, true}) {
        SCOPED_TRACE(fast ? "fast" : "verbose");
        Hero saved;
        saved.Change();
        const std::string bytes = Save(saved, fast);

        Hero loaded;
        BinaryReader reader(bytes.data(), bytes.size());
        EXPECT_TRUE(loaded.serializer.Deserialize(reader, fast));
        EXPECT_TRUE(loaded == saved);
        // Nothing is left after the terminator, so reading stopped exactly at 0xDEAD or
        // "XXDoneXX".
        EXPECT_EQ(reader.GetRemaining(), 0u);
        // After Deserialize the serializer stays in the reading direction.
        EXPECT_TRUE(loaded.serializer.IsReading());
    }
}

// The verbose form matches by name, so the order written (name, bonus, level, alive) need not
// follow Hero's registrations; the unknown "bonus" and the string-typed "level" are passed over
// using their sizes.
TEST_F(SerializerTest, VerboseReadersSkipWhatTheyDoNotKnow)
{
    // Written by a newer layout: an extra variable, and "level" now a string.
    std::string name = "Newer";
    std::string levelText = "high";
    int bonus = 77;
    bool alive = false;
    Serializer newer;
    newer.Register("name", name);
    newer.Register("bonus", bonus);
    newer.Register("level", levelText);
    newer.Register("alive", alive);
    BinaryWriter writer;
    newer.Serialize(record, writer, false);
    const std::string bytes = Bytes(writer);

    Hero hero;
    BinaryReader reader(bytes.data(), bytes.size());
    EXPECT_TRUE(hero.serializer.Deserialize(reader, false));
    EXPECT_EQ(hero.name, "Newer");
    EXPECT_EQ(hero.level, 3) << "a value of another kind is skipped, not misread";
    EXPECT_FALSE(hero.alive) << "reading goes on after what was skipped";

    // And the other way round: an int where a string is registered.
    Serializer older;
    // A 4-byte int under "name" cannot be read into Hero's string, so the name keeps its start
    // value.
    int name4 = 0x41414141;
    older.Register("name", name4);
    BinaryWriter intWriter;
    older.Serialize(record, intWriter, false);
    const std::string intBytes = Bytes(intWriter);
    Hero other;
    BinaryReader intReader(intBytes.data(), intBytes.size());
    EXPECT_TRUE(other.serializer.Deserialize(intReader, false));
    EXPECT_EQ(other.name, "Bob");
}

TEST_F(SerializerTest, AFastNumberPastTheRegistrationsEndsReading)
{
    // The U16 1 and U32 40 set level; U16 5 is one past the last registration (0 to 4), so reading
    // ends there. The reader sits at 2+4+2 = 8, and the later U16 1 / U32 99 is never applied.
    const std::string bytes = ByteString().U16(1).U32(40).U16(5).U16(1).U32(99).str();
    Hero hero;
    BinaryReader reader(bytes.data(), bytes.size());
    EXPECT_TRUE(hero.serializer.Deserialize(reader, true));
    EXPECT_EQ(hero.level, 40);
    EXPECT_EQ(reader.Tell(), 8u) << "nothing after the end is read";
}

// The fast form numbers variables in 16 bits and ends at 0xDEAD (57005): a variable numbered
// there or above cannot be saved in it, and saying so beats restoring only the ones before it.
TEST_F(SerializerTest, TheFastFormRefusesNumbersItCannotHold)
{
    TestSupport::TestEngine engine;
    // This gives numbers 0 to 57009, so the top five, from 57005 (0xDEAD) up, collide with or pass
    // the fast terminator.
    constexpr int kVariables = 57010;
    std::deque<int> values(kVariables, 0); // 0 matches a record without the names
    Serializer serializer;
    for (int i = 0; i < kVariables; ++i)
        serializer.Register("v" + std::to_string(i), values[i]);
    const LoadTable empty;

    // 57004 is one below 0xDEAD; against an empty record it is the only value other than 0, so it
    // is the only entry written.
    values[57004] = 4; // the last number the fast form holds
    BinaryWriter writer;
    EXPECT_TRUE(serializer.Serialize(empty, writer, true));
    EXPECT_EQ(Bytes(writer), ByteString().U16(57004).U32(4).U16(0xDEAD).str());

    // 57009 lies above 0xDEAD, so only the verbose form can save the set from here on.
    values[57009] = 9;
    for (const bool fast : {true, false}) {
        SCOPED_TRACE(fast ? "fast" : "verbose");
        BinaryWriter refused;
        const bool saved = serializer.Serialize(empty, refused, fast);
        // Saving is expected to fail in the fast form and to succeed in the verbose form.
        EXPECT_EQ(saved, !fast);
        if (fast) {
            EXPECT_EQ(refused.GetSize(), 0u) << "nothing is written";
            EXPECT_TRUE(engine.Logged("variable 57009 (\"v57009\") cannot be saved in the fast form"));
            continue;
        }
        // The verbose form names its variables: every one comes back.
        values[57004] = 0;
        values[57009] = 0;
        BinaryReader reader(refused.GetBuffer(), refused.GetSize());
        EXPECT_TRUE(serializer.Deserialize(reader, false));
        EXPECT_EQ(values[57004], 4);
        EXPECT_EQ(values[57009], 9);
    }
}

TEST_F(SerializerTest, EveryCutOfAStreamStopsCleanly)
{
    // Holds the defaults that a variable must keep when its entry was not fully read.
    const Hero start;
    for (const bool fast : {false, true}) {
        Hero saved;
        saved.Change();
        const std::string bytes = Save(saved, fast);
        // Every strictly shorter prefix is tried, from zero bytes up; none holds the terminator,
        // so each must fail.
        for (std::size_t size = 0; size < bytes.size(); ++size) {
            SCOPED_TRACE(std::string(fast ? "fast " : "verbose ") + std::to_string(size));
            Hero loaded;
            BinaryReader reader(bytes.data(), size);
            EXPECT_FALSE(loaded.serializer.Deserialize(reader, fast));
            // Each variable holds its old value or the saved one, never part of one.
            EXPECT_TRUE(loaded.name == start.name || loaded.name == saved.name);
            EXPECT_TRUE(loaded.level == start.level || loaded.level == saved.level);
            EXPECT_TRUE(loaded.gold == start.gold || loaded.gold == saved.gold);
            EXPECT_TRUE(loaded.speed == start.speed || loaded.speed == saved.speed);
            EXPECT_TRUE(loaded.alive == start.alive || loaded.alive == saved.alive);
        }
    }
}

TEST_F(SerializerTest, MalformedStreamsStop)
{
    struct Case {
        const char* what;
        bool fast;
        std::string bytes;
    };
    // The fast cases: "fast string past the data" is number 0 (name) with length 500 but only 2
    // bytes; "fast value cut" is number 1 (level, an int) with 1 of its 4 bytes. The "string
    // value" case gives a size of 0x100005, which is the 4-byte length prefix plus the 0x100001
    // length.
    const Case cases[] = {
        {"size past the data", false, ByteString().Str("level").U32(1000).U32(5).Str("XXDoneXX").str()},
        {"unknown name, size past the data", false, ByteString().Str("other").U32(0xFFFFFFFF).str()},
        {"name length past the data", false, ByteString().U32(0x7FFFFFFF).Raw("level").str()},
        {"name above the string limit", false, ByteString().U32(0x100001).str()},
        {"string value above the limit", false, ByteString().Str("name").U32(0x100005).U32(0x100001).str()},
        {"no terminator", false, ByteString().Str("level").U32(4).U32(8).str()},
        {"fast string past the data", true, ByteString().U16(0).U32(500).Raw("ab").str()},
        {"fast value cut", true, ByteString().U16(1).Raw("\x01").str()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Hero hero;
        BinaryReader reader(c.bytes.data(), c.bytes.size());
        EXPECT_FALSE(hero.serializer.Deserialize(reader, c.fast));
        // No case gets a whole "name" entry through, so the name must stay as it was.
        EXPECT_EQ(hero.name, "Bob");
    }
}

TEST_F(SerializerTest, StreamOperatorsFollowTheDirection)
{
    Hero hero;
    hero.level = 8;
    BinaryWriter writer;
    // Serialize leaves the serializer in the writing direction, so the << calls below append to
    // the same writer after 0xDEAD.
    hero.serializer.Serialize(record, writer, true);
    EXPECT_FALSE(hero.serializer.IsReading());
    int extra = -3;
    unsigned int count = 9;
    float ratio = 0.5f;
    bool flag = true;
    std::string text = "tail";
    hero.serializer << extra << count << ratio << flag << text;
    const std::string bytes = Bytes(writer);
    // -3 is written as U32 0xFFFFFFFD, a bool as U32 1, and a string with its length prefix.
    EXPECT_EQ(bytes, ByteString()
                         .U16(1).U32(8).U16(0xDEAD)
                         .U32(0xFFFFFFFD).U32(9).F32(0.5f).U32(1).Str("tail")
                         .str());

    Hero loaded;
    BinaryReader reader(bytes.data(), bytes.size());
    ASSERT_TRUE(loaded.serializer.Deserialize(reader, true));
    int readExtra = 0;
    unsigned int readCount = 0;
    float readRatio = 0.0f;
    bool readFlag = false;
    std::string readText;
    // After Deserialize, << reads from where the terminator left the reader, in the order the
    // values were written.
    loaded.serializer << readExtra << readCount << readRatio << readFlag << readText;
    EXPECT_EQ(loaded.level, 8);
    EXPECT_EQ(readExtra, -3);
    EXPECT_EQ(readCount, 9u);
    EXPECT_EQ(readRatio, 0.5f);
    EXPECT_TRUE(readFlag);
    EXPECT_EQ(readText, "tail");
    // Past the end the variable keeps its value.
    int past = 11;
    // The reader has no bytes left, so this read leaves the variable unchanged.
    loaded.serializer << past;
    EXPECT_EQ(past, 11);

    Serializer idle;
    idle << past; // neither direction set: nothing happens
    EXPECT_EQ(past, 11);
}

TEST_F(SerializerTest, ANameRegisteredTwiceReadsIntoTheNewer)
{
    int first = 5, second = 6;
    Serializer serializer;
    serializer.Register("level", first);
    // Both registrations are kept: the verbose form writes one entry for each, in order, and
    // reading sends every "level" entry to the later one, so second takes 6 and first stays 0.
    serializer.Register("level", second);
    BinaryWriter writer;
    serializer.Serialize(record, writer, false);
    EXPECT_EQ(Bytes(writer), ByteString().Str("level").U32(4).U32(5).Str("level").U32(4).U32(6).Str("XXDoneXX").str());

    first = second = 0;
    const std::string bytes = Bytes(writer);
    BinaryReader reader(bytes.data(), bytes.size());
    EXPECT_TRUE(serializer.Deserialize(reader, false));
    EXPECT_EQ(first, 0);
    EXPECT_EQ(second, 6);
}

} // namespace
} // namespace GAME
