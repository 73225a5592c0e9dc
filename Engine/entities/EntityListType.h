#pragma once

#include <cstdint>

namespace GAME {

// Which entities a level's entity query keeps. Any value other than these two keeps every
// entity the query finds.
enum EntityListType : std::int32_t {
    ENTITY_LIST_ALL = 0,
    // Regions a portal leads into count only when their level is loaded and finished.
    ENTITY_LIST_LOADED_LEVELS = 1,
    // Entities that have done their initial update.
    ENTITY_LIST_INITIALIZED = 2,
    // Initialised entities that belong to the level itself.
    ENTITY_LIST_PART_OF_LEVEL = 3,
};

} // namespace GAME
