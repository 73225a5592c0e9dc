#pragma once

#include "core/Coords.h"
#include "core/EngineApi.h"
#include "core/Vec3.h"
#include "world/WorldVec3.h"

namespace GAME {

class BinaryReader;
class BinaryWriter;
class Region;

// A coordinate frame in a region: an origin relative to the region and three axes in the
// region's coordinates. Plain value, any thread.
class GAME_API WorldCoords {
public:
    WorldCoords() = default;
    WorldCoords(Region* region, const Coords& coords)
        : origin_(region, coords.origin), xAxis_(coords.xAxis), yAxis_(coords.yAxis), zAxis_(coords.zAxis)
    {
    }

    Region* GetRegion() const { return origin_.GetRegion(); }
    const WorldVec3& GetOrigin() const { return origin_; }
    void SetOrigin(const WorldVec3& origin) { origin_ = origin; }
    // The frame relative to its region.
    Coords GetRegionCoords() const { return Coords(xAxis_, yAxis_, zAxis_, origin_.GetRegionPosition()); }

    // The 52-byte stream form: the three axes (nine floats, x axis first), then the origin's
    // position (three floats) and its region's 16-byte id. Regions have no ids yet: the id is
    // written as zeros and read back as no region.
    void Read(BinaryReader& reader);
    void Write(BinaryWriter& writer) const;

private:
    WorldVec3 origin_;
    Vec3 xAxis_{1.0f, 0.0f, 0.0f};
    Vec3 yAxis_{0.0f, 1.0f, 0.0f};
    Vec3 zAxis_{0.0f, 0.0f, 1.0f};
};

} // namespace GAME
