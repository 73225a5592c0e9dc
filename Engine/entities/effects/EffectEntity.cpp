#include "entities/EffectEntity.h"

#include "core/Engine.h"
#include "world/World.h"
#include "world/regions/Region.h"

namespace GAME {

GAME_DEFINE_CLASS(EffectEntity, Entity)

bool EffectEntity::AddToWorld(const WorldCoords& coords, bool quiet)
{
    Region* region = coords.GetRegion();
    if (region == nullptr || GetRegion() != nullptr)
        return false;
    if (World* world = gEngine != nullptr ? gEngine->GetWorld() : nullptr)
        return world->AddEntity(this, coords, quiet);
    return region->AddEntity(this, coords, quiet);
}

} // namespace GAME
