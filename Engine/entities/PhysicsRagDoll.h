#pragma once

#include "core/EngineApi.h"
#include "entities/JointDescription.h"

namespace GAME {

// Rag dolls. Until rag-doll physics comes, only the conversions of the words mesh files use for
// joints are here. Any thread.
class GAME_API PhysicsRagDoll {
public:
    // "ball", "hinge", "fixed", "universal"; anything else is none.
    static JointType ToJointType(const char* text);
    // "x", "y", "z"; anything else is x.
    static JointAxis ToJointAxis(const char* text);
};

} // namespace GAME
