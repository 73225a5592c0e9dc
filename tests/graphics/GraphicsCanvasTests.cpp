/*
 * Checks the 2D canvas against the software render device, whose control records each device call
 * with its arguments. CanvasTest runs an engine with a test font, the filter shader and a database
 * holding one font-style record. It loads the font and then clears the record, so each test sees
 * only its own calls, read back by operation name and argument index. The tests cover rectangle
 * rounding, blend-state restoration, clipping and the per-frame pool of temporary surfaces. They
 * also cover text placement and boxes, the radial wipe's polygon, the blur's passes and viewport
 * conversion.
 */
#include "graphics/GraphicsCanvas.h"

#include "graphics/GraphicsEngine.h"
#include "graphics/GraphicsTexture.h"
#include "graphics/Viewport.h"
#include "graphics/fonts/GraphicsFont.h"

#include "DatabaseBuilder/DatabaseBuilder.h"
#include "GraphicsBuilder/SampleShaders.h"
#include "GraphicsBuilder/ShaderFileWriter.h"
#include "support/RunningEngine.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace GAME {
namespace {

using TestSupport::RunningEngine;

// One record in text form: font Fonts/Test.fnt, size 12, bold. RenderTextParagraph reads it by its
// record name.
std::string StyleDatabase()
{
    Tools::DatabaseBuilder builder;
    builder.AddTextRecord("Records/UI/Paragraph.dbr", "fontName,Fonts/Test.fnt,\nfontSize,12,\nfontAttribBold,true,\n");
    return builder.Build();
}

// A 64 by 48 canvas with a font whose characters are half as wide as they are high, the filter
// shader and a font-style record.
class CanvasTest : public ::testing::Test {
protected:
    // running_ is built before canvas_ because members are initialised in declaration order, and
    // canvas_ refers into running_.
    CanvasTest()
        : running_({{"Fonts/Test.fnt", "GFN1"},
                    {"Shaders/Filter.ssh", Tools::ShaderFileWriter::WriteForAllGenerations(Tools::MakeFilterShader())},
                    {"database.arz", StyleDatabase()}}),
          canvas_(*running_.Graphics().GetCanvas())
    {
        font_ = running_.Graphics().LoadFont("Fonts/Test.fnt");
        // The font is made available first and the call record cleared last, so the loading's
        // device calls never show in a test.
        font_->EnsureAvailable();
        running_.Control().ClearCalls();
    }
    // Pairs with LoadFont in the constructor.
    ~CanvasTest() override { running_.Graphics().UnloadFont(font_); }

    SoftRenderControl& Control() { return running_.Control(); }
    // Four consecutive real arguments from first onward, read as x, y, width and height for
    // rectangles.
    std::vector<double> Rect4(const SoftRenderCall& call, std::size_t first = 0) const
    {
        return {call.Real(first), call.Real(first + 1), call.Real(first + 2), call.Real(first + 3)};
    }
    // One integer argument from every recorded call of that operation, in call order.
    std::vector<std::int64_t> Ints(const char* operation, std::size_t argument = 0)
    {
        std::vector<std::int64_t> values;
        for (const SoftRenderCall& call : running_.Control().GetCalls(operation))
            values.push_back(call.Int(argument));
        return values;
    }

    RunningEngine running_;
    GraphicsCanvas& canvas_;
    const GraphicsFont* font_ = nullptr;
};

TEST_F(CanvasTest, RectanglesAreWholePixelsAndKeepTheBlendFactors)
{
    RenderDevice& device = running_.Device();
    device.SetSourceBlendFactor(RENDER_BLEND_DESTINATION_COLOR);
    device.SetDestinationBlendFactor(RENDER_BLEND_SOURCE_COLOR);
    canvas_.SetDepth(0.25f);
    // Position and size are rounded to whole pixels: 10.5 becomes 11, 3.49 becomes 3, width 4.5
    // becomes 5 and height 2.2 becomes 2.
    canvas_.RenderRect(Rect(10.5f, 3.49f, 4.5f, 2.2f), Color(1.0f, 0.0f, 0.0f, 1.0f));
    const std::vector<SoftRenderCall> rects = Control().GetCalls("RenderRect");
    ASSERT_EQ(rects.size(), 1u);
    EXPECT_EQ(Rect4(rects[0]), (std::vector<double>{11, 3, 5, 2}));
    // Argument 8 of the recorded call is the depth.
    EXPECT_EQ(rects[0].Real(8), 0.25) << "at the canvas depth";
    // The first value is the test's own setting, the second is the canvas's for the draw, and the
    // third is the test's setting put back afterwards.
    EXPECT_EQ(Ints("SetSourceBlendFactor"), (std::vector<std::int64_t>{7, 6, 7}));
    EXPECT_EQ(Ints("SetDestinationBlendFactor"), (std::vector<std::int64_t>{2, 8, 2}));

    // A textured rectangle's source is in the texture's pixels; the alpha test passes above 0.05.
    const RenderTexture* texture = running_.Graphics().GetDefaultTexture();
    ASSERT_NE(texture, nullptr);
    Control().ClearCalls();
    // The source rectangle is half the texture's width and all its height, in pixels. The last
    // argument turns the alpha test on.
    canvas_.RenderRect(Rect(1.0f, 2.0f, 3.0f, 4.0f),
                       Rect(0.0f, 0.0f, static_cast<float>(texture->GetWidth()) / 2.0f,
                            static_cast<float>(texture->GetHeight())),
                       texture, RENDER_BLEND_ONE, RENDER_BLEND_ZERO, Color(1.0f, 1.0f, 1.0f, 1.0f), true);
    const std::vector<SoftRenderCall> textured = Control().GetCalls("RenderTexturedRect");
    ASSERT_EQ(textured.size(), 1u);
    // The recorded source is in fractions of the texture, so half its width is 0.5. The
    // destination follows in arguments 4 to 7.
    EXPECT_EQ(Rect4(textured[0]), (std::vector<double>{0, 0, 0.5, 1}));
    EXPECT_EQ(Rect4(textured[0], 4), (std::vector<double>{1, 2, 3, 4}));
    EXPECT_EQ(Ints("SetAlphaTestFunction"), (std::vector<std::int64_t>{RENDER_TEST_GREATER}));
    ASSERT_EQ(Control().CountCalls("SetAlphaReference"), 1u);
    EXPECT_FLOAT_EQ(static_cast<float>(Control().GetCalls("SetAlphaReference")[0].Real(0)), 0.05f);
}

TEST_F(CanvasTest, ClippingIsMovedByTheOriginAndCutAtTheCanvasEdge)
{
    // 50 + 100 passes the 64-pixel edge, so the width is cut to 14. 10 + 100 passes 48, so the
    // height is cut to 38.
    canvas_.SetClippingRect(Rect(50.0f, 10.0f, 100.0f, 100.0f));
    // Clearing sets the whole canvas as the clip.
    canvas_.ClearClippingRect();
    const std::vector<SoftRenderCall> clips = Control().GetCalls("SetClippingRect");
    ASSERT_EQ(clips.size(), 2u);
    EXPECT_EQ(Rect4(clips[0]), (std::vector<double>{50, 10, 14, 38}));
    EXPECT_EQ(Rect4(clips[1]), (std::vector<double>{0, 0, 64, 48}));

    // A smaller resolution cuts there.
    canvas_.SetResolution(32, 32);
    // At 32 by 32, 20 + 30 is cut to a width of 12; the height of 5 fits.
    canvas_.SetClippingRect(Rect(20.0f, 20.0f, 30.0f, 5.0f));
    EXPECT_EQ(Rect4(Control().GetCalls("SetClippingRect").back()), (std::vector<double>{20, 20, 12, 5}));
    // The canvas belongs to the engine, so the fixture's size is put back.
    canvas_.SetResolution(64, 48);
}

TEST_F(CanvasTest, TemporarySurfacesLiveForOneFrame)
{
    // A surface handed out this frame is not handed out again until the frame ends.
    RenderSurface* first = canvas_.CreateTemporaryTextureSurface(8, 8, RENDER_TEXTURE_FORMAT_RGBA, RENDER_TEXTURE_FORMAT_NONE);
    RenderSurface* second = canvas_.CreateTemporaryTextureSurface(8, 8, RENDER_TEXTURE_FORMAT_RGBA, RENDER_TEXTURE_FORMAT_NONE);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_NE(first, second) << "both are in use this frame";
    canvas_.BeginFrame();
    canvas_.EndFrame();
    // After a frame the pool hands back the same surfaces in the order they were made, and no new
    // device surfaces are created.
    EXPECT_EQ(canvas_.CreateTemporaryTextureSurface(8, 8, RENDER_TEXTURE_FORMAT_RGBA, RENDER_TEXTURE_FORMAT_NONE), first);
    EXPECT_EQ(canvas_.CreateTemporaryTextureSurface(8, 8, RENDER_TEXTURE_FORMAT_RGBA, RENDER_TEXTURE_FORMAT_NONE), second);
    EXPECT_EQ(Control().CountCalls("CreateTextureSurface"), 2u);

    // A refused surface is not kept; a device reset gives the pool back.
    Control().FailNextCreate(SoftResourceKind::TextureSurface, false);
    // The failed create returns null and adds nothing to the pool of two.
    EXPECT_EQ(canvas_.CreateTemporaryTextureSurface(4, 4, RENDER_TEXTURE_FORMAT_RGBA, RENDER_TEXTURE_FORMAT_NONE), nullptr);
    EXPECT_EQ(canvas_.GetNumTemporarySurfaces(), 2);
    const int before = Control().GetLiveResourceCount(SoftResourceKind::TextureSurface);
    // Recovery releases both pooled surfaces on the device and empties the pool. The dynamic
    // vertex buffer is asked for afterward to check it is made again.
    ASSERT_TRUE(running_.RecoverDevice());
    EXPECT_EQ(canvas_.GetNumTemporarySurfaces(), 0);
    EXPECT_EQ(Control().GetLiveResourceCount(SoftResourceKind::TextureSurface), before - 2);
    EXPECT_NE(canvas_.GetDynamicVertexBuffer(), nullptr) << "made again on next use";
}

TEST_F(CanvasTest, TextIsPlacedByItsAlignmentInWholePixels)
{
    struct Case {
        GraphicsCanvas::XAlignment x;
        GraphicsCanvas::YAlignment y;
        double left;
        double top;
    };
    // "abc" at size 9 is 13.5 pixels wide; the rectangle is (10, 20, 41, 30).
    const Case cases[] = {
        {GraphicsCanvas::X_LEFT, GraphicsCanvas::Y_TOP, 10, 20},
        {GraphicsCanvas::X_RIGHT, GraphicsCanvas::Y_BOTTOM, 37, 41},   // 37.5 and 41 truncated
        {GraphicsCanvas::X_CENTER, GraphicsCanvas::Y_CENTER, 24, 31},  // 30.5 - 6 and 35 - 4, truncated
    };
    for (const Case& c : cases) {
        Control().ClearCalls();
        // The rectangle is x 10, y 20, width 41, height 30. Each character at size 9 is 4.5 wide,
        // and the line is 9 high.
        const float width = canvas_.RenderText(Rect(10.0f, 20.0f, 41.0f, 30.0f), c.x, c.y, std::string_view("abc"),
                                               font_, 9.0f, Color(1.0f, 1.0f, 1.0f, 1.0f));
        EXPECT_EQ(width, 13.5f);
        const std::vector<SoftRenderCall> draws = Control().GetCalls("DrawA");
        // Argument 6 is the mode, measure or draw. The drawing call's x and y are arguments 2 and
        // 3.
        ASSERT_EQ(draws.size(), 2u) << "measured, then drawn";
        EXPECT_EQ(draws[0].Int(6), RenderFont::MEASURE_ONLY);
        EXPECT_EQ(draws[1].Int(6), RenderFont::DRAW);
        EXPECT_EQ(draws[1].Real(2), c.left) << c.x;
        EXPECT_EQ(draws[1].Real(3), c.top) << c.y;
    }
    // A null font returns 0.
    EXPECT_EQ(canvas_.RenderText(0.0f, 0.0f, std::string_view("abc"), nullptr, 9.0f, Color()), 0.0f)
        << "no font, nothing drawn";
}

TEST_F(CanvasTest, TextBoxesAndParagraphsSitOnTheirBoxes)
{
    // "abcd" at size 8 is 16 wide: the box is 22 by 14, centred on (20, 10).
    canvas_.RenderTextBox(20, 10, Color(0.0f, 0.0f, 1.0f, 0.5f), std::string_view("abcd"), font_, 8, true,
                          std::nullopt, false, 1, RENDER_FONT_STANDARD);
    // The box is the text plus 3 on each side: 16 + 6 = 22 wide and 8 + 6 = 14 high. Centred on
    // (20, 10), that gives left 9 and top 3, and the text starts at 20 - 8 = 12 and 10 - 4 = 6.
    std::vector<SoftRenderCall> boxes = Control().GetCalls("RenderRect");
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(Rect4(boxes[0]), (std::vector<double>{9, 3, 22, 14}));
    std::vector<SoftRenderCall> text = Control().GetCalls("DrawA");
    ASSERT_FALSE(text.empty());
    EXPECT_EQ(text.back().Real(2), 12.0);
    EXPECT_EQ(text.back().Real(3), 6.0);
    EXPECT_EQ(text.back().Int(7), 0xFFFFFFFF) << "white without a text colour";

    // Two lines in the record's style (size 12, bold): the longest line is measured; the box is
    // 3 pixels up and left of the block, lines 14 pixels apart.
    Control().ClearCalls();
    canvas_.RenderTextParagraph(5, 6, Color(1.0f, 0.0f, 0.0f, 1.0f), Color(0.0f, 0.0f, 0.0f, 0.5f),
                                {u"ab", u"abcdef"}, "Records/UI/Paragraph.dbr", false);
    boxes = Control().GetCalls("RenderRect");
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(Rect4(boxes[0]), (std::vector<double>{2, 3, 42, 34}));
    std::vector<SoftRenderCall> drawn;
    // Measuring and drawing calls are both recorded; only the drawing ones are kept.
    for (const SoftRenderCall& call : Control().GetCalls("DrawW")) {
        if (call.Int(6) == RenderFont::DRAW)
            drawn.push_back(call);
    }
    ASSERT_EQ(drawn.size(), 2u);
    EXPECT_EQ(drawn[0].Text(8), "ab");
    EXPECT_EQ(drawn[0].Real(3), 6.0);
    // The second line sits 14 below the first.
    EXPECT_EQ(drawn[1].Real(3), 20.0);
    // The record's bold style reaches the draw call as argument 5, and the red text colour as
    // 0xFFFF0000 in argument 7.
    EXPECT_EQ(drawn[1].Int(5), RENDER_FONT_BOLD);
    EXPECT_EQ(drawn[1].Int(7), 0xFFFF0000);

    // A style that cannot be had draws nothing... but a missing record gives a style of the
    // defaults, whose font is missing here: a box and no text.
    Control().ClearCalls();
    canvas_.RenderColoredText(0, 0, std::string_view("x"), "Records/UI/Missing.dbr", Color());
    EXPECT_EQ(Control().CountCalls("DrawA"), 0u);
}

TEST(GraphicsCanvas, RadialWipeCoversWhatIsNotSweptYet)
{
    struct Case {
        float fraction;
        std::vector<Vec2> points;
    };
    const Rect square(0.0f, 0.0f, 100.0f, 100.0f);
    // The points are a fan from the centre (50, 50) over the part not yet swept, clockwise from
    // the top middle. At 0 the fan runs all round back to (50, 0), and at 0.25 it starts at the
    // right middle. At 0.6 the sweep is 216 degrees, 36 past straight down, meeting the bottom
    // edge at 50 - 50 tan 36 = 13.673. For the rectangle (10, 0, 20, 10) the centre is (20, 5),
    // and the offset (1, 2) moves it to (21, 7).
    const Case cases[] = {
        {0.0f,
         {{50, 50}, {50, 0}, {100, 0}, {100, 50}, {100, 100}, {50, 100}, {0, 100}, {0, 50}, {0, 0}, {50, 0}}},
        {0.25f, {{50, 50}, {100, 50}, {100, 100}, {50, 100}, {0, 100}, {0, 50}, {0, 0}, {50, 0}}},
        {0.6f, {{50, 50}, {13.673f, 100}, {0, 100}, {0, 50}, {0, 0}, {50, 0}}},
    };
    for (const Case& c : cases) {
        const std::vector<Vec2> points = GraphicsCanvas::GetRadialWipePoints(square, Vec2(0.0f, 0.0f), c.fraction);
        ASSERT_EQ(points.size(), c.points.size()) << c.fraction;
        for (std::size_t i = 0; i < points.size(); ++i) {
            EXPECT_NEAR(points[i].x, c.points[i].x, 0.01f) << c.fraction << " point " << i;
            EXPECT_NEAR(points[i].y, c.points[i].y, 0.01f) << c.fraction << " point " << i;
        }
    }
    // The offset moves the centre.
    EXPECT_EQ(GraphicsCanvas::GetRadialWipePoints(Rect(10.0f, 0.0f, 20.0f, 10.0f), Vec2(1.0f, 2.0f), 0.5f)[0],
              Vec2(21.0f, 7.0f));
}

TEST_F(CanvasTest, BlurRunsFourPassesTwiceAndPutsTheTargetBack)
{
    // This viewport is the one the blur must put back.
    const Viewport before(0, 0, 64, 48);
    canvas_.SetViewport(before);
    Control().ClearCalls();
    // The blur works on 16 by 8 surfaces; eight textured draws are four passes, done twice.
    RenderSurface* blurred = canvas_.BlurFrameBuffer(16, 8, Rect(0.0f, 0.0f, 64.0f, 48.0f));
    ASSERT_NE(blurred, nullptr);
    EXPECT_EQ(Control().CountCalls("RenderTexturedRect"), 8u);
    // Each pass adds to the first of its pair: blend factors 1 (zero), then 0 (one).
    const std::vector<std::int64_t> factors = Ints("SetDestinationBlendFactor");
    std::vector<std::int64_t> passes;
    for (const std::int64_t factor : factors) {
        if (factor == RENDER_BLEND_ZERO || factor == RENDER_BLEND_ONE)
            passes.push_back(factor);
    }
    ASSERT_GE(passes.size(), 8u);
    // In each pair of passes the first replaces (destination factor zero) and the second adds
    // (factor one).
    EXPECT_EQ(std::vector<std::int64_t>(passes.begin(), passes.begin() + 8),
              (std::vector<std::int64_t>{1, 0, 1, 0, 1, 0, 1, 0}));
    // The offsets: down and up a row of the 8-row surface, then right and left a column of 16.
    std::vector<std::vector<double>> offsets;
    // Constant register 1 carries the sample offset in arguments 2 and 3. One row of 8 is 0.125,
    // and one column of 16 is 0.0625.
    for (const SoftRenderCall& call : Control().GetCalls("SetPixelShaderConstants")) {
        if (call.Int(0) == 1)
            offsets.push_back({call.Real(2), call.Real(3)});
    }
    ASSERT_GE(offsets.size(), 4u);
    EXPECT_EQ(offsets[0], (std::vector<double>{0.0, 0.125}));
    EXPECT_EQ(offsets[1], (std::vector<double>{0.0, -0.125}));
    EXPECT_EQ(offsets[2], (std::vector<double>{0.0625, 0.0}));
    EXPECT_EQ(offsets[3], (std::vector<double>{-0.0625, 0.0}));

    const std::vector<SoftRenderCall> viewports = Control().GetCalls("SetViewport");
    ASSERT_EQ(viewports.size(), 2u);
    // The blur sets a 16 by 8 viewport, then restores the one set before it.
    EXPECT_EQ(Rect4(viewports[0]), (std::vector<double>{0, 0, 16, 8}));
    EXPECT_EQ(Rect4(viewports[1]), (std::vector<double>{0, 0, 64, 48}));
    const std::vector<SoftRenderCall> targets = Control().GetCalls("SetTargetSurface");
    ASSERT_EQ(targets.size(), 5u) << "B, A, B, A, then the render target again";
    EXPECT_EQ(targets.back().Pointer(1), canvas_.GetPrimarySurface()) << "the render target is put back";
    EXPECT_EQ(canvas_.GetRenderTarget(), canvas_.GetPrimarySurface());
}

// Without Shaders/Filter.ssh the blur still returns a surface, but makes no draws and never
// changes the target.
TEST(GraphicsCanvas, BlurWithoutTheFilterShaderOnlyCopies)
{
    RunningEngine running; // no Shaders/Filter.ssh
    GraphicsCanvas& canvas = *running.Graphics().GetCanvas();
    running.Control().ClearCalls();
    EXPECT_NE(canvas.BlurFrameBuffer(8, 8, Rect(0.0f, 0.0f, 8.0f, 8.0f)), nullptr);
    EXPECT_EQ(running.Control().CountCalls("RenderTexturedRect"), 0u);
    EXPECT_EQ(running.Control().CountCalls("SetTargetSurface"), 0u);
}

// The viewport's left-top corner maps to (-1, -1) and its right-bottom corner to (1, 1), with y
// growing downward as on the device. The aspect ratio is 100 / 50.
TEST(Viewport, ConvertsDeviceCoordinatesWithoutFlipping)
{
    const Viewport viewport(10, 20, 100, 50);
    EXPECT_EQ(viewport.ConvertFromDeviceCoords(Vec2(10.0f, 20.0f)), Vec2(-1.0f, -1.0f));
    EXPECT_EQ(viewport.ConvertFromDeviceCoords(Vec2(110.0f, 70.0f)), Vec2(1.0f, 1.0f));
    EXPECT_FLOAT_EQ(viewport.GetAspectRatio(), 2.0f);
}

} // namespace
} // namespace GAME
