/*
 * Keeps overlay activities as owned pointers in insertion order and drives them: Update and Render
 * skip finished ones, RemoveActivity hands one back without deleting it, and Clear, which the
 * destructor also calls, deletes them all.
 */
#include "world/OverlayActivityManager.h"

#include "world/OverlayActivity.h"

#include <algorithm>

namespace GAME {

OverlayActivityManager::OverlayActivityManager() = default;

OverlayActivityManager::~OverlayActivityManager()
{
    Clear();
}

void OverlayActivityManager::AddActivity(OverlayActivity* activity)
{
    const auto held = [activity](const std::unique_ptr<OverlayActivity>& entry) { return entry.get() == activity; };
    // Holding a pointer twice would delete it twice.
    if (activity == nullptr || std::any_of(activities_.begin(), activities_.end(), held))
        return;
    // The vector's unique_ptr takes the raw pointer, so the activity is deleted on Clear or
    // destruction.
    activities_.emplace_back(activity);
}

void OverlayActivityManager::RemoveActivity(OverlayActivity* activity)
{
    const auto found = std::find_if(activities_.begin(), activities_.end(),
                                    [activity](const std::unique_ptr<OverlayActivity>& entry) {
                                        return entry.get() == activity;
                                    });
    if (found == activities_.end())
        return;
    // Released before erase, since erasing a still-owning entry would delete the activity.
    static_cast<void>(found->release()); // ownership goes back to the caller
    activities_.erase(found);
}

void OverlayActivityManager::Update(int elapsedMilliseconds)
{
    for (const auto& activity : activities_) {
        if (!activity->Finished())
            activity->Update(elapsedMilliseconds);
    }
}

void OverlayActivityManager::Render(GraphicsCanvas& canvas) const
{
    for (const auto& activity : activities_) {
        if (!activity->Finished())
            activity->Render(canvas);
    }
}

void OverlayActivityManager::Clear()
{
    activities_.clear();
}

} // namespace GAME
