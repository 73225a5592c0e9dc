// The deformation gizmo: its points, the parameters it hands a shader (as the device receives
// them) with the idle phase moving by the frame time, and its two boxes on the screen.
#include "graphics/drawing/FFDGizmo.h"

#include "core/system/TimeSystem.h"
#include "graphics/GraphicsCanvas.h"
#include "graphics/GraphicsEngine.h"
#include "graphics/RenderDevice.h"
#include "graphics/drawing/DebugRenderManager.h"
#include "graphics/scene/Camera.h"
#include "graphics/shaders/GraphicsShader2.h"

#include "GraphicsBuilder/SampleShaders.h"
#include "GraphicsBuilder/ShaderFileWriter.h"
#include "support/ConstantSpyShader.h"
#include "support/FakeOs.h"
#include "support/RunningEngine.h"

#include <gtest/gtest.h>

#include <vector>

namespace GAME {
namespace {

using TestSupport::ConstantSpyShader;
using Tools::ShaderFileWriter;

// The spy's constant block: eight float3 base points, eight float3 deltas and three scalars.
// Upload returns four floats per register, so a scalar is read at Register(name) * 4.
ConstantSpyShader GizmoSpy()
{
    return ConstantSpyShader{{{"FFDBase", SHADER_FLOAT3, 8},
                              {"FFDDelta", SHADER_FLOAT3, 8},
                              {"ffdExponent", SHADER_FLOAT, 1},
                              {"ffdIdleAmplitude", SHADER_FLOAT, 1},
                              {"ffdIdleFrequency", SHADER_FLOAT, 1}}};
}

TEST(FFDGizmo, PointsPastTheEighthAreIgnoredAndReadAsZero)
{
    FFDGizmo gizmo;
    // The box is centre (1, 2, 3) with half-size 1, so corner 7 (-, +, +) is (0, 3, 4) and corner
    // 1 (+, -, -) is (2, 1, 2).
    gizmo.SetFFDDefault(ABBox(Vec3(1, 2, 3), Vec3(1, 1, 1)));
    // Indices 8 and 100 are past the eight corners. The setters and the offset must leave every
    // corner as it was, and the getters return the zero vector.
    gizmo.SetFFDControlPoint(8, Vec3(9, 9, 9));
    gizmo.SetFFDBasePoint(100, Vec3(9, 9, 9));
    gizmo.OffsetFFDControlPoint(8, Vec3(1, 0, 0));
    EXPECT_EQ(gizmo.GetFFDControlPoint(8), Vec3());
    EXPECT_EQ(gizmo.GetFFDBasePoint(100), Vec3());
    EXPECT_EQ(gizmo.GetFFDControlPoint(7), Vec3(0, 3, 4)) << "corner 7 is (-, +, +)";
    EXPECT_EQ(gizmo.GetFFDBasePoint(1), Vec3(2, 1, 2));

    // Copies are whole and separate.
    FFDGizmo copy = gizmo;
    copy.OffsetFFDControlPoint(7, Vec3(1, 0, 0));
    EXPECT_EQ(gizmo.GetFFDControlPoint(7), Vec3(0, 3, 4));
    // The copy's corner 7 moved by (1, 0, 0): (0, 3, 4) becomes (1, 3, 4), while the original
    // keeps (0, 3, 4).
    EXPECT_EQ(copy.GetFFDControlPoint(7), Vec3(1, 3, 4));
}

class FFDGizmoEngineTest : public ::testing::Test {
protected:
    // Both shader files are written for every generation. FFD.ssh carries the spy's block, so its
    // constants land in the registers that GizmoSpy().Register names.
    FFDGizmoEngineTest()
        : running({{"Shaders/Basic.ssh", ShaderFileWriter::WriteForAllGenerations(Tools::MakeBasicShader())},
                   {"Shaders/FFD.ssh", ShaderFileWriter::WriteForAllGenerations(GizmoSpy().Block())}})
    {
        running.Graphics().GetBasicShader()->EnsureAvailable();
    }

    // The registers after one SetShaderParameters.
    std::vector<float> Upload(FFDGizmo& gizmo, GraphicsShader2& shader)
    {
        // Recorded calls are cleared first, so the replay holds only this upload's constant
        // writes.
        running.Control().ClearCalls();
        EXPECT_TRUE(shader.Begin(shader.FindStyleByName(Name::Create("normal"))));
        shader.Begin();
        // The gizmo's parameters are set between the two Begin calls and the Render. Each End
        // closes one Begin.
        gizmo.SetShaderParameters(shader);
        shader.Render("gizmo");
        shader.End();
        shader.End();
        // The recorded SetVertexShaderConstants calls are replayed into one flat array of
        // registers.
        return ConstantSpyShader::Replay(running.Control().GetCalls("SetVertexShaderConstants"));
    }

    // A frame of `ms` on the test's clock.
    void Frame(int ms)
    {
        // The fake clock moves before the engine update, so GetUpdateTime reports exactly `ms`, as
        // the loop below asserts.
        os.AdvanceMilliseconds(ms);
        running.Engine().Update(nullptr, false);
    }

    TestSupport::FakeOs os; // before the engine: its clock is the test's
    TestSupport::RunningEngine running;
};

TEST_F(FFDGizmoEngineTest, TheShaderGetsTheBoxTheDraggedCornerAndAPhaseThatMovesWithTheFrameTime)
{
    GraphicsShader2* shader = running.Graphics().LoadShader2("Shaders/FFD.ssh");
    shader->EnsureAvailable();
    const ConstantSpyShader spy = GizmoSpy();
    const std::uint32_t base = spy.Register("FFDBase");
    const std::uint32_t delta = spy.Register("FFDDelta");
    // Takes x, y and z of a register and ignores its fourth float.
    const auto at = [](const std::vector<float>& registers, std::uint32_t index) {
        return Vec3(registers[index * 4], registers[index * 4 + 1], registers[index * 4 + 2]);
    };

    FFDGizmo gizmo;
    // Centre (0, 1, 0) with half-sizes (2, 1, 3).
    gizmo.SetFFDDefault(ABBox(Vec3(0, 1, 0), Vec3(2, 1, 3)));
    Frame(0);
    std::vector<float> registers = Upload(gizmo, *shader);
    // With nothing set, the uploaded exponent is 6 and the idle amplitude 0.2.
    EXPECT_FLOAT_EQ(registers[spy.Register("ffdExponent") * 4], 6.0f);
    EXPECT_FLOAT_EQ(registers[spy.Register("ffdIdleAmplitude") * 4], 0.2f);
    Vec3 corners[8];
    ABBox(Vec3(0, 1, 0), Vec3(2, 1, 3)).GetCorners(corners);
    // The base registers follow GetCorners' order, and every delta is zero before any corner is
    // dragged.
    for (std::uint32_t i = 0; i < 8; ++i) {
        EXPECT_EQ(at(registers, base + i), corners[i]) << i;
        EXPECT_EQ(at(registers, delta + i), Vec3()) << i;
    }

    // Dragging corner 3 by (0, 1, 0) shows up only in delta register 3. The base keeps the box's
    // corner.
    gizmo.OffsetFFDControlPoint(3, Vec3(0, 1, 0));
    gizmo.SetFFDAmplitude(0.7f);
    registers = Upload(gizmo, *shader);
    for (std::uint32_t i = 0; i < 8; ++i)
        EXPECT_EQ(at(registers, delta + i), i == 3 ? Vec3(0, 1, 0) : Vec3()) << i;
    EXPECT_EQ(at(registers, base + 3), corners[3]) << "the base stays";
    EXPECT_FLOAT_EQ(registers[spy.Register("ffdIdleAmplitude") * 4], 0.7f);

    // With frequency 0 a 90 ms frame moves the phase 0.01 + 20 x 0.2 x 0.01 at every call.
    struct Step {
        int frameMs;
        float frequency;
        float phaseStep;
    };
    // Expected steps per upload: 0.05 for a 90 ms frame at frequency 0, and 0.01 + 20 × 0.5 × 0.01
    // = 0.11 at frequency 0.3. A 0 ms frame gives 0 even at frequency 1.
    for (const Step& step : {Step{90, 0.0f, 0.05f}, Step{90, 0.3f, 0.01f + 20.0f * 0.5f * 0.01f}, Step{0, 1.0f, 0.0f}}) {
        Frame(step.frameMs);
        ASSERT_EQ(running.Engine().GetUpdateTime(), step.frameMs);
        gizmo.SetFFDFrequency(step.frequency);
        const float before = gizmo.GetIdlePhase();
        registers = Upload(gizmo, *shader);
        EXPECT_NEAR(gizmo.GetIdlePhase() - before, step.phaseStep, 1e-5f) << step.frameMs << " " << step.frequency;
        // The ffdIdleFrequency register carries the phase after the call, not the frequency that
        // was set.
        EXPECT_FLOAT_EQ(registers[spy.Register("ffdIdleFrequency") * 4], gizmo.GetIdlePhase());
        // A second upload in the same frame moves the phase by the same step again, so the phase
        // advances per SetShaderParameters call, not per frame.
        Upload(gizmo, *shader);
        EXPECT_NEAR(gizmo.GetIdlePhase() - before, 2.0f * step.phaseStep, 1e-5f) << "every call moves it";
    }
    running.Graphics().UnloadShader2(shader);
}

TEST_F(FFDGizmoEngineTest, TheDebugBoxesAreGreenForTheBaseAndRedForTheDraggedCorners)
{
    constexpr int kWidth = 64, kHeight = 48;
    FFDGizmo gizmo;
    // The base box spans x -3 to -1. Moving every control point by (4, 0, 0) puts the dragged box
    // at x 1 to 3, leaving x = 0 empty between them.
    gizmo.SetFFDDefault(ABBox(Vec3(-2, 0, 0), Vec3(1, 1, 1)));
    for (unsigned int i = 0; i < 8; ++i) {
        const Vec3 corner = gizmo.GetFFDControlPoint(i);
        gizmo.SetFFDControlPoint(i, corner + Vec3(4, 0, 0));
    }
    // Fewer than eight points draw nothing.
    gizmo.RenderFFDBox(std::vector<Vec3>(7), Color(1, 1, 1, 1));
    EXPECT_EQ(DebugRenderManager::Get()->GetNumQueuedItems(), 0u);
    gizmo.RenderDebugFFD();
    // Both boxes together queue 24 items.
    EXPECT_EQ(DebugRenderManager::Get()->GetNumQueuedItems(), 24u);

    Camera camera;
    // The camera stands 8 units back along -z, facing the boxes.
    camera.SetCoords(Coords::Translation(Vec3(0, 0, -8)));
    const Viewport viewport(0, 0, kWidth, kHeight);
    RenderDevice& device = running.Device();
    ASSERT_TRUE(device.BeginFrame());
    device.SetViewport(viewport);
    device.SetClearColor(Color(0, 0, 0, 1));
    device.Clear(RENDER_CLEAR_COLOR | RENDER_CLEAR_DEPTH);
    // Queued items are drawn inside the frame that BeginFrame opened. Read-back follows EndFrame.
    DebugRenderManager::Get()->Flush(*running.Graphics().GetCanvas(), nullptr, camera, viewport);
    device.EndFrame();
    std::vector<Pixel> frame(kWidth * kHeight);
    ASSERT_TRUE(TestSupport::ReadFrame(device, frame.data(), kWidth, kHeight));
    const auto colourAt = [&](const Vec3& point) {
        // The projected point is truncated to a whole pixel, and the row is taken as p.y.
        const Vec2 p = camera.Project(point, viewport);
        return frame[static_cast<int>(p.y) * kWidth + static_cast<int>(p.x)];
    };
    // The front faces' vertical edges, halfway up.
    EXPECT_EQ(colourAt(Vec3(-3.0f, 0.0f, -1.0f)), 0xFF00FF00u);
    EXPECT_EQ(colourAt(Vec3(-1.0f, 0.0f, -1.0f)), 0xFF00FF00u);
    EXPECT_EQ(colourAt(Vec3(1.0f, 0.0f, -1.0f)), 0xFFFF0000u);
    EXPECT_EQ(colourAt(Vec3(3.0f, 0.0f, -1.0f)), 0xFFFF0000u);
    EXPECT_EQ(colourAt(Vec3(0.0f, 0.0f, 0.0f)), 0xFF000000u) << "between the boxes";
}

} // namespace
} // namespace GAME
