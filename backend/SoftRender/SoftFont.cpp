/*
 * Font that draws nothing: each call is logged to the device's recorder, and the draw calls return
 * a width worked out from the character count alone.
 */
#include "SoftFont.h"

#include "SoftRenderDevice.h"

namespace GAME {

SoftFont::SoftFont(SoftRenderDevice& device, std::string name, const void* data, unsigned int length)
    : device_(device), name_(std::move(name))
{
    // With null data the font keeps no bytes and length is ignored.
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

float SoftFont::DrawW(const char16_t* text, int count, const Vec2& position, float size, unsigned int style,
                      unsigned int flags, std::uint32_t colour)
{
    device_.GetRecorder().Record("DrawW", this, count, position.x, position.y, size, style, flags, colour);
    // Half the size per character: 10 characters at size 16 give 80; null text or a count of 0 or
    // less gives 0, though the call is still recorded.
    return text != nullptr && count > 0 ? static_cast<float>(count) * size * 0.5f : 0.0f;
}

float SoftFont::DrawA(const char* text, int count, const Vec2& position, float size, unsigned int style,
                      unsigned int flags, std::uint32_t colour)
{
    device_.GetRecorder().Record("DrawA", this, count, position.x, position.y, size, style, flags, colour);
    return text != nullptr && count > 0 ? static_cast<float>(count) * size * 0.5f : 0.0f;
}

} // namespace GAME
