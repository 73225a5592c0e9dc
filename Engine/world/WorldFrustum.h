#pragma once

#include "core/EngineApi.h"
#include "core/Frustum.h"

namespace GAME {

class Region;

// A view frustum relative to a region. A frustum without a region is seen from nowhere. Plain
// value, any thread.
class GAME_API WorldFrustum {
public:
    WorldFrustum() = default;
    WorldFrustum(Region* region, const Frustum& frustum) : region_(region), frustum_(frustum) {}

    Region* GetRegion() const { return region_; }
    const Frustum& GetRegionFrustum() const { return frustum_; }

private:
    Region* region_ = nullptr;
    Frustum frustum_;
};

} // namespace GAME
