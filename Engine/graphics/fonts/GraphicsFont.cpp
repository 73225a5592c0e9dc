#include "graphics/fonts/GraphicsFont.h"

#include "core/Engine.h"
#include "core/system/Log.h"
#include "graphics/GraphicsEngine.h"
#include "graphics/RenderDevice.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <type_traits>

namespace GAME {

namespace {

GraphicsEngine* EngineGraphics()
{
    return gEngine != nullptr ? gEngine->GetGraphicsEngine() : nullptr;
}

// The font's name: the file name without folders or extension.
std::string FontName(const std::string& path)
{
    // Example: "fonts/Body.fnt" and "fonts\\Body.fnt" both give "Body"; folders go first, so a dot
    // in a folder name is never taken as the extension.
    std::string name = path;
    const std::size_t slash = name.find_last_of("/\\");
    if (slash != std::string::npos)
        name.erase(0, slash + 1);
    const std::size_t dot = name.rfind('.');
    if (dot != std::string::npos)
        name.erase(dot);
    return name;
}

// The colours of the "^" codes, by letter.
bool ColourOfLetter(char16_t letter, Color& colour)
{
    struct Entry {
        char letter;
        float r, g, b;
    };
    static constexpr Entry kColours[] = {
        {'A', 0.5f, 1.0f, 0.831f},   {'B', 0.224f, 0.667f, 0.808f}, {'C', 0.0f, 1.0f, 1.0f},
        {'D', 0.1f, 0.1f, 0.1f},     {'F', 1.0f, 0.411f, 0.705f},   {'G', 0.063f, 0.918f, 0.365f},
        {'I', 0.35f, 0.01f, 0.6f},   {'K', 0.941f, 0.901f, 0.549f}, {'M', 0.5f, 0.0f, 0.0f},
        {'O', 0.95f, 0.64f, 0.3f},   {'P', 0.738f, 0.579f, 0.776f}, {'R', 1.0f, 0.258f, 0.0f},
        {'S', 0.6f, 0.6f, 0.6f},     {'W', 1.0f, 1.0f, 1.0f},       {'Y', 1.0f, 0.96f, 0.17f},
    };
    // Letters match without case; an unknown letter returns false and leaves colour untouched, and
    // alpha always comes from the given colour.
    const char16_t upper = letter >= u'a' && letter <= u'z' ? static_cast<char16_t>(letter - u'a' + u'A') : letter;
    for (const Entry& entry : kColours) {
        if (upper == static_cast<char16_t>(entry.letter)) {
            colour = Color(entry.r, entry.g, entry.b, colour.a);
            return true;
        }
    }
    return false;
}

std::uint8_t Channel(float value)
{
    // Rounds before clamping: 0.5 gives 127.5, rounded to 128; negatives end at 0 and values above
    // 1 at 255.
    const float scaled = std::round(value * 255.0f);
    // NaN falls to 0 with the lower bound.
    return static_cast<std::uint8_t>(scaled >= 255.0f ? 255.0f : (scaled > 0.0f ? scaled : 0.0f));
}

float DrawRun(RenderFont& font, const std::u16string& run, const Vec2& at, float size, RenderFontStyle style,
              unsigned int flags, std::uint32_t colour)
{
    return font.DrawW(run.data(), static_cast<int>(run.size()), at, size, style, flags, colour);
}

float DrawRun(RenderFont& font, const std::string& run, const Vec2& at, float size, RenderFontStyle style,
              unsigned int flags, std::uint32_t colour)
{
    return font.DrawA(run.data(), static_cast<int>(run.size()), at, size, style, flags, colour);
}

} // namespace

GraphicsFont::GraphicsFont(BaseResourceManager* manager, const std::string& fileName)
    : Resource(manager, fileName), engine_(EngineGraphics())
{
}

GraphicsFont::~GraphicsFont()
{
    Destroy();
}

Resource::InitResult GraphicsFont::Initialize(const void* data, int size)
{
    // A font already made is not replaced: a second Initialize fails and leaves it.
    if (font_ != nullptr)
        return INIT_INVALID_DATA;
    RenderDevice* device = engine_ != nullptr ? engine_->GetRenderDevice() : nullptr;
    // Four bytes are needed for the header test below.
    if (device == nullptr || data == nullptr || size < 4)
        return INIT_INVALID_DATA;
    if (device->DeviceLost())
        return INIT_DEVICE_LOST;

    const std::string name = FontName(GetFileName());
    if (std::memcmp(data, "FNT\x01", 4) == 0) {
        LogCategoryMessage(LOG_WARNING, gLogGraphics, "Font file '%s' is using the old format.", GetFileName().c_str());
        // Data with this header is not passed on; the device makes the font from the name alone.
        font_ = device->CreateFont(name.c_str(), nullptr, 0);
    } else {
        font_ = device->CreateFont(name.c_str(), data, static_cast<unsigned int>(size));
    }
    // A failure after which the device reports itself lost is returned as INIT_DEVICE_LOST, not as
    // invalid data.
    if (font_ == nullptr && device->DeviceLost())
        return INIT_DEVICE_LOST;
    return font_ != nullptr ? INIT_SUCCESS : INIT_INVALID_DATA;
}

void GraphicsFont::Destroy()
{
    RenderDevice* device = engine_ != nullptr ? engine_->GetRenderDevice() : nullptr;
    if (device != nullptr && font_ != nullptr)
        device->DestroyFont(font_);
    font_ = nullptr;
}

unsigned int GraphicsFont::ProcessCharacter(char16_t character, char16_t next, RenderFontStyle& style, Color& colour)
{
    switch (character) {
    // With "^^A" the first caret is drawn and the second then reads A as a colour code.
    case u'^':
        // A caret at the end has nothing to form a code with.
        if (next == 0 || next == u'^')
            return DRAW;
        // Another character after the caret makes a code that changes nothing.
        return ColourOfLetter(next, colour) ? CHANGED | SKIP_TWO : SKIP_TWO;
    case u'&':
        // Any other character after & leaves the & to be drawn and that character to be read on
        // its own.
        switch (next) {
        case u'B':
        case u'b':
            style = RENDER_FONT_BOLD;
            return CHANGED | SKIP_TWO;
        case u'I':
        case u'i':
            style = RENDER_FONT_ITALIC;
            return CHANGED | SKIP_TWO;
        case u'S':
        case u's':
            style = RENDER_FONT_STANDARD;
            return CHANGED | SKIP_TWO;
        default:
            return DRAW;
        }
    case u'{':
    case u'}':
        return SKIP_ONE;
    default:
        return DRAW;
    }
}

std::uint32_t GraphicsFont::PackColor(const Color& colour)
{
    // Alpha in the top byte, then red, green and blue: opaque red (1, 0, 0, 1) packs to
    // 0xFFFF0000.
    return std::uint32_t(Channel(colour.a)) << 24 | std::uint32_t(Channel(colour.r)) << 16 |
           std::uint32_t(Channel(colour.g)) << 8 | std::uint32_t(Channel(colour.b));
}

template <class Char>
float GraphicsFont::Draw(std::basic_string_view<Char> text, const Vec2& position, float size, RenderFontStyle style,
                         const Color& colour, bool dropShadow, int shadowDistance, bool colourCodes,
                         bool measureOnly) const
{
    EnsureAvailable();
    // Until the resource is loaded with a device font, nothing is drawn and the width is 0.
    if (!GetIsLoaded() || font_ == nullptr)
        return 0.0f;
    // Without codes every character is drawn; with an engine, codes also need its character
    // processing enabled.
    const bool codes = colourCodes && (gEngine == nullptr || gEngine->DoCharacterProcessing());
    const unsigned int flags = measureOnly ? RenderFont::MEASURE_ONLY : RenderFont::DRAW;

    RenderFontStyle runStyle = style;
    Color runColour = colour;
    Vec2 at = position;
    float total = 0.0f;
    std::basic_string<Char> run;
    run.reserve(std::min<std::size_t>(text.size(), kMaxRunLength));
    const auto flush = [&] {
        if (run.empty())
            return;
        // The shadow goes first so the text lies over it: offset by shadowDistance on both axes,
        // black at 66% of the run's alpha (alpha 1 packs to 168). Its width is not counted.
        if (dropShadow && !measureOnly) {
            const Vec2 shadowAt(at.x + static_cast<float>(shadowDistance), at.y + static_cast<float>(shadowDistance));
            DrawRun(*font_, run, shadowAt, size, runStyle, flags, PackColor(Color(0.0f, 0.0f, 0.0f, runColour.a * 0.66f)));
        }
        const float width = DrawRun(*font_, run, at, size, runStyle, flags, PackColor(runColour));
        // The next run starts where this one ended.
        at.x += width;
        total += width;
        run.clear();
    };

    font_->Begin();
    for (std::size_t i = 0; i < text.size(); ++i) {
        const Char character = text[i];
        unsigned int action = DRAW;
        RenderFontStyle nextStyle = runStyle;
        Color nextColour = runColour;
        if (codes) {
            // Through the unsigned type, a narrow byte 0xE9 becomes 0x00E9 rather than a
            // sign-extended 0xFFE9.
            const auto unit = [](Char c) { return static_cast<char16_t>(static_cast<std::make_unsigned_t<Char>>(c)); };
            // The last character gets 0 as its next, which ProcessCharacter treats as the end.
            action = ProcessCharacter(unit(character), i + 1 < text.size() ? unit(text[i + 1]) : u'\0', nextStyle,
                                      nextColour);
        }
        if ((action & CHANGED) != 0) {
            // What was collected keeps the colour and style it was written in.
            flush();
            runStyle = nextStyle;
            runColour = nextColour;
        }
        if ((action & DRAW) != 0) {
            run.push_back(character);
            // A long stretch of one colour and style is split into device calls of at most
            // kMaxRunLength characters.
            if (static_cast<int>(run.size()) >= kMaxRunLength)
                flush();
        }
        // Skips the code's second character, already read as next.
        if ((action & SKIP_TWO) != 0)
            ++i;
    }
    flush();
    font_->End();
    return total;
}

float GraphicsFont::DrawText(std::u16string_view text, const Vec2& position, float size, RenderFontStyle style,
                             const Color& colour, bool dropShadow, int shadowDistance, bool colourCodes,
                             bool measureOnly) const
{
    return Draw(text, position, size, style, colour, dropShadow, shadowDistance, colourCodes, measureOnly);
}

float GraphicsFont::DrawText(std::string_view text, const Vec2& position, float size, RenderFontStyle style,
                             const Color& colour, bool dropShadow, int shadowDistance, bool colourCodes,
                             bool measureOnly) const
{
    return Draw(text, position, size, style, colour, dropShadow, shadowDistance, colourCodes, measureOnly);
}

float GraphicsFont::MeasureText(std::u16string_view text, float size, RenderFontStyle style, bool colourCodes) const
{
    // White and no shadow, but the same code handling as drawing, so codes split runs and change
    // style just as they would when drawn.
    return Draw(text, Vec2(0.0f, 0.0f), size, style, Color(1.0f, 1.0f, 1.0f, 1.0f), false, 0, colourCodes, true);
}

float GraphicsFont::MeasureText(std::string_view text, float size, RenderFontStyle style, bool colourCodes) const
{
    return Draw(text, Vec2(0.0f, 0.0f), size, style, Color(1.0f, 1.0f, 1.0f, 1.0f), false, 0, colourCodes, true);
}

} // namespace GAME
