/*
 * Checks how EffectData writes and reads its emitter records, both through a file system kept in
 * memory and straight from byte buffers. Two helpers build records by hand with BinaryWriter:
 * TaggedEffect writes the tagged, block-wrapped layout that Write produces, and OldEffect writes a
 * layout without tag or block. The tests cover exact byte layout and round trips, groups shorter
 * or longer than the emitter's slots, and shader choice for old records. They also check that a
 * truncated file or a value that is not finite rejects the whole file with a single log line, and
 * that file-system failures go to ReportError.
 */
#include "entities/effects/EffectData.h"

#include "data/streams/BinaryReader.h"
#include "data/streams/BinaryWriter.h"

#include "support/TestEngine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <limits>
#include <map>

namespace GAME {
namespace {

// The effect editor's files, in memory.
class MemoryEffectFiles : public EffectFileSystem {
public:
    // An open file is a view of one byte vector in the map, so writes through it land in the map
    // entry directly.
    class MemoryFile : public EffectFile {
    public:
        explicit MemoryFile(std::vector<std::uint8_t>& bytes) : bytes_(bytes) {}
        std::size_t GetLength() const override { return bytes_.size(); }
        bool ReadAll(void* destination) override
        {
            // The copy is skipped for an empty file, so nothing is read through an empty vector's
            // data().
            if (!bytes_.empty())
                std::memcpy(destination, bytes_.data(), bytes_.size());
            return true;
        }
        bool Write(std::size_t offset, const void* data, std::size_t size) override
        {
            // A write past the end grows the file first; writing 4 bytes at offset 10 of an 8-byte
            // file makes it 14 bytes, and resize fills the gap with zeros.
            if (bytes_.size() < offset + size)
                bytes_.resize(offset + size);
            std::memcpy(bytes_.data() + offset, data, size);
            return true;
        }

    private:
        // A reference into the map. std::map keeps it valid when other paths are added, but a file
        // must not outlive its MemoryEffectFiles.
        std::vector<std::uint8_t>& bytes_;
    };

    // An empty path fails either way. Reading also needs an existing entry, while writing creates
    // the entry through operator[].
    std::unique_ptr<EffectFile> Open(const std::string& path, bool forWriting) override
    {
        if (path.empty() || (!forWriting && files.count(path) == 0))
            return nullptr;
        return std::make_unique<MemoryFile>(files[path]);
    }
    // Caption and text are joined with "|", so one string comparison checks both, as in the
    // file-system failure test.
    void ReportError(const std::string& text, const std::string& caption) override { errors.push_back(caption + "|" + text); }

    std::map<std::string, std::vector<std::uint8_t>> files;
    std::vector<std::string> errors;
};

// Reads 4 bytes in host order; offset + 4 must not pass the end of bytes.
std::uint32_t WordAt(const std::vector<std::uint8_t>& bytes, std::size_t offset)
{
    std::uint32_t word = 0;
    std::memcpy(&word, bytes.data() + offset, 4);
    return word;
}

// Strings are a 32-bit length followed by the bytes, with no terminator; "New Emitter" takes 4 +
// 11 bytes.
void WriteString(BinaryWriter& writer, const std::string& text)
{
    writer.WriteUInt32(static_cast<std::uint32_t>(text.size()));
    writer.WriteBytes(text.data(), text.size());
}

// A tagged record with the given group counts; every entry is 1 (strings "s<i>").
std::vector<std::uint8_t> TaggedEffect(std::uint32_t strings, std::uint32_t bools, std::uint32_t ints, std::uint32_t floats,
                                       std::uint32_t curves)
{
    // The layout is: the version, the emitter's name, the "PFX1" tag, then a block holding five
    // groups in turn (strings, bools, ints, floats, curves), each preceded by its count.
    BinaryWriter writer;
    writer.WriteUInt32(EffectData::kVersion);
    WriteString(writer, "e");
    writer.WriteBytes("PFX1", 4);
    writer.BeginBlock(0);
    writer.WriteUInt32(strings);
    for (std::uint32_t i = 0; i < strings; ++i)
        WriteString(writer, "s" + std::to_string(i));
    writer.WriteUInt32(bools);
    for (std::uint32_t i = 0; i < bools; ++i)
        writer.WriteBool(true);
    writer.WriteUInt32(ints);
    for (std::uint32_t i = 0; i < ints; ++i)
        writer.WriteUInt32(1);
    writer.WriteUInt32(floats);
    for (std::uint32_t i = 0; i < floats; ++i)
        writer.WriteFloat(1.0f);
    writer.WriteUInt32(curves);
    // Each curve is a domain of 2, a range of 1, a point count of 1 and the single point (2,
    // 0.25).
    for (std::uint32_t i = 0; i < curves; ++i) {
        writer.WriteFloat(2.0f);
        writer.WriteFloat(1.0f);
        writer.WriteUInt32(1);
        writer.WriteFloat(2.0f);
        writer.WriteFloat(0.25f);
    }
    writer.EndBlock();
    // Copies the writer's bytes out, so the image outlives the writer.
    return {writer.GetBuffer(), writer.GetBuffer() + writer.GetSize()};
}

// curveCount is the count written into the file and curvesPresent is how many curves actually
// follow it, so a test can write a count the bytes do not back.
std::vector<std::uint8_t> OldEffect(const std::string& texture, std::uint32_t source, std::uint32_t destination,
                                    std::uint32_t curveCount, std::uint32_t curvesPresent)
{
    BinaryWriter writer;
    // The version and name come first as in tagged records, but then the texture and two blend
    // words follow directly, with no tag or block.
    writer.WriteUInt32(EffectData::kVersion);
    WriteString(writer, "old");
    WriteString(writer, texture);
    writer.WriteUInt32(source);
    writer.WriteUInt32(destination);
    const std::uint32_t words[] = {1, 0, 1, 0, 2, 1, 3, 7};
    for (const std::uint32_t word : words)
        writer.WriteUInt32(word);
    // The four floats are 2, 3, 4 and 5; the blend test reads the last one back as float 3.
    for (int i = 0; i < 4; ++i)
        writer.WriteFloat(2.0f + static_cast<float>(i));
    writer.WriteUInt32(curveCount);
    // Each curve is a domain of 5, a range of 2, a point count of 2 and the points (0, 2) and (5,
    // 0): 28 bytes in all.
    for (std::uint32_t i = 0; i < curvesPresent; ++i) {
        writer.WriteFloat(5.0f);
        writer.WriteFloat(2.0f);
        writer.WriteUInt32(2);
        writer.WriteFloat(0.0f);
        writer.WriteFloat(2.0f);
        writer.WriteFloat(5.0f);
        writer.WriteFloat(0.0f);
    }
    return {writer.GetBuffer(), writer.GetBuffer() + writer.GetSize()};
}

class EffectDataTest : public ::testing::Test {
protected:
    TestSupport::TestEngine engine_;
};

// One default emitter saves to exactly 920 bytes. The record starts at 19, after the 4-byte
// version, the 4-byte name length and the 11-byte name.
TEST_F(EffectDataTest, DefaultEffectSavesTo920Bytes)
{
    EffectData effect;
    effect.AddEmitterData(std::make_unique<EmitterData>());
    MemoryEffectFiles files;
    ASSERT_TRUE(effect.Save("Effects/one.efx", files));
    const std::vector<std::uint8_t>& bytes = files.files["Effects/one.efx"];
    ASSERT_EQ(bytes.size(), 920u);
    EXPECT_EQ(WordAt(bytes, 0), 101u);
    EXPECT_EQ(WordAt(bytes, 4), 11u);
    EXPECT_EQ(std::string(bytes.begin() + 8, bytes.begin() + 19), "New Emitter");
    const std::size_t record = 19;
    EXPECT_EQ(std::string(bytes.begin() + record, bytes.begin() + record + 4), "PFX1");
    EXPECT_EQ(WordAt(bytes, record + 4), 0u);
    // 889 is 920 - 31, the bytes that follow this word once the record's tag and two words are
    // counted. The other words checked below pin the layout at those exact offsets, so any change
    // in field order or size shows up here.
    EXPECT_EQ(WordAt(bytes, record + 8), 889u);
    EXPECT_EQ(WordAt(bytes, record + 12), 2u);
    EXPECT_EQ(WordAt(bytes, record + 16), 32u);
    EXPECT_EQ(WordAt(bytes, record + 93), 10u);
    EXPECT_EQ(WordAt(bytes, record + 137), 2u);
    EXPECT_EQ(WordAt(bytes, record + 149), 4u);
    EXPECT_EQ(WordAt(bytes, record + 169), 26u);

    EffectData loaded;
    ASSERT_TRUE(loaded.Load("Effects/one.efx", files));
    ASSERT_EQ(loaded.GetNumEmitters(), 1);
    std::string name;
    loaded.GetName(0, name);
    EXPECT_EQ(name, "New Emitter");
    // Writing the loaded effect again must give the saved bytes exactly, not just equal values.
    EXPECT_EQ(loaded.Write(), bytes);
    EXPECT_TRUE(files.errors.empty());
}

TEST_F(EffectDataTest, CurveDefaultsAndRestValues)
{
    const EmitterData data;
    struct Case {
        int curve;
        float range, y0, y1, rest;
        int color;
    };
    // Each row gives a curve index with its expected range, first and last point y, rest value and
    // colour; curve 4, for example, has range 720 and is flat at 360.
    const Case cases[] = {
        {0, 1, 1, 1, 0.01f, 4},      {1, 1, 0.5f, 0.5f, 0.01f, 5}, {4, 720, 360, 360, 0.5f, 1}, {5, 0.5f, 0.25f, 0.25f, 0.01f, 1},
        {6, 200, 80, 80, 0.01f, 1},  {8, 10, 5, 5, 0.5f, 1},       {11, 10, 5, 5, 0.5f, 1},     {12, 1, 0, 1, 0.01f, 1},
        {13, 1, 0, 1, 0.01f, 1},     {16, 50, 25, 25, 0.5f, 1},    {18, 6, 3, 3, 3.0f, 1},      {20, 6, 3, 3, 3.0f, 1},
        {22, 1, 0.5f, 0.5f, 0.01f, 5}, {24, 1, 0.5f, 0.5f, 0.01f, 3}, {25, 15, 5, 5, 0.01f, 1},
    };
    for (const Case& c : cases) {
        const CurveData& curve = data.GetCurve(c.curve);
        EXPECT_FLOAT_EQ(curve.GetRange(), c.range) << c.curve;
        EXPECT_FLOAT_EQ(curve.GetPointList().front().y, c.y0) << c.curve;
        EXPECT_FLOAT_EQ(curve.GetPointList().back().y, c.y1) << c.curve;
        EXPECT_FLOAT_EQ(curve.GetRestValue(), c.rest) << c.curve;
        EXPECT_EQ(static_cast<int>(curve.GetColor()), c.color) << c.curve;
    }
}

TEST_F(EffectDataTest, SaveAndLoadKeepValuesAndTakeLoopFromTheRecord)
{
    EffectData effect;
    auto record = std::make_unique<EmitterData>();
    record->SetTextureName("Effects/spark.tex");
    record->SetLoop(true);
    record->SetBoolean(EmitterData::BOOL_LIGHT, true);
    record->SetInteger(EmitterData::INT_SHAPE, EmitterData::SHAPE_RING);
    record->SetFloat(EmitterData::FLOAT_LIFETIME, 2.5f);
    // After its points are edited, a curve's segments are rebuilt from them; SetPoint below does
    // the same.
    record->GetCurve(EmitterData::CURVE_SIZE).GetPointList() = {{0.0f, 0.1f}, {4.0f, 0.4f}, {10.0f, 0.0f}};
    record->GetCurve(EmitterData::CURVE_SIZE).UpdateSegmentList();
    effect.AddEmitterData(std::move(record));
    effect.AddEmitterData(std::make_unique<EmitterData>());
    effect.SetName(0, "sparks");

    EffectData loaded;
    const std::vector<std::uint8_t> image = effect.Write();
    ASSERT_TRUE(loaded.BufferLoad(image.data(), image.size()));
    ASSERT_EQ(loaded.GetNumEmitters(), 2);
    const EmitterData& read = *loaded.GetEmitterData(0);
    std::string name;
    loaded.GetName(0, name);
    EXPECT_EQ(name, "sparks");
    EXPECT_EQ(read.GetTextureName(), "Effects/spark.tex");
    EXPECT_TRUE(read.GetLoop());
    // The record's loop flag reaches the rate curve, but the size curve stays unlooped because it
    // runs over a particle's age.
    EXPECT_TRUE(read.GetCurve(EmitterData::CURVE_RATE).GetLoop());
    EXPECT_FALSE(read.GetCurve(EmitterData::CURVE_SIZE).GetLoop()); // over the particle's age
    EXPECT_TRUE(read.GetBoolean(EmitterData::BOOL_LIGHT));
    EXPECT_EQ(read.GetInteger(EmitterData::INT_SHAPE), EmitterData::SHAPE_RING);
    EXPECT_FLOAT_EQ(read.GetFloat(EmitterData::FLOAT_LIFETIME), 2.5f);
    EXPECT_EQ(read.GetCurve(EmitterData::CURVE_SIZE).GetPointList().size(), 3u);
    EXPECT_FLOAT_EQ(read.GetCurve(EmitterData::CURVE_ROTATION_SPEED).GetRestValue(), 0.5f);
    EXPECT_EQ(loaded.Write(), image);
}

TEST_F(EffectDataTest, ShortGroupsFillTheFirstSlots)
{
    // Counts of 1 string, 6 bools, 1 int, 1 float and no curves fill only the first slots of each
    // group: the texture becomes "s0", the shader keeps its additive default, and only bools 0 to
    // 5 are set. Float 1 stays 0 and the rate curve keeps the default emitter's points.
    const std::vector<std::uint8_t> image = TaggedEffect(1, 6, 1, 1, 0);
    EffectData effect;
    ASSERT_TRUE(effect.BufferLoad(image.data(), image.size()));
    ASSERT_EQ(effect.GetNumEmitters(), 1);
    const EmitterData& data = *effect.GetEmitterData(0);
    EXPECT_EQ(data.GetTextureName(), "s0");
    EXPECT_EQ(data.GetShaderName(), EmitterData::kAdditiveShader);
    for (int i = 0; i < EmitterData::NUM_BOOLEANS; ++i)
        EXPECT_EQ(data.GetBoolean(i), i < 6) << i;
    EXPECT_TRUE(data.GetCurve(EmitterData::CURVE_RATE).GetLoop());
    EXPECT_EQ(data.GetInteger(1), 0);
    EXPECT_FLOAT_EQ(data.GetFloat(0), 1.0f);
    EXPECT_FLOAT_EQ(data.GetFloat(1), 0.0f);
    EXPECT_EQ(data.GetCurve(EmitterData::CURVE_RATE).GetPointList(), EmitterData().GetCurve(EmitterData::CURVE_RATE).GetPointList());
}

TEST_F(EffectDataTest, SurplusEntriesAreSkipped)
{
    // Counts of 1000 are far past every group's slots, so the load must skip the surplus entries.
    // The second record is appended without its 4-byte version word, so the file holds two records
    // one after the other.
    std::vector<std::uint8_t> image = TaggedEffect(1000, 1000, 1000, 1000, 1000);
    const std::vector<std::uint8_t> second = TaggedEffect(2, 10, 2, 4, 26);
    image.insert(image.end(), second.begin() + 4, second.end());
    EffectData effect;
    ASSERT_TRUE(effect.BufferLoad(image.data(), image.size()));
    ASSERT_EQ(effect.GetNumEmitters(), 2);
    const EmitterData& data = *effect.GetEmitterData(0);
    // The values read are the first record's own entries: its second string, bool 9, int 1, float
    // 3 and curve 25 with domain 2 and one point.
    EXPECT_EQ(data.GetShaderName(), "s1");
    EXPECT_TRUE(data.GetBoolean(9));
    EXPECT_EQ(data.GetInteger(1), 1);
    EXPECT_FLOAT_EQ(data.GetFloat(3), 1.0f);
    EXPECT_FLOAT_EQ(data.GetCurve(25).GetDomain(), 2.0f);
    EXPECT_EQ(data.GetCurve(25).GetPointList().size(), 1u);
}

TEST_F(EffectDataTest, OldRecordsChooseTheShaderByBlend)
{
    struct Case {
        std::uint32_t source, destination;
        const char* shader;
    };
    // The pair of blend words chooses the shader; (2, 3), matching none of the other pairs, gets
    // the additive shader.
    const Case cases[] = {
        {6, 0, EmitterData::kAdditiveShader},
        {6, 8, EmitterData::kCombineShader},
        {9, 0, EmitterData::kAdditiveSmoothShader},
        {2, 3, EmitterData::kAdditiveShader},
    };
    for (const Case& c : cases) {
        const std::vector<std::uint8_t> image = OldEffect("t.tex", c.source, c.destination, 2, 2);
        EffectData effect;
        ASSERT_TRUE(effect.BufferLoad(image.data(), image.size())) << c.source;
        ASSERT_EQ(effect.GetNumEmitters(), 1);
        const EmitterData& data = *effect.GetEmitterData(0);
        EXPECT_EQ(data.GetShaderName(), c.shader);
        EXPECT_EQ(data.GetTextureName(), "t.tex");
        EXPECT_TRUE(data.GetLoop());
        EXPECT_TRUE(data.GetCurve(EmitterData::CURVE_SPREAD).GetLoop());
        EXPECT_TRUE(data.GetBoolean(2));
        EXPECT_EQ(data.GetInteger(0), 2);
        EXPECT_TRUE(data.GetBoolean(4));
        EXPECT_EQ(data.GetInteger(1), 3);
        EXPECT_TRUE(data.GetBoolean(5));
        EXPECT_FLOAT_EQ(data.GetFloat(3), 5.0f);
        EXPECT_FLOAT_EQ(data.GetCurve(1).GetDomain(), 5.0f);
        EXPECT_FLOAT_EQ(data.GetCurve(2).GetDomain(), 10.0f);
    }
}

TEST_F(EffectDataTest, OldRecordWithTooManyCurvesReadsNone)
{
    // A count of 27, one more than the 26 curves the full tagged records carry, makes the load
    // read no curves; it still succeeds, and curve 0 keeps the default points.
    const std::vector<std::uint8_t> image = OldEffect("t.tex", 9, 0, 27, 0);
    EffectData effect;
    ASSERT_TRUE(effect.BufferLoad(image.data(), image.size()));
    ASSERT_EQ(effect.GetNumEmitters(), 1);
    EXPECT_EQ(effect.GetEmitterData(0)->GetCurve(0).GetPointList(), EmitterData().GetCurve(0).GetPointList());
}

TEST_F(EffectDataTest, VersionDecidesTheLoad)
{
    // A file made of the version word 101 alone is whole: it loads with no emitters and logs
    // nothing.
    const std::uint8_t onlyVersion[] = {101, 0, 0, 0};
    EffectData effect;
    EXPECT_TRUE(effect.BufferLoad(onlyVersion, sizeof(onlyVersion)));
    EXPECT_EQ(effect.GetNumEmitters(), 0);
    EXPECT_FALSE(engine_.Logged("LOAD_EFFECT"));

    std::vector<std::uint8_t> image = TaggedEffect(2, 10, 2, 4, 26);
    // Lowering the version word's first byte from 101 to 100 makes the load fail, keep no emitters
    // and log the wrong-version line.
    image[0] = 100;
    EXPECT_FALSE(effect.BufferLoad(image.data(), image.size()));
    EXPECT_EQ(effect.GetNumEmitters(), 0);
    EXPECT_TRUE(engine_.Logged("LOAD_EFFECT:Wrong Version or Incompatible File."));
}

TEST_F(EffectDataTest, EveryTruncationFailsAndKeepsNothing)
{
    EffectData full;
    full.AddEmitterData(std::make_unique<EmitterData>());
    full.AddEmitterData(std::make_unique<EmitterData>());
    const std::vector<std::uint8_t> image = full.Write();
    // Two default emitters: the first record ends at 920, as in the saved-file test.
    const std::size_t firstEnd = 920;
    for (std::size_t length = 0; length < image.size(); ++length) {
        // Each cut gets bytes of its own, so that a read past them is caught.
        const std::vector<std::uint8_t> cut(image.begin(), image.begin() + static_cast<std::ptrdiff_t>(length));
        EffectData effect;
        // One emitter is added before each load, so a failed load can be seen to clear it.
        effect.AddEmitterData(std::make_unique<EmitterData>());
        const bool loaded = effect.BufferLoad(cut.data(), cut.size());
        // Cut at a record's end, the file is whole: one of fewer emitters.
        const bool whole = length == 4 || length == firstEnd;
        EXPECT_EQ(loaded, whole) << length;
        EXPECT_EQ(effect.GetNumEmitters(), length == firstEnd ? 1 : 0) << length;
    }
}

TEST_F(EffectDataTest, ACutFileLoadedByTheEditorLeavesNoEmitters)
{
    EffectData full;
    for (const char* name : {"one", "two", "three"}) {
        full.AddEmitterData(std::make_unique<EmitterData>());
        full.SetName(full.GetNumEmitters() - 1, name);
    }
    std::vector<std::uint8_t> image = full.Write();
    // Cutting 100 bytes off the end leaves the third record short. The log names it by zero-based
    // index 2 and by its name.
    image.resize(image.size() - 100);
    MemoryEffectFiles files;
    files.files["Effects/cut.efx"] = image;

    EffectData effect;
    effect.AddEmitterData(std::make_unique<EmitterData>());
    engine_.ClearMessages();
    EXPECT_FALSE(effect.Load("Effects/cut.efx", files));
    EXPECT_EQ(effect.GetNumEmitters(), 0);
    ASSERT_EQ(engine_.Messages().size(), 1u);
    EXPECT_EQ(engine_.Messages()[0].text, "LOAD_EFFECT:Emitter 2 \"three\" ends early; the effect is not loaded.");
}

// A record with a marker value at one place, and the same bytes with the marker replaced.
struct Damaged {
    // The case's label, the step that writes the marker into a record, the value that replaces the
    // marker, and the member the log line must name.
    const char* what;
    std::function<void(EmitterData&, float)> place;
    float value;
    const char* named; // what the log line names
};

// The marker's first appearance (a domain's comes before the last point it moves) becomes the value.
std::vector<std::uint8_t> Replace(std::vector<std::uint8_t> image, float marker, float value)
{
    // Only the first 4-byte match is replaced, so the marker must not appear anywhere earlier in
    // the image than the spot it marks. EXPECT_NE reports a marker that was never written.
    std::uint8_t from[4];
    std::uint8_t to[4];
    std::memcpy(from, &marker, 4);
    std::memcpy(to, &value, 4);
    const auto found = std::search(image.begin(), image.end(), from, from + 4);
    EXPECT_NE(found, image.end());
    if (found != image.end())
        std::copy(to, to + 4, found);
    return image;
}

// Sets the point's x or its y, then rebuilds the curve's segments from the edited points.
void SetPoint(EmitterData& data, int curve, std::size_t point, bool x, float value)
{
    Vec2& at = data.GetCurve(curve).GetPointList()[point];
    (x ? at.x : at.y) = value;
    data.GetCurve(curve).UpdateSegmentList();
}

TEST_F(EffectDataTest, AValueThatIsNotFiniteRefusesTheFileWithOneLine)
{
    constexpr float kMarker = 4321.5f;
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    const Damaged cases[] = {
        {"gravity key y", [](EmitterData& d, float v) { SetPoint(d, EmitterData::CURVE_GRAVITY, 1, false, v); }, nan, "curve 8"},
        {"offset key x", [](EmitterData& d, float v) { SetPoint(d, EmitterData::CURVE_OFFSET_Y, 0, true, v); }, inf, "curve 10"},
        {"speed key y", [](EmitterData& d, float v) { SetPoint(d, EmitterData::CURVE_SPEED, 0, false, v); }, -inf, "curve 7"},
        {"size key y", [](EmitterData& d, float v) { SetPoint(d, EmitterData::CURVE_SIZE, 1, false, v); }, nan, "curve 5"},
        {"alpha key y", [](EmitterData& d, float v) { SetPoint(d, EmitterData::CURVE_ALPHA, 0, false, v); }, inf, "curve 0"},
        {"light radius key x", [](EmitterData& d, float v) { SetPoint(d, EmitterData::CURVE_LIGHT_RADIUS, 1, true, v); }, nan,
         "curve 25"},
        {"radius domain", [](EmitterData& d, float v) { d.GetCurve(EmitterData::CURVE_RADIUS).SetDomain(v); }, inf, "curve 15"},
        {"rate range", [](EmitterData& d, float v) { d.GetCurve(EmitterData::CURVE_RATE).SetRange(v); }, nan, "curve 6"},
        {"lifetime", [](EmitterData& d, float v) { d.SetFloat(EmitterData::FLOAT_LIFETIME, v); }, nan, "float 0"},
        {"initial rotation about x", [](EmitterData& d, float v) { d.SetFloat(EmitterData::FLOAT_ROTATION_X, v); }, nan,
         "float 1"},
        {"initial rotation about z", [](EmitterData& d, float v) { d.SetFloat(EmitterData::FLOAT_ROTATION_Z, v); }, -inf,
         "float 3"},
    };
    for (const Damaged& c : cases) {
        SCOPED_TRACE(c.what);
        EffectData effect;
        effect.AddEmitterData(std::make_unique<EmitterData>());
        auto record = std::make_unique<EmitterData>();
        // The marker goes into the second emitter, so the first one is sound and a correct load
        // must still drop it.
        c.place(*record, kMarker);
        effect.AddEmitterData(std::move(record));
        effect.SetName(1, "sparks");
        const std::vector<std::uint8_t> sound = effect.Write();
        EffectData check;
        // The effect is loaded once with the marker in place, so any failure later comes from the
        // replaced value alone.
        ASSERT_TRUE(check.BufferLoad(sound.data(), sound.size())) << "the marker itself is a sound value";

        const std::vector<std::uint8_t> image = Replace(sound, kMarker, c.value);
        EffectData loaded;
        engine_.ClearMessages();
        // The file name passed here opens the log line; the old-record test passes none, and its
        // line starts straight at the emitter.
        EXPECT_FALSE(loaded.BufferLoad(image.data(), image.size(), "Effects/damaged.efx"));
        EXPECT_EQ(loaded.GetNumEmitters(), 0) << "the sound emitter before it is not kept either";
        ASSERT_EQ(engine_.Messages().size(), 1u);
        EXPECT_EQ(engine_.Messages()[0].text, std::string("LOAD_EFFECT:Effects/damaged.efx: Emitter 1 \"sparks\": ") + c.named +
                                                  " holds a value that is not finite; the effect is not loaded.");
    }
}

TEST_F(EffectDataTest, OldRecordsWithValuesThatAreNotFiniteAreRefused)
{
    struct Case {
        const char* what;
        std::size_t offset; // in the file
        const char* named;
    };
    // After the version and the name "old": the texture string, 2 blend words, 8 words of flags
    // and values, 4 floats, the curve count, then curves of domain, range, count 2 and two points.
    const std::size_t floats = 4 + 7 + 9 + 8 + 32;
    const std::size_t firstCurve = floats + 16 + 4;
    const Case cases[] = {
        {"lifetime", floats, "float 0"},
        {"rotation about y", floats + 8, "float 2"},
        {"first curve's range", firstCurve + 4, "curve 0"},
        {"second curve's last point", firstCurve + 28 + 24, "curve 1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::uint8_t> image = OldEffect("t.tex", 6, 0, 2, 2);
        const float nan = std::numeric_limits<float>::quiet_NaN();
        // Overwrites the four bytes at that offset with a NaN.
        std::memcpy(image.data() + c.offset, &nan, 4);
        EffectData effect;
        engine_.ClearMessages();
        EXPECT_FALSE(effect.BufferLoad(image.data(), image.size()));
        EXPECT_EQ(effect.GetNumEmitters(), 0);
        ASSERT_EQ(engine_.Messages().size(), 1u);
        EXPECT_EQ(engine_.Messages()[0].text,
                  std::string("LOAD_EFFECT:Emitter 0 \"old\": ") + c.named + " holds a value that is not finite; the effect is not loaded.");
    }
}

TEST_F(EffectDataTest, FileSystemFailuresAreReported)
{
    MemoryEffectFiles files;
    EffectData effect;
    // An empty path is refused by Open, and so is a missing file for reading. Each failure adds
    // one "ERROR" caption line whose text names the path and the direction.
    EXPECT_FALSE(effect.Save("", files));
    EXPECT_FALSE(effect.Load("missing.efx", files));
    EXPECT_EQ(files.errors, (std::vector<std::string>{"ERROR|Could not open:   for saving.", "ERROR|Could not open: missing.efx  for loading."}));
}

TEST_F(EffectDataTest, RemovedRecordGoesBackToTheCaller)
{
    EffectData effect;
    effect.AddEmitterData(std::make_unique<EmitterData>());
    auto second = std::make_unique<EmitterData>();
    EmitterData* kept = second.get();
    effect.AddEmitterData(std::move(second));
    effect.SetName(1, "two");
    // An index past the end returns null. Removing index 0 hands that record back to the caller,
    // and the second record, with its name, moves down to index 0.
    EXPECT_EQ(effect.RemoveEmitterData(5), nullptr);
    std::unique_ptr<EmitterData> removed = effect.RemoveEmitterData(0);
    ASSERT_NE(removed, nullptr);
    ASSERT_EQ(effect.GetNumEmitters(), 1);
    EXPECT_EQ(effect.GetEmitterData(0), kept);
    std::string name;
    effect.GetName(0, name);
    EXPECT_EQ(name, "two");
}

} // namespace
} // namespace GAME
