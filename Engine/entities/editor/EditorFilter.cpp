/*
 * Keeps a filtered flag per editor category, and a map from object id to its category plus the
 * hidden state last applied. Flags and registrations change only this bookkeeping. Sync, gated by
 * the timer, compares each object's category flag with its applied state and shows or hides only
 * the entities whose state changed.
 */
#include "entities/editor/EditorFilter.h"

#include "core/objects/ObjectManager.h"
#include "entities/Entity.h"

#include <algorithm>

namespace GAME {

EditorFilter::EditorFilter() : timer_(std::make_unique<SystemTimer>())
{
    // Every category from 1 to 7 gets an entry here and nothing adds others, so SetFilter and the
    // all/none tests always see exactly seven.
    for (int type = EDITOR_FILTER_FIRST; type <= EDITOR_FILTER_LAST; ++type)
        filters_[static_cast<EditorFilterType>(type)] = false;
}

void EditorFilter::SetTimer(std::unique_ptr<Timer> timer)
{
    if (timer == nullptr)
        return;
    timer_ = std::move(timer);
    // The new clock starts at zero, so the next sync waits a full interval.
    timer_->Reset();
}

void EditorFilter::SetFilter(EditorFilterType type, bool filtered)
{
    const auto found = filters_.find(type);
    if (found != filters_.end())
        found->second = filtered;
}

bool EditorFilter::GetFilter(EditorFilterType type) const
{
    const auto found = filters_.find(type);
    return found != filters_.end() && found->second;
}

void EditorFilter::SetFilterAll()
{
    for (auto& [type, filtered] : filters_)
        filtered = true;
}

void EditorFilter::SetFilterNone()
{
    for (auto& [type, filtered] : filters_)
        filtered = false;
}

bool EditorFilter::GetFilterAll() const
{
    return std::all_of(filters_.begin(), filters_.end(), [](const auto& entry) { return entry.second; });
}

bool EditorFilter::GetFilterNone() const
{
    return std::none_of(filters_.begin(), filters_.end(), [](const auto& entry) { return entry.second; });
}

void EditorFilter::AddFilterObject(unsigned int id, EditorFilterType type)
{
    if (id == 0)
        return;
    objects_[id] = FilterObject{false, type};
}

void EditorFilter::RemoveFilterObject(unsigned int id)
{
    objects_.erase(id);
}

bool EditorFilter::IsObjectFiltered(unsigned int id) const
{
    const auto found = objects_.find(id);
    return found != objects_.end() && found->second.hidden;
}

void EditorFilter::Sync()
{
    timer_->Update();
    // With the 500 ms interval, 400 ms since the last reset returns here, while 501 ms applies the
    // flags and restarts the count.
    if (timer_->GetTotalElapsedTime() <= kSyncIntervalMilliseconds)
        return;
    timer_->Reset();
    for (auto& [id, object] : objects_) {
        const bool filtered = GetFilter(object.type);
        if (filtered != object.hidden)
            HideShowObject(id, filtered);
        // Recorded as applied even when the id no longer names an entity.
        object.hidden = filtered;
    }
}

void EditorFilter::HideShowObject(unsigned int id, bool hide) const
{
    Object* object = ObjectManager::Get()->GetObjectById(id);
    if (object != nullptr && object->IsA(Entity::classInfo))
        static_cast<Entity*>(object)->SetVisibility(!hide);
}

} // namespace GAME
