#pragma once

#include "core/EngineApi.h"
#include "core/threads/CriticalSection.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <unordered_map>
#include <utility>
#include <vector>

namespace GAME {

// Collects a planar straight-line graph (points with a height and three further floats each,
// and segments between them) and triangulates it with a constrained Delaunay mesher.
//
// Points are deduplicated by their plan position snapped to the precision step; the first
// point at a position keeps its height and attributes. The mesher keeps every triangle that is
// enclosed by segments, whatever their direction: starting from the outside of the convex hull
// it eats triangles across unconstrained edges only, so islands inside a closed loop stay.
// Without segments nothing is enclosed and no triangles come out. Output triangles are
// counter-clockwise in the plan, hold input indices only (a vertex the mesher inserts where
// segments cross becomes the nearest input point, and triangles that then repeat an index or
// stop turning counter-clockwise are dropped), and come in a canonical order: each starts at its
// smallest index, and the list is sorted.
//
// Threads: each builder is filled on one thread; Triangulate holds the builder's lock, and
// different builders triangulate on different threads at once.
class GAME_API TriangulationData {
public:
    // Plan x, plan y, height, then three further floats.
    struct Point {
        float x = 0.0f;
        float y = 0.0f;
        float height = 0.0f;
        float attributes[3] = {0.0f, 0.0f, 0.0f};
    };
    struct PlanPosition {
        float x = 0.0f;
        float y = 0.0f;
        bool operator==(const PlanPosition& other) const { return x == other.x && y == other.y; }
    };
    using Segment = std::pair<std::uint32_t, std::uint32_t>;
    using Triangle = std::array<std::uint32_t, 3>;

    TriangulationData() = default;
    TriangulationData(const TriangulationData&) = delete;
    TriangulationData& operator=(const TriangulationData&) = delete;

    // The quantisation step of plan positions; 0 (the default) keeps them as they are.
    void SetPrecision(double step) { precision_ = step; }
    double GetPrecision() const { return precision_; }
    PlanPosition Snap(const Point& point) const;

    // The index of the point's snapped position, made when it is new.
    std::uint32_t AddPoint(const Point& point);
    // Adds both ends and the segment from a to b; a segment may be added more than once.
    void AddSegment(const Point& a, const Point& b);
    // The index of the point's snapped position, or -1.
    int FindPoint(const Point& point) const;
    // Removes the first segment from b to a when there is one, else adds the segment from a to
    // b. Nothing when either end is not a known point.
    void ToggleSegment(const Point& a, const Point& b);
    // Drops every segment whose ends lie less than 0.0001 apart in the plan.
    void RemoveShortSegments();

    // The point as stored: its snapped plan position, height and attributes.
    Point GetPoint(std::uint32_t index) const;
    std::size_t GetNumPoints() const { return positions_.size(); }
    const std::vector<Segment>& GetSegments() const { return segments_; }

    // The triangles enclosed by the segments. None (logged) when a point is not finite or the
    // mesher fails.
    std::vector<Triangle> Triangulate() const;
    // As Triangulate, except that a vertex the mesher inserts where segments cross stays a point
    // of its own, appended to the builder's points: its height and further floats lie on the
    // straight line between the ends of the first segment (in the order added) that runs through
    // it. So the triangles tile the enclosed area, but for slivers beside a crossing that
    // storing it as floats flattens or flips: those are dropped.
    std::vector<Triangle> TriangulateKeepingCrossings();
    // The mesher over plain arrays, without the lock: `points` holds x, y pairs.
    static std::vector<Triangle> RunTriangle(const std::vector<PlanPosition>& points,
                                             const std::vector<Segment>& segments);

private:
    struct PositionHash {
        std::size_t operator()(const PlanPosition& p) const;
    };
    struct Extra {
        float height = 0.0f;
        float attributes[3] = {0.0f, 0.0f, 0.0f};
    };

    mutable CriticalSection lock_;
    double precision_ = 0.0;
    std::vector<Segment> segments_;
    std::vector<PlanPosition> positions_;
    std::vector<Extra> extras_;
    std::unordered_map<PlanPosition, std::uint32_t, PositionHash> index_;
};

} // namespace GAME
