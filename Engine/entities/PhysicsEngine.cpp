#include "entities/PhysicsEngine.h"

namespace GAME {

bool PhysicsEngine::Initialize()
{
    return true;
}

void PhysicsEngine::Update(const WorldVec3&) {}

} // namespace GAME
