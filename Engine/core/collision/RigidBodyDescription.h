#pragma once

#include "core/EngineApi.h"
#include "core/math/Coords.h"
#include "core/math/Vec3.h"
#include "core/objects/Name.h"

#include <string>
#include <vector>

namespace GAME {

// A bone that moves with a rag doll's rigid body, and its frame relative to the body.
struct GAME_API FusedBone {
    Name name;
    Coords coords;
    std::string nameText;
};

// One rigid body of a rag doll as a mesh file describes it: the bones it spans, its frames
// relative to them, its size and what it does. Read by the rag-doll physics. Plain value.
struct GAME_API RigidBodyDescription {
    std::string name;
    std::string parentName;
    std::string childName;
    Coords parentCoords;
    Coords childCoords;
    Vec3 extents;
    bool collides = false;
    bool playFallSound = false;
    float density = 100.0f;
    std::vector<FusedBone> fusedBones;
};

} // namespace GAME
