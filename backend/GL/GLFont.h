#pragma once

#include "graphics/device/RenderFont.h"

#include <string>

namespace GAME {

class GLRenderDevice;

// A font of the back end: whatever the font's data, text is measured and drawn in the software
// back end's glyphs (SoftGlyphs), every character half as wide as the text is high, so that both
// back ends lay text out alike. Main thread.
class GLFont final : public RenderFont {
public:
    GLFont(GLRenderDevice& device, std::string name) : device_(device), name_(std::move(name)) {}

    void Begin() override {}
    void End() override {}
    float DrawW(const char16_t* text, int count, const Vec2& position, float size, unsigned int style,
                unsigned int flags, std::uint32_t colour) override;
    float DrawA(const char* text, int count, const Vec2& position, float size, unsigned int style,
                unsigned int flags, std::uint32_t colour) override;

private:
    template <class Char>
    float Draw(const Char* text, int count, const Vec2& position, float size, unsigned int style, unsigned int flags,
               std::uint32_t colour);

    GLRenderDevice& device_;
    const std::string name_;
};

} // namespace GAME
