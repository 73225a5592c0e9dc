/*
 * Widens text to 32-bit characters and, when the flags ask to draw, hands them to the device's
 * glyph drawing. Either way it returns the character count times the software glyphs' advance at
 * that size, so measuring and drawing give the same width.
 */
#include "GLFont.h"

#include "GLRenderDevice.h"

#include "SoftRender/SoftGlyphs.h"

#include <string>
#include <type_traits>

namespace GAME {

template <class Char>
float GLFont::Draw(const Char* text, int count, const Vec2& position, float size, unsigned int style,
                   unsigned int flags, std::uint32_t colour)
{
    std::u32string characters;
    // A null text, or a count of zero or less, gives no characters and a width of 0.
    for (int i = 0; text != nullptr && i < count; ++i)
        characters.push_back(static_cast<char32_t>(static_cast<std::make_unsigned_t<Char>>(text[i])));
    if (characters.empty())
        return 0.0f;
    if (flags == DRAW)
        device_.DrawGlyphs(characters, position, size, style, colour);
    return static_cast<float>(characters.size()) * SoftGlyphs::GetAdvance(size);
}

float GLFont::DrawW(const char16_t* text, int count, const Vec2& position, float size, unsigned int style,
                    unsigned int flags, std::uint32_t colour)
{
    return Draw(text, count, position, size, style, flags, colour);
}

float GLFont::DrawA(const char* text, int count, const Vec2& position, float size, unsigned int style,
                    unsigned int flags, std::uint32_t colour)
{
    return Draw(text, count, position, size, style, flags, colour);
}

} // namespace GAME
