#pragma once

#include "core/EngineApi.h"
#include "core/math/Coords.h"
#include "core/math/Vec3.h"

namespace GAME {

struct ABBox;
struct Frustum;
struct Ray;

// An oriented box: half extents along the unit axes of its frame, centred on the frame's origin.
// Plain value, any thread.
struct GAME_API OBBox {
    Vec3 extents;
    Coords coords;

    constexpr OBBox() = default;
    constexpr OBBox(const Vec3& e, const Coords& c) : extents(e), coords(c) {}

    bool operator==(const OBBox& o) const = default;

    // The same box with identity axes.
    static OBBox FromABBox(const ABBox& abb);

    // The ABBox corner order, each sign applied to the matching box axis.
    void GetCorners(Vec3 out[8]) const;

    // Conservative plane test, done in the box's own frame.
    bool IntersectsFrustum(const Frustum& frustum) const;
    // Exact test: a face of the box meets the frustum, or the frustum lies wholly inside the box.
    bool IntersectsFrustumExact(const Frustum& frustum) const;
    // Slab test with a unit ray direction: the entry distance, the exit distance when the ray
    // starts on or inside a face, 0 when it starts strictly inside, Infinity on a miss.
    float GetIntersection(const Ray& ray) const;
};

static_assert(sizeof(OBBox) == 60);

// The box mapped through a frame: its extents, the frame's axes, its centre mapped as a point.
GAME_API OBBox TransformABBox(const Coords& coords, const ABBox& abb);
// The box mapped through a frame (the box's own frame applied first).
GAME_API OBBox TransformOBBox(const Coords& coords, const OBBox& obb);

} // namespace GAME
