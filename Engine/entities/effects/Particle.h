#pragma once

#include "core/math/Vec3.h"

#include <cstdint>

namespace GAME {

// One particle of an emitter, 64 bytes; emitters keep them in one array, alive ones first.
// Position is relative to the emitter's current position (or to its region, for emitters whose
// particles do not follow it), in the region's axes.
struct Particle {
    float lifetime = 0.0f; // seconds
    float age = 0.0f;      // seconds
    float rotation = 1.0f; // degrees
    float size = 0.0f;
    float stretch = 0.0f;
    std::int32_t frame = 0;
    Vec3 position;
    Vec3 velocity; // units per second
    float red = 0.0f;
    float green = 0.0f;
    float blue = 0.0f;
    float alpha = 0.0f;
};

static_assert(sizeof(Particle) == 64);

} // namespace GAME
