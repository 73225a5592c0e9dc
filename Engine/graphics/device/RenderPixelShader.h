#pragma once

#include "core/EngineApi.h"

namespace GAME {

// A compiled pixel program: an opaque handle of the back end.
class GAME_API RenderPixelShader {
public:
    virtual ~RenderPixelShader() = default;
};

} // namespace GAME
