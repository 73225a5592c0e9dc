#pragma once

#include "core/EngineApi.h"

namespace GAME {

class GraphicsFont;

// A font style record: a font with its size and colours.
class GAME_API FontStyle {
public:
    GraphicsFont* GetFont() const { return font_; }

private:
    GraphicsFont* font_ = nullptr;
};

} // namespace GAME
