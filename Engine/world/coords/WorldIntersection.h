#pragma once

#include "core/EngineApi.h"
#include "core/math/MathUtil.h"
#include "world/coords/WorldVec3.h"

#include <cstdint>

namespace GAME {

// What a ray query over the world hit: the distance along the ray (+infinity when nothing was
// hit), the point, a word the world's ray queries leave as it was, and the last word of the
// level's hit record, copied unchanged. Plain value, any thread.
struct GAME_API WorldIntersection {
    float distance = Infinity;
    WorldVec3 point;
    std::uint32_t unused = 0;
    std::uint32_t hitData = 0;
};

} // namespace GAME
