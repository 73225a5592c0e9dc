/*
 * Tests the property stream pair: IOStreamWrite collects named properties in a memory buffer and
 * saves it at Shutdown, and IOStreamRead walks the same bytes, filling a value only when the name
 * asked for is the next one stored. Each property is its name, as a 32-bit little-endian length
 * and its bytes, followed by its value. Blocks are bracketed by named marker properties, so a
 * reader can skip content it does not know. The State struct streams one of every kind through a
 * single routine used in both directions, and the tests cover exact bytes, round trips, skipping,
 * truncation, malformed input and failed saves.
 */
#include "core/math/Coords.h"
#include "core/objects/Name.h"
#include "core/objects/UniqueId.h"
#include "data/files/FileSystem.h"
#include "data/streams/IOStreamRead.h"
#include "data/streams/IOStreamWrite.h"
#include "world/coords/WorldCoords.h"

#include "support/ByteString.h"
#include "support/TempFolder.h"
#include "support/TestEngine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <functional>
#include <string>
#include <sys/resource.h>
#include <unistd.h>
#include <vector>

namespace GAME {
namespace {

using TestSupport::ByteString;
using TestSupport::TempFolder;
using TestSupport::TestEngine;

std::string Written(const IOStreamWrite& stream)
{
    // Copies the writer's whole buffer; the buffer is still readable after Shutdown, and a later
    // test relies on that.
    return std::string(reinterpret_cast<const char*>(stream.GetFileBuffer()), stream.GetFileLength());
}

std::vector<std::uint8_t> Vec(const std::string& bytes)
{
    // Turns bytes into the vector form taken by the in-memory reader constructor.
    return {bytes.begin(), bytes.end()};
}

// Everything an object might stream, with one routine for saving and loading.
struct State {
    int number = 0;
    unsigned int count = 0;
    float ratio = 0.0f;
    bool flag = false;
    std::string text;
    std::u16string wide;
    Coords frame;
    WorldCoords placement;
    UniqueId id;
    std::vector<unsigned int> words;
    Name name;
    int innerNumber = 0;
    std::string innerText;
    int tail = 0;

    // Reading and writing make the same calls in the same order, because the reader fills a value
    // only when its name is the next one stored. tail follows the inner block and is the last
    // property before the closing marker, which the truncation test relies on.
    void Stream(IOStream& stream)
    {
        stream.BeginBlock();
        stream.StreamPropertyEx("number", number);
        stream.StreamPropertyEx("count", count);
        stream.StreamPropertyEx("ratio", ratio);
        stream.StreamPropertyEx("flag", flag);
        stream.StreamPropertyEx("text", text);
        stream.StreamPropertyEx("wide", wide);
        stream.StreamPropertyEx("frame", frame);
        stream.StreamPropertyEx("placement", placement);
        stream.StreamPropertyEx("id", id);
        stream.StreamPropertyEx("words", words);
        stream.StreamPropertyEx("name", name);
        stream.BeginBlock();
        stream.StreamPropertyEx("innerNumber", innerNumber);
        stream.StreamPropertyEx("innerText", innerText);
        stream.EndBlock();
        stream.StreamPropertyEx("tail", tail);
        stream.EndBlock();
    }

    static State Full()
    {
        // Every field differs from its default, including a text with an embedded zero (length 9)
        // and non-ASCII wide characters. A field that was left untouched or only partly read
        // therefore shows up in a comparison.
        State state;
        state.number = -123456;
        state.count = 0xFEDCBA98u;
        state.ratio = -0.375f;
        state.flag = true;
        state.text = std::string("with\0zero", 9);
        state.wide = u"wide \u00e9\u4e00";
        state.frame = Coords({1, 2, 3}, {4, 5, 6}, {7, 8, 9}, {10, 11, 12});
        state.placement = WorldCoords(nullptr, Coords({0, 1, 0}, {-1, 0, 0}, {0, 0, 1}, {100.5f, -2, 3}));
        state.id = UniqueId(0x11111111, 0x22222222, 0x33333333, 0x44444444);
        state.words = {7, 8, 0xFFFFFFFF};
        state.name = Name::Create("records/hero.dbr");
        state.innerNumber = 99;
        state.innerText = "inner";
        state.tail = 1;
        return state;
    }
};

// Compares every field of two states; `expectedOr` lets a field also match a second state.
void ExpectFieldsFrom(const State& actual, const State& expected, const State* orElse = nullptr)
{
    // A field passes if it equals the expected state's field or, when orElse is given, that
    // state's field. The placement is compared through its region coords and its region
    // separately.
    const auto either = [&](auto pick) {
        return pick(actual) == pick(expected) || (orElse != nullptr && pick(actual) == pick(*orElse));
    };
    EXPECT_TRUE(either([](const State& s) { return s.number; }));
    EXPECT_TRUE(either([](const State& s) { return s.count; }));
    EXPECT_TRUE(either([](const State& s) { return s.ratio; }));
    EXPECT_TRUE(either([](const State& s) { return s.flag; }));
    EXPECT_TRUE(either([](const State& s) { return s.text; }));
    EXPECT_TRUE(either([](const State& s) { return s.wide; }));
    EXPECT_TRUE(either([](const State& s) { return s.frame; }));
    EXPECT_TRUE(either([](const State& s) { return s.placement.GetRegionCoords(); }));
    EXPECT_TRUE(either([](const State& s) { return s.placement.GetRegion(); }));
    EXPECT_TRUE(either([](const State& s) { return s.id; }));
    EXPECT_TRUE(either([](const State& s) { return s.words; }));
    EXPECT_TRUE(either([](const State& s) { return s.name; }));
    EXPECT_TRUE(either([](const State& s) { return s.innerNumber; }));
    EXPECT_TRUE(either([](const State& s) { return s.innerText; }));
    EXPECT_TRUE(either([](const State& s) { return s.tail; }));
}

TEST(IOStreamWrite, EachKindHasItsBytes)
{
    struct Case {
        const char* what;
        std::function<void(IOStream&)> write;
        std::string expected;
    };
    const Coords frame({1, 2, 3}, {4, 5, 6}, {7, 8, 9}, {10, 11, 12});
    const Name name = Name::Create("x");
    // Notable encodings: -2 is stored as 0xFFFFFFFE and a bool as a whole word. A wide string is
    // its count of 16-bit units (2 for "hé") followed by the units. A UniqueId is written in the
    // reverse of its constructor order, and a vector writes its count even when it is 0. A Name is
    // four md5Chunk properties under an md5ChunkCount of 4, and a world frame is 12 floats plus
    // four zero words when its region is null.
    const Case cases[] = {
        {"int", [](IOStream& s) { int n = 5; s.StreamPropertyEx("n", n); }, ByteString().Str("n").U32(5).str()},
        {"negative int", [](IOStream& s) { int n = -2; s.StreamPropertyEx("n", n); },
         ByteString().Str("n").U32(0xFFFFFFFE).str()},
        {"unsigned", [](IOStream& s) { unsigned u = 0x80000001u; s.StreamPropertyEx("u", u); },
         ByteString().Str("u").U32(0x80000001u).str()},
        {"float", [](IOStream& s) { float f = 1.5f; s.StreamPropertyEx("f", f); }, ByteString().Str("f").F32(1.5f).str()},
        {"bool", [](IOStream& s) { bool b = true; s.StreamPropertyEx("b", b); }, ByteString().Str("b").U32(1).str()},
        {"string", [](IOStream& s) { std::string t = "abc"; s.StreamPropertyEx("t", t); },
         ByteString().Str("t").Str("abc").str()},
        {"wide string", [](IOStream& s) { std::u16string w = u"h\u00e9"; s.StreamPropertyEx("w", w); },
         ByteString().Str("w").U32(2).U16(u'h').U16(0xE9).str()},
        {"frame", [&](IOStream& s) { Coords c = frame; s.StreamPropertyEx("c", c); },
         [] {
             ByteString bytes;
             bytes.Str("c");
             for (int i = 1; i <= 12; ++i)
                 bytes.F32(float(i));
             return bytes.str();
         }()},
        {"world frame", [&](IOStream& s) { WorldCoords w(nullptr, frame); s.StreamPropertyEx("p", w); },
         [] {
             ByteString bytes;
             bytes.Str("p");
             for (int i = 1; i <= 12; ++i)
                 bytes.F32(float(i));
             return bytes.U32(0).U32(0).U32(0).U32(0).str();
         }()},
        {"unique id", [](IOStream& s) { UniqueId id(1, 2, 3, 4); s.StreamPropertyEx("id", id); },
         ByteString().Str("id").U32(4).U32(3).U32(2).U32(1).str()},
        {"words", [](IOStream& s) { std::vector<unsigned> v{9, 10}; s.StreamPropertyEx("v", v); },
         ByteString().Str("v").U32(2).U32(9).U32(10).str()},
        {"no words", [](IOStream& s) { std::vector<unsigned> v; s.StreamPropertyEx("v", v); },
         ByteString().Str("v").U32(0).str()},
        {"name", [&](IOStream& s) { Name n = name; s.StreamPropertyEx("nm", n); },
         ByteString()
             .Str("nm")
             .Str("md5ChunkCount").U32(4)
             .Str("md5Chunk").U32(name.GetDigest()[0])
             .Str("md5Chunk").U32(name.GetDigest()[1])
             .Str("md5Chunk").U32(name.GetDigest()[2])
             .Str("md5Chunk").U32(name.GetDigest()[3])
             .str()},
        {"blocks", [](IOStream& s) { s.BeginBlock(); s.EndBlock(); },
         ByteString().Str("begin_block").U32(0xB01DFACE).Str("end_block").U32(0xDEADC0DE).str()},
    };
    for (const Case& c : cases) {
        // A fresh stream for each case keeps one case's bytes from leaking into the next.
        IOStreamWrite stream("unused", IOStream::STREAM_PLAIN_FILE);
        c.write(stream);
        EXPECT_EQ(Written(stream), c.expected) << c.what;
    }
    IOStreamWrite stream("unused", IOStream::STREAM_PLAIN_FILE);
    int n = 5;
    stream.StreamPropertyEx("n", n);
    // Pins the ByteString helper to raw bytes: the name "n" is 01 00 00 00 then 'n', and 5 is 05
    // 00 00 00, 9 bytes in all. This shows lengths are little-endian and names have no terminator.
    EXPECT_EQ(Written(stream), std::string("\x01\x00\x00\x00n\x05\x00\x00\x00", 9));
}

TEST(IOStream, EveryKindRoundTripsThroughAFile)
{
    TempFolder folder;
    const std::string path = folder.File("state.sav");
    State saved = State::Full();
    IOStreamWrite writer(path, IOStream::STREAM_PLAIN_FILE);
    EXPECT_FALSE(writer.IsReading());
    saved.Stream(writer);
    // Shutdown returns 1 when the save succeeds and 0 when it fails.
    ASSERT_EQ(writer.Shutdown(), 1);

    IOStreamRead reader(path, IOStream::STREAM_PLAIN_FILE);
    EXPECT_TRUE(reader.IsReading());
    ASSERT_EQ(reader.IsValid(), 1);
    EXPECT_EQ(reader.GetFileLength(), writer.GetFileLength());
    State loaded;
    loaded.Stream(reader);
    ExpectFieldsFrom(loaded, saved);
    EXPECT_EQ(reader.IsValid(), 1);
    std::string asked, found;
    // GetFirstMismatch returns false when every name asked for was found in turn.
    EXPECT_FALSE(reader.GetFirstMismatch(asked, found));

    // Rewind reads it all again.
    reader.Rewind();
    State again;
    again.Stream(reader);
    ExpectFieldsFrom(again, saved);
    EXPECT_EQ(reader.Shutdown(), 1);
}

TEST(IOStreamRead, ThroughTheEngineFileSystem)
{
    TempFolder folder;
    State saved = State::Full();
    // The writer is created before the Saves folder exists, and the save only succeeds because the
    // folder is made before Shutdown, when the file is written.
    IOStreamWrite writer(folder.File("Saves/Slot1.sav"), IOStream::STREAM_PLAIN_FILE);
    saved.Stream(writer);
    std::filesystem::create_directories(folder.Path() / "Saves");
    ASSERT_EQ(writer.Shutdown(), 1);

    {
        // With no engine file system, a STREAM_FILE_SYSTEM reader cannot open anything.
        IOStreamRead noEngine("saves/slot1.sav", IOStream::STREAM_FILE_SYSTEM);
        EXPECT_EQ(noEngine.IsValid(), 0);
    }
    TestEngine engine;
    FileSystem files;
    ASSERT_TRUE(files.AddSource(folder.Path().string(), false, false, false));
    engine.SetFileSystem(&files);

    // The lowercase name still finds Saves/Slot1.sav on disk through the FileSystem's lookup.
    IOStreamRead reader("saves/slot1.sav", IOStream::STREAM_FILE_SYSTEM);
    ASSERT_EQ(reader.IsValid(), 1);
    State loaded;
    loaded.Stream(reader);
    ExpectFieldsFrom(loaded, saved);
    EXPECT_EQ(reader.Shutdown(), 1);
    // The file went back to the file system with its bytes: nothing more is read.
    EXPECT_EQ(reader.IsValid(), 0);
    // Rewind does not bring back a file already returned to the file system, so tail keeps -1.
    reader.Rewind();
    int tail = -1;
    reader.StreamPropertyEx("tail", tail);
    EXPECT_EQ(tail, -1);

    IOStreamRead missing("saves/none.sav", IOStream::STREAM_FILE_SYSTEM);
    EXPECT_EQ(missing.IsValid(), 0);
    IOStreamRead otherType(folder.File("Saves/Slot1.sav"), 2);
    EXPECT_EQ(otherType.IsValid(), 0);
    IOStreamRead noFile(folder.File("nothing.sav"), IOStream::STREAM_PLAIN_FILE);
    EXPECT_EQ(noFile.IsValid(), 0);
    folder.Write("empty.sav", "");
    // An empty file also gives an invalid reader, just like a missing file.
    IOStreamRead empty(folder.File("empty.sav"), IOStream::STREAM_PLAIN_FILE);
    EXPECT_EQ(empty.IsValid(), 0);
    engine.SetFileSystem(nullptr);
}

TEST(IOStreamRead, AbsentPropertiesLeaveTheirValues)
{
    IOStreamWrite writer("unused", IOStream::STREAM_PLAIN_FILE);
    int a = 1, c = 3;
    writer.StreamPropertyEx("a", a);
    writer.StreamPropertyEx("c", c);

    IOStreamRead reader(Vec(Written(writer)));
    int readA = 0, readB = 42, readC = 0;
    reader.StreamPropertyEx("a", readA);
    // "b" is not the next name stored ("c" is), so readB keeps 42 and the position does not move;
    // "c" is still read next. The mismatch records the first name asked for and the name found.
    reader.StreamPropertyEx("b", readB);
    reader.StreamPropertyEx("c", readC);
    EXPECT_EQ(readA, 1);
    EXPECT_EQ(readB, 42);
    EXPECT_EQ(readC, 3);
    std::string asked, found;
    ASSERT_TRUE(reader.GetFirstMismatch(asked, found));
    EXPECT_EQ(asked, "b");
    EXPECT_EQ(found, "c");

    // Past the end a property is simply absent: the stream stays valid.
    int more = 7;
    // Begin and EndBlock past the end read nothing and do not invalidate the stream either.
    reader.StreamPropertyEx("more", more);
    reader.BeginBlock();
    reader.EndBlock();
    EXPECT_EQ(more, 7);
    EXPECT_EQ(reader.IsValid(), 1);
}

TEST(IOStreamRead, EndBlockSkipsWhatWasNotRead)
{
    IOStreamWrite writer("unused", IOStream::STREAM_PLAIN_FILE);
    int known = 1, unknown = 2, deep = 3, after = 4, outer = 5;
    std::string unknownText = "text";
    // The layout is a block holding known, unknownA, unknownB and a nested block containing deep
    // and an empty block; then after, a block holding ignored, and outer.
    writer.BeginBlock();
    writer.StreamPropertyEx("known", known);
    writer.StreamPropertyEx("unknownA", unknown);
    writer.StreamPropertyEx("unknownB", unknownText);
    writer.BeginBlock();
    writer.StreamPropertyEx("deep", deep);
    writer.BeginBlock();
    writer.EndBlock();
    writer.EndBlock();
    writer.EndBlock();
    writer.StreamPropertyEx("after", after);
    writer.BeginBlock();
    writer.StreamPropertyEx("ignored", deep);
    writer.EndBlock();
    writer.StreamPropertyEx("outer", outer);

    IOStreamRead reader(Vec(Written(writer)));
    int readKnown = 0, readAfter = 0, readOuter = 0;
    reader.BeginBlock();
    reader.StreamPropertyEx("known", readKnown);
    // The next stored name is unknownA, so "after" inside the block matches nothing.
    reader.StreamPropertyEx("after", readAfter); // blocked by the unknown property
    EXPECT_EQ(readAfter, 0);
    // EndBlock skips unknownA, unknownB and both nested blocks, counting depth so the inner end
    // markers do not stop it early, and stops just past the block's own end marker.
    reader.EndBlock();
    reader.StreamPropertyEx("after", readAfter);
    // A block the reader does not know: open it and let EndBlock skip its content.
    reader.BeginBlock();
    reader.EndBlock();
    reader.StreamPropertyEx("outer", readOuter);
    EXPECT_EQ(readKnown, 1);
    EXPECT_EQ(readAfter, 4);
    EXPECT_EQ(readOuter, 5);
    EXPECT_EQ(reader.IsValid(), 1);
}

TEST(IOStreamRead, EndBlockWithoutAnEndStopsAtTheEndOfTheData)
{
    IOStreamWrite writer("unused", IOStream::STREAM_PLAIN_FILE);
    int value = 1;
    writer.BeginBlock();
    writer.StreamPropertyEx("unknown", value);
    writer.BeginBlock(); // never closed

    IOStreamRead reader(Vec(Written(writer)));
    reader.BeginBlock();
    // The block is never closed, so EndBlock scans to the end of the data without invalidating the
    // stream, and there is nothing left for the later read.
    reader.EndBlock();
    int later = 9;
    reader.StreamPropertyEx("unknown", later);
    EXPECT_EQ(later, 9);
    EXPECT_EQ(reader.IsValid(), 1);
}

TEST(IOStreamRead, EveryCutOfAStreamReadsSafely)
{
    IOStreamWrite writer("unused", IOStream::STREAM_PLAIN_FILE);
    State full = State::Full();
    full.Stream(writer);
    const std::string bytes = Written(writer);
    const State defaults;
    // The closing marker takes a 4-byte name length, the 9 characters of "end_block" and a 4-byte
    // value, 17 bytes in all. tail's value ends exactly where that marker begins.
    const std::size_t kEndBlockBytes = 4 + 9 + 4;
    // Every length from 0 up to one byte short of the full stream is read by its own reader.
    for (std::size_t size = 0; size < bytes.size(); ++size) {
        SCOPED_TRACE(size);
        IOStreamRead reader(Vec(bytes.substr(0, size)));
        State loaded;
        loaded.Stream(reader);
        // Each value is the saved one or untouched: never a part of one.
        ExpectFieldsFrom(loaded, full, &defaults);
        // A cut below bytes.size() - 17 removes at least the last byte of tail's value, so tail
        // must stay at its default of 0.
        if (size < bytes.size() - kEndBlockBytes) {
            EXPECT_EQ(loaded.tail, 0) << "the last property before the closing marker is cut";
        }
    }
}

TEST(IOStreamRead, MalformedDataStopsTheStream)
{
    // The reader asks for "w" (words), "t" (text) and "n" (number) in turn; each case names the
    // property its fault is in.
    struct Case {
        const char* what;
        std::string bytes;
    };
    // Worked traces: in "number cut short" the names "w" and "t" do not match "n", so nothing is
    // read until "n" matches with only 2 of its 4 value bytes left. In "end block value cut short"
    // none of the three names matches, and EndBlock then reads the marker and its 1-byte value.
    // The two limit cases give a length of 0x100001 and expect it to be refused before any data is
    // read.
    const Case cases[] = {
        {"name length cut short", std::string("\x05\x00\x00", 3)},
        {"name longer than the data", ByteString().U32(100).Raw("abc").str()},
        {"name above the string limit", ByteString().U32(0x100001).str()},
        {"number cut short", ByteString().Str("n").Raw("\x01\x02").str()},
        {"word count past the data", ByteString().Str("w").U32(0x40000000).U32(1).U32(2).str()},
        {"words cut short", ByteString().Str("w").U32(3).U32(1).U32(2).str()},
        {"string past the data", ByteString().Str("t").U32(0x7FFFFFFF).Raw("abc").str()},
        {"string above the limit", ByteString().Str("t").U32(0x100001).str()},
        {"end block value cut short", ByteString().Str("end_block").Raw("\xDE").str()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        IOStreamRead reader(Vec(c.bytes));
        // The values are preset so the checks show that a stopped stream never stores a partial
        // value.
        std::vector<unsigned int> words{1};
        std::string text = "kept";
        int number = 7;
        reader.StreamPropertyEx("w", words);
        reader.StreamPropertyEx("t", text);
        reader.StreamPropertyEx("n", number);
        reader.EndBlock();
        EXPECT_EQ(words, std::vector<unsigned int>{1});
        EXPECT_EQ(text, "kept");
        EXPECT_EQ(number, 7);
        EXPECT_EQ(reader.IsValid(), 0);
        // Once stopped, nothing more is read, not even after a rewind.
        reader.Rewind();
        reader.StreamPropertyEx("n", number);
        EXPECT_EQ(number, 7);
    }
}

TEST(IOStreamRead, NameTakesFourWordsOrStaysWhole)
{
    const Name original = Name::Create("kept");
    const unsigned int taken[4] = {20, 21, 22, 23};
    Name fourWords;
    fourWords.SetDigest(taken);
    struct Case {
        const char* what;
        std::string bytes;
        Name expected;
    };
    // Builds property "n" holding an md5ChunkCount of count followed by present md5Chunk entries
    // valued 20, 21 and so on. The Name is replaced only when four chunks are read; with six, the
    // first four (20 to 23) are taken. The stream stays valid in every case.
    const auto chunks = [](unsigned int count, unsigned int present) {
        ByteString bytes;
        bytes.Str("n").Str("md5ChunkCount").U32(count);
        for (unsigned int i = 0; i < present; ++i)
            bytes.Str("md5Chunk").U32(20 + i);
        return bytes.str();
    };
    const Case cases[] = {
        // A huge count with no chunks ends at the first missing one.
        {"count without chunks", chunks(0x7FFFFFFF, 0), original},
        {"no count", ByteString().Str("n").str(), original},
        // Fewer words than a digest has: no part of the old digest is kept beside them.
        {"two chunks", chunks(2, 2), original},
        {"three of four chunks present", chunks(4, 3), original},
        {"four chunks", chunks(4, 4), fourWords},
        {"six chunks, four taken", chunks(6, 6), fourWords},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        IOStreamRead reader(Vec(c.bytes));
        Name name = original;
        reader.StreamPropertyEx("n", name);
        // Names are compared through GetMD5, so a digest mixing old and new words would fail.
        EXPECT_EQ(name.GetMD5(), c.expected.GetMD5());
        EXPECT_EQ(reader.IsValid(), 1);
    }
}

TEST(IOStreamWrite, RewindOverwritesFromTheStart)
{
    IOStreamWrite writer("unused", IOStream::STREAM_PLAIN_FILE);
    int a = 1, b = 2;
    writer.StreamPropertyEx("a", a);
    writer.StreamPropertyEx("b", b);
    const std::size_t length = writer.GetFileLength();
    // Rewind moves the write position to the start but keeps the length. Rewriting "a" with a
    // same-sized int replaces its bytes in place, so "b" survives and the length is unchanged.
    writer.Rewind();
    int replaced = 7;
    writer.StreamPropertyEx("a", replaced);
    EXPECT_EQ(writer.GetFileLength(), length);

    IOStreamRead reader(Vec(Written(writer)));
    int readA = 0, readB = 0;
    reader.StreamPropertyEx("a", readA);
    reader.StreamPropertyEx("b", readB);
    EXPECT_EQ(readA, 7);
    EXPECT_EQ(readB, 2);
}

TEST(IOStreamWrite, FileSystemTypeSavesInTheCurrentFolder)
{
    TempFolder folder;
    const std::filesystem::path previous = std::filesystem::current_path();
    std::filesystem::current_path(folder.Path());
    // The relative name is resolved when Shutdown writes the file, so the current folder is
    // restored only after Shutdown. The ASSERT comes after the restore, so a failure cannot leave
    // the process in the temporary folder.
    IOStreamWrite writer("current.sav", IOStream::STREAM_FILE_SYSTEM);
    int value = 3;
    writer.StreamPropertyEx("v", value);
    const int result = writer.Shutdown();
    std::filesystem::current_path(previous);
    ASSERT_EQ(result, 1);
    EXPECT_EQ(TempFolder::Read(folder.File("current.sav")), Written(writer));
}

std::vector<std::string> FolderEntries(const std::filesystem::path& folder)
{
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    // Sorting makes the comparison independent of directory iteration order.
    std::sort(names.begin(), names.end());
    return names;
}

TEST(IOStreamWrite, AFailedSaveIsReportedAndKeepsTheOldFile)
{
    TempFolder folder;
    TestEngine engine;
    int value = 1;

    IOStreamWrite noFolder(folder.File("missing/slot.sav"), IOStream::STREAM_PLAIN_FILE);
    noFolder.StreamPropertyEx("v", value);
    EXPECT_EQ(noFolder.Shutdown(), 0);
    // The logged text is the system error message for a missing path.
    EXPECT_TRUE(engine.Logged("GAME::IOStream Error: No such file or directory"));

    // A folder stands where the file should go: the rename fails and the folder stays.
    std::filesystem::create_directories(folder.Path() / "taken" / "inside");
    // The nested inside folder makes "taken" a non-empty directory; the check after Shutdown shows
    // the failed save left it and its contents in place.
    IOStreamWrite overFolder(folder.File("taken"), IOStream::STREAM_PLAIN_FILE);
    overFolder.StreamPropertyEx("v", value);
    EXPECT_EQ(overFolder.Shutdown(), 0);
    EXPECT_TRUE(std::filesystem::is_directory(folder.Path() / "taken" / "inside"));

    // The disk refuses the bytes part way (a file size limit, which holds even for root).
    const std::string old = folder.Write("slot.sav", "old save");
    IOStreamWrite big(old, IOStream::STREAM_PLAIN_FILE);
    std::string text(64 * 1024, 'x');
    big.StreamPropertyEx("text", text);
    rlimit saved{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    // SIGXFSZ is ignored so going past the limit makes the write fail with an error instead of
    // ending the process. The 4096-byte cap is well below the 64 KiB text.
    const auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit limited = saved;
    limited.rlim_cur = 4096;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limited), 0);
    const int result = big.Shutdown();
    // The limit and the handler are restored straight after Shutdown, before any check, so no
    // later write in the process is capped.
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, previousHandler);
    EXPECT_EQ(result, 0);
    EXPECT_EQ(TempFolder::Read(old), "old save");
    // slot.sav still holds the old bytes, and the failed save into "missing" created nothing in
    // the folder.
    EXPECT_EQ(FolderEntries(folder.Path()), (std::vector<std::string>{"slot.sav", "taken"}))
        << "no temporary file is left behind";
}

} // namespace
} // namespace GAME
