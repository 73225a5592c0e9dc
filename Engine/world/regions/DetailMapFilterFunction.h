#pragma once

#include "core/EngineApi.h"
#include "entities/FilterFunction.h"

namespace GAME {

class Entity;

// Keeps the entities that belong on a map: those that say they are included in the minimap.
// Set as the engine's render filter while a map image is drawn. Any thread.
class GAME_API DetailMapFilterFunction : public FilterFunction<Entity> {
public:
    bool operator()(const Entity* entity) const override;
};

} // namespace GAME
