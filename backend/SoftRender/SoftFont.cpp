#include "SoftFont.h"

#include "SoftGlyphs.h"
#include "SoftRenderDevice.h"

#include <string>
#include <type_traits>

namespace GAME {

namespace {

// The characters as the glyphs take them, and as the call record shows them (ASCII, '?' for
// anything else).
template <class Char>
void Convert(const Char* text, int count, std::u32string& characters, std::string& shown)
{
    characters.clear();
    shown.clear();
    for (int i = 0; text != nullptr && i < count; ++i) {
        const auto character = static_cast<char32_t>(static_cast<std::make_unsigned_t<Char>>(text[i]));
        characters.push_back(character);
        shown.push_back(character >= 0x20 && character < 0x7F ? static_cast<char>(character) : '?');
    }
}

} // namespace

SoftFont::SoftFont(SoftRenderDevice& device, std::string name, const void* data, unsigned int length)
    : device_(device), name_(std::move(name))
{
    if (data != nullptr)
        data_.assign(static_cast<const std::uint8_t*>(data), static_cast<const std::uint8_t*>(data) + length);
}

void SoftFont::Begin()
{
    device_.GetRecorder().Record("BeginText", this);
}

void SoftFont::End()
{
    device_.GetRecorder().Record("EndText", this);
}

template <class Char>
float SoftFont::Draw(const char* operation, const Char* text, int count, const Vec2& position, float size,
                     unsigned int style, unsigned int flags, std::uint32_t colour)
{
    std::u32string characters;
    std::string shown;
    Convert(text, count, characters, shown);
    device_.GetRecorder().Record(operation, this, count, position.x, position.y, size, style, flags, colour, shown);
    if (characters.empty())
        return 0.0f;
    if (flags == DRAW)
        device_.DrawGlyphs(characters, position, size, style, colour);
    return static_cast<float>(characters.size()) * SoftGlyphs::GetAdvance(size);
}

float SoftFont::DrawW(const char16_t* text, int count, const Vec2& position, float size, unsigned int style,
                      unsigned int flags, std::uint32_t colour)
{
    return Draw("DrawW", text, count, position, size, style, flags, colour);
}

float SoftFont::DrawA(const char* text, int count, const Vec2& position, float size, unsigned int style,
                      unsigned int flags, std::uint32_t colour)
{
    return Draw("DrawA", text, count, position, size, style, flags, colour);
}

} // namespace GAME
