#pragma once

#include "core/math/Vec3.h"

namespace GAME {

// A straight line piece between two points, as effects hand their lines around.
struct SimpleSeg {
    Vec3 start;
    Vec3 end;

    bool operator==(const SimpleSeg&) const = default;
};

} // namespace GAME
