#pragma once

#include "core/EngineApi.h"
#include "core/math/Color.h"
#include "graphics/device/RenderTypes.h"

#include <string>

namespace GAME {

class GraphicsFont;

// How a kind of text looks: a font with its size, colour, attributes and shadow. The style
// manager makes them from font-style records. Plain value.
struct GAME_API FontStyle {
    const GraphicsFont* GetFont() const { return font; }

    const GraphicsFont* font = nullptr; // counted with the graphics engine by whoever loaded it
    std::string fontName;
    Color colour{1.0f, 1.0f, 1.0f, 1.0f};
    int size = 12;
    RenderFontStyle attributes = RENDER_FONT_STANDARD;
    bool dropShadow = true;
    int shadowDistance = 1;
    bool filter = false;
};

} // namespace GAME
