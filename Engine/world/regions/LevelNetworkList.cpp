#include "world/regions/LevelNetworkList.h"

#include <algorithm>
#include <functional>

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
    std::vector<Entity*> kept;
    for (Entity* entity : slots_) {
        if (entity != nullptr && !std::binary_search(sorted.begin(), sorted.end(), entity, std::less<>()))
            kept.push_back(entity);
    }
    if (kept.size() == positions_.size())
        return;
    // Rebuilt rather than erased from entry by entry: after a level's unload few are left.
    slots_ = std::move(kept);
    positions_.clear();
    positions_.reserve(slots_.size());
    for (std::size_t i = 0; i < slots_.size(); ++i)
        positions_.emplace(slots_[i], i);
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
