/*
 * Keeps an unowned list of per-frame objects and calls each one's Update in list order; Update
 * reads the list's size afresh at each step.
 */
#include "core/objects/SingletonManager.h"

#include <algorithm>

namespace GAME {

void SingletonManager::Register(SingletonInterface* object)
{
    objects_.push_back(object);
}

void SingletonManager::UnRegister(SingletonInterface* object)
{
    const auto found = std::find(objects_.begin(), objects_.end(), object);
    if (found != objects_.end())
        objects_.erase(found);
}

void SingletonManager::Update(int elapsedMilliseconds)
{
    // By index: an update may register or unregister objects.
    for (size_t i = 0; i < objects_.size(); ++i) {
        if (objects_[i] != nullptr)
            objects_[i]->Update(elapsedMilliseconds);
    }
}

} // namespace GAME
