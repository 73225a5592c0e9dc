#pragma once

#include <cstdint>

namespace GAME {

// How the physics engine treats an entity. Only a rigid body and a rag doll are simulated; any
// other value means the entity is never given a physics object.
enum PhysicsType : std::uint32_t {
    PHYSICS_TYPE_NONE = 0,
    PHYSICS_TYPE_NOT_SIMULATED = 1,
    PHYSICS_TYPE_RIGID_BODY = 2,
    PHYSICS_TYPE_RAG_DOLL = 3,
};

} // namespace GAME
