/*
 * Tests the font layer in three parts: the static code handling that switches colour and style and
 * hides code characters, the packing of colours into device integers, and fonts loaded through a
 * running engine whose software device records every call. FontTest loads Fonts/Test.fnt and
 * forces it available before clearing the call record, so each test sees only the calls its own
 * drawing or loading makes. The tests read those recorded calls back by argument slot.
 * FontStyleTest builds on FontTest and parses "key,value," text into a record, which StyleManager
 * turns into a FontStyle for a given screen height.
 */
#include "graphics/fonts/GraphicsFont.h"

#include "core/text/BasicTextParser.h"
#include "data/database/LoadTable.h"
#include "data/resources/ResourceManager.h"
#include "graphics/GraphicsEngine.h"
#include "graphics/StyleManager.h"

#include "support/RunningEngine.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace GAME {
namespace {

using TestSupport::RunningEngine;

// --- Codes ---

TEST(GraphicsFont, CodesChangeColourAndStyleAndHideThemselves)
{
    // Each case gives a character, the one after it, the action ProcessCharacter must return, and
    // the style and colour it must leave. The cases that change colour or style expect 6, and the
    // ones that only hide characters expect SKIP_TWO or SKIP_ONE.
    struct Case {
        char16_t character;
        char16_t next;
        unsigned int action;
        RenderFontStyle style;
        Color colour;
    };
    // The alpha of 0.5 lets the colour cases show that a colour code rewrites red, green and blue
    // but leaves alpha alone.
    const Color start(0.2f, 0.3f, 0.4f, 0.5f);
    const Case cases[] = {
        {u'x', u'y', GraphicsFont::DRAW, RENDER_FONT_STANDARD, start},
        {u'^', u'r', 6, RENDER_FONT_STANDARD, Color(1.0f, 0.258f, 0.0f, 0.5f)}, // keeps the alpha
        {u'^', u'Y', 6, RENDER_FONT_STANDARD, Color(1.0f, 0.96f, 0.17f, 0.5f)},
        {u'^', u'E', GraphicsFont::SKIP_TWO, RENDER_FONT_STANDARD, start},   // not a colour letter
        {u'^', u'7', GraphicsFont::SKIP_TWO, RENDER_FONT_STANDARD, start},
        {u'^', u'^', GraphicsFont::DRAW, RENDER_FONT_STANDARD, start},       // the first caret shows
        {u'&', u'b', 6, RENDER_FONT_BOLD, start},
        {u'&', u'I', 6, RENDER_FONT_ITALIC, start},
        {u'&', u'S', 6, RENDER_FONT_STANDARD, start},
        {u'&', u'&', GraphicsFont::DRAW, RENDER_FONT_STANDARD, start},
        {u'&', u'x', GraphicsFont::DRAW, RENDER_FONT_STANDARD, start},
        {u'{', u'a', GraphicsFont::SKIP_ONE, RENDER_FONT_STANDARD, start},
        {u'}', u'a', GraphicsFont::SKIP_ONE, RENDER_FONT_STANDARD, start},
    };
    for (const Case& c : cases) {
        // Only the "&S" case starts bold, so its return to RENDER_FONT_STANDARD is visible. Every
        // other case starts standard, so an unchanged standard style shows the code did not touch
        // it.
        RenderFontStyle style = c.character == u'&' && c.next == u'S' ? RENDER_FONT_BOLD : RENDER_FONT_STANDARD;
        Color colour = start;
        // ProcessCharacter rewrites style and colour through its reference parameters. The
        // streamed pair of characters names the failing case.
        EXPECT_EQ(GraphicsFont::ProcessCharacter(c.character, c.next, style, colour), c.action)
            << char(c.character) << char(c.next);
        EXPECT_EQ(style, c.style) << char(c.character) << char(c.next);
        EXPECT_EQ(colour, c.colour) << char(c.character) << char(c.next);
    }
}

TEST(GraphicsFont, ColoursPackAsArgbRounded)
{
    // Alpha, red, green, blue, one byte each, rounded: 0.5 * 255 = 127.5 gives 0x80, 0.258 * 255 =
    // 65.79 gives 0x42, and 1.0 gives 0xFF.
    EXPECT_EQ(GraphicsFont::PackColor(Color(1.0f, 0.258f, 0.0f, 0.5f)), 0x80FF4200u);
    // 2.0 clamps to 0xFF, -1.0 clamps to 0x00 and 0.5 rounds to 0x80, so the result reads alpha
    // FF, red FF, green 00, blue 80.
    EXPECT_EQ(GraphicsFont::PackColor(Color(2.0f, -1.0f, 0.5f, 1.0f)), 0xFFFF0080u) << "kept within a byte";
}

// --- Loading and drawing, on the software back end's call record ---

class FontTest : public ::testing::Test {
protected:
    // Three in-memory files: one of the current format, one of the old format (its length is given
    // so all eight bytes are kept), and one of only two bytes.
    FontTest() : running_({{"Fonts/Test.fnt", "GFN1 any bytes"}, {"Fonts/Old.fnt", std::string("FNT\x01rest", 8)},
                           {"Fonts/Tiny.fnt", "GF"}})
    {
        font_ = running_.Graphics().LoadFont("Fonts/Test.fnt");
        font_->EnsureAvailable();
        // Clearing after the load keeps the CreateFont call for Test.fnt out of the tests'
        // records.
        running_.Control().ClearCalls();
    }
    // Unloading here returns the fixture's font, so the device's live font count only reflects
    // what a test itself loads.
    ~FontTest() override { running_.Graphics().UnloadFont(font_); }

    // The runs the font handed to the device: text, x, colour.
    struct Run {
        std::string text;
        double x;
        std::int64_t colour;
        std::int64_t style;
        bool operator==(const Run&) const = default;
    };
    // Collects one entry per recorded call of the operation (narrow-text draws by default), taking
    // the text from slot 8, x from slot 2, style from slot 5 and packed colour from slot 7.
    std::vector<Run> Runs(const char* operation = "DrawA")
    {
        std::vector<Run> runs;
        for (const SoftRenderCall& call : running_.Control().GetCalls(operation))
            runs.push_back({call.Text(8), call.Real(2), call.Int(7), call.Int(5)});
        return runs;
    }

    RunningEngine running_;
    const GraphicsFont* font_ = nullptr;
};

TEST_F(FontTest, FilesGoToTheDeviceUnlessOfTheOldFormat)
{
    ASSERT_EQ(font_->GetInitResult(), Resource::INIT_SUCCESS);
    const GraphicsFont* old = running_.Graphics().LoadFont("Fonts/Old.fnt");
    const GraphicsFont* tiny = running_.Graphics().LoadFont("Fonts/Tiny.fnt");
    // EnsureAvailable makes the load finish, so the init results checked next are final.
    old->EnsureAvailable();
    tiny->EnsureAvailable();
    EXPECT_EQ(old->GetInitResult(), Resource::INIT_SUCCESS);
    EXPECT_TRUE(running_.Engine().Logged("Font file 'Fonts/Old.fnt' is using the old format."));
    EXPECT_EQ(tiny->GetInitResult(), Resource::INIT_INVALID_DATA) << "fewer than 4 bytes";
    // A font that failed to initialise has no render font, and measuring with it gives zero
    // instead of reaching the device.
    EXPECT_EQ(tiny->GetRenderFont(), nullptr);
    EXPECT_EQ(tiny->MeasureText(std::string_view("abc"), 10.0f, RENDER_FONT_STANDARD), 0.0f);

    const std::vector<SoftRenderCall> made = running_.Control().GetCalls("CreateFont");
    ASSERT_EQ(made.size(), 1u) << "the tiny file never reaches the device";
    EXPECT_EQ(made[0].Text(0), "Old") << "named after the file, without folders or extension";
    EXPECT_EQ(made[0].Int(1), 0) << "an old-format file gives the device no data";
    // Two live device fonts: the fixture's Test.fnt and Old.fnt.
    EXPECT_EQ(running_.Control().GetLiveResourceCount(SoftResourceKind::Font), 2);
    running_.Graphics().UnloadFont(old);
    running_.Graphics().UnloadFont(tiny);
}

TEST_F(FontTest, TextIsDrawnInRunsSplitAtCodes)
{
    // "a&&b": "a&", then the code "&b" turns bold; "^r" turns red without being drawn; "{}" and
    // "^E" vanish. Each run starts where the one before ended.
    const float width = font_->DrawText(std::string_view("a&&b^rc{}^Ed"), Vec2(10.0f, 20.0f), 10.0f,
                                        RENDER_FONT_STANDARD, Color(1.0f, 1.0f, 1.0f, 1.0f), false, 1, true);
    const std::vector<Run> runs = Runs();
    const std::int64_t white = 0xFFFFFFFF;
    const std::int64_t red = 0xFFFF4200;
    ASSERT_EQ(runs.size(), 2u);
    EXPECT_EQ(runs[0], (Run{"a&", 10.0, white, RENDER_FONT_STANDARD}));
    // The second run starts at 10 plus two characters of width 5, which is x = 20. Its colour is
    // red packed as at 61 with full alpha.
    EXPECT_EQ(runs[1], (Run{"cd", 20.0, red, RENDER_FONT_BOLD}));
    // Only the drawn characters a, &, c and d count: 4 * (10 / 2) = 20.
    EXPECT_EQ(width, 20.0f) << "four characters of half the size";
    // All runs of one DrawText share a single BeginText/EndText pair.
    EXPECT_EQ(running_.Control().CountCalls("BeginText"), 1u);
    EXPECT_EQ(running_.Control().CountCalls("EndText"), 1u);

    // Without character processing every character is drawn as it is.
    running_.Control().ClearCalls();
    running_.Engine().DisableCharacterProcessing();
    font_->DrawText(std::string_view("^r{x}"), Vec2(0.0f, 0.0f), 10.0f, RENDER_FONT_STANDARD,
                    Color(1.0f, 1.0f, 1.0f, 1.0f), false, 1, true);
    // The switch is engine-wide, so it is turned back on straight after the one draw it is meant
    // for.
    running_.Engine().EnableCharacterProcessing();
    ASSERT_EQ(Runs().size(), 1u);
    EXPECT_EQ(Runs()[0].text, "^r{x}");
}

TEST_F(FontTest, LongTextIsCutIntoRunsAndShadowsGoFirst)
{
    // UTF-16 text takes the wide path, recorded as "DrawW". At size 2 each character is 1 wide, so
    // 1200 characters measure 1200.
    const std::u16string text(1200, u'x');
    const float width = font_->DrawText(std::u16string_view(text), Vec2(0.0f, 0.0f), 2.0f, RENDER_FONT_ITALIC,
                                        Color(1.0f, 1.0f, 1.0f, 0.5f), true, 2, true);
    EXPECT_EQ(width, 1200.0f);
    const std::vector<SoftRenderCall> calls = running_.Control().GetCalls("DrawW");
    // Runs hold at most 511 characters here: 511 + 511 + 178 = 1200.
    ASSERT_EQ(calls.size(), 6u) << "511, 511 and 178 characters, each after its shadow";
    const std::int64_t counts[] = {511, 511, 178};
    for (int run = 0; run < 3; ++run) {
        const SoftRenderCall& shadow = calls[run * 2];
        const SoftRenderCall& body = calls[run * 2 + 1];
        EXPECT_EQ(shadow.Int(1), counts[run]);
        EXPECT_EQ(body.Int(1), counts[run]);
        EXPECT_EQ(shadow.Real(2), body.Real(2) + 2.0) << "moved by the shadow distance";
        EXPECT_EQ(shadow.Real(3), body.Real(3) + 2.0);
        // Shadow alpha 0.5 * 0.66 * 255 = 84.15 gives 0x54. The body keeps alpha 0.5, which packs
        // as 0x80.
        EXPECT_EQ(shadow.Int(7), 0x54000000) << "black at 0.66 of the alpha";
        EXPECT_EQ(body.Int(7), 0x80FFFFFF);
    }
    // Index 3 is the body of the second run. 511 characters of width 1 put it at x = 511.
    EXPECT_EQ(calls[3].Real(2), 511.0) << "the second run starts where the first ended";

    // Measuring asks the device with the measure-only flags and draws no shadow.
    running_.Control().ClearCalls();
    // Four characters at size 8 measure 4 each, which is 16.
    EXPECT_EQ(font_->MeasureText(std::u16string_view(u"abcd"), 8.0f, RENDER_FONT_STANDARD), 16.0f);
    const std::vector<SoftRenderCall> measured = running_.Control().GetCalls("DrawW");
    ASSERT_EQ(measured.size(), 1u);
    // Slot 6 carries the flags, which for a measurement are RenderFont::MEASURE_ONLY.
    EXPECT_EQ(measured[0].Int(6), RenderFont::MEASURE_ONLY);
}

// --- Font styles ---

class FontStyleTest : public FontTest {
protected:
    // A style record of the given fields ("key,value," lines), made for a screen height.
    FontStyle Make(const std::string& fields, int height, bool english = true)
    {
        LoadTable record;
        BasicTextParser<char> parser(fields.data(), static_cast<unsigned int>(fields.size()));
        // The record is filled from the parser's "key,value," lines before MakeStyle reads it.
        record.Deserialize(parser);
        FontStyle style = StyleManager::MakeStyle(record, height, false, english);
        // Releases the font the style loaded. Afterwards the tests read only the style's fields
        // and compare its font pointer without using it.
        running_.Graphics().UnloadFont(style.font);
        return style;
    }
};

TEST_F(FontStyleTest, SmallScreensShrinkTheTextDownToTheLowResolutionFont)
{
    struct Case {
        std::string fields;
        int height;
        bool english;
        int size;
        int shadow;
        std::string font;
    };
    const std::string lowRes = "fontName,Fonts/Big.fnt,\nlowResFontName,Fonts/Small.fnt,\n"
                               "lowResFontNameForeign,Fonts/Foreign.fnt,\n";
    // The expectations fit a scale of height / 768 rounded up: 16 at 600 is 12.5, giving 13;
    // shadow 3 is 2.34, giving 3. 14 at 600 is 10.94, giving 11, which is under the minimum of 12,
    // so the size becomes 12 and the low-resolution font (or the foreign one for non-English) is
    // used. A minimum of 10 lets 11 stand with the normal font.
    const Case cases[] = {
        {"fontSize,16,\n" + lowRes, 768, true, 16, 1, "Fonts/Big.fnt"},
        {"fontSize,16,\nfontShadowDistance,3,\n" + lowRes, 600, true, 13, 3, "Fonts/Big.fnt"}, // 12.5, 2.34 up
        {"fontSize,14,\n" + lowRes, 600, true, 12, 1, "Fonts/Small.fnt"},  // 11 is below 12
        {"fontSize,14,\n" + lowRes, 600, false, 12, 1, "Fonts/Foreign.fnt"},
        {"fontSize,14,\nlowResMinimumFontSize,10,\n" + lowRes, 600, true, 11, 1, "Fonts/Big.fnt"},
        {"fontSize,14,\nfontName,Fonts/Only.fnt,\n", 600, true, 12, 1, "Fonts/Only.fnt"}, // defaults to the font
        {"", 1024, true, 16, 1, "Fonts/Default.fnt"},
    };
    for (const Case& c : cases) {
        const FontStyle style = Make(c.fields, c.height, c.english);
        EXPECT_EQ(style.size, c.size) << c.fields << c.height;
        EXPECT_EQ(style.shadowDistance, c.shadow) << c.fields << c.height;
        EXPECT_EQ(style.fontName, c.font) << c.fields << c.height;
    }
}

TEST_F(FontStyleTest, RecordsGiveColourShadowAndAttributes)
{
    // An empty record gives white text, no shadow, standard attributes and no filter.
    const FontStyle plain = Make("", 768);
    EXPECT_EQ(plain.colour, Color(1.0f, 1.0f, 1.0f, 1.0f));
    EXPECT_FALSE(plain.dropShadow);
    EXPECT_EQ(plain.attributes, RENDER_FONT_STANDARD);
    EXPECT_FALSE(plain.filter);

    const FontStyle styled = Make("fontName,Fonts/Test.fnt,\nfontColorRed,0.5,\nfontColorGreen,0.25,\n"
                                  "fontColorBlue,0,\nfontDropShadow,1,\nfontAttribBold,1,\nfontAttribItalic,1,\n"
                                  "fontFilter,1,\n",
                                  768);
    // Alpha stays 1 because the record sets no alpha field.
    EXPECT_EQ(styled.colour, Color(0.5f, 0.25f, 0.0f, 1.0f));
    EXPECT_TRUE(styled.dropShadow);
    // Bold and italic set together give the combined RENDER_FONT_BOLD_ITALIC.
    EXPECT_EQ(styled.attributes, RENDER_FONT_BOLD_ITALIC);
    EXPECT_TRUE(styled.filter);
    EXPECT_EQ(styled.font, font_) << "the font is loaded through the graphics engine";
}

TEST_F(FontStyleTest, TheManagerKeepsOneStylePerRecord)
{
    // Even a record that does not exist yields a style built from defaults. The second call
    // returns the same pointer, so styles are kept per record name.
    FontStyle* first = StyleManager::Get()->GetStyle("Records/Missing.dbr");
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(StyleManager::Get()->GetStyle("Records/Missing.dbr"), first);
    EXPECT_EQ(first->fontName, "Fonts/Default.fnt");
}

} // namespace
} // namespace GAME
