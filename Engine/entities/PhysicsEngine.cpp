#include "entities/PhysicsEngine.h"

#include "entities/Entity.h"
#include "entities/PhysicsObject.h"

namespace GAME {

bool PhysicsEngine::Initialize()
{
    return true;
}

void PhysicsEngine::Update(const WorldVec3&) {}

void PhysicsEngine::SetEntityLinearVelocity(Entity* entity, const Vec3& velocity)
{
    if (entity == nullptr || !AddEntityToSimulation(entity))
        return;
    if (PhysicsObject* body = entity->GetPhysicsObject())
        body->SetLinearVelocity(velocity);
}

Vec3 PhysicsEngine::GetEntityLinearVelocity(const Entity* entity) const
{
    const PhysicsObject* body = entity != nullptr ? entity->GetPhysicsObject() : nullptr;
    return body != nullptr ? body->GetLinearVelocity() : Vec3(0.0f, 0.0f, 0.0f);
}

} // namespace GAME
