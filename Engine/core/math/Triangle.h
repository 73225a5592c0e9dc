#pragma once

#include "core/EngineApi.h"
#include "core/math/Vec3.h"

namespace GAME {

// Three corners; the front is the side from which they turn counter-clockwise. Plain value, any
// thread.
struct GAME_API Triangle {
    Vec3 vertices[3];
};

static_assert(sizeof(Triangle) == 36);

} // namespace GAME
