// The skinned program form on both render back ends, through the device interface alone: a small
// quad whose vertices name their bones is drawn through each vertex program form wrapped skinned,
// and must land where its bones move it, in the colour the form gives it there, on the software
// back end and on the OpenGL one, whose screenshots must agree within the usual tolerance.
#include "support/BackEndDevice.h"

#include "GraphicsBuilder/ShaderFileWriter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace GAME {
namespace {

using TestSupport::BackEndDevice;
using Tools::ShaderFileWriter;

constexpr int kWidth = 128;
constexpr int kHeight = 96;
constexpr int kMaxDifferingPixels = kWidth * kHeight * TestSupport::kFrameMaxDifferingPerMille / 1000;
constexpr Pixel kClear = 0xFF1A3366u; // the clear colour (0.1, 0.2, 0.4)

// Registers: the object-to-screen matrix 0-3 (identity: positions are clip space), the light's
// colour 4, the ambient 5, the light's position 6 and radius 7, object-to-world 8-11 (identity),
// the fog's camera 12, colour 13, depth fog 14 and height fog 15; the palette from 20.
constexpr std::uint32_t kPalette = 20;

// A vertex of the quads: position, four bone weights, four bone indices, colour 0xAARRGGBB.
struct Vertex {
    float x, y, z;
    float weights[4];
    std::uint8_t bones[4];
    std::uint32_t colour;
};
static_assert(sizeof(Vertex) == 36);
// The same bytes read with bones, with weights only, and with neither (kinds 12 and 13 are
// elements no form reads: they only take their room).
const VertexElement kWithBones[] = {{0, 0, 2}, {0, 5, 3}, {0, 6, 4}, {0, 14, 4}};
const VertexElement kWeightsOnly[] = {{0, 0, 2}, {0, 5, 3}, {0, 13, 4}, {0, 14, 4}};
const VertexElement kNoBones[] = {{0, 0, 2}, {0, 12, 3}, {0, 13, 4}, {0, 14, 4}};

// A bone's matrix as the palette holds it: three rows (x, y, z) of four.
using BoneRows = std::array<float, 12>;
BoneRows Translation(float x, float y) { return {1, 0, 0, x, 0, 1, 0, y, 0, 0, 1, 0}; }
// A quarter turn about z: x goes to y.
const BoneRows kQuarterTurn = {0, -1, 0, 0, 1, 0, 0, 0, 0, 0, 1, 0};
const float kNaN = std::numeric_limits<float>::quiet_NaN();
const BoneRows kNotANumber = {kNaN, kNaN, kNaN, kNaN, kNaN, kNaN, kNaN, kNaN, kNaN, kNaN, kNaN, kNaN};
// The palette of every case: slot 0 moves right, slot 1 up, slot 2 turns, slot 3 is garbage.
const BoneRows kBones[] = {Translation(0.5f, 0.0f), Translation(0.0f, 0.5f), kQuarterTurn, kNotANumber};

enum class Form { Plain, Lit, PointLit, Fog };

std::vector<std::uint8_t> Inner(Form form)
{
    switch (form) {
    case Form::Plain:
        return ShaderFileWriter::SoftProgram(0, ShaderFileWriter::kNoRegister);
    case Form::Lit: {
        ShaderFileWriter::LitRegisters lit;
        lit.objectToScreen = 0;
        lit.lightColour = 4;
        lit.ambientColour = 5;
        lit.objectToWorld = 8;
        return ShaderFileWriter::LitSoftProgram(lit);
    }
    case Form::PointLit: {
        ShaderFileWriter::LitRegisters point;
        point.objectToScreen = 0;
        point.lightColour = 4;
        point.objectToWorld = 8;
        point.lightPosition = 6;
        point.lightRadius = 7;
        return ShaderFileWriter::LitSoftProgram(point);
    }
    case Form::Fog:
        return ShaderFileWriter::FogSoftProgram({0, 8, 12, 13, 14, 15});
    }
    return {};
}

struct Case {
    const char* name;
    Form form;
    Vec2 centre;                     // of the quad, before skinning (clip space)
    std::array<float, 4> weights;
    std::array<std::uint8_t, 4> bones;
    std::optional<Vec2> landsAt;     // where the quad's centre must show; none: nothing is drawn
    Pixel colour;                    // what it shows there
    const VertexElement* elements = kWithBones;
    std::uint32_t palette = kPalette; // the palette's first register
    std::uint32_t paletteBones = 4;
};

void PrintTo(const Case& c, std::ostream* out)
{
    *out << c.name;
}

// The lit forms: light (0.5, 0.5, 0.5) over ambient (0.25, 0.25, 0.25); the point light at
// (0.5, 0, 0.5) reaches 0.3 around it, so that only vertices moved there are lit; the fog is red.
const Case kCases[] = {
    {"OneBoneMovesIt", Form::Plain, {0, 0}, {1, 0, 0, 0}, {0, 0, 0, 0}, Vec2(0.5f, 0.0f), 0xFFFFFFFFu},
    {"ThePaletteSlotChoosesTheBone", Form::Plain, {0, 0}, {1, 0, 0, 0}, {1, 0, 0, 0}, Vec2(0.0f, 0.5f), 0xFFFFFFFFu},
    {"WeightsBlendTheBones", Form::Plain, {0, 0}, {0.5f, 0.5f, 0, 0}, {0, 1, 0, 0}, Vec2(0.25f, 0.25f), 0xFFFFFFFFu},
    {"ABoneTurnsItAboutTheOrigin", Form::Plain, {0.4f, 0}, {1, 0, 0, 0}, {2, 0, 0, 0}, Vec2(0.0f, 0.4f), 0xFFFFFFFFu},
    {"AWeightOfNothingReadsNoGarbage", Form::Plain, {0, 0}, {1, 0, 0, 0}, {0, 3, 3, 3}, Vec2(0.5f, 0.0f), 0xFFFFFFFFu},
    // Half of bone 0 and nothing of a bone past the palette: half the size, half the way.
    {"ABonePastThePaletteAddsNothing", Form::Plain, {0, 0}, {0.5f, 0.5f, 0, 0}, {0, 4, 0, 0}, Vec2(0.25f, 0.0f),
     0xFFFFFFFFu},
    {"WithoutBoneElementsItDrawsAsItIs", Form::Plain, {0, 0}, {1, 0, 0, 0}, {0, 0, 0, 0}, Vec2(0.0f, 0.0f),
     0xFFFFFFFFu, kNoBones},
    {"WeightsWithoutIndicesAreNoBones", Form::Plain, {0, 0}, {1, 0, 0, 0}, {0, 0, 0, 0}, Vec2(0.0f, 0.0f), 0xFFFFFFFFu,
     kWeightsOnly},
    // A palette in the last three registers holds one bone; one starting in them holds none, and
    // a vertex of no bone collapses to a point.
    {"APaletteInTheLastRegisters", Form::Plain, {0, 0}, {1, 0, 0, 0}, {0, 0, 0, 0}, Vec2(0.5f, 0.0f), 0xFFFFFFFFu,
     kWithBones, 253, 27},
    {"APaletteRunningPastTheLastRegister", Form::Plain, {0, 0}, {1, 0, 0, 0}, {0, 0, 0, 0}, std::nullopt, kClear,
     kWithBones, 254, 27},
    {"LitForm", Form::Lit, {0, 0}, {1, 0, 0, 0}, {1, 0, 0, 0}, Vec2(0.0f, 0.5f), 0xFFBFBFBFu},
    {"PointLightFallsOnWhereTheBonesMoveIt", Form::PointLit, {0, 0}, {1, 0, 0, 0}, {0, 0, 0, 0}, Vec2(0.5f, 0.0f),
     0xFF808080u},
    {"FogForm", Form::Fog, {0, 0}, {1, 0, 0, 0}, {1, 0, 0, 0}, Vec2(0.0f, 0.5f), 0xFFFF0000u},
};

// One case drawn on a device: the frame's pixels, rows from the top.
std::vector<Pixel> Draw(RenderDevice& device, const Case& c)
{
    device.BeginFrame();
    device.SetClearColor(Color(0.1f, 0.2f, 0.4f, 1.0f));
    device.Clear(RENDER_CLEAR_COLOR | RENDER_CLEAR_DEPTH);
    const float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    device.SetVertexShaderConstants(0, identity, 4);
    device.SetVertexShaderConstants(8, identity, 4);
    const float light[4] = {0.5f, 0.5f, 0.5f, 1}, ambient[4] = {0.25f, 0.25f, 0.25f, 1};
    const float lightAt[4] = {0.5f, 0, 0.5f, 1}, radius[4] = {0.3f, 0, 0, 0};
    const float camera[4] = {0, 0, -1, 1}, fog[4] = {1, 0, 0, 1}, depthFog[4] = {0, 1, 1, 0}, none[4] = {};
    for (const auto& [reg, values] : {std::pair{4u, light}, std::pair{5u, ambient}, std::pair{6u, lightAt},
                                      std::pair{7u, radius}, std::pair{12u, camera}, std::pair{13u, fog},
                                      std::pair{14u, depthFog}, std::pair{15u, none}})
        device.SetVertexShaderConstants(reg, values, 1);
    for (std::uint32_t bone = 0; bone < std::size(kBones); ++bone) {
        const std::uint32_t first = c.palette + 3 * bone;
        if (first + 3 <= 256)
            device.SetVertexShaderConstants(first, kBones[bone].data(), 3);
    }
    device.SetFogMode(c.form == Form::Fog ? 1 : 0);

    const auto code = ShaderFileWriter::SkinnedSoftProgram(c.palette, c.paletteBones, Inner(c.form));
    RenderVertexShader* shader = device.CreateVertexShader(code.data(), static_cast<unsigned int>(code.size()));
    EXPECT_NE(shader, nullptr);
    constexpr float kHalf = 0.1f;
    std::vector<Vertex> quad;
    for (const auto& [dx, dy] : {std::pair{-1, -1}, std::pair{1, -1}, std::pair{-1, 1}, std::pair{1, 1}}) {
        Vertex v{c.centre.x + dx * kHalf, c.centre.y + dy * kHalf, 0.5f, {}, {}, 0xFFFFFFFFu};
        std::copy(c.weights.begin(), c.weights.end(), v.weights);
        std::copy(c.bones.begin(), c.bones.end(), v.bones);
        quad.push_back(v);
    }
    const std::uint16_t indices[] = {0, 1, 2, 2, 1, 3};
    RenderVertexBuffer* vertices = device.CreateVertexBuffer(RENDER_USAGE_STATIC, sizeof(Vertex) * 4);
    RenderIndexBuffer* triangles = device.CreateIndexBuffer(6, 2);
    RenderVertexDeclaration* declaration = device.CreateVertexDeclaration(c.elements, 4);
    std::memcpy(vertices->Lock(0, sizeof(Vertex) * 4, RENDER_LOCK_DISCARD), quad.data(), sizeof(Vertex) * 4);
    vertices->Unlock();
    std::memcpy(triangles->Lock(), indices, sizeof(indices));
    triangles->Unlock();

    device.SetVertexShader(shader);
    device.SetVertexDeclaration(declaration);
    device.SetVertexBuffer(0, vertices, 0, sizeof(Vertex));
    device.SetIndexBuffer(triangles);
    device.DrawIndexedPrimitive(RENDER_PRIMITIVE_TRIANGLE_LIST, 0, 4, 2, 0);
    device.SetVertexShader(nullptr);
    device.SetFogMode(0);
    device.EndFrame();
    std::vector<Pixel> frame(std::size_t(kWidth) * kHeight);
    EXPECT_TRUE(device.ReadFrameBuffer(frame.data(), kWidth, kHeight));
    device.DestroyVertexShader(shader);
    device.DestroyVertexBuffer(vertices);
    device.DestroyIndexBuffer(triangles);
    device.DestroyVertexDeclaration(declaration);
    return frame;
}

Pixel At(const std::vector<Pixel>& frame, const Vec2& clip)
{
    const int x = std::clamp(static_cast<int>((clip.x + 1.0f) * 0.5f * kWidth), 0, kWidth - 1);
    const int y = std::clamp(static_cast<int>((1.0f - clip.y) * 0.5f * kHeight), 0, kHeight - 1);
    return frame[std::size_t(y) * kWidth + std::size_t(x)];
}

bool Near(Pixel a, Pixel b)
{
    for (const int shift : {16, 8, 0}) {
        if (std::abs(static_cast<int>((a >> shift) & 0xFF) - static_cast<int>((b >> shift) & 0xFF)) > 3)
            return false;
    }
    return true;
}

class SkinnedFormTest : public testing::TestWithParam<Case> {};

TEST_P(SkinnedFormTest, TheQuadLandsWhereItsBonesMoveIt)
{
    const Case& c = GetParam();
    BackEndDevice soft(TestSupport::kSoftBackEnd, kWidth, kHeight);
    BackEndDevice gl(TestSupport::kGLBackEnd, kWidth, kHeight);
    ASSERT_TRUE(soft.IsReady());
    ASSERT_TRUE(gl.IsReady()) << "the OpenGL back end needs an OpenGL 3.3 core context (Mesa's llvmpipe will do)";
    std::vector<std::vector<Pixel>> frames;
    for (BackEndDevice* device : {&soft, &gl}) {
        SCOPED_TRACE(device == &soft ? "software" : "OpenGL");
        frames.push_back(Draw(*device->Device(), c));
        const std::vector<Pixel>& frame = frames.back();
        if (!c.landsAt.has_value()) {
            EXPECT_EQ(std::count(frame.begin(), frame.end(), kClear), static_cast<long>(frame.size()));
            continue;
        }
        const Pixel there = At(frame, *c.landsAt);
        EXPECT_TRUE(Near(there, c.colour)) << std::hex << there << " where the quad must land";
        // Where it stood before its bones moved it only the clear colour shows.
        if (std::abs(c.landsAt->x - c.centre.x) > 0.25f || std::abs(c.landsAt->y - c.centre.y) > 0.25f) {
            EXPECT_EQ(At(frame, c.centre), kClear) << "where the quad stood unskinned";
        }
    }
    const auto difference = TestSupport::CompareScreenshots(frames[0], frames[1], TestSupport::kFrameChannelTolerance);
    EXPECT_LE(difference.differing, kMaxDifferingPixels) << "largest channel difference " << difference.largest;
}

INSTANTIATE_TEST_SUITE_P(GLRender, SkinnedFormTest, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

// A skinned header must hold one whole form of the back ends' own: the OpenGL back end refuses
// anything else, as it refuses other damaged programs.
TEST(GLRenderSkinnedProgram, ASkinnedHeaderAroundNoFormIsRefused)
{
    BackEndDevice gl(TestSupport::kGLBackEnd, 16, 16);
    ASSERT_TRUE(gl.IsReady());
    const auto plain = ShaderFileWriter::SoftProgram(0, ShaderFileWriter::kNoRegister);
    const auto skinned = ShaderFileWriter::SkinnedSoftProgram(kPalette, 4, plain);
    auto truncatedInner = skinned;
    truncatedInner.pop_back();
    const std::vector<std::vector<std::uint8_t>> damaged = {
        {'S', 'W', 'S', '1'},
        std::vector<std::uint8_t>(skinned.begin(), skinned.begin() + 12),
        truncatedInner,
        ShaderFileWriter::SkinnedSoftProgram(kPalette, 4, skinned),
        ShaderFileWriter::SkinnedSoftProgram(kPalette, 4,
                                             ShaderFileWriter::GlslProgram("vec4 Program(vec4 p) { return p; }")),
    };
    for (std::size_t i = 0; i < damaged.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(gl.Device()->CreateVertexShader(damaged[i].data(), static_cast<unsigned int>(damaged[i].size())),
                  nullptr);
    }
    RenderVertexShader* shader =
        gl.Device()->CreateVertexShader(skinned.data(), static_cast<unsigned int>(skinned.size()));
    EXPECT_NE(shader, nullptr);
    gl.Device()->DestroyVertexShader(shader);
}

} // namespace
} // namespace GAME
