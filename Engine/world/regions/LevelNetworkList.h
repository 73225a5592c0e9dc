#pragma once

#include "core/EngineApi.h"

#include <cstddef>
#include <unordered_map>
#include <vector>

namespace GAME {

class Entity;

// The entities a server replicates to a client, in the order they were added, each once. Adding,
// removing and asking for an entity cost the same however long the list is, so that a level of
// many replicated entities unloads in time linear in them: a removal leaves a hole that the
// reads pass over, and the holes are closed, in order, once they are half the list.
// Main thread, like its level.
class GAME_API LevelNetworkList {
public:
    // False, changing nothing, when the entity is there already.
    bool Add(Entity* entity);
    // Takes the entity out, the others keeping their order; false when it was not there.
    bool Remove(const Entity* entity);
    // Takes out every entity of `sorted` (ordered by address, as std::less orders pointers), the
    // others keeping their order: a look-up each and one pass over the list, however many go.
    void RemoveSorted(const std::vector<Entity*>& sorted);
    bool Contains(const Entity* entity) const { return positions_.count(entity) != 0; }
    std::size_t Size() const { return positions_.size(); }
    bool IsEmpty() const { return positions_.empty(); }
    // The entities in order: a copy, which the caller may walk while the list changes.
    std::vector<Entity*> GetEntities() const;

private:
    void CloseHoles();

    std::vector<Entity*> slots_; // null where an entity was removed
    std::unordered_map<const Entity*, std::size_t> positions_;
};

} // namespace GAME
