#include "terrain/mesh/OutlineEdgeSet.h"

#include <algorithm>
#include <cmath>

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
    // Merged-away edges go first, so that a run of equal keys never mixes them with live ones.
    if (removed_ > 0) {
        std::erase_if(edges_, [](const Entry& e) { return e.removed; });
        removed_ = 0;
    }
    if (!edges_.empty() && Less(start, edges_.back().edge.start))
        sorted_ = false;
    edges_.push_back({{start, end}, false});
}

void OutlineEdgeSet::Clear()
{
    edges_.clear();
    sorted_ = true;
    removed_ = 0;
}

void OutlineEdgeSet::Sort() const
{
    if (sorted_)
        return;
    std::stable_sort(edges_.begin(), edges_.end(),
                     [](const Entry& a, const Entry& b) { return Less(a.edge.start, b.edge.start); });
    sorted_ = true;
}

std::vector<OutlineEdgeSet::Edge> OutlineEdgeSet::GetEdges() const
{
    Sort();
    std::vector<Edge> edges;
    edges.reserve(GetNumEdges());
    for (const Entry& entry : edges_)
        if (!entry.removed)
            edges.push_back(entry.edge);
    return edges;
}

const OutlineEdgeSet::Entry* OutlineEdgeSet::FindFirst(const Point& start, bool& only) const
{
    const auto first = std::lower_bound(edges_.begin(), edges_.end(), start,
                                        [](const Entry& e, const Point& p) { return Less(e.edge.start, p); });
    if (first == edges_.end() || Less(start, first->edge.start) || first->removed)
        return nullptr;
    const auto next = first + 1;
    only = next == edges_.end() || Less(start, next->edge.start);
    return &*first;
}

OutlineEdgeSet::Entry* OutlineEdgeSet::FindFirst(const Point& start, bool& only)
{
    return const_cast<Entry*>(static_cast<const OutlineEdgeSet*>(this)->FindFirst(start, only));
}

void OutlineEdgeSet::Merge(float tolerance)
{
    Sort();
    std::vector<Point> starts;
    starts.reserve(edges_.size());
    for (const Entry& entry : edges_)
        if (!entry.removed)
            starts.push_back(entry.edge.start);
    for (const Point& start : starts) {
        while (MergeAt(start, tolerance)) {
        }
    }
}

bool OutlineEdgeSet::MergeAt(const Point& start, float tolerance)
{
    bool firstOnly = false;
    Entry* e1 = FindFirst(start, firstOnly);
    if (e1 == nullptr)
        return false;
    bool secondOnly = false;
    Entry* e2 = FindFirst(e1->edge.end, secondOnly);
    if (e2 == nullptr || !secondOnly)
        return false;
    double x1 = 0.0, z1 = 0.0, x2 = 0.0, z2 = 0.0;
    if (!PlanDirection(start, e1->edge.end, x1, z1) || !PlanDirection(e2->edge.start, e2->edge.end, x2, z2))
        return false;
    // Signed on purpose: an edge running back over the last one is a fold, not a straight run.
    if (x1 * x2 + z1 * z2 <= 1.0 - double(tolerance))
        return false;
    // The joined edge keeps e1's place, first at its start, so the run goes on merging from it.
    // e1 and e2 differ: e2 starts where e1 ends, and e1 has length.
    e1->edge.end = e2->edge.end;
    e2->removed = true;
    ++removed_;
    return true;
}

void OutlineEdgeSet::AddSegmentsTo(TriangulationData& triangulation) const
{
    Sort();
    for (const Entry& entry : edges_)
        if (!entry.removed)
            triangulation.AddSegment(entry.edge.start, entry.edge.end);
}

} // namespace GAME
