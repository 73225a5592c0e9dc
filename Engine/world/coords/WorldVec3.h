#pragma once

#include "core/EngineApi.h"
#include "core/math/Vec3.h"

namespace GAME {

class BinaryReader;
class BinaryWriter;
class ChunkedBinaryWriter;
class Region;

// A point relative to a region: the region (not owned; null means nowhere) and the position in
// that region's coordinates. Points of different regions are related by the regions' integer
// offsets from the world origin, or through the portals that join them.
// Plain value. The arithmetic runs on any thread; the operations that move a point between
// regions (Translate, PutOnFloor, Read) ask the world and belong to the main thread.
class GAME_API WorldVec3 {
public:
    // Null region at the origin.
    WorldVec3() = default;
    WorldVec3(Region* region, const Vec3& position) : region_(region), position_(position) {}

    Region* GetRegion() const { return region_; }
    const Vec3& GetRegionPosition() const { return position_; }

    // The distance from the region's origin (not a distance across regions).
    float Length() const { return position_.Length(); }

    // The vector from `other` to this point in this point's region orientation, related by the
    // regions' offsets only (portals are not followed). +infinity in every component when either
    // region is null.
    Vec3 operator-(const WorldVec3& other) const;

    // Re-expresses the same point relative to `region` by the offsets; a null region changes
    // nothing.
    void MakeRelative(Region* region);
    // Moves the position; the region stays, wherever the point ends.
    void TranslateInRegion(const Vec3& delta) { position_ += delta; }
    // Moves the point by delta. Unless portals are ignored, a portal crossed on the way takes the
    // point into the region behind it; otherwise a point that leaves its region's box moves to
    // the region of the world whose box holds it (or stays outside when there is none).
    void Translate(const Vec3& delta, bool ignorePortals);
    // Translate(delta, false), then PutOnFloor.
    bool TranslateToFloor(const Vec3& delta);
    // Moves the point onto the floor below or near it; false (unchanged) when there is none.
    bool PutOnFloor();

    // The 28-byte stream form: the position (three floats), then the region's 16-byte id (zeros
    // for a null region). Reading finds the region by id in the engine's world; an unset id or
    // one that names no region reads as a null region.
    void Read(BinaryReader& reader);
    void Write(BinaryWriter& writer) const;
    void Write(ChunkedBinaryWriter& writer) const;

private:
    Region* region_ = nullptr;
    Vec3 position_;
};

// Same region, and equal positions unless that region is null: two points of the null region
// are equal wherever they are.
GAME_API bool operator==(const WorldVec3& a, const WorldVec3& b);
inline bool operator!=(const WorldVec3& a, const WorldVec3& b) { return !(a == b); }

// A copy of a moved by t * (b - a), crossing portals on the way.
GAME_API WorldVec3 Lerp(const WorldVec3& a, const WorldVec3& b, float t);

} // namespace GAME
