/*
 * Finds the grid cells a closed outline covers by moving each point half a cell along the sum of
 * its two edges' left normals, then scanning the moved outline in horizontal bands. The distinct z
 * values of the moved points bound the bands. In each band, the edges that span it are sorted by x
 * at the band's middle and paired left to right, and each pair fills the integer rows the band
 * touches.
 */
#include "terrain/TerrainRasterizer.h"

#include <algorithm>
#include <cmath>

namespace GAME {

namespace {

// How far the outline moves before the scan: half a cell.
constexpr double kOutlineShift = 0.5;

// An edge with its lower-z end first; never horizontal.
struct ScanEdge {
    double x0, z0, x1, z1;
    // x follows dx/dz, which stays finite for vertical edges.
    double XAt(double z) const { return x0 + (z - z0) * (x1 - x0) / (z1 - z0); }
};

struct Point {
    double x, z;
};

// The edge normals are summed without normalising, so a longer edge pulls its end points harder;
// only the sum is scaled to length kOutlineShift. For the square (0,0),(2,0),(2,2),(0,2), point 0
// gets (0,2) from its outgoing edge and (2,0) from its incoming edge, so it moves by (2,2)·0.5/√8
// to about (0.354, 0.354).
std::vector<Point> ShiftedOutline(const std::vector<Vec2>& outline)
{
    const std::size_t n = outline.size();
    std::vector<Point> sums(n, Point{0.0, 0.0});
    for (std::size_t i = 0; i < n; ++i) {
        const std::size_t j = (i + 1) % n;
        const double dx = double(outline[j].x) - outline[i].x;
        const double dz = double(outline[j].y) - outline[i].y;
        for (std::size_t k : {i, j}) {
            sums[k].x -= dz;
            sums[k].z += dx;
        }
    }
    std::vector<Point> moved(n);
    for (std::size_t i = 0; i < n; ++i) {
        const double length = std::sqrt(sums[i].x * sums[i].x + sums[i].z * sums[i].z);
        // A zero sum, from normals that cancel, gives a scale of 0 and leaves the point in place
        // instead of dividing by zero.
        const double scale = length > 0.0 ? kOutlineShift / length : 0.0;
        moved[i] = Point{outline[i].x + sums[i].x * scale, outline[i].y + sums[i].z * scale};
    }
    return moved;
}

} // namespace

void TerrainRasterizer::Scan(const std::vector<Vec2>& outline, int numX, int numZ,
                             const std::function<void(int, int)>& visit)
{
    if (outline.size() < 3 || numX <= 0 || numZ <= 0)
        return;
    for (const Vec2& p : outline) {
        if (!std::isfinite(p.x) || !std::isfinite(p.y))
            return;
    }
    const std::vector<Point> points = ShiftedOutline(outline);

    std::vector<ScanEdge> edges;
    std::vector<double> events;
    for (std::size_t i = 0; i < points.size(); ++i) {
        const Point& a = points[i];
        const Point& b = points[(i + 1) % points.size()];
        events.push_back(a.z);
        // A horizontal edge still adds its z as an event but adds no edge, so XAt never divides by
        // a zero z span.
        if (a.z == b.z)
            continue;
        edges.push_back(a.z < b.z ? ScanEdge{a.x, a.z, b.x, b.z} : ScanEdge{b.x, b.z, a.x, a.z});
    }
    std::sort(events.begin(), events.end());
    events.erase(std::unique(events.begin(), events.end()), events.end());

    std::vector<const ScanEdge*> active;
    for (std::size_t e = 0; e + 1 < events.size(); ++e) {
        const double za = events[e];
        const double zb = events[e + 1];
        active.clear();
        for (const ScanEdge& edge : edges) {
            // Edges start and end on event values, so an edge spans either the whole band or none
            // of it.
            if (edge.z0 <= za && edge.z1 >= zb)
                active.push_back(&edge);
        }
        const double middle = (za + zb) * 0.5;
        std::sort(active.begin(), active.end(),
                  [middle](const ScanEdge* a, const ScanEdge* b) { return a->XAt(middle) < b->XAt(middle); });

        // Rows at a band's limits are scanned by both neighbouring bands: for za 0.354 and zb
        // 1.646, rows 0 and 1 are scanned.
        const double lastRow = std::min(zb, double(numZ - 1));
        for (double r = std::max(std::trunc(za), 0.0); r <= lastRow; r += 1.0) {
            for (std::size_t k = 0; k + 1 < active.size(); k += 2) {
                const ScanEdge& leftEdge = *active[k];
                const ScanEdge& rightEdge = *active[k + 1];
                // The span takes the edge's x at the row's top and bottom, clipped to the edge's
                // own z range, so a slanted edge widens it. For an edge from (0,0) to (2,4) in row
                // 1, x is 0.5 and 1, and the row starts at cell 0.
                const double left = std::min(leftEdge.XAt(std::max(r, leftEdge.z0)),
                                             leftEdge.XAt(std::min(r + 1.0, leftEdge.z1)));
                const double right = std::max(rightEdge.XAt(std::max(r, rightEdge.z0)),
                                              rightEdge.XAt(std::min(r + 1.0, rightEdge.z1)));
                const double lastX = std::min(right, double(numX - 1));
                for (double x = std::max(std::trunc(left), 0.0); x <= lastX; x += 1.0)
                    visit(int(x), int(r));
            }
        }
    }
}

} // namespace GAME
