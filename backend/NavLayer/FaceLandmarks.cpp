/*
 * Builds, once per ground, the table of landmark distance spans that the face search's estimate
 * reads. The constructor first lays a graph over six points per face (its corners and edge
 * middles), each point joined to every other point of its face and to the matching points across
 * each joined edge. It then picks the landmarks one by one, each the point farthest from those
 * already chosen. From each landmark it runs a shortest-distance search and stores, for every
 * face, the least and greatest distance among its six points. Finally it frees the graph, so
 * Distances works only while the constructor runs.
 */
#include "FaceLandmarks.h"

#include "NavGround.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <queue>

namespace GAME::Nav {

namespace {

// Marks a point the shortest-distance search never reached.
constexpr double kUnreached = std::numeric_limits<double>::infinity();
// The bound a span keeps for a face that a landmark does not reach; because it is finite and huge,
// both differences in Bound come out far below zero for such a face.
constexpr float kNowhere = 1e30f;
// Points of a face: its corners, then the middles of its edges (edge k from corner k to k + 1).
constexpr int kPoints = 6;

// Point j of the face: j 0 to 2 is that corner, j 3 to 5 the middle of edge j - 3 (j 3 is halfway
// between corners 0 and 1); coordinates are summed as doubles so large integer corners cannot
// overflow.
DPoint PointOf(const NavGround& ground, int face, int j)
{
    if (j < 3)
        return ToD(ground.Corner(face, j));
    const Point a = ground.Corner(face, j - 3);
    const Point b = ground.Corner(face, j - 2);
    return {(double(a.x) + double(b.x)) * 0.5, (double(a.y) + double(b.y)) * 0.5};
}

} // namespace

FaceLandmarks::FaceLandmarks(const NavGround& ground)
{
    const int faces = ground.GetNumFaces();
    // A face a landmark does not reach spans everything, which bounds nothing.
    spans_.assign(static_cast<std::size_t>(faces) * kLandmarks, Span{-kNowhere, kNowhere});
    // An empty ground keeps an empty table and builds no graph.
    if (faces == 0)
        return;
    // The graph must exist before any call to Distances.
    BuildLinks(ground);

    // Landmarks far apart: each the point farthest from those chosen so far, starting from the
    // point farthest from an arbitrary one.
    const int points = faces * kPoints;
    std::vector<double> distance;
    // Distances from corner 0 of face 0, used only to choose the first landmark.
    Distances(0, distance);
    // For each point, its distance to the nearest landmark chosen so far.
    std::vector<double> nearest(static_cast<std::size_t>(points), kUnreached);
    // The index of the greatest finite distance; ties keep the lower index, and it returns 0 when
    // nothing is reached.
    const auto farthest = [&](const std::vector<double>& from) {
        int best = 0;
        for (int p = 0; p < points; ++p)
            if (from[p] != kUnreached && (from[best] == kUnreached || from[p] > from[best]))
                best = p;
        return best;
    };
    int source = farthest(distance);
    for (int l = 0; l < kLandmarks; ++l) {
        Distances(source, distance);
        for (int f = 0; f < faces; ++f) {
            const double* d = &distance[static_cast<std::size_t>(f) * kPoints];
            const double low = *std::min_element(d, d + kPoints);
            const double high = *std::max_element(d, d + kPoints);
            // The points of a face all link to one another, so either all six are reached or none
            // is; an unreached face keeps its unbounded span.
            if (high != kUnreached)
                spans_[static_cast<std::size_t>(f) * kLandmarks + l] = {static_cast<float>(low), static_cast<float>(high)};
        }
        for (int p = 0; p < points; ++p)
            nearest[p] = std::min(nearest[p], distance[p]);
        // A chosen landmark has distance 0 in `nearest`, so it is not chosen again while any point
        // lies farther off.
        source = farthest(nearest);
    }
    // The graph is freed here because only the spans are read after construction.
    links_ = {};
    linkStart_ = {};
}

void FaceLandmarks::BuildLinks(const NavGround& ground)
{
    const int faces = ground.GetNumFaces();
    // One list of links per point (index face * 6 + point), later packed into one flat array.
    std::vector<std::vector<Link>> links(static_cast<std::size_t>(faces) * kPoints);
    // Links are undirected: each pair is stored from both ends at the same cost.
    const auto join = [&](int p, int q, double cost) {
        links[p].push_back({q, cost});
        links[q].push_back({p, cost});
    };
    for (int f = 0; f < faces; ++f) {
        // Within the face every point sees every other.
        for (int i = 0; i < kPoints; ++i) {
            const DPoint a = PointOf(ground, f, i);
            for (int j = i + 1; j < kPoints; ++j) {
                const DPoint b = PointOf(ground, f, j);
                join(f * kPoints + i, f * kPoints + j, std::hypot(b.x - a.x, b.y - a.y));
            }
        }
        // Across each joined edge (once, from the lower face) to the same points of the face
        // beyond: the edge k -> k + 1 is its edge k' -> k' + 1 reversed.
        for (int k = 0; k < 3; ++k) {
            const int g = ground.GetFace(f).neighbour[k];
            // Skips edges with no neighbour (negative index) and edges already joined from the
            // lower face, so each shared edge is joined once.
            if (g <= f)
                continue;
            for (int m = 0; m < 3; ++m) {
                if (ground.GetFace(g).neighbour[m] != f)
                    continue;
                // Because the shared edge runs the other way, f's corner k meets g's corner m + 1.
                // For example, with k = 0 and m = 2, f's corners 0 and 1 meet g's corners 0 and 2,
                // and the two middles meet.
                const int pairs[3][2] = {{3 + k, 3 + m}, {k, (m + 1) % 3}, {(k + 1) % 3, m}};
                for (const auto& pair : pairs) {
                    const DPoint a = PointOf(ground, f, pair[0]);
                    const DPoint b = PointOf(ground, g, pair[1]);
                    join(f * kPoints + pair[0], g * kPoints + pair[1], std::hypot(b.x - a.x, b.y - a.y));
                }
                // Only g's first edge that leads back to f is joined.
                break;
            }
        }
    }
    // linkStart_[p] is where point p's links begin in links_, and linkStart_[p + 1] is where they
    // end; the last entry is the total count.
    linkStart_.assign(links.size() + 1, 0);
    for (std::size_t p = 0; p < links.size(); ++p)
        linkStart_[p + 1] = linkStart_[p] + static_cast<std::int32_t>(links[p].size());
    links_.clear();
    links_.reserve(static_cast<std::size_t>(linkStart_.back()));
    for (const std::vector<Link>& own : links)
        links_.insert(links_.end(), own.begin(), own.end());
}

// Dijkstra's search over the packed graph; there is one entry in `out` per point.
void FaceLandmarks::Distances(int source, std::vector<double>& out) const
{
    out.assign(linkStart_.size() - 1, kUnreached);
    using Entry = std::pair<double, int>;
    // A min-heap on distance; stale entries are left in it rather than updated.
    std::priority_queue<Entry, std::vector<Entry>, std::greater<Entry>> open;
    out[source] = 0.0;
    open.push({0.0, source});
    while (!open.empty()) {
        const auto [d, p] = open.top();
        open.pop();
        // An entry pushed before a shorter distance was found for its point is skipped.
        if (d > out[p])
            continue;
        for (std::int32_t i = linkStart_[p]; i < linkStart_[p + 1]; ++i) {
            const Link& link = links_[i];
            const double cost = d + link.cost;
            // A point is pushed again only when its distance strictly improves.
            if (cost < out[link.to]) {
                out[link.to] = cost;
                open.push({cost, link.to});
            }
        }
    }
}

// Copies the face's spans into a value the search keeps, so Bound compares each face against that
// copy.
FaceLandmarks::Goal FaceLandmarks::GoalAt(int face) const
{
    Goal goal;
    for (int l = 0; l < kLandmarks; ++l) {
        const Span& span = spans_[static_cast<std::size_t>(face) * kLandmarks + l];
        goal.low[l] = span.low;
        goal.high[l] = span.high;
    }
    return goal;
}

} // namespace GAME::Nav
