/*
 * Gives an emitter record its defaults and reads and writes it in binary. The constructor fills
 * every curve except 12 and 13 from kCurveDefaults. BinaryWrite always emits the tag, then one
 * block of five counted groups: strings, booleans, integers, floats and curves. BinaryRead checks
 * the first four bytes. On a tag match it reads that counted form; otherwise it rewinds and reads
 * the older fixed layout. Both readers pass the loop flag to SetLoop once it is known, and report
 * a refusal through a ReadFault. The helpers EndsEarly and NotFinite set that fault and return
 * false, so callers can return them directly.
 */
#include "entities/effects/EmitterData.h"

#include "data/streams/BinaryReader.h"
#include "data/streams/BinaryWriter.h"

#include <cmath>
#include <cstring>

namespace GAME {

namespace {

constexpr char kTag[4] = {'P', 'F', 'X', '1'};
constexpr std::uint32_t kBlockId = 0;
constexpr std::uint32_t kMaxStringLength = 0x100000;

// The curves over the emitter's cycle, which loop with the emitter.
constexpr int kCycleCurves[] = {6, 7, 9, 10, 11, 14, 15, 18, 19, 20, 22, 23, 24, 25};

// range goes to SetRange, y to both ends through SetFirstLastY, half turns on SetHalfGraph, and
// color is cast to PSColor. For example, the rate curve (6) gets range 200 with 80 at both ends.
struct CurveDefault {
    float range;
    float y;
    bool half;
    std::int32_t color;
};

// Index order. Curves 12 and 13 keep the constructor's (0, 0) to (10, 1) and are skipped below.
constexpr CurveDefault kCurveDefaults[EmitterData::NUM_CURVES] = {
    {1.0f, 1.0f, false, 4},    {1.0f, 0.5f, false, 5},   {1.0f, 0.5f, false, 2},   {1.0f, 0.5f, false, 3},
    {720.0f, 360.0f, true, 1}, {0.5f, 0.25f, false, 1},  {200.0f, 80.0f, false, 1}, {10.0f, 0.0f, false, 1},
    {10.0f, 5.0f, true, 1},    {10.0f, 5.0f, true, 1},   {10.0f, 5.0f, true, 1},   {10.0f, 5.0f, true, 1},
    {1.0f, 0.0f, false, 1},    {1.0f, 0.0f, false, 1},   {360.0f, 10.0f, false, 1}, {1.0f, 0.5f, false, 1},
    {50.0f, 25.0f, true, 1},   {4.0f, 0.0f, false, 1},   {6.0f, 3.0f, true, 1},    {6.0f, 3.0f, true, 1},
    {6.0f, 3.0f, true, 1},     {1.0f, 0.0f, false, 1},   {1.0f, 0.5f, false, 5},   {1.0f, 0.5f, false, 2},
    {1.0f, 0.5f, false, 3},    {15.0f, 5.0f, false, 1},
};

// Strings of a record: a length over 1 MiB or past the end is not taken (the text keeps its
// value) and the cursor stays behind the length word, as files rely on reading on from there.
// False only when the length word itself is missing.
bool ReadRecordString(BinaryReader& reader, std::string& text)
{
    const std::uint32_t length = reader.ReadUInt32();
    if (reader.HasFailed())
        return false;
    if (length > kMaxStringLength || length > reader.GetRemaining())
        return true;
    text.assign(reinterpret_cast<const char*>(reader.GetData() + reader.Tell()), length);
    reader.Seek(reader.Tell() + length);
    return true;
}

// Writes a u32 byte count and then the bytes, with no terminator; ReadRecordString reads this
// back.
void WriteString(BinaryWriter& writer, const std::string& text)
{
    writer.WriteUInt32(static_cast<std::uint32_t>(text.size()));
    writer.WriteBytes(text.data(), text.size());
}

// Maps an old record's blend pair to a shader name. A null return means the record keeps the
// shader it already has.
const char* ShaderForBlend(std::uint32_t source, std::uint32_t destination)
{
    if (source == 6 && destination == 0)
        return EmitterData::kAdditiveShader;
    if (source == 6 && destination == 8)
        return EmitterData::kCombineShader;
    if (source == 9 && destination == 0)
        return EmitterData::kAdditiveSmoothShader;
    return nullptr;
}

// Reads `count` u32 words; the first ones land in the slots, the surplus is skipped.
template <class T, std::size_t N, class Convert>
bool ReadGroup(BinaryReader& reader, std::array<T, N>& slots, Convert convert)
{
    // Example: with N = 10 and count 12, words 0 to 9 fill the slots and words 10 and 11 are read
    // and dropped. With count 1, only slot 0 changes and the rest keep their earlier values.
    const std::uint32_t count = reader.ReadUInt32();
    for (std::uint32_t i = 0; i < count && !reader.HasFailed(); ++i) {
        const std::uint32_t word = reader.ReadUInt32();
        if (i < N && !reader.HasFailed())
            slots[i] = convert(word);
    }
    return !reader.HasFailed();
}

bool EndsEarly(EmitterData::ReadFault& fault)
{
    fault.kind = EmitterData::ReadFault::ENDS_EARLY;
    return false;
}

bool NotFinite(EmitterData::ReadFault& fault, const char* group, int index)
{
    fault.kind = EmitterData::ReadFault::NOT_FINITE;
    fault.group = group;
    fault.index = index;
    return false;
}

// The first float that is not finite, or -1. A lifetime or a rotation that is not a number
// makes every particle, and the emitter's box, not a number either.
template <std::size_t N>
int FirstNotFinite(const std::array<float, N>& values)
{
    for (std::size_t i = 0; i < N; ++i) {
        if (!std::isfinite(values[i]))
            return static_cast<int>(i);
    }
    return -1;
}

bool ReadCurve(BinaryReader& reader, CurveData& curve, int index, EmitterData::ReadFault& fault)
{
    // Maps the curve's own read result to a fault. A non-finite value is reported with the curve's
    // index in the record.
    switch (curve.BinaryReadChecked(reader)) {
    case CurveData::ReadResult::READ:
        return true;
    case CurveData::ReadResult::ENDS_EARLY:
        return EndsEarly(fault);
    case CurveData::ReadResult::NOT_FINITE:
        break;
    }
    return NotFinite(fault, "curve", index);
}

} // namespace

EmitterData::EmitterData()
{
    strings_[STRING_TEXTURE] = kDefaultTexture;
    strings_[STRING_SHADER] = kAdditiveShader;
    floats_[FLOAT_LIFETIME] = 10.0f;
    // Curves 12 and 13 are skipped here, so they keep the values CurveData's constructor gave
    // them.
    for (int i = 0; i < NUM_CURVES; ++i) {
        if (i == 12 || i == 13)
            continue;
        const CurveDefault& d = kCurveDefaults[i];
        CurveData& curve = curves_[static_cast<std::size_t>(i)];
        // The emitter spins keep the rest value of their whole range.
        const bool rangeFirst = i >= CURVE_SPIN_X && i <= CURVE_SPIN_Z;
        if (rangeFirst)
            curve.SetRange(d.range);
        if (d.half)
            curve.SetHalfGraph(true);
        if (!rangeFirst)
            curve.SetRange(d.range);
        curve.SetFirstLastY(d.y, d.y);
        curve.SetColor(static_cast<PSColor>(d.color));
    }
}

void EmitterData::SetLoop(bool loop)
{
    booleans_[BOOL_LOOP] = loop;
    // Only the indexes in kCycleCurves are touched; curves over the particle's age keep their own
    // loop flag.
    for (const int i : kCycleCurves)
        curves_[static_cast<std::size_t>(i)].SetLoop(loop);
}

void EmitterData::BinaryWrite(BinaryWriter& writer) const
{
    writer.WriteBytes(kTag, sizeof(kTag));
    writer.BeginBlock(kBlockId);
    writer.WriteUInt32(NUM_STRINGS);
    for (const std::string& text : strings_)
        WriteString(writer, text);
    writer.WriteUInt32(NUM_BOOLEANS);
    for (const bool value : booleans_)
        writer.WriteBool(value);
    writer.WriteUInt32(NUM_INTEGERS);
    // Integers are written as their raw 32-bit pattern, and ReadTagged casts the word back to
    // int32.
    for (const std::int32_t value : integers_)
        writer.WriteUInt32(static_cast<std::uint32_t>(value));
    writer.WriteUInt32(NUM_FLOATS);
    for (const float value : floats_)
        writer.WriteFloat(value);
    writer.WriteUInt32(NUM_CURVES);
    for (const CurveData& curve : curves_)
        curve.BinaryWrite(writer);
    writer.EndBlock();
}

bool EmitterData::BinaryRead(BinaryReader& reader, ReadFault* fault)
{
    ReadFault found;
    const std::size_t start = reader.Tell();
    char tag[4] = {};
    bool read = false;
    // The length check comes first, so data shorter than four bytes falls back to the old form
    // instead of failing on the tag read.
    if (reader.GetRemaining() >= sizeof(tag) && reader.ReadBytes(tag, sizeof(tag)) && std::memcmp(tag, kTag, sizeof(tag)) == 0) {
        read = ReadTagged(reader, found);
    } else {
        // Rewinding matters because the old form has no tag: its first four bytes are the
        // texture's length word.
        reader.Seek(start);
        read = ReadOld(reader, found);
    }
    if (fault != nullptr)
        *fault = found;
    return read;
}

bool EmitterData::ReadTagged(BinaryReader& reader, ReadFault& fault)
{
    // The block id and size are not checked: the groups delimit themselves.
    reader.ReadUInt32();
    reader.ReadUInt32();

    const std::uint32_t numStrings = reader.ReadUInt32();
    // Strings beyond NUM_STRINGS are parsed into this scratch string so the cursor moves past
    // them; their text is then thrown away.
    std::string surplus;
    for (std::uint32_t i = 0; i < numStrings && !reader.HasFailed(); ++i) {
        if (!ReadRecordString(reader, i < NUM_STRINGS ? strings_[i] : surplus))
            return EndsEarly(fault);
    }
    if (!ReadGroup(reader, booleans_, [](std::uint32_t word) { return word != 0; }))
        return EndsEarly(fault);
    // This runs straight after the booleans, before any curve is read, so the cycle curves receive
    // the record's loop flag.
    SetLoop(booleans_[BOOL_LOOP]);
    if (!ReadGroup(reader, integers_, [](std::uint32_t word) { return static_cast<std::int32_t>(word); }))
        return EndsEarly(fault);
    if (!ReadGroup(reader, floats_, [](std::uint32_t word) {
            float value;
            std::memcpy(&value, &word, sizeof(value));
            return value;
        }))
        return EndsEarly(fault);
    // The float group is already stored by this point. A refused record therefore keeps the bad
    // value, which is why it must not be used.
    if (const int bad = FirstNotFinite(floats_); bad >= 0)
        return NotFinite(fault, "float", bad);

    const std::uint32_t numCurves = reader.ReadUInt32();
    if (reader.HasFailed())
        return EndsEarly(fault);
    // Curves past NUM_CURVES are still read and checked, but into this scratch curve, so they move
    // the cursor without changing the record.
    CurveData surplusCurve;
    for (std::uint32_t i = 0; i < numCurves; ++i) {
        CurveData& target = i < NUM_CURVES ? curves_[i] : surplusCurve;
        if (!ReadCurve(reader, target, static_cast<int>(i), fault))
            return false;
    }
    return true;
}

bool EmitterData::ReadOld(BinaryReader& reader, ReadFault& fault)
{
    // Apart from the texture, every old-form field goes into locals first. A record that ends
    // before the curve count, or has a non-finite float, therefore leaves the shader, switches,
    // integers and floats as they were.
    std::string texture = strings_[STRING_TEXTURE];
    if (!ReadRecordString(reader, texture))
        return EndsEarly(fault);
    strings_[STRING_TEXTURE] = texture;
    const std::uint32_t source = reader.ReadUInt32();
    const std::uint32_t destination = reader.ReadUInt32();
    const bool loop = reader.ReadBool();
    const bool moveWithEmitter = reader.ReadBool();
    const bool velocityAligned = reader.ReadBool();
    const bool towardsCenter = reader.ReadBool();
    const std::int32_t shape = reader.ReadInt32();
    const bool randomRotation = reader.ReadBool();
    const std::int32_t framesPerSecond = reader.ReadInt32();
    const bool flatSpread = reader.ReadBool();
    std::array<float, NUM_FLOATS> floats{};
    for (float& value : floats)
        value = reader.ReadFloat();
    const std::uint32_t numCurves = reader.ReadUInt32();
    if (reader.HasFailed())
        return EndsEarly(fault);
    if (const int bad = FirstNotFinite(floats); bad >= 0)
        return NotFinite(fault, "float", bad);

    // Blend pairs without a mapping keep the current shader name, which is the additive shader
    // after construction.
    if (const char* shader = ShaderForBlend(source, destination))
        strings_[STRING_SHADER] = shader;
    SetLoop(loop);
    booleans_[BOOL_MOVE_WITH_EMITTER] = moveWithEmitter;
    booleans_[BOOL_VELOCITY_ALIGNED] = velocityAligned;
    booleans_[BOOL_TOWARDS_CENTER] = towardsCenter;
    integers_[INT_SHAPE] = shape;
    booleans_[BOOL_RANDOM_ROTATION] = randomRotation;
    integers_[INT_FRAMES_PER_SECOND] = framesPerSecond;
    booleans_[BOOL_FLAT_SPREAD] = flatSpread;
    floats_ = floats;
    // Old files with a count out of 1 to 26 keep every default curve (and what follows the count
    // is read as the next emitter).
    if (numCurves < 1 || numCurves > NUM_CURVES)
        return true;
    // Curves are read straight into the record. A fault at curve i leaves curves 0 to i-1 already
    // replaced.
    for (std::uint32_t i = 0; i < numCurves; ++i) {
        if (!ReadCurve(reader, curves_[i], static_cast<int>(i), fault))
            return false;
    }
    return true;
}

} // namespace GAME
