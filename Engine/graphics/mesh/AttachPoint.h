#pragma once

#include "core/EngineApi.h"
#include "core/math/Coords.h"
#include "core/objects/Name.h"

#include <string>

namespace GAME {

// A named place on a mesh where other things attach: a frame relative to one of its bones
// (identity relative to the object when the parent names no bone). Plain value.
struct GAME_API AttachPoint {
    std::string name;
    std::string parentName;
    Name parent; // the digest of parentName
    Coords coords;
};

} // namespace GAME
