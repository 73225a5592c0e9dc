#include "terrain/mesh/OutlineEdgeSet.h"

#include <cmath>
#include <iterator>

namespace GAME {

namespace {

// The unit direction in the plan; false for an edge without length there.
bool PlanDirection(const OutlineEdgeSet::Point& from, const OutlineEdgeSet::Point& to, double& dx, double& dz)
{
    dx = double(to.x) - double(from.x);
    dz = double(to.y) - double(from.y);
    const double length = std::sqrt(dx * dx + dz * dz);
    if (!(length > 0.0) || !std::isfinite(length))
        return false;
    dx /= length;
    dz /= length;
    return true;
}

} // namespace

void OutlineEdgeSet::Add(const Point& start, const Point& end)
{
    edges_.emplace(start, end);
}

std::vector<OutlineEdgeSet::Edge> OutlineEdgeSet::GetEdges() const
{
    std::vector<Edge> edges;
    edges.reserve(edges_.size());
    for (const auto& [start, end] : edges_)
        edges.push_back({start, end});
    return edges;
}

void OutlineEdgeSet::Merge(float tolerance)
{
    std::vector<Point> starts;
    starts.reserve(edges_.size());
    for (const auto& entry : edges_)
        starts.push_back(entry.first);
    for (const Point& start : starts) {
        while (MergeAt(start, tolerance)) {
        }
    }
}

bool OutlineEdgeSet::MergeAt(const Point& start, float tolerance)
{
    const auto e1 = edges_.lower_bound(start);
    if (e1 == edges_.end() || PointLess()(start, e1->first))
        return false;
    const Point middle = e1->second;
    const auto [e2, past] = edges_.equal_range(middle);
    if (e2 == past || std::next(e2) != past)
        return false;
    double x1 = 0.0, z1 = 0.0, x2 = 0.0, z2 = 0.0;
    if (!PlanDirection(e1->first, middle, x1, z1) || !PlanDirection(middle, e2->second, x2, z2))
        return false;
    // Signed on purpose: an edge running back over the last one is a fold, not a straight run.
    if (x1 * x2 + z1 * z2 <= 1.0 - double(tolerance))
        return false;
    // The joined edge keeps e1's place, first at its start, so the run goes on merging from it.
    // e1 and e2 differ: e2 starts where e1 ends, and e1 has length.
    e1->second = e2->second;
    edges_.erase(e2);
    return true;
}

void OutlineEdgeSet::AddSegmentsTo(TriangulationData& triangulation) const
{
    for (const auto& [start, end] : edges_)
        triangulation.AddSegment(start, end);
}

} // namespace GAME
