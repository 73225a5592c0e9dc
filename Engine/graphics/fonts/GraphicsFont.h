#pragma once

#include "core/EngineApi.h"
#include "core/math/Color.h"
#include "core/math/Vec2.h"
#include "data/resources/Resource.h"
#include "graphics/device/RenderTypes.h"

#include <string>
#include <string_view>

namespace GAME {

class GraphicsEngine;
class RenderFont;

// The font resource: the file goes to the render device, which makes the font that measures and
// draws text. A file that begins with "FNT" and the byte 1 is of an old format whose contents are
// not used (the device makes its font of that name); anything else goes to the device whole.
//
// Displayed text may carry codes (when the engine's character processing is on): "^" and a colour
// letter changes the colour, "&B", "&I" and "&S" the style, "{" and "}" are not drawn
// (ProcessCharacter has the whole table).
//
// Threads: Initialize and Destroy run with the resource locked on the loader's thread or the one
// that needs the font; drawing and measuring belong to the main thread.
class GAME_API GraphicsFont : public Resource {
public:
    // What ProcessCharacter answers, as bits.
    enum CharacterAction : unsigned int {
        SKIP_ONE = 0,
        DRAW = 1,      // draw this character
        SKIP_TWO = 2,  // skip this character and the next
        CHANGED = 4,   // the colour or style changed: the current run ends
    };

    // Characters a run of drawn text holds at most before it is drawn.
    static constexpr int kMaxRunLength = 511;

    GraphicsFont(BaseResourceManager* manager, const std::string& fileName);
    ~GraphicsFont() override;

    InitResult Initialize(const void* data, int size) override;
    void Destroy() override;

    // The device's font; null until loaded or when the device made none.
    RenderFont* GetRenderFont() const { return font_; }

    // What a character of displayed text does, seen with the character after it (0 at the end):
    // an answer of CharacterAction bits; colour and style changes are made in place.
    static unsigned int ProcessCharacter(char16_t character, char16_t next, RenderFontStyle& style, Color& colour);

    // Draws the text with its top-left at `position`, `size` pixels high, in runs split at code
    // changes, with a black shadow first when asked; returns the width drawn. `measureOnly` draws
    // nothing and returns the width. Waits for (or makes) the load.
    float DrawText(std::u16string_view text, const Vec2& position, float size, RenderFontStyle style,
                   const Color& colour, bool dropShadow, int shadowDistance, bool colourCodes,
                   bool measureOnly = false) const;
    float DrawText(std::string_view text, const Vec2& position, float size, RenderFontStyle style,
                   const Color& colour, bool dropShadow, int shadowDistance, bool colourCodes,
                   bool measureOnly = false) const;
    float MeasureText(std::u16string_view text, float size, RenderFontStyle style, bool colourCodes = true) const;
    float MeasureText(std::string_view text, float size, RenderFontStyle style, bool colourCodes = true) const;

    // The colour as the device takes it: alpha, red, green, blue from the top byte down, each
    // channel times 255 rounded and kept within 0 to 255.
    static std::uint32_t PackColor(const Color& colour);

private:
    template <class Char>
    float Draw(std::basic_string_view<Char> text, const Vec2& position, float size, RenderFontStyle style,
               const Color& colour, bool dropShadow, int shadowDistance, bool colourCodes, bool measureOnly) const;

    GraphicsEngine* const engine_;
    RenderFont* font_ = nullptr; // made and destroyed through the device
};

} // namespace GAME
