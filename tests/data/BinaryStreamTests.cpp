/*
 * Checks the byte layout and limits of the binary streams: BinaryWriter encodings, size-prefixed
 * blocks, seeking and growth; BinaryReader round trips, string length caps and truncated input;
 * and how ChunkedBinaryWriter splits its output into File writes. Bytes and Hex turn a writer's
 * output into lowercase hex, so each expected layout reads in file order. RecordingFile keeps
 * every Write call so the chunked tests can inspect offsets and sizes.
 */
#include "data/files/File.h"
#include "data/streams/BinaryReader.h"
#include "data/streams/BinaryWriter.h"
#include "data/streams/ChunkedBinaryWriter.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace GAME {
namespace {

// Uses the length-taking constructor with GetSize(), so zero bytes inside the output are kept
// instead of ending the string.
std::string Bytes(const BinaryWriter& writer)
{
    return std::string(reinterpret_cast<const char*>(writer.GetBuffer()), writer.GetSize());
}

// Two lowercase hex digits per byte, high nibble first, so the bytes 0x3f 0x01 become "3f01"; an
// empty input gives an empty string.
std::string Hex(const std::string& bytes)
{
    static const char* digits = "0123456789abcdef";
    std::string text;
    for (unsigned char c : bytes) {
        text += digits[c >> 4];
        text += digits[c & 15];
    }
    return text;
}

TEST(BinaryWriterEncoding, EachPrimitiveHasItsBytes)
{
    struct Case {
        const char* what;
        std::function<void(BinaryWriter&)> write;
        const char* hex;
    };
    // The expected hex shows the format. Words are little-endian, so 0x1234 gives "3412", and a
    // bool takes a full four-byte word. A string is a four-byte length followed by its bytes with
    // no terminator. A wide string is a count of UTF-16 units and then two bytes per unit: 'a' and
    // U+20AC give count 2, then 6100 and ac20. Raw bytes get no prefix, so zero bytes write
    // nothing.
    const Case cases[] = {
        {"u8", [](BinaryWriter& w) { w.WriteUInt8(0xAB); }, "ab"},
        {"u16", [](BinaryWriter& w) { w.WriteUInt16(0x1234); }, "3412"},
        {"u32", [](BinaryWriter& w) { w.WriteUInt32(0x12345678); }, "78563412"},
        {"negative", [](BinaryWriter& w) { w.WriteUInt32(static_cast<std::uint32_t>(-2)); }, "feffffff"},
        {"float", [](BinaryWriter& w) { w.WriteFloat(1.5f); }, "0000c03f"},
        {"true", [](BinaryWriter& w) { w.WriteBool(true); }, "01000000"},
        {"false", [](BinaryWriter& w) { w.WriteBool(false); }, "00000000"},
        {"string", [](BinaryWriter& w) { w.WriteString("ab"); }, "020000006162"},
        {"empty string", [](BinaryWriter& w) { w.WriteString(""); }, "00000000"},
        {"wide string", [](BinaryWriter& w) { w.WriteWideString(u"a\u20ac"); }, "020000006100ac20"},
        {"bytes", [](BinaryWriter& w) { w.WriteBytes("\x01\x02", 2); }, "0102"},
        {"no bytes", [](BinaryWriter& w) { w.WriteBytes(nullptr, 0); }, ""},
    };
    for (const Case& c : cases) {
        BinaryWriter writer(1);
        c.write(writer);
        EXPECT_EQ(Hex(Bytes(writer)), c.hex) << c.what;
        EXPECT_EQ(writer.Tell(), writer.GetSize()) << c.what;
    }
}

TEST(BinaryWriterBlocks, NestedBlocksCountEverythingAfterTheirSizeWord)
{
    BinaryWriter writer;
    writer.BeginBlock(0xA);
    writer.WriteUInt32(5);
    writer.BeginBlock(0xB);
    writer.EndBlock();
    writer.EndBlock();
    writer.EndBlock(); // nothing open: ignored
    // BeginBlock writes the id word and a placeholder size word, and EndBlock fills in the number
    // of bytes written after that size word. The outer size 0x0c = 12 covers the word 5 plus the
    // inner id and inner size words. The inner block holds nothing, so its size is 0, making 20
    // bytes in all.
    EXPECT_EQ(Hex(Bytes(writer)), "0a000000" "0c000000" "05000000" "0b000000" "00000000");
    EXPECT_EQ(writer.Tell(), 20u);
}

TEST(BinaryWriterSeek, SeekingBackOverwritesAndSizeKeepsTheHighestOffset)
{
    BinaryWriter writer(4);
    writer.WriteUInt32(1);
    writer.WriteUInt32(2);
    writer.Seek(0);
    writer.WriteUInt32(9);
    EXPECT_EQ(writer.Tell(), 4u);
    // Size is the highest offset ever written, not the position, so seeking back does not shrink
    // it.
    EXPECT_EQ(writer.GetSize(), 8u);
    writer.Seek(12);
    // Writing at 12 after a size of 8 makes the size 13 and leaves bytes 8 to 11 as zeros.
    writer.WriteUInt8(7);
    EXPECT_EQ(Hex(Bytes(writer)), "09000000" "02000000" "00000000" "07"); // the gap reads as zero
}

TEST(BinaryWriterGrowth, ManySmallWritesKeepEveryValue)
{
    BinaryWriter writer(1);
    // 2^18 four-byte writes make 1 MiB of output. Multiplying i wraps in 32 bits and varies each
    // word, so bytes lost or misplaced while the buffer grows show up as a wrong value at index i.
    constexpr std::uint32_t count = 1 << 18;
    for (std::uint32_t i = 0; i < count; ++i)
        writer.WriteUInt32(i * 2654435761u);
    ASSERT_FALSE(writer.HasFailed());
    BinaryReader reader(writer.GetBuffer(), writer.GetSize());
    for (std::uint32_t i = 0; i < count; ++i)
        ASSERT_EQ(reader.ReadUInt32(), i * 2654435761u) << i;
    EXPECT_EQ(reader.GetRemaining(), 0u);
}

TEST(BinaryRoundTrip, ReaderReadsBackWhatTheWriterWrote)
{
    BinaryWriter writer;
    writer.WriteUInt8(200);
    writer.WriteUInt16(65000);
    writer.WriteUInt32(static_cast<std::uint32_t>(-123456));
    writer.WriteFloat(-0.25f);
    writer.WriteBool(true);
    writer.BeginBlock(0x42);
    writer.WriteString("name");
    writer.WriteWideString(u"\u00e9t\u00e9");
    writer.BeginBlock(0x43);
    writer.WriteBytes("xyz", 3);
    writer.EndBlock();
    writer.EndBlock();

    BinaryReader reader(writer.GetBuffer(), writer.GetSize());
    EXPECT_EQ(reader.ReadUInt8(), 200);
    EXPECT_EQ(reader.ReadUInt16(), 65000);
    EXPECT_EQ(reader.ReadInt32(), -123456);
    EXPECT_EQ(reader.ReadFloat(), -0.25f);
    EXPECT_TRUE(reader.ReadBool());
    EXPECT_EQ(reader.ReadUInt32(), 0x42u);
    const std::uint32_t outerSize = reader.ReadUInt32();
    // The outer block is the last thing written, so its size equals every byte left after its size
    // word, the whole inner block included.
    EXPECT_EQ(outerSize, reader.GetRemaining());
    std::string name;
    std::u16string wide;
    EXPECT_TRUE(reader.ReadString(name));
    EXPECT_TRUE(reader.ReadWideString(wide));
    EXPECT_EQ(name, "name");
    EXPECT_EQ(wide, u"\u00e9t\u00e9");
    EXPECT_EQ(reader.ReadUInt32(), 0x43u);
    EXPECT_EQ(reader.ReadUInt32(), 3u);
    char xyz[3];
    EXPECT_TRUE(reader.ReadBytes(xyz, 3));
    EXPECT_EQ(std::string(xyz, 3), "xyz");
    EXPECT_FALSE(reader.HasFailed());
    EXPECT_EQ(reader.GetRemaining(), 0u);

    // Owning the bytes reads the same.
    BinaryReader owner(std::vector<std::uint8_t>(writer.GetBuffer(), writer.GetBuffer() + writer.GetSize()));
    EXPECT_EQ(owner.ReadUInt8(), 200);
    // Seeking to exactly the end is allowed and returns true; one byte past it is refused.
    EXPECT_TRUE(owner.Seek(owner.GetSize()));
    EXPECT_FALSE(owner.Seek(owner.GetSize() + 1));
}

TEST(BinaryReaderLimits, StringLengthsAreChecked)
{
    struct Case {
        std::uint32_t length;
        std::size_t present; // bytes after the length word
        bool ok;
    };
    const Case cases[] = {
        {0x100000, 0x100000, true},
        {0x100001, 0x100001, false}, // too long although present
        {10, 9, false},              // past the end
        {0xFFFFFFFF, 4, false},
        {0, 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.length);
        BinaryWriter writer;
        writer.WriteUInt32(c.length);
        writer.WriteBytes(std::string(c.present, 's').data(), c.present);
        BinaryReader reader(writer.GetBuffer(), writer.GetSize());
        std::string text = "unchanged";
        EXPECT_EQ(reader.ReadString(text), c.ok);
        EXPECT_EQ(text, c.ok ? std::string(c.length, 's') : "unchanged");
        // A refused read leaves the string unchanged, stops just after the four-byte length word
        // and marks the reader failed.
        EXPECT_EQ(reader.Tell(), c.ok ? 4 + c.length : 4u);
        EXPECT_EQ(reader.HasFailed(), !c.ok);

        BinaryReader wideReader(writer.GetBuffer(), writer.GetSize());
        std::u16string wide = u"unchanged";
        // A wide string needs two bytes per unit, so it passes only when length * 2 bytes follow.
        // For 0x100000 units that means 0x200000 bytes, but only 0x100000 are there, so that case
        // fails and only the empty string passes.
        EXPECT_EQ(wideReader.ReadWideString(wide), c.ok && c.length * 2 <= c.present);
    }
}

TEST(BinaryReaderLimits, EveryTruncatedPrefixFailsCleanly)
{
    BinaryWriter writer;
    writer.WriteUInt8(1);
    writer.WriteUInt16(2);
    writer.WriteUInt32(3);
    writer.WriteFloat(4.0f);
    writer.WriteString("five");
    writer.WriteWideString(u"six");
    writer.WriteBytes("seven", 5);
    const std::string whole = Bytes(writer);
    // Each prefix shorter than the whole must make at least one read fail. Tell must never pass
    // the prefix size, even though reads keep being called after the failure.
    for (std::size_t size = 0; size < whole.size(); ++size) {
        // A copy of exactly the prefix, so that reading one byte more is caught.
        std::vector<std::uint8_t> prefix(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(size));
        BinaryReader reader(std::move(prefix));
        reader.ReadUInt8();
        reader.ReadUInt16();
        reader.ReadUInt32();
        reader.ReadFloat();
        std::string text;
        std::u16string wide;
        reader.ReadString(text);
        reader.ReadWideString(wide);
        char bytes[5];
        reader.ReadBytes(bytes, 5);
        EXPECT_TRUE(reader.HasFailed()) << size;
        EXPECT_LE(reader.Tell(), size);
    }
}

// Records every Write a chunked writer makes.
class RecordingFile : public File {
public:
    struct Call {
        std::uint32_t offset;
        std::string bytes;
    };
    FileSource* GetSource() const override { return nullptr; }
    const void* Lock(std::uint32_t, std::uint32_t) override { return nullptr; }
    const void* Lock() override { return nullptr; }
    void Unlock() override {}
    bool Write(std::uint32_t offset, const void* data, std::uint32_t size) override
    {
        calls.push_back({offset, std::string(static_cast<const char*>(data), size)});
        return !failWrites;
    }
    std::uint32_t GetLength() const override { return 0; }

    std::vector<Call> calls;
    bool failWrites = false;
};

TEST(ChunkedBinaryWriter, WritesWholeBlocksThenTheRestUpToThePosition)
{
    ChunkedBinaryWriter writer(16);
    std::string expected;
    for (int i = 0; i < 10; ++i) {
        // 0x01010101 * i puts the byte i in all four positions, so the expected bytes are the same
        // whatever the byte order.
        writer.WriteUInt32(0x01010101u * static_cast<std::uint32_t>(i));
        expected += std::string(4, static_cast<char>(i));
    }
    RecordingFile file;
    EXPECT_TRUE(writer.WriteToFile(file));
    // With 16 given to the constructor, the 40 bytes arrive as writes of 16, 16 and 8 bytes at
    // offsets 0, 16 and 32.
    ASSERT_EQ(file.calls.size(), 3u);
    const std::uint32_t offsets[] = {0, 16, 32};
    const std::size_t sizes[] = {16, 16, 8};
    std::string joined;
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(file.calls[i].offset, offsets[i]);
        EXPECT_EQ(file.calls[i].bytes.size(), sizes[i]);
        joined += file.calls[i].bytes;
    }
    EXPECT_EQ(joined, expected);

    RecordingFile failing;
    failing.failWrites = true;
    // The same writer can be written out again. After the first failed Write, no further writes
    // are made.
    EXPECT_FALSE(writer.WriteToFile(failing));
    EXPECT_EQ(failing.calls.size(), 1u);
}

TEST(ChunkedBinaryWriter, ChunksAcrossBlocksMatchTheMemoryWriter)
{
    ChunkedBinaryWriter chunked(5);
    BinaryWriter memory;
    const auto both = [&](const std::function<void(BinaryEncoder<ChunkedBinaryWriter>&)>& a,
                          const std::function<void(BinaryEncoder<BinaryWriter>&)>& b) {
        a(chunked);
        b(memory);
    };
    // BeginChunk and EndChunk are paired with BeginBlock and EndBlock, and the final bytes must
    // match, so chunk ids and size words follow the same layout as blocks.
    chunked.BeginChunk(1);
    memory.BeginBlock(1);
    both([](auto& w) { w.WriteString("across several small blocks"); },
         [](auto& w) { w.WriteString("across several small blocks"); });
    chunked.BeginChunk(2);
    memory.BeginBlock(2);
    both([](auto& w) { w.WriteWideString(u"wide"); }, [](auto& w) { w.WriteWideString(u"wide"); });
    both([](auto& w) { w.WriteFloat(2.5f); }, [](auto& w) { w.WriteFloat(2.5f); });
    chunked.EndChunk();
    memory.EndBlock();
    chunked.EndChunk();
    memory.EndBlock();
    EXPECT_EQ(chunked.Tell(), memory.Tell());
    // Seeking past the end leaves zeros, as in memory.
    chunked.Seek(chunked.Tell() + 7);
    memory.Seek(memory.Tell() + 7);
    both([](auto& w) { w.WriteUInt8(9); }, [](auto& w) { w.WriteUInt8(9); });

    RecordingFile file;
    ASSERT_TRUE(chunked.WriteToFile(file));
    std::string joined;
    for (const RecordingFile::Call& call : file.calls) {
        // Each Write must start where the previous one ended, so the calls cover the output in
        // order with no gaps or overlaps.
        EXPECT_EQ(call.offset, joined.size());
        joined += call.bytes;
    }
    EXPECT_EQ(Hex(joined), Hex(Bytes(memory)));
}

} // namespace
} // namespace GAME
