#include "world/regions/LevelNetworkList.h"


namespace GAME {

namespace {

// Fewer holes than this are left alone, so that a short list is not rewritten on every removal.
constexpr std::size_t kHolesBeforeClosing = 32;

} // namespace

bool LevelNetworkList::Add(Entity* entity)
{
    if (!positions_.emplace(entity, slots_.size()).second)
        return false;
    slots_.push_back(entity);
    return true;
}

bool LevelNetworkList::Remove(const Entity* entity)
{
    const auto found = positions_.find(entity);
    if (found == positions_.end())
        return false;
    slots_[found->second] = nullptr;
    positions_.erase(found);
    if (positions_.empty()) {
        slots_.clear();
        return true;
    }
    const std::size_t holes = slots_.size() - positions_.size();
    if (holes >= kHolesBeforeClosing && holes * 2 >= slots_.size())
        CloseHoles();
    return true;
}

void LevelNetworkList::RemoveSorted(const std::vector<Entity*>& sorted)
{
    if (positions_.empty() || sorted.empty())
        return;
    // One look-up an entity, each independent of the last: a binary search of the whole batch
    // for every slot waited on memory at each step of a large level's batch.
    std::size_t removed = 0;
    for (const Entity* entity : sorted) {
        const auto found = positions_.find(entity);
        if (found == positions_.end() || slots_[found->second] == nullptr)
            continue;
        slots_[found->second] = nullptr;
        ++removed;
    }
    if (removed == 0)
        return;
    // A level's unload takes them all: the table is emptied whole, without a look-up each.
    if (removed == positions_.size()) {
        positions_.clear();
        slots_.clear();
        return;
    }
    for (const Entity* entity : sorted)
        positions_.erase(entity);
    // Closed at once rather than left for later removals: after a level's unload few are left.
    CloseHoles();
}

std::vector<Entity*> LevelNetworkList::GetEntities() const
{
    std::vector<Entity*> entities;
    entities.reserve(positions_.size());
    for (Entity* entity : slots_) {
        if (entity != nullptr)
            entities.push_back(entity);
    }
    return entities;
}

void LevelNetworkList::CloseHoles()
{
    std::size_t next = 0;
    for (Entity* entity : slots_) {
        if (entity == nullptr)
            continue;
        positions_[entity] = next;
        slots_[next++] = entity;
    }
    slots_.resize(next);
}

} // namespace GAME
