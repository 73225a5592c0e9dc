#pragma once

#include "core/EngineApi.h"
#include "core/math/ABBox.h"
#include "core/math/Vec3.h"
#include "world/coords/WorldVec3.h"

namespace GAME {

struct WorldRay;

// An axis-aligned box around a point of a region; the half extents are in that region's
// coordinates. Plain value; GetMin and GetMax move points between regions and belong to the main
// thread.
class GAME_API WorldABBox {
public:
    WorldABBox() = default;
    WorldABBox(const WorldVec3& center, const Vec3& halfExtents) : center_(center), half_(halfExtents) {}

    const WorldVec3& GetCenter() const { return center_; }
    const Vec3& GetHalfExtents() const { return half_; }
    Region* GetRegion() const { return center_.GetRegion(); }
    // The box in its centre's region.
    ABBox GetRegionBox() const { return ABBox(center_.GetRegionPosition(), half_); }

    // The corners reached from the centre by portal-aware moves; either may lie in another region.
    WorldVec3 GetMin() const;
    WorldVec3 GetMax() const;
    // Faces included; false when either point has no region.
    bool Contains(const WorldVec3& point) const;
    // 0 when the ray starts inside, else the distance to the face it enters; +infinity on a miss.
    float GetIntersection(const WorldRay& ray) const;

private:
    WorldVec3 center_;
    Vec3 half_;
};

} // namespace GAME
