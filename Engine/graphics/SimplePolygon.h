#pragma once

#include "core/EngineApi.h"
#include "core/math/Vec2.h"

#include <cstdint>
#include <vector>

namespace GAME {

// A closed 2D outline without self-intersections (the last point joins the first): ground
// contours on the world's x and z. One thread at a time.
class GAME_API SimplePolygon {
public:
    struct Point {
        float x = 0.0f;
        // The world's z.
        float y = 0.0f;
        // Carried along unchanged for the polygon's users.
        std::uint32_t data[4] = {0, 0, 0, 0};
    };

    int GetNumPoints() const { return static_cast<int>(points_.size()); }
    Point& GetPoint(int i) { return points_[static_cast<std::size_t>(i)]; }
    const Point& GetPoint(int i) const { return points_[static_cast<std::size_t>(i)]; }
    void AddPoint(const Point& p) { points_.push_back(p); }
    void Clear() { points_.clear(); }

    // Positive when c lies to the left of the line a to b (y up).
    static float Orient2D(const Point& a, const Point& b, const Point& c)
    {
        return (c.y - a.y) * (b.x - a.x) - (b.y - a.y) * (c.x - a.x);
    }

    // The point of least x (the first on ties); -1 when there are no points.
    int GetLeftmostPoint() const;
    // Negative for counter-clockwise order with y up.
    float GetSignedArea() const;
    // Decided at the leftmost point, which is always convex; false below three points.
    bool IsClockwise() const;
    // Winding test: true when the outline winds around p (a point on the outline may go either way).
    bool Contains(const Vec2& p) const;
    void Reverse();
    // Joins a hole lying inside this outline into it through a bridge from the first outer point
    // (at or left of the hole's leftmost point h) whose corner opens towards h and whose bridge
    // to h crosses no edge: the outline runs to that point, around the hole from h back to h,
    // back to the point, and on. It gains the hole's points and two repeated ones; when no outer
    // point qualifies it stays unchanged.
    void MergeHole(const SimplePolygon& hole);

private:
    // Whether the segment from outline point oi to h crosses an edge that does not end at oi.
    bool BridgeCrossesOutline(std::size_t oi, const Point& h) const;

    std::vector<Point> points_;
};

} // namespace GAME
