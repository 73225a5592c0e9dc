/*
 * Tests for the shader file reader and for GraphicsShader2 as the graphics engine loads, sets up
 * and applies it. MakeTestBlock describes one block, ShaderFileWriter turns it into bytes, and
 * those bytes go to ShaderFile::Read directly or to a RunningEngine given named file contents. The
 * ShaderTest fixture loads through the engine and unloads in its destructor, and TakeCalls turns
 * the recorded device calls into text and clears them. As a result, each expectation sees only the
 * calls made since the last TakeCalls. Parameter setters open nesting levels with Begin, and each
 * level must be closed with End before the depth returns to 0.
 */
#include "graphics/shaders/GraphicsShader2.h"

#include "core/math/Coords.h"
#include "core/math/Mat4.h"
#include "core/text/BasicTextParser.h"
#include "data/database/LoadTable.h"
#include "data/resources/ResourceManager.h"
#include "graphics/GraphicsEngine.h"
#include "graphics/GraphicsTexture.h"

#include "GraphicsBuilder/SampleShaders.h"
#include "GraphicsBuilder/ShaderFileWriter.h"
#include "support/RunningEngine.h"
#include "support/TextureFiles.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace GAME {
namespace {

using TestSupport::RunningEngine;
using Tools::ShaderFileWriter;

// Only type and integer are set; the other fields stay as ShaderFileValue's default construction
// leaves them.
ShaderFileValue Integer(std::int32_t number)
{
    ShaderFileValue value;
    value.type = SHADER_INT;
    value.integer = number;
    return value;
}

// All four components are filled, so a later change of type, as in the first file test, still
// carries readable floats.
ShaderFileValue Float4(float x, float y, float z, float w)
{
    ShaderFileValue value;
    value.type = SHADER_FLOAT4;
    value.floats[0] = x;
    value.floats[1] = y;
    value.floats[2] = z;
    value.floats[3] = w;
    return value;
}

// Each binding reads as first register, register limit, whether the source indexes values (true)
// or parameters (false), and the source index, as the upload tests confirm.
ShaderFileValue Program(ShaderDataType type, std::vector<ShaderFileBinding> bindings, std::vector<std::uint8_t> code)
{
    ShaderFileValue value;
    value.type = type;
    value.bindings = std::move(bindings);
    value.code = std::move(code);
    return value;
}

// A value naming a texture file; loading the shader takes a reference on that name in the texture
// manager.
ShaderFileValue TextureByName(const std::string& name)
{
    ShaderFileValue value;
    value.type = SHADER_TEXTURE;
    value.textureName = name;
    return value;
}

// A shader with a little of everything, the indices below naming its parts:
//   parameters: tex (device texture), blend (int, default 1 = ZERO), tint (float4), bones
//   (float4x3[5]), weights (float[3]), world (float4x4)
//   values: vertex program, pixel program, 6 (SOURCE_ALPHA), tinted colour, "stone.dds", 1
//   style "normal": vertex and pixel programs, tex on stage 2, source blend 6, destination blend
//   from "blend", the colour state from "tint"; style "plain": only the source blend.
enum { P_TEX, P_BLEND, P_TINT, P_BONES, P_WEIGHTS, P_WORLD };
// Both enums must follow the order of block.parameters and block.values, because parameter
// defaults, bindings and style entries refer to them by position only.
enum { V_VERTEX, V_PIXEL, V_SOURCE_ALPHA, V_COLOUR, V_STONE, V_ZERO };

// The "normal" style has sort order 7 and "plain" has 3. Because blend's default is V_ZERO, its
// destination blend falls back to Integer(1) until blend is set.
ShaderFileBlock MakeTestBlock()
{
    ShaderFileBlock block;
    // Each parameter is name, type, array count and default value index, with -1 meaning no
    // default. Bones holds five float4x3 and weights three floats, and every other parameter holds
    // one.
    block.parameters = {
        {"tex", SHADER_RENDER_TEXTURE, 1, -1},
        {"blend", SHADER_INT, 1, V_ZERO},
        {"tint", SHADER_FLOAT4, 1, -1},
        {"bones", SHADER_FLOAT4X3, 5, -1},
        {"weights", SHADER_FLOAT, 3, -1},
        {"world", SHADER_FLOAT4X4, 1, -1},
    };
    // The vertex program binds bones from register 0 (up to 12 registers), world from 20 (4) and
    // weights from 30 (2). The pixel program binds the colour value to register 0 and tint to
    // register 1.
    block.values = {
        Program(SHADER_VERTEX_SHADER, {{0, 12, false, P_BONES}, {20, 4, false, P_WORLD}, {30, 2, false, P_WEIGHTS}},
                {'v', 'p', 1, 2, 3}),
        Program(SHADER_PIXEL_SHADER, {{0, 1, true, V_COLOUR}, {1, 1, false, P_TINT}}, {'p', 'p'}),
        Integer(6),
        Float4(0.5f, 0.25f, 1.0f, 1.0f),
        TextureByName("stone.dds"),
        Integer(1),
    };
    // Each entry is a state number, a stage, a constant flag and a source. In the recorded calls,
    // state 0 on stage 2 becomes SetTexture(2,...), 3 the source blend, 4 the destination blend
    // and 22 the constant colour.
    block.styles = {
        {"normal", 7,
         {{1, 0, true, V_VERTEX},
          {2, 0, true, V_PIXEL},
          {0, 2, false, P_TEX},
          {3, 0, true, V_SOURCE_ALPHA},
          {4, 0, false, P_BLEND},
          {22, 0, false, P_TINT}}},
        {"plain", 3, {{3, 0, true, V_SOURCE_ALPHA}}},
    };
    return block;
}

// Created once, so every setter test looks parameters up by the same names.
const Name kTex = Name::Create("tex");
const Name kBlend = Name::Create("blend");
const Name kTint = Name::Create("tint");
const Name kBones = Name::Create("bones");
const Name kWeights = Name::Create("weights");
const Name kWorld = Name::Create("world");

// The calls of the record as text: operation and arguments; pointers as "null" or "ptr".
std::vector<std::string> Describe(const std::vector<SoftRenderCall>& calls)
{
    std::vector<std::string> lines;
    for (const SoftRenderCall& call : calls) {
        std::string line = call.operation + "(";
        for (std::size_t i = 0; i < call.arguments.size(); ++i) {
            if (i > 0)
                line += ",";
            const SoftRenderCall::Argument& argument = call.arguments[i];
            if (const auto* number = std::get_if<std::int64_t>(&argument))
                line += std::to_string(*number);
            else if (const auto* real = std::get_if<double>(&argument)) {
                // %g keeps six significant digits, so 32 bytes hold any double, and 1.0 prints as
                // "1", just as the expected lists write it.
                char text[32];
                std::snprintf(text, sizeof text, "%g", *real);
                line += text;
            } else if (const auto* pointer = std::get_if<const void*>(&argument))
                line += *pointer != nullptr ? "ptr" : "null";
            else
                line += std::get<std::string>(argument);
        }
        lines.push_back(line + ")");
    }
    return lines;
}

// Gives each test an engine holding test.ssh for every generation and a 2x2 solid stone.dds that
// the block's texture value names.
class ShaderTest : public ::testing::Test {
protected:
    ShaderTest()
        : running_({{"test.ssh", ShaderFileWriter::WriteForAllGenerations(MakeTestBlock())},
                    {"stone.dds", TestSupport::MakeSolidDds(2, 2, 0xFF808080u)}})
    {
    }

    GraphicsShader2* Load(const std::string& name = "test.ssh")
    {
        // LoadShader2 alone does not read the file, as the generation test shows, so Load forces
        // the load at once. It records the shader even when the load failed, so the destructor
        // still releases it.
        GraphicsShader2* shader = running_.Graphics().LoadShader2(name);
        shader->EnsureAvailable();
        loaded_.push_back(shader);
        return shader;
    }

    // This body runs before running_ is destroyed, so the graphics engine still exists while each
    // loaded shader is unloaded.
    ~ShaderTest() override
    {
        for (GraphicsShader2* shader : loaded_)
            running_.Graphics().UnloadShader2(shader);
    }

    // Clearing after reading means the next TakeCalls sees only the calls made in between.
    std::vector<std::string> TakeCalls()
    {
        std::vector<std::string> calls = Describe(running_.Control().GetCalls());
        running_.Control().ClearCalls();
        return calls;
    }

    RunningEngine running_;
    std::vector<GraphicsShader2*> loaded_;
};

// --- The file ---

TEST(ShaderFile, ReadsTheBlockOfTheGenerationAndMapsTypes)
{
    // Sort order 1, no parameters or values: just enough to tell the GeForce3 block apart from the
    // full block.
    ShaderFileBlock low;
    low.styles = {{"low", 1, {}}};
    ShaderFileBlock high = MakeTestBlock();
    // Raw type numbers 12 and 13 check the reader's type mapping, asserted at the end of the first
    // read.
    high.parameters.push_back({"wide", static_cast<ShaderDataType>(12), 1, -1});
    high.values.push_back(Float4(1.0f, 2.0f, 3.0f, 4.0f));
    // The type changes after Float4 has filled the floats, so floats[3] = 4 can be checked once
    // the value reads as float4.
    high.values.back().type = static_cast<ShaderDataType>(13);
    // A chunk of another type is skipped by its length.
    const std::string block = ShaderFileWriter::WriteBlock(high);
    const std::string extra = std::string("\x09\0\0\0\x03\0\0\0abc", 11);
    // The hand-built file is the writer's GeForce3 record followed by a second record: name
    // length, "GeForce6", block length, then the block's bytes.
    std::string bytes = ShaderFileWriter::Write({{"GeForce3", low}});
    bytes += std::string("\x08\0\0\0GeForce6", 12);
    // The length covers the unknown 11-byte chunk as well as the block, so the reader must step
    // over the chunk by its own length word to reach the block.
    TestSupport::Put32(bytes, static_cast<std::uint32_t>(extra.size() + block.size()));
    bytes += extra + block;

    ShaderFileBlock read;
    std::string error;
    ASSERT_TRUE(ShaderFile::Read(bytes.data(), bytes.size(), "GeForce6", read, error)) << error;
    ASSERT_EQ(read.styles.size(), 2u);
    EXPECT_EQ(read.styles[0].name, "normal");
    EXPECT_EQ(read.styles[0].sortOrder, 7);
    EXPECT_EQ(read.parameters.back().type, SHADER_FLOAT3);   // 12 reads as float3
    EXPECT_EQ(read.values.back().type, SHADER_FLOAT4);       // 13 reads as float4
    EXPECT_EQ(read.values.back().floats[3], 4.0f);
    EXPECT_EQ(read.values[V_STONE].type, SHADER_TEXTURE);
    EXPECT_EQ(read.values[V_STONE].textureName, "stone.dds");
    EXPECT_EQ(read.values[V_VERTEX].code, (std::vector<std::uint8_t>{'v', 'p', 1, 2, 3}));
    EXPECT_EQ(read.values[V_COLOUR].floats[1], 0.25f);

    // The same read object is reused; one style afterwards, not three, shows that a successful
    // read replaces earlier contents.
    ASSERT_TRUE(ShaderFile::Read(bytes.data(), bytes.size(), "GeForce3", read, error)) << error;
    ASSERT_EQ(read.styles.size(), 1u);
    EXPECT_EQ(read.styles[0].name, "low");
    // Names compare exactly.
    EXPECT_FALSE(ShaderFile::Read(bytes.data(), bytes.size(), "geforce6", read, error));
    // This check runs after the two failed reads, proving a refusal clears what the earlier
    // successful read left.
    EXPECT_FALSE(ShaderFile::Read(bytes.data(), bytes.size(), "R200", read, error));
    EXPECT_TRUE(read.styles.empty()) << "a failed read leaves nothing behind";
}

// A value of the file's layout, as raw words, to build damaged blocks.
std::string Words(std::initializer_list<std::uint32_t> words)
{
    std::string bytes;
    for (const std::uint32_t word : words)
        TestSupport::Put32(bytes, word);
    return bytes;
}

// Wraps raw chunk bytes in a one-generation file: "SSH", version byte 4, name length, name, then
// the chunks' total length.
std::string FileOfChunks(const std::string& chunks, const std::string& generation = "GeForce6")
{
    std::string bytes = "SSH\x04";
    TestSupport::Put32(bytes, static_cast<std::uint32_t>(generation.size()));
    bytes += generation;
    TestSupport::Put32(bytes, static_cast<std::uint32_t>(chunks.size()));
    return bytes + chunks;
}

TEST(ShaderFile, DamageIsRefusedWithAReason)
{
    ShaderFileBlock valid = MakeTestBlock();
    // Starts from a valid block and changes one index, so these cases reach the reader's
    // cross-reference checks rather than failing on layout.
    const auto withBlock = [](const std::function<void(ShaderFileBlock&)>& change) {
        ShaderFileBlock block = MakeTestBlock();
        change(block);
        return ShaderFileWriter::Write({{"GeForce6", block}});
    };
    std::string version3 = ShaderFileWriter::Write({{"GeForce6", valid}});
    // Byte 3 is the version byte after "SSH", so only the version differs from a good file.
    version3[3] = 3;
    std::string hugeName = "SSH\x04";
    // 0x100001 is one byte over 1 MiB (0x100000), the smallest name length that must be refused.
    TestSupport::Put32(hugeName, 0x100001);
    hugeName += std::string(0x100001, 'x');

    struct Case {
        std::string what;
        std::string reason;
        std::string bytes;
    };
    // Each case holds a label, a phrase that must appear in the error message, and the bytes.
    // Indices of 6 are one past the six values and six parameters, and stage 16 or sampler 40
    // exceed the limit of 15.
    const std::vector<Case> cases = {
        {"version 3", "version 3, not 4", version3},
        {"not a shader file", "not a shader file", "SHD\x04"},
        {"three bytes", "not a shader file", "SSH"},
        {"a generation name over 1 MiB", "generation name is too long", hugeName},
        {"a block longer than the file", "block runs past the end", ShaderFileWriter::Write({{"GeForce6", valid}}) .substr(0, 30)},
        {"1001 parameters", "count above 1000", FileOfChunks(Words({0, 4, 1001}))},
        {"1001 styles", "count above 1000", FileOfChunks(Words({2, 4, 1001}))},
        {"a style's fixed word 2", "fixed word is not 1", FileOfChunks(Words({2, 0, 1, 1}) + "s" + Words({0, 2, 0}))},
        {"a value of type 14", "value of an unknown type", FileOfChunks(Words({1, 0, 1, 14}))},
        {"a parameter of type 16", "parameter of an unknown type", FileOfChunks(Words({0, 0, 1, 1}) + "p" + Words({16, 1, 0, 0}))},
        {"a parameter array of 20000 float4x4", "arrays are too large", FileOfChunks(Words({0, 0, 1, 1}) + "p" + Words({4, 20000, 0, 0}))},
        {"a program's code past the block", "code runs past", FileOfChunks(Words({1, 0, 1, 5, 0, 100}) + "abc")},
        {"a program's bindings past the block", "bindings run past", FileOfChunks(Words({1, 0, 1, 6, 0x10000000}))},
        {"an unknown chunk past the block", "chunk runs past", FileOfChunks(Words({9, 100}) + "short")},
        {"a default value that does not exist", "default value does not exist",
         withBlock([](ShaderFileBlock& b) { b.parameters[P_BLEND].defaultValue = 99; })},
        {"a style source that does not exist", "style names a source",
         withBlock([](ShaderFileBlock& b) { b.styles[1].entries[0].source = 6; })},
        {"a style parameter that does not exist", "style names a source",
         withBlock([](ShaderFileBlock& b) { b.styles[0].entries[4].source = 6; })},
        {"a binding source that does not exist", "binding names a source",
         withBlock([](ShaderFileBlock& b) { b.values[V_PIXEL].bindings[1].source = 6; })},
        {"a texture stage of 16", "stage beyond 15", withBlock([](ShaderFileBlock& b) { b.styles[0].entries[2].stage = 16; })},
        {"a sampler of 40", "stage beyond 15", withBlock([](ShaderFileBlock& b) { b.styles[1].entries.push_back({16, 40, true, 0}); })},
    };
    for (const Case& c : cases) {
        ShaderFileBlock read;
        std::string error;
        EXPECT_FALSE(ShaderFile::Read(c.bytes.data(), c.bytes.size(), "GeForce6", read, error)) << c.what;
        // The reason is matched as a substring, so extra detail in the reader's message does not
        // fail the case.
        EXPECT_NE(error.find(c.reason), std::string::npos) << c.what << ": " << error;
    }
}

TEST(ShaderFile, EveryShorterFileFailsAndEveryByteFlipReadsSafely)
{
    // The valid file is read first, so the later failures come from truncation and not from the
    // block itself.
    const std::string bytes = ShaderFileWriter::Write({{"GeForce6", MakeTestBlock()}});
    ShaderFileBlock read;
    std::string error;
    ASSERT_TRUE(ShaderFile::Read(bytes.data(), bytes.size(), "GeForce6", read, error)) << error;
    for (std::size_t length = 0; length < bytes.size(); ++length) {
        // Every proper prefix, including the empty one, must be refused. The cast gives the
        // iterator arithmetic a signed offset.
        const std::vector<char> copy(bytes.begin(), bytes.begin() + static_cast<long>(length));
        EXPECT_FALSE(ShaderFile::Read(copy.data(), copy.size(), "GeForce6", read, error)) << length;
    }
    // Whatever a flipped byte does, the reader either refuses or gives indices that hold.
    for (std::size_t at = 4; at < bytes.size(); ++at) {
        std::string changed = bytes;
        // XOR with 0x5A changes four bits of the byte, which can alter both small counts and high
        // bytes of lengths.
        changed[at] = static_cast<char>(changed[at] ^ 0x5A);
        if (!ShaderFile::Read(changed.data(), changed.size(), "GeForce6", read, error))
            continue;
        for (const ShaderFileStyle& style : read.styles) {
            // A read that succeeds must leave each style entry's source in range of the table its
            // constant flag selects: values when true, parameters when false.
            for (const ShaderFileStateEntry& entry : style.entries)
                ASSERT_LT(entry.source, entry.constant ? read.values.size() : read.parameters.size()) << at;
        }
    }
}

// --- Loading ---

TEST(GraphicsShader, LoadsTheBlockOfTheEngineGeneration)
{
    ShaderFileBlock low;
    low.styles = {{"low", 1, {}}};
    ShaderFileBlock high;
    high.styles = {{"high", 2, {}}};
    // both.ssh has blocks for two generations and high.ssh has only GeForce6, so switching to
    // GeForce3 leaves high.ssh without a block.
    RunningEngine running({{"both.ssh", ShaderFileWriter::Write({{"GeForce3", low}, {"GeForce6", high}})},
                           {"high.ssh", ShaderFileWriter::Write({{"GeForce6", high}})}});
    GraphicsEngine& graphics = running.Graphics();

    graphics.SetGeneration(RENDER_GENERATION_GEFORCE6);
    GraphicsShader2* both = graphics.LoadShader2("both.ssh");
    // Before EnsureAvailable the shader has no styles, so every lookup gives kNoStyle.
    EXPECT_EQ(both->FindStyleByName(Name::Create("high")), GraphicsShader2::kNoStyle) << "not loaded yet";
    both->EnsureAvailable();
    EXPECT_EQ(both->FindStyleByName(Name::Create("high")), 0u);
    EXPECT_EQ(both->GetSortOrder(0), 2);

    // A change of generation reloads every shader from its new block.
    graphics.SetGeneration(RENDER_GENERATION_GEFORCE3);
    both->EnsureAvailable();
    EXPECT_EQ(both->FindStyleByName(Name::Create("low")), 0u);
    EXPECT_EQ(both->FindStyleByName(Name::Create("high")), GraphicsShader2::kNoStyle);

    // A file without a block of the generation fails with nothing in it.
    GraphicsShader2* high6 = graphics.LoadShader2("high.ssh");
    high6->EnsureAvailable();
    // The shader counts as loaded even though its init result is a failure. With no styles,
    // Begin(0) is refused.
    EXPECT_TRUE(high6->GetIsLoaded());
    EXPECT_EQ(high6->GetInitResult(), Resource::INIT_INVALID_DATA);
    EXPECT_EQ(high6->GetNumStyles(), 0u);
    EXPECT_TRUE(running.Engine().Logged("no block for the generation GeForce3"));
    EXPECT_FALSE(high6->Begin(0));
    // These shaders did not come through the fixture's Load, so they are released by hand.
    graphics.UnloadShader2(both);
    graphics.UnloadShader2(high6);
}

TEST_F(ShaderTest, ProgramsAndTexturesComeAndGoWithTheShader)
{
    SoftRenderControl& control = running_.Control();
    GraphicsShader2* shader = Load();
    ASSERT_EQ(shader->GetInitResult(), Resource::INIT_SUCCESS);
    EXPECT_EQ(control.GetLiveResourceCount(SoftResourceKind::VertexShader), 1);
    EXPECT_EQ(control.GetLiveResourceCount(SoftResourceKind::PixelShader), 1);
    const std::vector<SoftRenderCall> made = control.GetCalls("CreateVertexShader");
    ASSERT_EQ(made.size(), 1u);
    // Argument 0 is 5, the length of the vertex program's code {'v','p',1,2,3}.
    EXPECT_EQ(made[0].Int(0), 5) << "the program's bytes go to the device as they are";
    // The texture the values name is counted with the engine and was queued with the shader.
    EXPECT_EQ(running_.Graphics().GetTextureManager()->GetReferenceCount("stone.dds"), 1);
    EXPECT_TRUE(shader->HasParameter(kTint));
    EXPECT_FALSE(shader->HasParameter(Name::Create("nothing")));

    // UnloadData releases the device programs and the texture reference. The fixture destructor
    // still calls UnloadShader2 on the shader afterwards.
    shader->UnloadData();
    EXPECT_EQ(control.GetLiveResourceCount(SoftResourceKind::VertexShader), 0);
    EXPECT_EQ(control.GetLiveResourceCount(SoftResourceKind::PixelShader), 0);
    EXPECT_EQ(running_.Graphics().GetTextureManager()->GetReferenceCount("stone.dds"), 0);
}

TEST_F(ShaderTest, ALostDeviceMakesTheLoadTryAgainLater)
{
    // With the device lost, the load reports INIT_DEVICE_LOST and keeps no styles. After recovery,
    // EnsureAvailable tries again and finds both styles, "normal" and "plain".
    running_.Control().SetDeviceLost(true);
    GraphicsShader2* shader = Load();
    EXPECT_EQ(shader->GetInitResult(), Resource::INIT_DEVICE_LOST);
    EXPECT_EQ(shader->GetNumStyles(), 0u);
    ASSERT_TRUE(running_.RecoverDevice());
    shader->EnsureAvailable();
    EXPECT_EQ(shader->GetInitResult(), Resource::INIT_SUCCESS);
    EXPECT_EQ(shader->GetNumStyles(), 2u);
}

TEST_F(ShaderTest, ARefusedProgramFailsTheLoadAndGivesBackWhatWasMade)
{
    // The vertex program is made before the pixel program is refused, so the live count of 0 shows
    // the vertex program was released when the load failed.
    running_.Control().FailNextCreate(SoftResourceKind::PixelShader, false);
    GraphicsShader2* shader = Load();
    EXPECT_EQ(shader->GetInitResult(), Resource::INIT_INVALID_DATA);
    EXPECT_EQ(running_.Control().GetLiveResourceCount(SoftResourceKind::VertexShader), 0);
    EXPECT_EQ(running_.Graphics().GetTextureManager()->GetReferenceCount("stone.dds"), -1);
}

// --- Parameters ---

TEST_F(ShaderTest, SettersFollowTypesIndicesAndLevels)
{
    GraphicsShader2* shader = Load();
    // Begin with a style opens level 1; a plain Begin opens level 2, where the cases below set
    // their values.
    ASSERT_TRUE(shader->Begin(0u));
    shader->Begin();
    struct Case {
        const char* what;
        bool result;
        std::function<bool()> set;
    };
    // Sixteen zero floats serve as raw rows for both the float4x3 and float4x4 setters.
    const float rows[16] = {};
    // Each setter checks the declared type and the array bounds: index 4 is the last of five
    // bones, and index 1 is past blend's single element. A name the shader lacks is not refused
    // and returns true.
    const std::vector<Case> cases = {
        {"an int", true, [&] { return shader->SetInt(kBlend, 0, 8); }},
        {"an int past the array", false, [&] { return shader->SetInt(kBlend, 1, 8); }},
        {"float3 on a float4", false, [&] { return shader->SetFloat3(kTint, 0, 1.0f, 0.0f, 0.0f); }},
        {"float4", true, [&] { return shader->SetFloat4(kTint, 0, 1.0f, 0.0f, 0.0f, 1.0f); }},
        {"the last bone", true, [&] { return shader->SetFloat4x3(kBones, 4, Coords::Identity()); }},
        {"a bone past the end", false, [&] { return shader->SetFloat4x3(kBones, 5, rows); }},
        {"float4x4 on bones", false, [&] { return shader->SetFloat4x4(kBones, 0, rows); }},
        {"a weight", true, [&] { return shader->SetFloat(kWeights, 2, 0.5f); }},
        {"a texture", true, [&] { return shader->SetTexture(kTex, 0, nullptr); }},
        {"an int on a texture", false, [&] { return shader->SetInt(kTex, 0, 1); }},
        {"a parameter that does not exist", true, [&] { return shader->SetFloat(Name::Create("none"), 9, 1.0f); }},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.set(), c.result) << c.what;

    // A parameter set at one level cannot be set at another until that level ends.
    shader->Begin();
    EXPECT_FALSE(shader->SetInt(kBlend, 0, 6));
    EXPECT_TRUE(shader->SetFloat4x4(kWorld, 0, rows)) << "one not set yet can";
    shader->End();
    EXPECT_TRUE(shader->SetInt(kBlend, 0, 6));
    shader->End();
    EXPECT_TRUE(shader->SetInt(kBlend, 0, 6)) << "the level's End forgot it";
    shader->End();
    EXPECT_EQ(shader->GetDepth(), 0);
}

// --- Applying ---

TEST_F(ShaderTest, StatesAreSentWhenChangedAndRestoredAtTheOutermostEnd)
{
    GraphicsShader2* shader = Load();
    // TakeCalls throws away the calls made while loading, so the next list starts with the first
    // Render.
    const RenderTexture* stone = running_.Graphics().GetDefaultTexture();
    TakeCalls();

    // kNoStyle is refused without opening a level.
    ASSERT_FALSE(shader->Begin(GraphicsShader2::kNoStyle));
    ASSERT_TRUE(shader->Begin(shader->FindStyleByName(Name::Create("normal"))));
    shader->Begin();
    ASSERT_TRUE(shader->SetTexture(kTex, 0, stone));
    shader->Render("test");
    // The programs and their constants are sent first; "tint" has no value and no default, so its
    // state goes back to the default; "blend" takes its default.
    EXPECT_EQ(TakeCalls(), (std::vector<std::string>{
                               "SetVertexShader(ptr)",
                               "SetPixelShader(ptr)",
                               "SetPixelShaderConstants(0,1,0.5,0.25,1,1)",
                               "SetTexture(2,ptr)",
                               "SetSourceBlendFactor(6)",
                               "SetDestinationBlendFactor(1)",
                               "SetConstantColor(1,1,1,1)",
                           }));

    // Nothing changed: only the parameter without any value is put back again.
    shader->Render("test");
    EXPECT_EQ(TakeCalls(), (std::vector<std::string>{"SetConstantColor(1,1,1,1)"}));

    // A parameter set since the last application is sent, with the constants it feeds.
    ASSERT_TRUE(shader->SetFloat4(kTint, 0, 0.0f, 1.0f, 0.0f, 0.5f));
    shader->Render("test");
    EXPECT_EQ(TakeCalls(), (std::vector<std::string>{"SetPixelShaderConstants(1,1,0,1,0,0.5)",
                                                     "SetConstantColor(0,1,0,0.5)"}));

    // The inner End forgets what its level set: the texture stage and the colour go back.
    shader->End();
    shader->Render("test");
    EXPECT_EQ(TakeCalls(), (std::vector<std::string>{"SetTexture(2,null)", "SetConstantColor(1,1,1,1)"}));

    // The outermost End puts every state of the style back.
    shader->End();
    EXPECT_EQ(TakeCalls(), (std::vector<std::string>{
                               "SetVertexShader(null)",
                               "SetPixelShader(null)",
                               "SetTexture(2,null)",
                               "SetSourceBlendFactor(0)",
                               "SetDestinationBlendFactor(1)",
                               "SetConstantColor(1,1,1,1)",
                           }));
    EXPECT_EQ(running_.Device().GetSourceBlendFactor(), RENDER_BLEND_ONE);
    EXPECT_EQ(running_.Device().GetDestinationBlendFactor(), RENDER_BLEND_ZERO);
}

TEST_F(ShaderTest, ConstantsUploadAsManyRegistersAsAreUsedUpToTheBinding)
{
    GraphicsShader2* shader = Load();
    // Style 0 is "normal", whose vertex program holds the three bindings under test.
    ASSERT_TRUE(shader->Begin(0u));
    shader->Begin();
    // Two bones of five: 6 registers; the world matrix: 4; two weights of three: 2.
    Coords moved = Coords::Translation(Vec3(7.0f, 8.0f, 9.0f));
    ASSERT_TRUE(shader->SetFloat4x3(kBones, 0, Coords::Identity()));
    ASSERT_TRUE(shader->SetFloat4x3(kBones, 1, moved));
    Mat4 world;
    world.m[3] = 5.0f;
    // Element 3 is the end of the first row, read back at float offset 2 + 3 after the start and
    // count arguments.
    ASSERT_TRUE(shader->SetFloat4x4(kWorld, 0, world));
    ASSERT_TRUE(shader->SetFloat(kWeights, 1, 0.75f));
    running_.Control().ClearCalls();
    shader->Render("test");
    const std::vector<SoftRenderCall> uploads = running_.Control().GetCalls("SetVertexShaderConstants");
    // Argument 0 is the first register and argument 1 the count; the floats start at argument 2.
    ASSERT_EQ(uploads.size(), 3u);
    EXPECT_EQ(uploads[0].Int(0), 0);
    EXPECT_EQ(uploads[0].Int(1), 6);
    // The second bone's rows carry its origin in the last column.
    EXPECT_EQ(uploads[0].Real(2 + 12 + 3), 7.0);
    EXPECT_EQ(uploads[0].Real(2 + 12 + 7), 8.0);
    EXPECT_EQ(uploads[0].Real(2 + 12 + 11), 9.0);
    EXPECT_EQ(uploads[1].Int(0), 20);
    EXPECT_EQ(uploads[1].Int(1), 4);
    EXPECT_EQ(uploads[1].Real(2 + 3), 5.0);
    EXPECT_EQ(uploads[2].Int(0), 30);
    EXPECT_EQ(uploads[2].Int(1), 2);
    // Weight 1 sits in register 1, which is float offset 4 after the two leading arguments, since
    // each weight fills a register of four floats.
    EXPECT_EQ(uploads[2].Real(2 + 4), 0.75);

    // All five bones would be 15 registers; the binding allows 12.
    ASSERT_TRUE(shader->SetFloat4x3(kBones, 4, moved));
    running_.Control().ClearCalls();
    shader->Render("test");
    const std::vector<SoftRenderCall> again = running_.Control().GetCalls("SetVertexShaderConstants");
    // World and weights did not change, so only the bones are sent again.
    ASSERT_EQ(again.size(), 1u) << "only the changed source is uploaded";
    EXPECT_EQ(again[0].Int(1), 12);
    shader->End();
    shader->End();
}

TEST(GraphicsShader, AParameterReachesThePixelsThroughTheBackEndsProgram)
{
    // The basic shader's pixel program multiplies what is drawn by its "color".
    RunningEngine running({{"Shaders/Basic.ssh", ShaderFileWriter::WriteForAllGenerations(Tools::MakeBasicShader())}});
    // The basic shader was given only Shaders/Basic.ssh, so it exists once the engine is running.
    GraphicsShader2* basic = running.Graphics().GetBasicShader();
    ASSERT_NE(basic, nullptr);
    basic->EnsureAvailable();
    RenderDevice& device = running.Device();
    ASSERT_TRUE(device.BeginFrame());
    ASSERT_TRUE(basic->Begin(basic->FindStyleByName(Name::Create("normal"))));
    basic->Render("white by default");
    device.RenderRect(Rect(0, 0, 4, 4), Color(1, 1, 1, 1), 0.0f);
    basic->Begin();
    // SetFloat3 takes a Color; the expected pixel shows its first three components used as red,
    // green and blue.
    ASSERT_TRUE(basic->SetFloat3(Name::Create("color"), 0, Color(1.0f, 0.0f, 0.5f, 1.0f)));
    basic->Render("tinted");
    device.RenderRect(Rect(4, 0, 4, 4), Color(1, 1, 1, 1), 0.0f);
    basic->End();
    basic->End();
    // Drawn after both Ends, so no shader program applies to this rectangle.
    device.RenderRect(Rect(8, 0, 4, 4), Color(0, 1, 0, 1), 0.0f);
    device.EndFrame();

    // One Pixel per point of the 64 by 48 frame; indices 1, 5 and 9 in row 0 fall inside the
    // first, second and third rectangles.
    std::vector<Pixel> pixels(64 * 48);
    ASSERT_TRUE(TestSupport::ReadFrame(device, pixels.data(), 64, 48));
    EXPECT_EQ(pixels[1], 0xFFFFFFFFu);
    // Alpha sits in the high byte, then red, green and blue. White times (1, 0, 0.5) gives FF, 00,
    // 80, since 0.5 becomes 0x80.
    EXPECT_EQ(pixels[5], 0xFFFF0080u);
    EXPECT_EQ(pixels[9], 0xFF00FF00u) << "after the End no program tints";
}

TEST(GraphicsShader, TheOverlayShaderFallsBackToTheBasicShader)
{
    const std::string basic = ShaderFileWriter::WriteForAllGenerations(Tools::MakeBasicShader());
    {
        RunningEngine running({{"Shaders/Basic.ssh", basic}});
        // Without Shaders/Overlay.ssh, the overlay pointer is the basic shader itself.
        EXPECT_EQ(running.Graphics().GetOverlayShader(), running.Graphics().GetBasicShader());
    }
    RunningEngine running(
        {{"Shaders/Basic.ssh", basic},
         {"Shaders/Overlay.ssh", ShaderFileWriter::WriteForAllGenerations(Tools::MakeOverlayShader())}});
    EXPECT_NE(running.Graphics().GetOverlayShader(), running.Graphics().GetBasicShader());
    // Given its own file, the overlay shader is a separate shader with one style.
    EXPECT_EQ(running.Graphics().GetOverlayShader()->GetNumStyles(), 1u);
}

TEST_F(ShaderTest, RecordsNameTheirShadersByField)
{
    LoadTable table;
    // The "shader" field lists "test.ssh", an empty element and "other.ssh", divided by
    // semicolons.
    const std::string text = "shader,test.ssh;;other.ssh,\n";
    BasicTextParser<char> parser(text.data(), static_cast<unsigned int>(text.size()));
    table.Deserialize(parser);
    GraphicsShader2* shader = table.LoadShader2("shader", 0);
    ASSERT_NE(shader, nullptr);
    EXPECT_EQ(shader->GetFileName(), "test.ssh");
    // Element 1 is the empty text between the two semicolons, and it gives no shader.
    EXPECT_EQ(table.LoadShader2("shader", 1), nullptr) << "an empty element names nothing";
    EXPECT_EQ(table.LoadShader2("missing", 0), nullptr);
    // One load from the table means one reference on the file name in the shader manager.
    EXPECT_EQ(running_.Graphics().GetShaderManager()->GetReferenceCount("test.ssh"), 1);
    // The shader came from the table and not from the fixture's Load, so it is released here to
    // balance that reference.
    running_.Graphics().UnloadShader2(shader);
}

} // namespace
} // namespace GAME
