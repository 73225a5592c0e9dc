/*
 * Checks a widget that draws a ring of slices from a pie texture over a base texture and switches
 * the slices off one by one, clockwise from the top. Each test gets a running engine sized 128 by
 * 128 whose files come from memory: a shader and two solid DDS textures. The tests step the widget
 * with Update in milliseconds and read back its segments (position, texture coordinate, opacity,
 * target), its fade and its current segment. They also check the draw calls the software renderer
 * records, the texture reference counts held by copies, and the pixels of one rendered frame.
 */
#include "graphics/widgets/PieOmatic.h"

#include "graphics/GraphicsCanvas.h"
#include "graphics/GraphicsEngine.h"
#include "data/resources/ResourceManager.h"
#include "graphics/GraphicsTexture.h"
#include "graphics/RenderDevice.h"
#include "graphics/device/RenderSurface.h"

#include "GraphicsBuilder/SampleShaders.h"
#include "GraphicsBuilder/ShaderFileWriter.h"
#include "support/RunningEngine.h"
#include "support/TextureFiles.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <set>
#include <string>
#include <vector>

namespace GAME {
namespace {

using TestSupport::RunningEngine;

// The two paths must match keys in PieData, because the engine loads its files only from that
// list.
constexpr const char* kBase = "UI/PieBase.dds";
constexpr const char* kPie = "UI/Pie.dds";
// Both the render surface and the engine's window use this size, so Render's centre of Vec2(64,
// 64) is the middle of either.
constexpr int kSize = 128;

// Builds the in-memory file list, pairing each path with its contents: an 8x8 base with every bit
// zero and a 64x64 pie with every bit set.
std::vector<std::pair<std::string, std::string>> PieData()
{
    return {{"Shaders/BasicTexture.ssh", Tools::ShaderFileWriter::WriteForAllGenerations(Tools::MakeOverlayShader())},
            {kBase, TestSupport::MakeSolidDds(8, 8, 0x00000000u)},
            {kPie, TestSupport::MakeSolidDds(64, 64, 0xFFFFFFFFu)}};
}

class PieOmaticTest : public ::testing::Test {
protected:
    // Each test gets its own engine before its body runs; a PieOmatic built in the body is
    // destroyed before this member, so its texture references are given back while the texture
    // manager still exists.
    PieOmaticTest() : running(PieData(), RunningEngine::Setup::Sized(kSize, kSize)) {}

    // Collects every segment's target in order, so that two widgets' switching states can be
    // compared as a single vector.
    static std::vector<float> Targets(const PieOmatic& pie)
    {
        std::vector<float> targets;
        for (const PieOmatic::Segment& segment : pie.GetSegments())
            targets.push_back(segment.target);
        return targets;
    }
    // Counts segments switched off by their target, not their opacity, because a switched slice
    // may still be fading.
    static int Cleared(const PieOmatic& pie)
    {
        int cleared = 0;
        for (const PieOmatic::Segment& segment : pie.GetSegments())
            cleared += segment.target == 0.0f ? 1 : 0;
        return cleared;
    }

    RunningEngine running;
};

TEST_F(PieOmaticTest, SlicesStartFullFromTheTopClockwise)
{
    PieOmatic pie(kBase, kPie);
    // Pie mode starts with 30 slices. 32√2, about 45.25, is half the diagonal of the 64-pixel pie
    // texture, so the first slice point lies on the circle drawn through the texture's corners.
    ASSERT_EQ(pie.GetSegments().size(), 30u);
    const float radius = 32.0f * std::numbers::sqrt2_v<float>;
    EXPECT_NEAR(pie.GetSegments()[0].x, 0.0f, 1e-4f);
    EXPECT_NEAR(pie.GetSegments()[0].y, -radius, 1e-4f) << "up on the screen";
    EXPECT_GT(pie.GetSegments()[1].x, 0.0f) << "then clockwise";
    // The top point sits √2/2 of the texture above its middle at 0.5, so v is about -0.207,
    // outside the 0 to 1 range.
    EXPECT_NEAR(pie.GetSegments()[0].v, 0.5f - std::numbers::sqrt2_v<float> / 2.0f, 1e-6f);
    for (const PieOmatic::Segment& segment : pie.GetSegments()) {
        EXPECT_EQ(segment.opacity, 1.0f);
        EXPECT_EQ(segment.target, 1.0f);
    }
    // Turning on wedge mode rebuilds the ring as 10 segments and halves the scale.
    pie.SetWedgeMode(true);
    EXPECT_EQ(pie.GetSegments().size(), 10u);
    EXPECT_EQ(pie.GetScale(), 0.5f);
}

// Every step is treated as 100 ms. A step of 250 or 100000 ms is cut down to 100, and 0 or a
// negative step is raised to 100, so each run must match the reference run of exactly 100 ms.
TEST_F(PieOmaticTest, LongAndNegativeUpdatesCountAsATenthOfASecond)
{
    PieOmatic reference(kBase, kPie);
    reference.FadeIn();
    reference.Update(100);
    // The negative steps show that these steps become 100 ms, not zero.
    for (const int ms : {250, 100000, -1, -250}) {
        PieOmatic pie(kBase, kPie);
        pie.FadeIn();
        pie.Update(ms);
        EXPECT_FLOAT_EQ(pie.GetFade(), reference.GetFade()) << ms;
        EXPECT_EQ(pie.GetCurrentSegment(), reference.GetCurrentSegment()) << ms;
        EXPECT_EQ(Targets(pie), Targets(reference)) << ms;
    }
}

// Pie mode switches a slice every 66 ms (keeping the rest of the time), wedge mode every 200 ms
// (dropping the rest), at most one a call.
TEST_F(PieOmaticTest, SlicesSwitchAtTheirIntervals)
{
    PieOmatic pie(kBase, kPie);
    // The 65 ms step stays under the 66 ms interval; the 1 ms step reaches it and switches slice
    // 0.
    pie.Update(65);
    EXPECT_EQ(Cleared(pie), 0);
    pie.Update(1);
    EXPECT_EQ(Cleared(pie), 1);
    EXPECT_EQ(pie.GetSegments()[0].target, 0.0f);
    pie.Update(100); // 100 ms: one slice, 34 kept
    EXPECT_EQ(Cleared(pie), 2);
    // The 34 ms carried over plus these 32 ms make exactly 66, so a third slice switches and the
    // current segment moves to index 3.
    pie.Update(32); // 66 reached
    EXPECT_EQ(Cleared(pie), 3);
    EXPECT_EQ(pie.GetCurrentSegment(), 3);

    PieOmatic wedges(kBase, kPie);
    wedges.SetWedgeMode(true);
    // A wedge switches at 200 ms, so the first 100 ms step switches none and the second switches
    // one.
    wedges.Update(100);
    EXPECT_EQ(Cleared(wedges), 0);
    wedges.Update(100);
    EXPECT_EQ(Cleared(wedges), 1);
    wedges.Update(100);
    // These two steps total only 199 ms since the last switch, so the second wedge waits for the 1
    // ms step that follows.
    wedges.Update(99);
    EXPECT_EQ(Cleared(wedges), 1) << "the rest of the interval was dropped";
    wedges.Update(1);
    EXPECT_EQ(Cleared(wedges), 2);

    // A full turn empties the ring; the next fills it again.
    for (int i = 0; i < 8 * 2; ++i)
        wedges.Update(100);
    // The 16 steps add 1600 ms, which is 8 more switches, so all 10 wedges are now off.
    EXPECT_EQ(Cleared(wedges), 10);
    wedges.Update(100);
    wedges.Update(100);
    // The next 200 ms turns the ring's first wedge back on, so 9 are left off.
    EXPECT_EQ(Cleared(wedges), 9);
    EXPECT_EQ(wedges.GetSegments()[0].target, 1.0f);
}

TEST_F(PieOmaticTest, OpacitiesFollowTheirTargets)
{
    PieOmatic pie(kBase, kPie);
    pie.Update(66); // slice 0 switches off: it fades over half a second
    pie.Update(34);
    // A slice's opacity follows its target at 1 per 500 ms. The 66 ms call that switches it leaves
    // the opacity at 1, and the 34 ms step after it takes it to 1 - 34/500 = 0.932.
    EXPECT_NEAR(pie.GetSegments()[0].opacity, 1.0f - 34.0f / 500.0f, 1e-5f);
    PieOmatic wedges(kBase, kPie);
    wedges.SetWedgeMode(true);
    wedges.Update(100);
    wedges.Update(100);
    wedges.Update(1);
    // The wedge switches on the 200 ms step, and the 1 ms step after it already finds its opacity
    // at 0, so wedges do not fade.
    EXPECT_EQ(wedges.GetSegments()[0].opacity, 0.0f) << "wedges switch at once";
}

TEST_F(PieOmaticTest, AFadeTakesOneSecond)
{
    PieOmatic pie(kBase, kPie);
    pie.FadeIn();
    // FadeIn raises the fade by 0.1 for each clamped 100 ms, giving 0.9 after nine steps. The
    // tenth step reaches 1, and later steps hold it there.
    for (int i = 0; i < 9; ++i)
        pie.Update(100);
    EXPECT_NEAR(pie.GetFade(), 0.9f, 1e-5f);
    pie.Update(100);
    EXPECT_EQ(pie.GetFade(), 1.0f);
    pie.Update(100);
    EXPECT_EQ(pie.GetFade(), 1.0f);
    pie.FadeOut();
    // The 500 ms step is clamped to 100, so FadeOut takes the fade from 1 down to only 0.9.
    pie.Update(500);
    EXPECT_NEAR(pie.GetFade(), 0.9f, 1e-5f);
}

// Without a pie texture there are no slices: switching touches nothing and drawing only sets the
// viewport.
TEST_F(PieOmaticTest, WithoutAPieTextureNothingSwitchesOrDraws)
{
    // An empty pie path gives a widget with no segments, and neither wedge mode nor 3000 ms of
    // updates creates any.
    PieOmatic pie(kBase, "");
    EXPECT_TRUE(pie.GetSegments().empty());
    pie.SetWedgeMode(true);
    for (int i = 0; i < 30; ++i)
        pie.Update(100);
    EXPECT_TRUE(pie.GetSegments().empty());
    // Clearing the recorded calls first means the counts below hold only what this Render call
    // issued.
    running.Control().ClearCalls();
    pie.Render(*running.Graphics().GetCanvas(), Vec2(64, 64));
    EXPECT_EQ(running.Control().CountCalls("SetViewport"), 1u);
    EXPECT_EQ(running.Control().CountCalls("RenderTexturedRect"), 0u);
    EXPECT_EQ(running.Control().CountCalls("DrawIndexedPrimitive"), 0u);
}

// Copies hold their own references: destroying both releases each texture twice, which the
// resource manager counts down to nothing.
TEST_F(PieOmaticTest, CopiesHoldTheirOwnReferences)
{
    // Asks the engine's texture manager how many references are held on the pie texture, looked up
    // by its path.
    const auto references = [&] { return running.Graphics().GetTextureManager()->GetReferenceCount(kPie); };
    {
        PieOmatic pie(kBase, kPie);
        PieOmatic copy(pie);
        // Built without a pie texture, so the assignment adds a reference instead of replacing
        // one; the pie, its copy and this object then make 3.
        PieOmatic assigned(kBase, "");
        assigned = copy;
        EXPECT_EQ(references(), 3);
        EXPECT_EQ(assigned.GetSegments().size(), 30u);
    }
    // Leaving the block destroys all three widgets, and their releases bring the count to zero.
    EXPECT_EQ(references(), 0);
}

// Seven wedge updates of 100 ms switch three wedges off (the third one's opacity follows in the
// seventh): the pixels round the centre are clear over 108 degrees clockwise from the top.
TEST_F(PieOmaticTest, TheClearedSectorShowsInThePixels)
{
    PieOmatic pie(kBase, kPie);
    pie.SetWedgeMode(true);
    pie.FadeIn();
    for (int i = 0; i < 7; ++i)
        pie.Update(100);

    GraphicsCanvas& canvas = *running.Graphics().GetCanvas();
    // The widget draws into an offscreen RGBA surface with no depth format, cleared to opaque
    // black, so any area no slice covers stays dark.
    RenderSurface* surface =
        running.Device().CreateTextureSurface(kSize, kSize, RENDER_TEXTURE_FORMAT_RGBA, RENDER_TEXTURE_FORMAT_NONE);
    ASSERT_NE(surface, nullptr);
    canvas.ClearRenderSurface(surface, Color(0, 0, 0, 1), RENDER_CLEAR_COLOR);
    pie.Render(canvas, Vec2(64, 64));
    // Puts the canvas back on its default target before the surface's texture is read.
    canvas.SetTargetSurface(nullptr);
    std::vector<Pixel> pixels;
    int width = 0;
    int height = 0;
    ASSERT_TRUE(running.Control().ReadTexture(surface->GetTexture(), 0, pixels, width, height));

    // Round the centre at 12 pixels, clockwise from the top in steps of one degree.
    int clearedDegrees = 0;
    int firstCleared = -1;
    int lastCleared = -1;
    for (int degree = 0; degree < 360; ++degree) {
        // Subtracting 90 makes degree 0 point up (negative y), and because screen y grows
        // downward, rising degrees turn clockwise. For example, degree 90 gives an angle of 0 and
        // the point (76, 64), right of the centre.
        const double angle = (degree - 90) * std::numbers::pi / 180.0;
        const int x = static_cast<int>(std::floor(64.0 + 12.0 * std::cos(angle)));
        const int y = static_cast<int>(std::floor(64.0 + 12.0 * std::sin(angle)));
        // The pixels are stored row by row, kSize to a row.
        const Pixel pixel = pixels[std::size_t(y) * kSize + x];
        // A low byte under 40 is taken to mean no bright pie pixel landed there over the black
        // clear.
        if ((pixel & 0xFF) < 40) {
            ++clearedDegrees;
            if (firstCleared < 0)
                firstCleared = degree;
            lastCleared = degree;
        }
    }
    running.Device().DestroySurface(surface);
    // Three wedges of 36 degrees each make 108 degrees, starting at the top. The tolerance of 3
    // degrees covers rasterising on a 12-pixel circle.
    EXPECT_NEAR(clearedDegrees, 108, 3);
    EXPECT_LE(firstCleared, 2);
    EXPECT_NEAR(lastCleared, 107, 3);
}

} // namespace
} // namespace GAME
