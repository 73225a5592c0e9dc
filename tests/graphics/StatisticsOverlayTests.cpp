#include "graphics/StatisticsOverlay.h"

#include "graphics/DisplayWidget.h"
#include "graphics/FontStyle.h"
#include "graphics/GraphicsCanvas.h"
#include "graphics/OverlayLayout.h"
#include "graphics/ProfileWidget.h"
#include "graphics/StyleManager.h"
#include "graphics/device/RenderFont.h"

#include "DatabaseBuilder/DatabaseBuilder.h"
#include "support/RunningEngine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <string>
#include <thread>
#include <vector>

namespace GAME {
namespace {

TEST(StatisticsOverlay, LinesKeepTheirOrderUntilCleared)
{
    StatisticsOverlay overlay;
    overlay.AddStatisticText("12 FPS");
    overlay.AddStatisticGraph("Main Thread", 40.0f, Color(1, 0, 0, 1));
    const auto entries = overlay.GetEntries();
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].text, "12 FPS");
    EXPECT_EQ(entries[0].barLength, 0.0f);
    EXPECT_EQ(entries[1].barLength, 40.0f);
    EXPECT_EQ(entries[1].colour, Color(1, 0, 0, 1));

    overlay.Clear();
    EXPECT_TRUE(overlay.GetEntries().empty());
}

TEST(StatisticsOverlay, ThreadsAddLinesAtOnce)
{
    StatisticsOverlay overlay;
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < 500; ++i)
                overlay.AddStatisticText("line");
        });
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(overlay.GetEntries().size(), 4000u);
}

// --- Drawing ---

// The test's database: the utility font style, 12 pixels high, in the file below.
std::string UtilityStyleDatabase()
{
    Tools::DatabaseBuilder builder;
    builder.AddTextRecord("Records/UI/FontStyles/WhiteArial.dbr", "fontName,Fonts/Arial.fnt,\nfontSize,12,\n");
    return builder.Build();
}

std::vector<std::pair<std::string, std::string>> UtilityStyleData()
{
    return {{"Fonts/Arial.fnt", "GFN1"}, {"database.arz", UtilityStyleDatabase()}};
}

// Paints the whole frame grey under the other widgets (it is added last, so drawn first).
class BackdropWidget : public DisplayWidget {
public:
    void Render(GraphicsCanvas& canvas) override
    {
        canvas.RenderRect(Rect(0.0f, 0.0f, static_cast<float>(canvas.GetWidth()), static_cast<float>(canvas.GetHeight())),
                          RENDER_BLEND_ONE, RENDER_BLEND_ZERO, Color(0.5f, 0.5f, 0.5f, 1.0f));
    }
};

TEST(StatisticsOverlay, DrawsEachLineOnceOnABoxWithItsBar)
{
    TestSupport::RunningEngine running(UtilityStyleData(), TestSupport::RunningEngine::Setup::Sized(320, 240));
    const FontStyle* style = StyleManager::Get()->GetStyle(running.Engine().GetUtilityFontStyle());
    ASSERT_NE(style->font, nullptr);
    StatisticsOverlay overlay(style);
    overlay.AddStatisticText("abc");
    overlay.AddStatisticGraph("abcdef", 40.0f, Color(1.0f, 0.0f, 0.0f, 1.0f));
    overlay.AddStatisticGraph("no bar", -1.0f, Color(0.0f, 1.0f, 0.0f, 1.0f));
    SoftRenderControl& control = running.Control();
    control.ClearCalls();
    overlay.Render(*running.Graphics().GetCanvas());

    // The box holds the widest line (6 characters of 6 pixels) and three lines of 12 + 4.
    std::vector<std::vector<double>> rects;
    for (const SoftRenderCall& call : control.GetCalls("RenderRect"))
        rects.push_back({call.Real(0), call.Real(1), call.Real(2), call.Real(3), call.Real(4)});
    ASSERT_EQ(rects.size(), 2u) << "the box and one bar";
    EXPECT_EQ(rects[0], (std::vector<double>{4, 46, 44, 56, 0}));
    EXPECT_EQ(rects[1], (std::vector<double>{8, 66, 40, 14, 1}));
    std::vector<std::pair<std::string, double>> lines;
    for (const SoftRenderCall& call : control.GetCalls("DrawA")) {
        if (call.Int(6) == RenderFont::DRAW)
            lines.emplace_back(call.Text(8), call.Real(3));
    }
    EXPECT_EQ(lines, (std::vector<std::pair<std::string, double>>{{"abc", 50}, {"abcdef", 66}, {"no bar", 82}}));

    // The lines are gone after one render; lines added later wait for the next.
    EXPECT_TRUE(overlay.GetEntries().empty());
    control.ClearCalls();
    overlay.Render(*running.Graphics().GetCanvas());
    EXPECT_EQ(control.CountCalls("RenderRect"), 0u);

    // Without a font style nothing is drawn, and the lines still go.
    StatisticsOverlay bare;
    bare.AddStatisticText("x");
    bare.Render(*running.Graphics().GetCanvas());
    EXPECT_EQ(control.CountCalls("RenderRect"), 0u);
    EXPECT_TRUE(bare.GetEntries().empty());
}

// The engine's own overlay in a frame's pixels: a darker box, white glyphs and the bar.
TEST(StatisticsOverlay, TheEnginesFrameShowsTheLinesInPixels)
{
    TestSupport::RunningEngine running(UtilityStyleData(), TestSupport::RunningEngine::Setup::Sized(320, 240));
    BackdropWidget backdrop;
    running.Engine().AddWidget(&backdrop);
    running.Engine().AddStatisticText("HELLO %d", 42);
    running.Engine().AddStatisticGraph("BAR", 100.0f, Color(1.0f, 0.0f, 0.0f, 1.0f));
    running.Frame();
    ASSERT_TRUE(running.Engine().SaveScreenShot("overlay.tga"));
    running.Engine().RemoveWidget(&backdrop);
    const std::string tga = TestSupport::TempFolder::Read(running.UserFolder() + "/overlay.tga");
    ASSERT_EQ(tga.size(), 18u + 320u * 240u * 4u);
    const auto pixel = [&](int x, int y) {
        const std::size_t at = 18 + (std::size_t(239 - y) * 320 + x) * 4;
        return std::array<int, 3>{static_cast<unsigned char>(tga[at + 2]), static_cast<unsigned char>(tga[at + 1]),
                                  static_cast<unsigned char>(tga[at])};
    };
    EXPECT_EQ(pixel(300, 200), (std::array<int, 3>{128, 128, 128})) << "outside the overlay";
    EXPECT_EQ(pixel(5, 47), (std::array<int, 3>{64, 64, 64})) << "the half-black box";
    EXPECT_EQ(pixel(100, 70), (std::array<int, 3>{255, 0, 0})) << "the bar, past its text";
    int white = 0;
    for (int y = 50; y < 62; ++y)
        for (int x = 10; x < 10 + 8 * 6; ++x)
            white += pixel(x, y) == std::array<int, 3>{255, 255, 255};
    EXPECT_GT(white, 40) << "the glyphs of \"HELLO 42\"";
    int whiteBelow = 0;
    for (int y = 100; y < 140; ++y)
        for (int x = 0; x < 320; ++x)
            whiteBelow += pixel(x, y) == std::array<int, 3>{255, 255, 255};
    EXPECT_EQ(whiteBelow, 0);
}

// At 640 x 480 the statistics box stays clear of the profile widget's list and graph however
// many lines it holds (a machine's thread monitor lists one line a thread, bars up to 500 pixels
// long): what does not fit gives way to a line that counts it.
TEST(StatisticsOverlay, StaysClearOfTheProfileWidgetWhateverItHolds)
{
    TestSupport::RunningEngine running(UtilityStyleData(), TestSupport::RunningEngine::Setup::Sized(640, 480));
    const FontStyle* style = StyleManager::Get()->GetStyle(running.Engine().GetUtilityFontStyle());
    ASSERT_NE(style->font, nullptr);
    GraphicsCanvas& canvas = *running.Graphics().GetCanvas();
    SoftRenderControl& control = running.Control();
    const auto rectsDrawn = [&] {
        std::vector<Rect> rects;
        for (const SoftRenderCall& call : control.GetCalls("RenderRect"))
            rects.emplace_back(static_cast<float>(call.Real(0)), static_cast<float>(call.Real(1)),
                               static_cast<float>(call.Real(2)), static_cast<float>(call.Real(3)));
        return rects;
    };
    const auto overlap = [](const Rect& a, const Rect& b) {
        return a.x < b.Right() && b.x < a.Right() && a.y < b.Bottom() && b.y < a.Bottom();
    };

    ProfileWidget profile(style);
    profile.Show(true);
    profile.UpdateProfile();
    control.ClearCalls();
    profile.Render(canvas);
    profile.Show(false);
    const std::vector<Rect> profileRects = rectsDrawn();
    ASSERT_GE(profileRects.size(), 2u) << "the list's and the graph's backgrounds";
    float graphTop = 480.0f;
    for (const Rect& rect : profileRects)
        graphTop = std::min(graphTop, rect.y >= 240.0f ? rect.y : graphTop);

    for (const int lines : {1, 12, 22, 60}) {
        SCOPED_TRACE(lines);
        StatisticsOverlay overlay(style);
        for (int i = 0; i < lines; ++i) {
            const std::string text = "Thread 0x" + std::to_string(1000 + i) + ": 45% (Normal priority)";
            overlay.AddStatisticGraph(text.c_str(), i % 2 == 0 ? 500.0f : 20.0f, Color(1.0f, 0.0f, 0.0f, 1.0f));
        }
        control.ClearCalls();
        overlay.Render(canvas);
        const std::vector<Rect> rects = rectsDrawn();
        ASSERT_FALSE(rects.empty());
        for (const Rect& rect : rects) {
            for (const Rect& other : profileRects)
                EXPECT_FALSE(overlap(rect, other)) << rect.x << "," << rect.y << " " << rect.width << "x" << rect.height;
        }
        std::vector<std::string> texts;
        for (const SoftRenderCall& call : control.GetCalls("DrawA")) {
            if (call.Int(6) != RenderFont::DRAW)
                continue;
            texts.push_back(call.Text(8));
            EXPECT_LE(call.Real(3) + 12.0, graphTop) << "a line over the graph: " << call.Text(8);
        }
        ASSERT_FALSE(texts.empty());
        const auto shown = static_cast<int>(texts.size());
        if (shown < lines)
            EXPECT_EQ(texts.back(), "(" + std::to_string(lines - shown + 1) + " more lines)");
        else
            EXPECT_EQ(shown, lines);
        EXPECT_GE(shown, std::min(lines, 12)) << "the box uses the height it has";
    }
}

// When more lines come than fit, the thread monitor's lines (graph lines, one a thread, an idle
// thread's without a bar) give way first, from the last up: the lines that say which frame this
// is and which regions it draws show wherever they stand, and one line counts what was left out
// where it was left out. Only text lines that overflow by themselves are cut, from the end.
TEST(StatisticsOverlay, ThreadLinesGiveWayBeforeTheFrameAndRegionLines)
{
    TestSupport::RunningEngine running(UtilityStyleData(), TestSupport::RunningEngine::Setup::Sized(640, 480));
    const FontStyle* style = StyleManager::Get()->GetStyle(running.Engine().GetUtilityFontStyle());
    ASSERT_NE(style->font, nullptr);
    const auto thread = [](int i) { return "Thread 0x" + std::to_string(1000 + i) + ": 4% (Normal priority)"; };
    const auto text = [](int i) { return i == 0 ? std::string("SampleHost frame 60") : "-> Rendering Region r" + std::to_string(i); };
    struct Case {
        const char* what;
        int threads;
        int texts;
        bool threadsFirst; // as the engine adds them: the thread monitor's in its update, before the frame's
    };
    const Case cases[] = {
        {"many threads before the frame's lines", 60, 3, true},
        {"many threads after them", 60, 3, false},
        {"text lines that overflow by themselves, threads too", 5, 60, true},
        {"text lines alone", 0, 60, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        StatisticsOverlay overlay(style);
        std::vector<std::string> threads, texts;
        for (int i = 0; i < c.threads; ++i)
            threads.push_back(thread(i));
        for (int i = 0; i < c.texts; ++i)
            texts.push_back(text(i));
        const auto addThreads = [&] {
            for (int i = 0; i < c.threads; ++i)
                overlay.AddStatisticGraph(threads[std::size_t(i)].c_str(), i % 3 == 0 ? 0.0f : 20.0f, Color(1, 0, 0, 1));
        };
        if (c.threadsFirst)
            addThreads();
        for (const std::string& line : texts)
            overlay.AddStatisticText(line.c_str());
        if (!c.threadsFirst)
            addThreads();
        running.Control().ClearCalls();
        overlay.Render(*running.Graphics().GetCanvas());
        std::vector<std::string> shown;
        for (const SoftRenderCall& call : running.Control().GetCalls("DrawA")) {
            if (call.Int(6) == RenderFont::DRAW)
                shown.push_back(call.Text(8));
        }
        const int total = c.threads + c.texts;
        ASSERT_LT(static_cast<int>(shown.size()), total) << "more lines than fit";
        ASSERT_GE(shown.size(), 12u);
        const int kept = static_cast<int>(shown.size()) - 1;
        const std::string counter = "(" + std::to_string(total - kept) + " more lines)";

        // The lines the box must keep, in order, and where the count stands.
        std::vector<std::string> expected;
        if (c.texts <= kept) {
            const std::vector<std::string> keptThreads(threads.begin(), threads.begin() + (kept - c.texts));
            const std::vector<std::string>& before = c.threadsFirst ? keptThreads : texts;
            const std::vector<std::string>& after = c.threadsFirst ? texts : keptThreads;
            expected = before;
            if (c.threadsFirst)
                expected.push_back(counter);
            expected.insert(expected.end(), after.begin(), after.end());
            if (!c.threadsFirst)
                expected.push_back(counter);
        } else {
            // No thread line is left; the text lines are cut from the end.
            if (c.threads > 0)
                expected.push_back(counter);
            expected.insert(expected.end(), texts.begin(), texts.begin() + kept);
            if (c.threads == 0)
                expected.push_back(counter);
        }
        EXPECT_EQ(shown, expected);
    }
}

} // namespace
} // namespace GAME
