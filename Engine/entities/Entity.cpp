#include "entities/Entity.h"

#include "core/Engine.h"

#include <algorithm>

namespace GAME {

GAME_DEFINE_CLASS(Entity, Object)

void Entity::Update(int)
{
    if (gEngine != nullptr)
        lastFrameUpdated_ = gEngine->GetFrameCount();
}

Entity* Entity::GetAttachedEntity(int index) const
{
    if (index < 0 || index >= GetNumAttachedEntities())
        return nullptr;
    return attached_[index];
}

void Entity::Attach(Entity* entity)
{
    if (entity != nullptr && std::find(attached_.begin(), attached_.end(), entity) == attached_.end())
        attached_.push_back(entity);
}

void Entity::Detach(Entity* entity)
{
    const auto found = std::find(attached_.begin(), attached_.end(), entity);
    if (found != attached_.end())
        *found = nullptr;
}

} // namespace GAME
