#pragma once

#include "core/math/Vec3.h"

namespace GAME {

// A bone that emits particles along its length, positions relative to the emitter's region.
// The emitter keeps its own accumulator, count and valid flag across updates of the positions.
struct EmitterBone {
    Vec3 end;
    Vec3 start;
    float length = 0.0f;
    int emittedCount = 0;
    float accumulator = 0.0f; // only the fraction of a particle not emitted yet
    bool valid = true;
};

} // namespace GAME
