#pragma once

#include "core/EngineApi.h"
#include "core/math/Coords.h"
#include "core/math/Vec3.h"
#include "world/coords/WorldVec3.h"

namespace GAME {

class BinaryReader;
class BinaryWriter;
class ChunkedBinaryWriter;
class Region;

// A coordinate frame in a region: an origin relative to the region and three axes in the
// region's coordinates. Plain value; like WorldVec3, the operations that may change the region
// belong to the main thread.
class GAME_API WorldCoords {
public:
    // No region, identity axes.
    WorldCoords() = default;
    // The identity frame at the region's origin.
    explicit WorldCoords(Region* region) : origin_(region, Vec3()) {}
    WorldCoords(Region* region, const Coords& coords)
        : origin_(region, coords.origin), xAxis_(coords.xAxis), yAxis_(coords.yAxis), zAxis_(coords.zAxis)
    {
    }
    WorldCoords(const WorldVec3& origin, const Vec3& xAxis, const Vec3& yAxis, const Vec3& zAxis)
        : origin_(origin), xAxis_(xAxis), yAxis_(yAxis), zAxis_(zAxis)
    {
    }

    Region* GetRegion() const { return origin_.GetRegion(); }
    const WorldVec3& GetOrigin() const { return origin_; }
    void SetOrigin(const WorldVec3& origin) { origin_ = origin; }
    const Vec3& GetXAxis() const { return xAxis_; }
    const Vec3& GetYAxis() const { return yAxis_; }
    const Vec3& GetZAxis() const { return zAxis_; }
    // The frame relative to its region.
    Coords GetRegionCoords() const { return Coords(xAxis_, yAxis_, zAxis_, origin_.GetRegionPosition()); }

    // v through the axes only.
    Vec3 TransformVector(const Vec3& v) const { return xAxis_ * v.x + yAxis_ * v.y + zAxis_ * v.z; }
    // Moves the origin as WorldVec3::Translate does, portals included; the axes stay as they are.
    void Translate(const Vec3& delta) { origin_.Translate(delta, false); }
    void ClearRotation();
    // Gram-Schmidt in the order x, y, z.
    void Orthonormalize();

    // A frame at eye with its z axis towards target, its x axis along up x forward; all axes
    // unit (a zero vector stays zero). The NoLean form keeps the z axis horizontal.
    static WorldCoords LookAt(const WorldVec3& eye, const WorldVec3& target, const Vec3& up);
    static WorldCoords LookAtNoLean(const WorldVec3& eye, const WorldVec3& target, const Vec3& up);
    // Identity axes at the point.
    static WorldCoords Translation(const WorldVec3& origin) { return WorldCoords(origin, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}); }
    // The frame rotated by angle radians about the unit axis through the pivot; the new origin is
    // reached from the pivot by a portal-aware move.
    static WorldCoords RotateAroundPoint(const WorldCoords& frame, const WorldVec3& pivot, const Vec3& axis, float angle);

    // The 64-byte stream form: the three axes (nine floats, x axis first), then the origin in its
    // 28-byte form (position and region id).
    void Read(BinaryReader& reader);
    void Write(BinaryWriter& writer) const;
    void Write(ChunkedBinaryWriter& writer) const;

private:
    WorldVec3 origin_;
    Vec3 xAxis_{1.0f, 0.0f, 0.0f};
    Vec3 yAxis_{0.0f, 1.0f, 0.0f};
    Vec3 zAxis_{0.0f, 0.0f, 1.0f};
};

// The frame w followed by c in w's terms (c applied first); the region stays w's.
GAME_API WorldCoords operator*(const WorldCoords& w, const Coords& c);
// Exactly equal axes and equal origins (WorldVec3 equality).
GAME_API bool operator==(const WorldCoords& a, const WorldCoords& b);
inline bool operator!=(const WorldCoords& a, const WorldCoords& b) { return !(a == b); }
// The origin as Lerp of points; the axes by the shorter interpolation of the two rotations.
// Frames of different regions are interpolated as if their axes were in the same region.
GAME_API WorldCoords Lerp(const WorldCoords& a, const WorldCoords& b, float t);

} // namespace GAME
