// The 2D canvas and dirty rectangles: canvas text in glyphs per second against blitting the same
// glyph rectangles into a framebuffer with a plain loop, and collecting random rectangles in a
// dirty-rectangle set against painting them into a coverage bitmap read back as runs. Each benchmark measures both
// sides in the same run, in rounds that take turns (PairedRounds.h), and reports their ratio.
#include "graphics/DirtyRectSet.h"
#include "graphics/GraphicsCanvas.h"
#include "graphics/GraphicsEngine.h"
#include "graphics/fonts/GraphicsFont.h"
#include "support/RunningEngine.h"

#include "PairedRounds.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

using GAME::Pixel;
using GAME::TestSupport::RunningEngine;
constexpr int kWidth = 1024;
constexpr int kHeight = 768;
constexpr int kLines = 40;
constexpr int kColumns = 100;
constexpr float kSize = 12.0f;

struct TextSetting {
    TextSetting() : running({{"Fonts/Bench.fnt", "GFN1"}}, RunningEngine::Setup::Sized(kWidth, kHeight))
    {
        running.Control().SetRecording(false);
        font = running.Graphics().LoadFont("Fonts/Bench.fnt");
        font->EnsureAvailable();
        for (int line = 0; line < kLines; ++line) {
            std::string text;
            for (int column = 0; column < kColumns; ++column)
                text.push_back(static_cast<char>('!' + (line * 7 + column * 13) % 94));
            lines.push_back(std::move(text));
        }
    }
    RunningEngine running;
    const GAME::GraphicsFont* font = nullptr;
    std::vector<std::string> lines;
};

TextSetting& Text()
{
    static TextSetting* const setting = new TextSetting;
    return *setting;
}

// 40 lines of 100 characters drawn through the canvas (measure, codes, font runs, the back end's
// glyphs), then the same 4000 glyph cells of 6 by 12 pixels written by a plain loop from a mask
// per character; "canvas_vs_blit" is the ratio of the two times. A round draws the text kPasses
// times on each side; every line must be drawn whole (its width) and every cell written.
void BM_CanvasTextVsGlyphBlit(benchmark::State& state)
{
    constexpr int kPasses = 10;
    TextSetting& setting = Text();
    GAME::GraphicsCanvas& canvas = *setting.running.Graphics().GetCanvas();
    const int cellWidth = static_cast<int>(kSize / 2.0f);
    const int cellHeight = static_cast<int>(kSize);
    std::vector<std::vector<std::uint8_t>> masks(128, std::vector<std::uint8_t>(std::size_t(cellWidth) * cellHeight));
    for (int c = 0; c < 128; ++c)
        for (std::size_t i = 0; i < masks[c].size(); ++i)
            masks[c][i] = (c * 31 + i * 7) % 3 == 0 ? 1 : 0;
    const GAME::Color white(1.0f, 1.0f, 1.0f, 1.0f);

    const auto canvasSide = [&] {
        int whole = 0;
        const double seconds = GAME::Bench::WallSeconds([&] {
            for (int pass = 0; pass < kPasses; ++pass)
                for (int line = 0; line < kLines; ++line)
                    whole += canvas.RenderText(0.0f, static_cast<float>(line * cellHeight),
                                               std::string_view(setting.lines[line]), setting.font, kSize, white) > 0
                                 ? 1
                                 : 0;
        });
        return whole == kPasses * kLines ? seconds : -1.0;
    };
    const auto blitSide = [&] {
        std::vector<Pixel> frame(std::size_t(kWidth) * kHeight, 0xFF000000u);
        int cells = 0;
        const double seconds = GAME::Bench::WallSeconds([&] {
            for (int pass = 0; pass < kPasses; ++pass) {
                for (int line = 0; line < kLines; ++line) {
                    const std::string& text = setting.lines[line];
                    for (int column = 0; column < kColumns; ++column) {
                        const std::vector<std::uint8_t>& mask = masks[static_cast<unsigned char>(text[column]) & 127];
                        Pixel* cell = frame.data() + std::size_t(line * cellHeight) * kWidth + column * cellWidth;
                        for (int y = 0; y < cellHeight; ++y)
                            for (int x = 0; x < cellWidth; ++x)
                                if (mask[std::size_t(y) * cellWidth + x] != 0)
                                    cell[std::size_t(y) * kWidth + x] = 0xFFFFFFFFu;
                        ++cells;
                    }
                }
                benchmark::DoNotOptimize(frame.data());
            }
        });
        return cells == kPasses * kLines * kColumns ? seconds : -1.0;
    };
    const auto result = GAME::Bench::RunPairedBenchmark(state, "a side did not draw every line", canvasSide, blitSide);
    if (!result)
        return;
    const double glyphs = double(kPasses) * kLines * kColumns;
    GAME::Bench::ReportPaired(state, *result, "canvas", "blit");
    state.counters["canvas_glyphs_per_s"] = glyphs / result->aSeconds;
    state.counters["blit_glyphs_per_s"] = glyphs / result->bSeconds;
}
BENCHMARK(BM_CanvasTextVsGlyphBlit)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

// 250 to 4,000 random rectangles (1 to 64 pixels a side) over a 1024 by 768 area collected in a
// dirty-rectangle set and read back as disjoint rectangles, against the same rectangles painted
// into a coverage bitmap whose rows are then read back as runs: both give disjoint rectangles
// covering exactly the union, and must cover the same number of pixels. "us_per_rect" is the
// set's time per rectangle added (steady when pieces do not multiply as the set fills),
// "set_vs_bitmap" the ratio of the set's time to the bitmap's, "stored_rects" the set's pieces.
void BM_DirtyRectSetVsBitmap(benchmark::State& state)
{
    const int count = static_cast<int>(state.range(0));
    std::mt19937 random(7);
    std::vector<GAME::DirtyRect> rects;
    for (int i = 0; i < count; ++i) {
        const int x = static_cast<int>(random() % kWidth);
        const int y = static_cast<int>(random() % kHeight);
        rects.emplace_back(x, y, 1 + static_cast<int>(random() % 64), 1 + static_cast<int>(random() % 64));
    }
    // The bitmap has room for rectangles that reach past the area's far edges.
    constexpr int kPitch = kWidth + 64;
    constexpr int kRows = kHeight + 64;
    std::int64_t setPixels = 0;
    std::int64_t bitmapPixels = 0;
    int stored = 0;
    const auto setSide = [&] {
        return GAME::Bench::WallSeconds([&] {
            GAME::DirtyRectSet set;
            for (const GAME::DirtyRect& rect : rects)
                set.AddRect(rect);
            setPixels = 0;
            for (int i = 0; i < set.GetNumRects(); ++i)
                setPixels += std::int64_t(set.GetRect(i).width) * set.GetRect(i).height;
            stored = set.GetNumRects();
        });
    };
    const auto bitmapSide = [&] {
        return GAME::Bench::WallSeconds([&] {
            std::vector<std::uint8_t> bitmap(static_cast<std::size_t>(kPitch) * kRows);
            for (const GAME::DirtyRect& rect : rects)
                for (int y = rect.y; y < rect.y + rect.height; ++y)
                    std::memset(&bitmap[std::size_t(y) * kPitch + std::size_t(rect.x)], 1, std::size_t(rect.width));
            std::vector<GAME::DirtyRect> runs;
            bitmapPixels = 0;
            for (int y = 0; y < kRows; ++y) {
                const std::uint8_t* row = &bitmap[std::size_t(y) * kPitch];
                for (int x = 0; x < kPitch;) {
                    if (row[x] == 0) {
                        ++x;
                        continue;
                    }
                    const int from = x;
                    while (x < kPitch && row[x] != 0)
                        ++x;
                    runs.emplace_back(from, y, x - from, 1);
                    bitmapPixels += x - from;
                }
            }
            benchmark::DoNotOptimize(runs.data());
        });
    };
    const auto sameArea = [&] { return setPixels > 0 && setPixels == bitmapPixels; };
    const auto result = GAME::Bench::RunPairedBenchmark(state, "the set and the bitmap cover different areas", setSide,
                                                        bitmapSide, sameArea, GAME::Bench::PairedOptions{});
    if (!result)
        return;
    GAME::Bench::ReportPaired(state, *result, "set", "bitmap");
    state.counters["rects"] = count;
    state.counters["stored_rects"] = stored;
    state.counters["us_per_rect"] = 1e6 * result->aSeconds / count;
}
BENCHMARK(BM_DirtyRectSetVsBitmap)
    ->Arg(250)
    ->Arg(1000)
    ->Arg(4000)
    ->UseManualTime()
    ->Iterations(1)
    ->Unit(benchmark::kMicrosecond);

} // namespace
