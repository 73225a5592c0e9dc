#pragma once

#include "core/math/Vec3.h"
#include "world/coords/WorldVec3.h"

#include <string>

namespace GAME {

// One thing an entity asks the map to show: what kind of mark, its text, where it stands and
// which way it faces. The kinds are the host's to read. Plain value.
struct MinimapGameNugget {
    int kind = 0;
    std::u16string text;
    WorldVec3 position;
    Vec3 direction;
};

} // namespace GAME
