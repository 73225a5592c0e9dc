#pragma once

#include "core/EngineApi.h"
#include "core/Vec3.h"

namespace GAME {

class Region;

// A position relative to a region. Plain value, any thread.
class GAME_API WorldVec3 {
public:
    WorldVec3() = default;
    WorldVec3(Region* region, const Vec3& position) : region_(region), position_(position) {}

    Region* GetRegion() const { return region_; }
    const Vec3& GetRegionPosition() const { return position_; }

private:
    Region* region_ = nullptr;
    Vec3 position_;
};

} // namespace GAME
