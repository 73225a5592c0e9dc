#pragma once

#include "core/EngineApi.h"
#include "core/math/Frustum.h"

namespace GAME {

class Region;

// A view frustum relative to a region (not owned). A frustum without a region is seen from
// nowhere. Plain value, any thread.
class GAME_API WorldFrustum {
public:
    WorldFrustum() = default;
    WorldFrustum(Region* region, const Frustum& frustum) : region_(region), frustum_(frustum) {}

    void Initialize(Region* region, const Frustum& frustum)
    {
        region_ = region;
        frustum_ = frustum;
    }
    Region* GetRegion() const { return region_; }
    const Frustum& GetRegionFrustum() const { return frustum_; }
    Frustum& GetRegionFrustum() { return frustum_; }

    // The same frustum with its planes in the target region's coordinates (by the offsets); a
    // null target leaves `out` as it was.
    void GetRelativeFrustum(const Region* target, Frustum& out) const;

private:
    Region* region_ = nullptr;
    Frustum frustum_;
};

} // namespace GAME
