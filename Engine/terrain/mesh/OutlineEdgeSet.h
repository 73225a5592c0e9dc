#pragma once

#include "core/EngineApi.h"
#include "terrain/mesh/TriangulationData.h"

#include <cstddef>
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
    void Clear();
    bool IsEmpty() const { return GetNumEdges() == 0; }
    std::size_t GetNumEdges() const { return edges_.size() - removed_; }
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
    struct Entry {
        Edge edge;
        bool removed = false;
    };
    static bool Less(const Point& a, const Point& b)
    {
        if (a.x != b.x)
            return a.x < b.x;
        if (a.y != b.y)
            return a.y < b.y;
        return a.height < b.height;
    }

    // Puts the edges in key order (equal keys in the order added) once after adding.
    void Sort() const;
    // The first live edge leaving the point, and whether it is the only one; null for none.
    const Entry* FindFirst(const Point& start, bool& only) const;
    Entry* FindFirst(const Point& start, bool& only);
    // Merges the first edge leaving `start` with its successor; false when they do not qualify.
    bool MergeAt(const Point& start, float tolerance);

    // Sorted lazily: a vector with one sort beats a tree of nodes for the 10^5 edges of a large
    // terrain. An edge is only ever removed as the sole edge at its start, so the run of equal
    // keys it leaves holds removed edges only.
    mutable std::vector<Entry> edges_;
    mutable bool sorted_ = true;
    std::size_t removed_ = 0;
};

} // namespace GAME
