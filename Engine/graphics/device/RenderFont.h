#pragma once

#include "core/EngineApi.h"
#include "core/math/Vec2.h"

#include <cstdint>

namespace GAME {

// A font of the back end, made from a font file's bytes. Text is drawn between Begin and End;
// main thread.
class GAME_API RenderFont {
public:
    enum Flags : unsigned int {
        DRAW = 0x120,
        MEASURE_ONLY = 0x520,
    };

    virtual ~RenderFont() = default;

    virtual void Begin() = 0;
    virtual void End() = 0;
    // Draws (or with MEASURE_ONLY only measures) a run of characters whose top-left is at
    // `position`, `size` pixels high, in `colour` packed as 0xAARRGGBB; `style` holds the bold and
    // italic bits of the caller. Returns the run's width in pixels.
    virtual float DrawW(const char16_t* text, int count, const Vec2& position, float size, unsigned int style,
                        unsigned int flags, std::uint32_t colour) = 0;
    virtual float DrawA(const char* text, int count, const Vec2& position, float size, unsigned int style,
                        unsigned int flags, std::uint32_t colour) = 0;
};

} // namespace GAME
