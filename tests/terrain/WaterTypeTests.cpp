// Water types: opacity, the record, the shader parameters as the device receives them, and the
// counted table of types shared between threads.
#include "terrain/water/WaterType.h"
#include "terrain/water/WaterTypeManager.h"

#include "core/math/IntVec3.h"
#include "core/objects/Name.h"
#include "data/streams/BinaryReader.h"
#include "data/streams/BinaryWriter.h"
#include "graphics/GraphicsEngine.h"
#include "graphics/GraphicsTexture.h"
#include "graphics/shaders/GraphicsShader2.h"
#include "terrain/water/WaterLayer.h"

#include "GraphicsBuilder/ShaderFileWriter.h"
#include "support/ConstantSpyShader.h"
#include "support/FakeOs.h"
#include "support/RunningEngine.h"
#include "support/TextureFiles.h"
#include "WaterFixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <thread>
#include <vector>

namespace GAME {
namespace {

using TestSupport::ConstantSpyShader;

// Each test leaves the process-wide table as it found it: empty.
class WaterTypeTable : public ::testing::Test {
protected:
    // Destroying the manager after every test makes the next fixture's Get start from an empty
    // table, so reference counts and freed entries never carry over between tests.
    ~WaterTypeTable() override { WaterTypeManager::Destroy(); }
    // Bound when the fixture is constructed, before the test body runs.
    WaterTypeManager& types = *WaterTypeManager::Get();
};

// Copies the written bytes into a vector so a BinaryReader can be built over them and two saved
// records can be compared byte for byte.
std::vector<std::uint8_t> Bytes(const BinaryWriter& writer)
{
    return std::vector<std::uint8_t>(writer.GetBuffer(), writer.GetBuffer() + writer.GetSize());
}

TEST(WaterType, OpacityRisesFromShallowToDeepOverTheDepthRange)
{
    // Only the depth range changes between cases; the opacities stay at their defaults of 0 for
    // shallow and 0.8 for deep.
    WaterType type;
    const struct {
        float start, end, depth, opacity;
    } cases[] = {
        {0.0f, 5.0f, 2.5f, 0.4f},  // the defaults: shallow 0, deep 0.8
        {0.0f, 5.0f, 10.0f, 0.8f}, // past the end depth
        {0.0f, 5.0f, -3.0f, 0.0f}, // above the start
        {0.0f, 0.5f, 0.25f, 0.2f}, // a range under 1 divides by 1, not 0.5
        {0.0f, 0.5f, 1.0f, 0.8f},
        {2.0f, 2.0f, 2.5f, 0.4f}, // an empty range too
    };
    // Each expected value is shallow + (deep - shallow) * clamp((depth - start) / max(end - start,
    // 1), 0, 1); for example 0.25 in 0..0.5 gives 0.25 / 1 * 0.8 = 0.2, and 2.5 in 2..2 gives 0.5
    // / 1 * 0.8 = 0.4.
    for (const auto& c : cases) {
        type.MinDepth() = c.start;
        type.MaxDepth() = c.end;
        EXPECT_NEAR(type.CalculateOpacity(c.depth), c.opacity, 1e-6f) << c.start << ".." << c.end << " at " << c.depth;
    }
}

TEST(WaterType, TheRecordKeepsEveryValueAndAnOverlongNameReadsAsEmpty)
{
    WaterType type("Swamp");
    type.MinDepthOpacity() = 0.1f;
    type.MaxDepthOpacity() = 0.9f;
    type.MinDepth() = 1.0f;
    type.MaxDepth() = 7.0f;
    type.ScrollSpeed() = 2.5f;
    type.Smoothness() = 3.0f;
    type.Specularity() = 50.0f;
    type.Reflectivity() = 0.5f;
    type.Direction() = 45.0f;
    type.TextureScale() = Vec2(8.0f, 4.0f);
    type.WaterColor() = Vec3(0.2f, 0.4f, 0.3f);
    type.NoiseTextureName() = "Records/Noise/slow.dbr";
    BinaryWriter writer;
    type.Save(writer);
    // 60 bytes of fixed fields, then three strings, each a 4-byte length followed by its
    // characters: 4 + 5 for "Swamp", 4 plus the default sky name because the test never sets one,
    // and 4 + 22 for the noise path.
    EXPECT_EQ(writer.GetSize(), 60u + 4 + 5 + 4 + std::string(WaterType::kDefaultSkyTexture).size() + 4 + 22);

    WaterType read;
    BinaryReader reader(Bytes(writer));
    // Load must consume every byte, and saving the loaded copy must reproduce the same bytes,
    // which checks every field without naming each one.
    ASSERT_TRUE(read.Load(reader));
    EXPECT_EQ(reader.GetRemaining(), 0u);
    BinaryWriter again;
    read.Save(again);
    EXPECT_EQ(Bytes(again), Bytes(writer));
    EXPECT_EQ(read.GetName(), "Swamp");
    EXPECT_EQ(read.TextureScale(), Vec2(8.0f, 4.0f));

    // Cut anywhere, the record is refused and the type keeps what it had.
    const std::vector<std::uint8_t> whole = Bytes(writer);
    // Size 0 holds no fields, 30 stops inside the fixed block, and one byte short stops inside the
    // last string.
    for (std::size_t size : {std::size_t(0), std::size_t(30), whole.size() - 1}) {
        WaterType kept("Kept");
        BinaryReader cut(whole.data(), size);
        EXPECT_FALSE(kept.Load(cut)) << size;
        EXPECT_EQ(kept.GetName(), "Kept");
        // 5 is the default max depth, so no field read before the cut reached the type.
        EXPECT_EQ(kept.MaxDepth(), 5.0f);
    }

    // A name longer than the format allows reads as empty; only its length word is taken.
    BinaryWriter overlong;
    // Fifteen zero words stand in for the 60-byte fixed block, so the next word is read as the
    // name's length.
    for (int i = 0; i < 15; ++i)
        overlong.WriteUInt32(0);
    // Only the length word is written, with no characters after it, so the sky and noise strings
    // must still be found right after it.
    overlong.WriteUInt32(BinaryReader::kMaxStringLength + 1);
    overlong.WriteString("sky.tex");
    overlong.WriteString("noise.dbr");
    WaterType named("Named");
    BinaryReader overlongReader(Bytes(overlong));
    // An overlong name does not fail the load; only that one field comes back empty.
    ASSERT_TRUE(named.Load(overlongReader));
    EXPECT_EQ(named.GetName(), "");
    EXPECT_EQ(named.GetSkyTextureName(), "sky.tex");
    EXPECT_EQ(named.NoiseTextureName(), "noise.dbr");
}

TEST_F(WaterTypeTable, TheLastReleaseDestroysAndNamesIgnoreCase)
{
    // The first create makes the entry with one reference.
    WaterType* river = types.CreateWaterType("River");
    ASSERT_NE(river, nullptr);
    // A create that differs only in case returns the same entry and adds a second reference.
    EXPECT_EQ(types.CreateWaterType("RIVER"), river) << "an existing name is counted again";
    // Adding under a name that is already taken, in any case, is refused with nullptr.
    EXPECT_EQ(types.AddWaterType(WaterType("river")), nullptr);
    EXPECT_TRUE(types.IsWaterType("rIvEr"));
    EXPECT_EQ(types.GetWaterType("river"), river);
    EXPECT_EQ(types.GetWaterType("Lake"), nullptr);

    // Three references are held at this point: the two creates and the lookup by name; the refused
    // add and the IsWaterType check added none, so only the third release reports true.
    EXPECT_FALSE(types.ReleaseWaterType(river));
    EXPECT_FALSE(types.ReleaseWaterType(river));
    EXPECT_TRUE(types.ReleaseWaterType(river)) << "the third reference was the last";
    EXPECT_FALSE(types.IsWaterType("River"));
    // The entry is gone after the last release, so releasing the same pointer again, or nullptr,
    // reports false.
    EXPECT_FALSE(types.ReleaseWaterType(river)) << "no longer in the table";
    EXPECT_FALSE(types.ReleaseWaterType(nullptr));

    WaterType* lake = types.CreateWaterType("Lake");
    WaterType* sea = types.CreateWaterType("Sea");
    // Renaming fails when the new name is already taken in any case, and when the old name is not
    // in the table.
    EXPECT_FALSE(types.RenameWaterType("Lake", "SEA")) << "taken, whatever the case";
    EXPECT_FALSE(types.RenameWaterType("Pond", "Marsh")) << "no such type";
    EXPECT_TRUE(types.RenameWaterType("lake", "Marsh"));
    // The rename changes the existing object, so the pointer from the create now reports the new
    // name, and the old name no longer finds it.
    EXPECT_EQ(lake->GetName(), "Marsh");
    EXPECT_EQ(types.GetWaterType("Lake"), nullptr);

    // A freed entry is reused, so the names keep table order.
    std::vector<std::string> names{"left over"};
    types.GetWaterTypeNames(names);
    EXPECT_EQ(names, (std::vector<std::string>{"Marsh", "Sea"}));
    // Lake was created once, so its single release destroys it and frees its place in the table.
    EXPECT_TRUE(types.ReleaseWaterType(lake));
    types.CreateWaterType("Bog");
    types.GetWaterTypeNames(names);
    // Bog fills the place Lake left, so it is listed before Sea.
    EXPECT_EQ(names, (std::vector<std::string>{"Bog", "Sea"}));
    EXPECT_TRUE(types.ReleaseWaterType(sea));
}

// Loading threads create and take types while others give them back and list them.
TEST_F(WaterTypeTable, EightThreadsGetCreateAndReleaseTypes)
{
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([this, t] {
            for (int i = 0; i < 300; ++i) {
                // Each thread cycles through three shared names, offset by its index, so threads
                // keep creating and releasing the same entries at once.
                const std::string name = "Type" + std::to_string((t + i) % 3);
                WaterType* created = types.CreateWaterType(name);
                WaterType* taken = types.GetWaterType(name);
                // A create on a name that exists returns the existing entry, so the lookup that
                // follows finds the same pointer.
                EXPECT_EQ(created, taken);
                EXPECT_TRUE(types.IsWaterType(name));
                std::vector<std::string> names;
                types.GetWaterTypeNames(names);
                EXPECT_FALSE(names.empty());
                // The thread still holds its two references here, so the entry cannot be destroyed
                // before this read.
                EXPECT_EQ(created->GetName(), name);
                types.ReleaseWaterType(taken);
                // Both references are returned each round, so by the end every create and every
                // lookup has been matched.
                types.ReleaseWaterType(created);
            }
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    std::vector<std::string> names;
    types.GetWaterTypeNames(names);
    EXPECT_TRUE(names.empty()) << "every reference came back";
}

class WaterTypeInEngine : public TestSupport::WaterFixture {};

// After a load a layer holds the only reference: releasing it destroys the type.
TEST_F(WaterTypeInEngine, ALayerHoldsTheOnlyReferenceAfterTheLoad)
{
    WaterTypeManager& types = *WaterTypeManager::Get();
    // The add returns the entry with one reference, standing for the reference the load holds.
    WaterType* sea = types.AddWaterType(WaterType("Sea")); // the load's own reference
    ASSERT_NE(sea, nullptr);
    auto layer = std::make_unique<WaterLayer>(0, water.GetNumBlocksX(), water.GetNumBlocksZ(), water.GetBlockSize(),
                                              *water.GetSpace(), *water.GetDevice(), &water);
    // The layer finds the type without regard to case and keeps its own reference; the name it
    // reports is the stored one, "Sea".
    ASSERT_TRUE(layer->Initialize("SEA", 2.0f, Vec2(64, 64)));
    EXPECT_EQ(layer->GetWaterType(), sea);
    EXPECT_STREQ(layer->GetWaterTypeName(), "Sea");
    EXPECT_FALSE(types.ReleaseWaterType(sea)) << "the load gives its reference back";
    EXPECT_TRUE(types.IsWaterType("Sea"));

    // Destroying the layer releases its reference, which is the last one, so the type is
    // destroyed.
    layer.reset();
    EXPECT_FALSE(types.IsWaterType("Sea")) << "the layer's was the last";
    EXPECT_FALSE(types.ReleaseWaterType(sea)) << "a second release";

    // A name that names no type: logged, and the layer has none.
    WaterLayer orphan(1, water.GetNumBlocksX(), water.GetNumBlocksZ(), water.GetBlockSize(), *water.GetSpace(),
                      *water.GetDevice(), &water);
    // Initialize fails when the name is not in the table, and it logs the name it could not find.
    EXPECT_FALSE(orphan.Initialize("Sea", 2.0f, Vec2(64, 64)));
    EXPECT_EQ(orphan.GetWaterType(), nullptr);
    EXPECT_TRUE(running.Engine().Logged("Failed to load water type 'Sea' for water layer."));
}

// The parameters as the device receives them from a shader that reads each from its own
// registers, and the sky texture at its stage.
class WaterTypeShader : public ::testing::Test {
protected:
    static ConstantSpyShader Spy()
    {
        // Six parameters with one register each; Register returns a parameter's register index,
        // which Registers below turns into an offset into the replayed constants.
        return ConstantSpyShader{{{"surfaceParams", SHADER_FLOAT3, 1},
                                  {"waterColor", SHADER_FLOAT3, 1},
                                  {"textureScale", SHADER_FLOAT2, 1},
                                  {"textureDirection", SHADER_FLOAT2, 1},
                                  {"depthParams", SHADER_FLOAT4, 1},
                                  {"textureOffset", SHADER_FLOAT2, 1}}};
    }
    // The spy's block with the two textures bound to stages 0 and 1.
    static ShaderFileBlock Block()
    {
        ShaderFileBlock block = Spy().Block();
        for (std::uint32_t stage = 0; stage < 2; ++stage) {
            // The texture parameters are added after the spy's own parameters: the sky texture at
            // stage 0 and the bump texture at stage 1.
            block.parameters.push_back({stage == 0 ? "skyTexture" : "bumpTexture", SHADER_RENDER_TEXTURE, 1, -1});
            // The entry takes the index of the parameter just pushed, so it has to be computed
            // after the push_back.
            block.styles[0].entries.push_back({0, stage, false, std::uint32_t(block.parameters.size() - 1)});
        }
        return block;
    }

    // The engine starts with two files: the water shader written for every generation and a small
    // solid texture at the sky texture's path.
    WaterTypeShader()
        : running({{"Shaders/Water.ssh", Tools::ShaderFileWriter::WriteForAllGenerations(Block())},
                   {"Effects/EnvironmentMaps/SkyBright.tex",
                    TestSupport::MakeTextureFile(0, {TestSupport::MakeSolidDds(4, 4, 0xFF3060A0u)})}})
    {
        shader = running.Graphics().LoadShader2("Shaders/Water.ssh");
        // Making the shader available at construction lets each test begin a style straight away.
        shader->EnsureAvailable();
    }
    ~WaterTypeShader() override { running.Graphics().UnloadShader2(shader); }

    // What one application of the type's parameters sends to the device.
    std::vector<SoftRenderCall> Apply(const WaterType& type, const IntVec3& offset)
    {
        // Clearing first leaves only this one application in the recorded calls.
        running.Control().ClearCalls();
        EXPECT_TRUE(shader->Begin(shader->FindStyleByName(Name::Create("normal"))));
        // The style Begin and the pass Begin are each closed by one of the two End calls below, in
        // reverse order.
        shader->Begin();
        type.SetShaderParams(*shader, offset);
        shader->Render("water");
        shader->End();
        shader->End();
        return running.Control().GetCalls();
    }
    std::vector<float> Registers(const std::vector<SoftRenderCall>& calls, const std::string& name, int count)
    {
        // Replay rebuilds the register contents from the calls as one flat array with four floats
        // per register, so a parameter in register 2 starts at float 8.
        const std::vector<float> all = ConstantSpyShader::Replay(calls);
        const std::size_t first = Spy().Register(name) * 4;
        return std::vector<float>(all.begin() + std::ptrdiff_t(first), all.begin() + std::ptrdiff_t(first + count));
    }
    void Frame(int ms)
    {
        // The fake clock moves first, so the frame that follows sees the elapsed time.
        os.AdvanceMilliseconds(ms);
        running.Frame();
    }

    TestSupport::FakeOs os; // before the engine: its clock is the test's
    TestSupport::RunningEngine running;
    GraphicsShader2* shader = nullptr;
};

TEST_F(WaterTypeShader, TheParametersReachTheDeviceAndStayFiniteWithAZeroScale)
{
    WaterType type("Lagoon");
    type.Smoothness() = 4.0f;
    type.Specularity() = 90.0f;
    type.Reflectivity() = 0.7f;
    type.WaterColor() = Vec3(0.1f, 0.5f, 0.6f);
    type.TextureScale() = Vec2(16.0f, 32.0f);
    type.Direction() = 90.0f;
    // No sky name is set, so LoadResources loads the default sky texture provided by the fixture.
    type.LoadResources();
    ASSERT_NE(type.GetSkyTexture(), nullptr);
    // Making the texture available gives it a device texture to compare with the pointer the
    // device receives.
    type.GetSkyTexture()->EnsureAvailable();
    const RenderTexture* sky = type.GetSkyTexture()->GetTexture();
    ASSERT_NE(sky, nullptr);

    std::vector<SoftRenderCall> calls = Apply(type, IntVec3(40, 7, -8));
    const auto near = [](const std::vector<float>& got, const std::vector<float>& want) {
        ASSERT_EQ(got.size(), want.size());
        for (std::size_t i = 0; i < got.size(); ++i)
            EXPECT_NEAR(got[i], want[i], 1e-5f) << i;
    };
    // The order is smoothness, specularity, reflectivity.
    near(Registers(calls, "surfaceParams", 3), {4.0f, 90.0f, 0.7f});
    near(Registers(calls, "waterColor", 3), {0.1f, 0.5f, 0.6f});
    // The scale is sent as its reciprocal: 16 and 32 become 1/16 and 1/32.
    near(Registers(calls, "textureScale", 2), {1.0f / 16, 1.0f / 32});
    // A direction of 90 degrees arrives as the unit vector (0, 1), which matches the cosine and
    // sine of the angle.
    near(Registers(calls, "textureDirection", 2), {0.0f, 1.0f});
    // Min depth, max depth, shallow opacity and deep opacity, all at their defaults here.
    near(Registers(calls, "depthParams", 4), {0.0f, 5.0f, 0.0f, 0.8f});
    // 40 / 16 and -8 / 32 lose their whole parts toward zero; no phase before the first update.
    near(Registers(calls, "textureOffset", 2), {0.5f, -0.25f});
    // Each SetTexture call carries its stage as the first argument and the texture pointer as the
    // second.
    std::vector<const void*> stage0, stage1;
    for (const SoftRenderCall& call : calls) {
        if (call.operation == "SetTexture")
            (call.Int(0) == 0 ? stage0 : stage1).push_back(call.Pointer(1));
    }
    ASSERT_FALSE(stage0.empty());
    EXPECT_EQ(stage0.front(), sky);
    for (std::size_t i = 1; i < stage0.size(); ++i)
        EXPECT_EQ(stage0[i], nullptr) << "only the shader's own reset follows";
    for (const void* texture : stage1)
        EXPECT_EQ(texture, nullptr) << "no noise texture, so no bump texture";

    // A scale of 0 or not a number counts as 1 and is kept as it is.
    type.TextureScale() = Vec2(0.0f, std::numeric_limits<float>::quiet_NaN());
    calls = Apply(type, IntVec3(3, 0, 5));
    // A zero or NaN scale must not reach any register as infinity or NaN.
    for (float value : ConstantSpyShader::Replay(calls))
        ASSERT_TRUE(std::isfinite(value));
    near(Registers(calls, "textureScale", 2), {1.0f, 1.0f});
    // With a scale of 1, offsets 3 and 5 are whole numbers and leave no fraction.
    near(Registers(calls, "textureOffset", 2), {0.0f, 0.0f});
    // The substitution happens only in what is sent, so the type's own scale keeps 0 and NaN.
    EXPECT_EQ(type.TextureScale().x, 0.0f);
    EXPECT_TRUE(std::isnan(type.TextureScale().y));
}

TEST_F(WaterTypeShader, ThePhaseMovesOncePerFrameWithTheFlow)
{
    WaterType type("Stream");
    type.ScrollSpeed() = 2.0f;
    type.TextureScale() = Vec2(16.0f, 16.0f);
    // Each Update follows a Frame, so exactly one second has passed since the previous update.
    Frame(1000);
    type.Update();
    const float first = type.GetTexturePhase();
    Frame(1000);
    type.Update();
    const float second = type.GetTexturePhase();
    // The phase advances by scroll speed times seconds divided by scale, 2 * 1 / 16 = 0.125;
    // adding 1 before fmod keeps the difference in 0..1 when the phase wraps.
    EXPECT_NEAR(std::fmod(second - first + 1.0f, 1.0f), 2.0f / 16.0f, 1e-4f) << "2 units a second over 16";
    type.ScrollSpeed() = 5.0f;
    // A second update in the same frame leaves the phase alone, even after the speed changes.
    type.Update();
    EXPECT_EQ(type.GetTexturePhase(), second) << "once per frame";

    type.TextureScale() = Vec2(0.0f, 16.0f);
    type.ScrollSpeed() = 0.25f;
    Frame(1000);
    type.Update();
    const float third = type.GetTexturePhase();
    Frame(1000);
    type.Update();
    ASSERT_TRUE(std::isfinite(type.GetTexturePhase()));
    // With the x scale at 0 the divisor is 1, so 0.25 units a second move the phase by 0.25.
    EXPECT_NEAR(std::fmod(type.GetTexturePhase() - third + 1.0f, 1.0f), 0.25f, 1e-4f) << "a scale of 0 counts as 1";
}

TEST_F(WaterTypeShader, ASkyTextureOutsideTheDataIsRefused)
{
    WaterType read;
    BinaryWriter edited;
    for (int i = 0; i < 15; ++i)
        edited.WriteUInt32(0);
    edited.WriteString("Dark");
    edited.WriteString("../../etc/sky.tex");
    edited.WriteString("");
    BinaryReader reader(Bytes(edited));
    // Load only reads the path; the check happens in LoadResources, which logs the path and leaves
    // no sky texture.
    ASSERT_TRUE(read.Load(reader));
    read.LoadResources();
    EXPECT_EQ(read.GetSkyTexture(), nullptr);
    EXPECT_TRUE(running.Engine().Logged("is not a data path"));
}

} // namespace
} // namespace GAME
