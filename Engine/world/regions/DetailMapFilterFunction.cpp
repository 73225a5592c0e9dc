/*
 * Accepts an entity only when it is non-null and says it is included in the minimap.
 */
#include "world/regions/DetailMapFilterFunction.h"

#include "entities/Entity.h"

namespace GAME {

bool DetailMapFilterFunction::operator()(const Entity* entity) const
{
    return entity != nullptr && entity->IncludeInMinimap();
}

} // namespace GAME
