/*
 * Computes exact shortest-way lengths. The constructor grows each square into an eight-corner
 * region, files the regions in a uniform grid, and keeps as bends the corners the centre may stand
 * on. Shortest first tries the straight segment, then runs A* from the start over the bends.
 * ArcsOf builds the arcs between mutually tangent, mutually visible bends on first use and caches
 * them. Clear walks the grid cells along a segment and stamps each region so that it is tested
 * only once per call.
 */
#include "support/ShortestWays.h"

#include <algorithm>
#include <cmath>
#include <queue>
#include <utility>

namespace GAME::TestSupport {

namespace {

// Clockwise regions: inside is right of every edge.
double Side(double px, double py, double qx, double qy, double rx, double ry)
{
    // This is the cross product of p→q and p→r: positive when r is left of the line, negative when
    // right, zero on it. For example, p=(0,0), q=(1,0), r=(0,1) gives 1.
    return (qx - px) * (ry - py) - (qy - py) * (rx - px);
}

} // namespace

ShortestWays::ShortestWays(double roomSize, double a, double b, const std::vector<std::array<double, 4>>& squares)
    : low_(b), high_(roomSize - b)
{
    double largest = 0.0;
    for (const auto& [x0, y0, x1, y1] : squares) {
        // The corners run clockwise from the top-left and are cut by a and b. For example, square
        // (0,0,1,1) with a=1, b=2 starts (-2,2), (-1,3), (2,3), (3,2).
        regions_.push_back({{x0 - b, y1 + a}, {x0 - a, y1 + b}, {x1 + a, y1 + b}, {x1 + b, y1 + a},
                            {x1 + b, y0 - a}, {x1 + a, y0 - b}, {x0 - a, y0 - b}, {x0 - b, y0 - a}});
        largest = std::max({largest, x1 - x0 + 2 * b, y1 - y0 + 2 * b});
    }
    // Cells about a region's size: a region meets a few, a line walks few.
    cell_ = std::max(largest, roomSize / 256.0);
    // One cell beyond ceil(size / cell) covers corners at the far wall; CellOf clamps anything
    // further out.
    cells_ = std::max(1, static_cast<int>(std::ceil(roomSize / cell_)) + 1);
    grid_.resize(static_cast<std::size_t>(cells_) * cells_);
    seen_.assign(regions_.size(), 0);
    for (std::size_t i = 0; i < regions_.size(); ++i) {
        const Region& r = regions_[i];
        // A region's box runs from corner 0's x to corner 3's x and from corner 5's y to corner
        // 1's y.
        const int x0 = CellOf(r[0].x), x1 = CellOf(r[3].x), y0 = CellOf(r[5].y), y1 = CellOf(r[1].y);
        for (int y = y0; y <= y1; ++y)
            for (int x = x0; x <= x1; ++x)
                grid_[static_cast<std::size_t>(y) * cells_ + x].push_back(static_cast<int>(i));
    }
    for (const Region& region : regions_) {
        const std::size_t m = region.size();
        for (std::size_t k = 0; k < m; ++k) {
            const Corner& c = region[k];
            // A corner is a bend only if the centre may stand there: within the walls and not
            // strictly inside any region. Its neighbours are kept for the tangency test.
            if (c.x >= low_ && c.x <= high_ && c.y >= low_ && c.y <= high_ && !Inside(c))
                bends_.push_back({c, region[(k + m - 1) % m], region[(k + 1) % m]});
        }
    }
    arcs_.resize(bends_.size());
    arcsMade_.assign(bends_.size(), 0);
}

bool ShortestWays::Tangent(const Bend& bend, const Corner& towards)
{
    const Corner& o = bend.at;
    const double s1 = Side(o.x, o.y, towards.x, towards.y, bend.before.x, bend.before.y);
    const double s2 = Side(o.x, o.y, towards.x, towards.y, bend.after.x, bend.after.y);
    // The line is tangent unless the two neighbouring corners lie strictly on opposite sides of
    // it, beyond 1e-9. A neighbour on the line counts as either side.
    return !((s1 > 1e-9 && s2 < -1e-9) || (s1 < -1e-9 && s2 > 1e-9));
}

const std::vector<ShortestWays::Arc>& ShortestWays::ArcsOf(std::size_t u) const
{
    if (arcsMade_[u])
        return arcs_[u];
    arcsMade_[u] = 1;
    for (std::size_t v = 0; v < bends_.size(); ++v) {
        // The tangency tests at both ends run before Clear's grid walk.
        if (v == u || !Tangent(bends_[u], bends_[v].at) || !Tangent(bends_[v], bends_[u].at) ||
            !Clear(bends_[u].at, bends_[v].at))
            continue;
        arcs_[u].push_back({v, std::hypot(bends_[u].at.x - bends_[v].at.x, bends_[u].at.y - bends_[v].at.y)});
    }
    return arcs_[u];
}

int ShortestWays::CellOf(double v) const
{
    // The value is floored before clamping, so with cell_ 4, v = -0.5 gives cell 0 and v = 99
    // gives the last cell.
    return std::clamp(static_cast<int>(std::floor(v / cell_)), 0, cells_ - 1);
}

bool ShortestWays::Inside(const Corner& c) const
{
    for (const int i : grid_[static_cast<std::size_t>(CellOf(c.y)) * cells_ + CellOf(c.x)]) {
        const Region& region = regions_[i];
        bool inside = true;
        for (std::size_t k = 0; k < region.size() && inside; ++k) {
            const Corner& p = region[k];
            const Corner& q = region[(k + 1) % region.size()];
            // The point must be more than 1e-6 right of every edge, so a point on a boundary
            // counts as outside.
            inside = Side(p.x, p.y, q.x, q.y, c.x, c.y) < -1e-6;
        }
        if (inside)
            return true;
    }
    return false;
}

bool ShortestWays::ClearOf(const Region& region, const Corner& a, const Corner& b)
{
    // Clips a + t(b - a) against each edge's inner half-plane; whatever stays in [t0, t1] lies
    // inside the region.
    double t0 = 0.0, t1 = 1.0;
    for (std::size_t i = 0; i < region.size() && t0 < t1; ++i) {
        const Corner& p = region[i];
        const Corner& q = region[(i + 1) % region.size()];
        // Inside: Side(p, q, point) < 0; linear along the segment.
        const double scale = std::hypot(q.x - p.x, q.y - p.y);
        // Dividing by the edge length turns the cross products into signed distances to the edge's
        // line.
        const double da = Side(p.x, p.y, q.x, q.y, a.x, a.y) / scale;
        const double db = Side(p.x, p.y, q.x, q.y, b.x, b.y) / scale;
        constexpr double kTouch = 1e-6;
        // When both ends are on or outside this edge, no part of the segment enters, and t1 = -1
        // empties the interval.
        if (da >= -kTouch && db >= -kTouch)
            t1 = -1.0;
        else if (da < -kTouch && db < -kTouch)
            continue;
        else if (da >= -kTouch)
            t0 = std::max(t0, (da + kTouch) / (da - db));
        else
            t1 = std::min(t1, (da + kTouch) / (da - db));
    }
    // Inside parts up to 1e-9 of the segment still count as clear.
    return t1 - t0 <= 1e-9;
}

bool ShortestWays::Clear(const Corner& a, const Corner& b) const
{
    // When the 32-bit stamp wraps to 0, all marks are reset so that old stamps cannot match.
    if (++stamp_ == 0) {
        std::fill(seen_.begin(), seen_.end(), 0);
        stamp_ = 1;
    }
    // The cells of points a quarter cell apart along the segment, and those round them: every
    // region the segment enters has its box in one of them.
    const double length = std::hypot(b.x - a.x, b.y - a.y);
    // For example, cell_ 4 and length 10 give ceil(10 / 1) + 1 = 11 steps.
    const int steps = static_cast<int>(std::ceil(length / (cell_ / 4))) + 1;
    int lastX = -2, lastY = -2;
    for (int s = 0; s <= steps; ++s) {
        const double t = double(s) / steps;
        const int cx = CellOf(a.x + (b.x - a.x) * t), cy = CellOf(a.y + (b.y - a.y) * t);
        if (cx == lastX && cy == lastY)
            continue;
        lastX = cx;
        lastY = cy;
        for (int y = std::max(0, cy - 1); y <= std::min(cells_ - 1, cy + 1); ++y)
            for (int x = std::max(0, cx - 1); x <= std::min(cells_ - 1, cx + 1); ++x)
                for (const int i : grid_[static_cast<std::size_t>(y) * cells_ + x]) {
                    if (seen_[i] == stamp_)
                        continue;
                    seen_[i] = stamp_;
                    if (!ClearOf(regions_[i], a, b))
                        return false;
                }
    }
    return true;
}

double ShortestWays::Shortest(double x0, double y0, double x1, double y1) const
{
    const Corner s{x0, y0}, g{x1, y1};
    if (Clear(s, g))
        return std::hypot(x1 - x0, y1 - y0);
    const auto length = [](const Corner& p, const Corner& q) { return std::hypot(p.x - q.x, p.y - q.y); };
    // A* over the bends; a shortest way leaves the start and reaches the goal along lines tangent
    // at their bends.
    const std::size_t n = bends_.size();
    std::vector<double> best(n, INFINITY);
    std::vector<char> done(n, 0);
    using Entry = std::pair<double, std::size_t>;
    std::priority_queue<Entry, std::vector<Entry>, std::greater<Entry>> open;
    for (std::size_t i = 0; i < n; ++i) {
        if (Tangent(bends_[i], s) && Clear(s, bends_[i].at)) {
            best[i] = length(s, bends_[i].at);
            // The queue key is cost so far plus the straight distance to the goal, which never
            // overstates the rest of the way.
            open.push({best[i] + length(bends_[i].at, g), i});
        }
    }
    double answer = INFINITY;
    while (!open.empty()) {
        const auto [estimate, u] = open.top();
        open.pop();
        // Once the smallest estimate reaches the best complete way found, no queued bend can
        // improve it.
        if (estimate >= answer)
            break;
        // A bend may be queued again with a lower cost; only its first pop is expanded.
        if (done[u])
            continue;
        done[u] = 1;
        if (Tangent(bends_[u], g) && Clear(bends_[u].at, g))
            answer = std::min(answer, best[u] + length(bends_[u].at, g));
        for (const Arc& arc : ArcsOf(u)) {
            const double cost = best[u] + arc.length;
            if (done[arc.to] || cost >= best[arc.to])
                continue;
            best[arc.to] = cost;
            open.push({cost + length(bends_[arc.to].at, g), arc.to});
        }
    }
    // This stays infinite when no chain of bends joins start and goal.
    return answer;
}

} // namespace GAME::TestSupport
