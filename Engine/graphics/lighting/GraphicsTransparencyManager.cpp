/*
 * Fades per-region blend amounts towards the target's region. SetTargetPosition, called once a
 * frame, moves each amount by the elapsed game time divided by the fade time, and
 * GetRegionBlendAmount reads the amounts.
 */
#include "graphics/lighting/GraphicsTransparencyManager.h"

#include "core/Engine.h"
#include "world/World.h"
#include "world/regions/Region.h"

#include <algorithm>

namespace GAME {

void GraphicsTransparencyManager::SetTargetPosition(const WorldVec3& target)
{
    target_ = target;
    timer_.Update();
    const Region* region = target.GetRegion();
    if (region == nullptr)
        return;
    const World* world = gEngine != nullptr ? gEngine->GetWorld() : nullptr;
    if (world != nullptr)
        amounts_.resize(static_cast<std::size_t>(std::max(world->GetNumRegions(), 0)), 0.0f);
    // With the fade time of 350, an elapsed time of 35 gives a step of 0.1, so a region goes fully
    // in or out over ten such calls.
    const float step = static_cast<float>(timer_.GetElapsedTime()) / static_cast<float>(fadeTime_);
    const int current = region->GetRegionIndex();
    for (std::size_t i = 0; i < amounts_.size(); ++i) {
        float& amount = amounts_[i];
        amount = static_cast<int>(i) == current ? std::min(amount + step, 1.0f) : std::max(amount - step, 0.0f);
    }
}

float GraphicsTransparencyManager::GetRegionBlendAmount(const Region* region) const
{
    if (region == nullptr)
        return 0.0f;
    const int index = region->GetRegionIndex();
    // Indices outside the amounts read 0; this includes every index before the first target that
    // has a region.
    if (index < 0 || static_cast<std::size_t>(index) >= amounts_.size())
        return 0.0f;
    return amounts_[static_cast<std::size_t>(index)];
}

} // namespace GAME
