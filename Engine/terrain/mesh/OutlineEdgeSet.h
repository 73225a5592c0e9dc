#pragma once

#include "core/EngineApi.h"
#include "terrain/mesh/TriangulationData.h"

#include <cstddef>
#include <map>
#include <vector>

namespace GAME {

// Directed outline edges of a navigation mesh, filed by their start point (plan x, plan z, then
// height, compared exactly; several edges may start at one point, kept in the order added).
// Merge joins straight runs so that the triangulation gets one segment per run instead of one
// per cell side.
//
// Threads: one at a time; each region's outline has its own set.
class GAME_API OutlineEdgeSet {
public:
    using Point = TriangulationData::Point;
    struct Edge {
        Point start;
        Point end;
    };

    void Add(const Point& start, const Point& end);
    void Clear() { edges_.clear(); }
    bool IsEmpty() const { return edges_.empty(); }
    std::size_t GetNumEdges() const { return edges_.size(); }
    // In key order.
    std::vector<Edge> GetEdges() const;

    // Joins an edge with the one following it when the following one is the only edge leaving
    // their shared point and both run in nearly the same direction in the plan (dot product of
    // the unit directions above 1 - tolerance). A point where two edges leave (cells touching at
    // a corner) is never merged through, and a run never folds back on itself.
    void Merge(float tolerance);
    // Adds every edge, in key order, as a segment of the triangulation.
    void AddSegmentsTo(TriangulationData& triangulation) const;

private:
    struct PointLess {
        bool operator()(const Point& a, const Point& b) const
        {
            if (a.x != b.x)
                return a.x < b.x;
            if (a.y != b.y)
                return a.y < b.y;
            return a.height < b.height;
        }
    };
    using Map = std::multimap<Point, Point, PointLess>;

    // Merges the first edge leaving `start` with its successor; false when they do not qualify.
    bool MergeAt(const Point& start, float tolerance);

    Map edges_;
};

} // namespace GAME
