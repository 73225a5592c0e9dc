#pragma once

#include "core/EngineApi.h"

namespace GAME {

// A compiled vertex program: an opaque handle of the back end.
class GAME_API RenderVertexShader {
public:
    virtual ~RenderVertexShader() = default;
};

} // namespace GAME
