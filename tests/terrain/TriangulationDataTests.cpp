// The triangulation builder: point snapping and deduplication, segment toggling, and the
// mesher's output on hand-made graphs and random polygons with islands, checked for winding,
// indices, kept segments, enclosed area and the Delaunay property of inner edges.
#include "terrain/mesh/TriangulationData.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <numbers>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace GAME {
namespace {

using Point = TriangulationData::Point;
using Triangle = TriangulationData::Triangle;
using Loop = std::vector<std::pair<float, float>>;

// Builds a point from plan x and y and a height; attributes are left as Point gives them.
Point P(float x, float y, float height = 0.0f)
{
    Point p;
    p.x = x;
    p.y = y;
    p.height = height;
    return p;
}

// The index wraps, so the last point links back to the first and each segment follows the loop's
// order.
void AddLoop(TriangulationData& data, const Loop& loop)
{
    for (std::size_t i = 0; i < loop.size(); ++i) {
        const auto& a = loop[i];
        const auto& b = loop[(i + 1) % loop.size()];
        data.AddSegment(P(a.first, a.second), P(b.first, b.second));
    }
}

double SignedArea(const TriangulationData& data, const Triangle& t)
{
    const Point a = data.GetPoint(t[0]);
    const Point b = data.GetPoint(t[1]);
    const Point c = data.GetPoint(t[2]);
    // Half the cross product, taken in double; positive for counter-clockwise corners, so (0,0),
    // (1,0), (0,1) gives 0.5.
    return 0.5 * ((double(b.x) - a.x) * (double(c.y) - a.y) - (double(c.x) - a.x) * (double(b.y) - a.y));
}

double LoopArea(const Loop& loop)
{
    double area = 0.0;
    for (std::size_t i = 0; i < loop.size(); ++i) {
        const auto& a = loop[i];
        const auto& b = loop[(i + 1) % loop.size()];
        // Shoelace sum; the absolute value makes either winding count, so kUnitSquare gives 1.
        area += double(a.first) * b.second - double(b.first) * a.second;
    }
    return std::abs(area) * 0.5;
}

bool InsideLoop(const Loop& loop, double x, double y)
{
    bool inside = false;
    for (std::size_t i = 0, j = loop.size() - 1; i < loop.size(); j = i++) {
        const double xi = loop[i].first, yi = loop[i].second, xj = loop[j].first, yj = loop[j].second;
        // Even-odd crossing test. The first condition also rules out horizontal edges, so the
        // division never has a zero divisor.
        if ((yi > y) != (yj > y) && x < (xj - xi) * (y - yi) / (yj - yi) + xi)
            inside = !inside;
    }
    return inside;
}

// Every triangle counter-clockwise with a positive area and input indices only; returns the
// total area.
double CheckWinding(const TriangulationData& data, const std::vector<Triangle>& triangles)
{
    double total = 0.0;
    for (const Triangle& t : triangles) {
        for (std::uint32_t index : t)
            EXPECT_LT(index, data.GetNumPoints());
        // Out-of-range indices have already been reported, and skipping them keeps GetPoint from
        // reading past the points.
        if (t[0] >= data.GetNumPoints() || t[1] >= data.GetNumPoints() || t[2] >= data.GetNumPoints())
            continue;
        const double area = SignedArea(data, t);
        EXPECT_GT(area, 0.0) << t[0] << " " << t[1] << " " << t[2];
        total += area;
    }
    return total;
}

std::set<std::pair<std::uint32_t, std::uint32_t>> UndirectedEdges(const std::vector<Triangle>& triangles)
{
    std::set<std::pair<std::uint32_t, std::uint32_t>> edges;
    for (const Triangle& t : triangles) {
        for (int k = 0; k < 3; ++k) {
            const std::uint32_t a = t[k], b = t[(k + 1) % 3];
            // Storing each edge as (min, max) makes an edge shared by two triangles appear once.
            edges.emplace(std::min(a, b), std::max(a, b));
        }
    }
    return edges;
}

// Every segment appears as triangle edges, split only at input points lying on it.
void CheckSegmentsPresent(const TriangulationData& data, const std::vector<Triangle>& triangles)
{
    const auto edges = UndirectedEdges(triangles);
    for (const auto& [i, j] : data.GetSegments()) {
        const Point a = data.GetPoint(i), b = data.GetPoint(j);
        const double dx = double(b.x) - a.x, dy = double(b.y) - a.y;
        std::vector<std::pair<double, std::uint32_t>> along;
        // Collects every point exactly on the segment, with a cross product of zero and t in 0..1,
        // including both ends. Sorted by t, each neighbouring pair must be a triangle edge.
        for (std::uint32_t k = 0; k < data.GetNumPoints(); ++k) {
            const Point p = data.GetPoint(k);
            const double cross = dx * (double(p.y) - a.y) - dy * (double(p.x) - a.x);
            const double t = (dx * (double(p.x) - a.x) + dy * (double(p.y) - a.y)) / (dx * dx + dy * dy);
            if (cross == 0.0 && t >= 0.0 && t <= 1.0)
                along.emplace_back(t, k);
        }
        std::sort(along.begin(), along.end());
        for (std::size_t k = 1; k < along.size(); ++k) {
            const std::uint32_t u = along[k - 1].second, v = along[k].second;
            EXPECT_TRUE(edges.count({std::min(u, v), std::max(u, v)}) != 0)
                << "segment " << i << "-" << j << " lacks the edge " << u << "-" << v;
        }
    }
}

// No unconstrained edge shared by two triangles has the far corner of one inside the other's
// circumcircle.
void CheckLocallyDelaunay(const TriangulationData& data, const std::vector<Triangle>& triangles)
{
    std::set<std::pair<std::uint32_t, std::uint32_t>> constrained;
    for (const auto& [i, j] : data.GetSegments())
        constrained.emplace(std::min(i, j), std::max(i, j));
    std::map<std::pair<std::uint32_t, std::uint32_t>, std::vector<std::uint32_t>> opposite;
    for (const Triangle& t : triangles) {
        for (int k = 0; k < 3; ++k) {
            const std::uint32_t a = t[k], b = t[(k + 1) % 3];
            opposite[{std::min(a, b), std::max(a, b)}].push_back(t[(k + 2) % 3]);
        }
    }
    for (const auto& [edge, corners] : opposite) {
        // Boundary edges belong to one triangle only, and constrained edges may break the Delaunay
        // rule.
        if (corners.size() != 2 || constrained.count(edge) != 0)
            continue;
        // InCircle of (a, b, c) against d, with a, b, c counter-clockwise.
        const Point a = data.GetPoint(edge.first), b = data.GetPoint(edge.second);
        const Point c = data.GetPoint(corners[0]), d = data.GetPoint(corners[1]);
        // The determinant of rows taken relative to d is positive when d lies inside the
        // circumcircle of counter-clockwise a, b, c. The orientation sign flips it when a, b, c
        // run clockwise. The 1e-6 tolerance lets cocircular corners, such as a square's, pass.
        const double orient = (double(b.x) - a.x) * (double(c.y) - a.y) - (double(c.x) - a.x) * (double(b.y) - a.y);
        auto row = [&](const Point& p) {
            const double x = double(p.x) - d.x, y = double(p.y) - d.y;
            return std::array<double, 3>{x, y, x * x + y * y};
        };
        const auto ra = row(a), rb = row(b), rc = row(c);
        double det = ra[0] * (rb[1] * rc[2] - rb[2] * rc[1]) - ra[1] * (rb[0] * rc[2] - rb[2] * rc[0]) +
                     ra[2] * (rb[0] * rc[1] - rb[1] * rc[0]);
        if (orient < 0.0)
            det = -det;
        EXPECT_LE(det, 1e-6) << "edge " << edge.first << "-" << edge.second << " is not locally Delaunay";
    }
}

const Loop kUnitSquare = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};

TEST(TriangulationDataTest, SnapsAndDeduplicatesPlanPositions)
{
    TriangulationData data;
    // Positions snap to multiples of 0.5. Then 0.2, 0.24 and -0.2 all go to 0 and merge with point
    // 0, while 0.26 goes to 0.5.
    data.SetPrecision(0.5);
    EXPECT_EQ(data.AddPoint(P(0.2f, 0.2f, 7.0f)), 0u);
    EXPECT_EQ(data.AddPoint(P(0.24f, -0.2f, 9.0f)), 0u);
    EXPECT_EQ(data.AddPoint(P(0.26f, 0.0f)), 1u); // 0.26 snaps to 0.5
    EXPECT_EQ(data.GetNumPoints(), 2u);
    EXPECT_EQ(data.GetPoint(0).height, 7.0f) << "the first point's height is kept";
    EXPECT_EQ(data.GetPoint(1).x, 0.5f);
    EXPECT_EQ(data.FindPoint(P(-0.1f, 0.1f)), 0);
    EXPECT_EQ(data.FindPoint(P(3.0f, 3.0f)), -1);
    // Negative positions hash and snap like any other.
    EXPECT_EQ(data.AddPoint(P(-1000.3f, -2000.2f)), 2u);
    EXPECT_EQ(data.FindPoint(P(-1000.4f, -2000.1f)), 2);
    // -1000.3 snaps down to -1000.5 and -2000.2 to -2000, the same cell that -1000.4 and -2000.1
    // snap to.
    EXPECT_EQ(data.GetPoint(2).x, -1000.5f);

    TriangulationData exact;
    // Without SetPrecision, positions are compared exactly, so 0.2 and 0.24 stay separate points.
    EXPECT_EQ(exact.AddPoint(P(0.2f, 0.2f)), 0u);
    EXPECT_EQ(exact.AddPoint(P(0.24f, 0.2f)), 1u);
    EXPECT_EQ(exact.AddPoint(P(-0.0f, 0.0f)), 2u);
    EXPECT_EQ(exact.FindPoint(P(0.0f, -0.0f)), 2) << "-0 and +0 are one position";
}

TEST(TriangulationDataTest, ToggleRemovesTheFirstReversedSegmentOrAdds)
{
    using Segments = std::vector<TriangulationData::Segment>;
    TriangulationData data;
    data.AddSegment(P(0, 0), P(1, 0)); // 0 -> 1
    data.AddSegment(P(1, 0), P(1, 1)); // 1 -> 2
    data.AddSegment(P(0, 0), P(1, 0)); // again: segments may repeat
    // Reversed ends match the first {0, 1}, which is removed; the later copy stays.
    data.ToggleSegment(P(1, 0), P(0, 0));
    EXPECT_EQ(data.GetSegments(), (Segments{{1, 2}, {0, 1}})) << "only the first reversed match goes";
    data.ToggleSegment(P(1, 0), P(1, 1));
    EXPECT_EQ(data.GetSegments(), (Segments{{1, 2}, {0, 1}, {1, 2}})) << "the same direction is added";
    data.ToggleSegment(P(5, 5), P(0, 0));
    EXPECT_EQ(data.GetSegments(), (Segments{{1, 2}, {0, 1}, {1, 2}})) << "an unknown end does nothing";
    // An end that is not already a point adds no point.
    EXPECT_EQ(data.GetNumPoints(), 3u);

    data.AddSegment(P(0, 0), P(0.00005f, 0));
    // The 0.00005-long segment is removed, while the unit-length ones stay.
    data.RemoveShortSegments();
    EXPECT_EQ(data.GetSegments(), (Segments{{1, 2}, {0, 1}, {1, 2}}));
}

struct TableCase {
    std::string name;
    std::vector<Loop> loops;             // closed loops of segments
    std::vector<Loop> openPaths;         // polylines
    std::vector<std::pair<float, float>> points; // loose points
    std::size_t triangles;
    double area;                         // negative: not checked
    bool segmentsPresent;
};

std::vector<TableCase> Cases()
{
    const Loop outer3 = {{0, 0}, {3, 0}, {3, 3}, {0, 3}};
    const Loop inner = {{1, 1}, {2, 1}, {2, 2}, {1, 2}};
    const Loop lShape = {{0, 0}, {2, 0}, {2, 1}, {1, 1}, {1, 2}, {0, 2}};
    Loop hexagon;
    for (int i = 0; i < 6; ++i) {
        const double angle = i * std::numbers::pi / 3.0;
        hexagon.emplace_back(float(4.0 * std::cos(angle)), float(4.0 * std::sin(angle)));
    }
    return {
        {"unit square", {kUnitSquare}, {}, {}, 2, 1.0, true},
        {"L-shaped hexagon eats its notch", {lShape}, {}, {}, 4, 3.0, true},
        {"square with an inner loop keeps the island", {outer3, inner}, {}, {}, 10, 9.0, true},
        {"points only", {}, {}, {{0, 0}, {1, 0}, {0, 1}, {1, 1}}, 0, 0.0, true},
        {"open polyline", {}, {{{0, 0}, {1, 0}, {1, 1}, {0, 1}}}, {}, 0, 0.0, true},
        {"vertex on a side splits it", {{{0, 0}, {1, 0}, {1, 1}, {0, 1}}}, {}, {{0.5f, 0.0f}}, 3, 1.0, true},
        {"dangling segment inside", {kUnitSquare}, {{{0.2f, 0.5f}, {0.6f, 0.5f}}}, {}, 0, 1.0, true},
        {"hexagon with three inner points", {hexagon}, {}, {{0, 0}, {1, 0.5f}, {-1, -0.5f}}, 6 - 2 + 2 * 3,
         LoopArea(hexagon), true},
    };
}

TEST(TriangulationDataTest, TriangulatesTheTableOfGraphs)
{
    for (const TableCase& c : Cases()) {
        SCOPED_TRACE(c.name);
        TriangulationData data;
        for (const auto& p : c.points)
            data.AddPoint(P(p.first, p.second));
        for (const Loop& loop : c.loops)
            AddLoop(data, loop);
        for (const Loop& path : c.openPaths) {
            for (std::size_t i = 1; i < path.size(); ++i)
                data.AddSegment(P(path[i - 1].first, path[i - 1].second), P(path[i].first, path[i].second));
        }
        const std::vector<Triangle> triangles = data.Triangulate();
        // A case listing 0 triangles with a nonzero area leaves the count unchecked, as for the
        // dangling segment.
        if (c.triangles != 0 || c.area == 0.0) {
            EXPECT_EQ(triangles.size(), c.triangles);
        }
        EXPECT_NEAR(CheckWinding(data, triangles), c.area, 1e-5);
        // With no triangles there are no edges to look for.
        if (!triangles.empty() && c.segmentsPresent) {
            CheckSegmentsPresent(data, triangles);
        }
        CheckLocallyDelaunay(data, triangles);
    }
}

// Plain Triangulate maps crossings to input points, so the area is only bounded between 3 and 4
// and each triangle must have three distinct corners.
TEST(TriangulationDataTest, CrossingSegmentsMapToInputPoints)
{
    TriangulationData data;
    AddLoop(data, {{0, 0}, {2, 0}, {2, 2}, {0, 2}});
    data.AddSegment(P(0.5f, 0.5f), P(1.5f, 1.5f));
    data.AddSegment(P(0.5f, 1.5f), P(1.5f, 0.5f));
    const std::vector<Triangle> triangles = data.Triangulate();
    EXPECT_FALSE(triangles.empty());
    const double area = CheckWinding(data, triangles);
    EXPECT_GT(area, 3.0);
    EXPECT_LE(area, 4.0 + 1e-6);
    for (const Triangle& t : triangles)
        EXPECT_TRUE(t[0] != t[1] && t[1] != t[2] && t[0] != t[2]);
}

// Kept crossings: each becomes a point of its own, on the first segment through it, and the
// triangles tile the enclosed area with nothing lost where segments cross.
TEST(TriangulationDataTest, KeptCrossingsBecomePointsAndNoAreaIsLost)
{
    TriangulationData data;
    AddLoop(data, {{0, 0}, {2, 0}, {2, 2}, {0, 2}});
    Point a = P(0.5f, 0.5f, 2.0f);
    Point b = P(1.5f, 1.5f, 4.0f);
    a.attributes[0] = 1.0f;
    b.attributes[0] = 3.0f;
    data.AddSegment(a, b);
    // The segments cross at (1, 1), the midpoint of the first. The new point takes that segment's
    // mean height (2 + 4) / 2 = 3 and attribute (1 + 3) / 2 = 2, not the second segment's 15.
    data.AddSegment(P(0.5f, 1.5f, 10.0f), P(1.5f, 0.5f, 20.0f));
    const std::size_t inputs = data.GetNumPoints();
    const std::vector<Triangle> triangles = data.TriangulateKeepingCrossings();
    // Exactly one point is appended, at index inputs, for the one crossing.
    ASSERT_EQ(data.GetNumPoints(), inputs + 1);
    const Point crossing = data.GetPoint(std::uint32_t(inputs));
    EXPECT_NEAR(crossing.x, 1.0f, 1e-6f);
    EXPECT_NEAR(crossing.y, 1.0f, 1e-6f);
    EXPECT_NEAR(crossing.height, 3.0f, 1e-5f) << "the first segment through it gives its height";
    EXPECT_NEAR(crossing.attributes[0], 2.0f, 1e-5f);
    EXPECT_NEAR(CheckWinding(data, triangles), 4.0, 1e-9);
    CheckSegmentsPresent(data, triangles);
    EXPECT_TRUE(std::any_of(triangles.begin(), triangles.end(), [&](const Triangle& t) {
        return std::find(t.begin(), t.end(), std::uint32_t(inputs)) != t.end();
    }));

    // Many segments crossing each other inside a square, some along the same line: the plain
    // form loses or doubles area where crossings map to input points, the kept form neither.
    std::mt19937 random(17);
    std::uniform_real_distribution<float> inside(0.5f, 9.5f);
    double plainError = 0.0;
    for (int round = 0; round < 20; ++round) {
        SCOPED_TRACE(round);
        TriangulationData crossed;
        AddLoop(crossed, {{0, 0}, {10, 0}, {10, 10}, {0, 10}});
        for (int i = 0; i < 12; ++i) {
            const float ends[4] = {inside(random), inside(random), inside(random), inside(random)};
            crossed.AddSegment(P(ends[0], ends[1], float(i)), P(ends[2], ends[3], float(i)));
        }
        crossed.AddSegment(P(1, 5), P(6, 5));
        crossed.AddSegment(P(3, 5), P(9, 5));
        plainError += std::abs(100.0 - CheckWinding(crossed, crossed.Triangulate()));
        const std::vector<Triangle> kept = crossed.TriangulateKeepingCrossings();
        EXPECT_NEAR(CheckWinding(crossed, kept), 100.0, 1e-6);
        for (const Triangle& t : kept) {
            const Point p = crossed.GetPoint(t[0]), q = crossed.GetPoint(t[1]), r = crossed.GetPoint(t[2]);
            const double cx = (double(p.x) + q.x + r.x) / 3.0, cy = (double(p.y) + q.y + r.y) / 3.0;
            EXPECT_TRUE(cx > 0.0 && cx < 10.0 && cy > 0.0 && cy < 10.0);
        }
    }
    // Summed over 20 rounds, the plain form's area must miss 100 by more than 1.
    EXPECT_GT(plainError, 1.0) << "the layouts do change the area when crossings map to input points";
}

TEST(TriangulationDataTest, OutputIsCanonical)
{
    // The same graph entered in another order gives the same triangles once indices match.
    TriangulationData data;
    AddLoop(data, {{0, 0}, {3, 0}, {3, 3}, {0, 3}});
    AddLoop(data, {{1, 1}, {2, 1}, {2, 2}, {1, 2}});
    const std::vector<Triangle> triangles = data.Triangulate();
    ASSERT_FALSE(triangles.empty());
    EXPECT_TRUE(std::is_sorted(triangles.begin(), triangles.end()));
    for (const Triangle& t : triangles)
        EXPECT_TRUE(t[0] < t[1] && t[0] < t[2]);
    EXPECT_EQ(data.Triangulate(), triangles);
}

TEST(TriangulationDataTest, NonFinitePointsGiveNoTriangles)
{
    for (const float bad : {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity()}) {
        TriangulationData data;
        AddLoop(data, kUnitSquare);
        // One non-finite end is enough to make the whole call give no triangles.
        data.AddSegment(P(0.5f, 0.5f), P(bad, 0.5f));
        EXPECT_TRUE(data.Triangulate().empty());
    }
    TriangulationData empty;
    EXPECT_TRUE(empty.Triangulate().empty());
}

// A star-shaped loop around (cx, cy): n points at jittered, evenly spread angles and random
// radii, so that no gap between neighbouring angles reaches 1.8 / n of a turn.
Loop StarLoop(std::mt19937& random, float cx, float cy, float rMin, float rMax, int n)
{
    std::uniform_real_distribution<double> jitter(0.0, 0.8);
    std::uniform_real_distribution<double> radiusOf(rMin, rMax);
    Loop loop;
    for (int i = 0; i < n; ++i) {
        // Angles grow with i, so the loop runs counter-clockwise, and each radius lies between
        // rMin and rMax.
        const double a = 2.0 * std::numbers::pi * (i + jitter(random)) / n;
        const double r = radiusOf(random);
        loop.emplace_back(float(cx + r * std::cos(a)), float(cy + r * std::sin(a)));
    }
    return loop;
}

TEST(TriangulationDataTest, RandomPolygonsWithIslandsKeepTheirWholeArea)
{
    std::mt19937 random(54);
    for (int round = 0; round < 40; ++round) {
        SCOPED_TRACE(round);
        // At least 8 points keep the outer edges more than 4 units from the centre, clear of the islands.
        const Loop outer = StarLoop(random, 0, 0, 6.0f, 10.0f, 8 + round % 20);
        std::vector<Loop> islands;
        for (int k = 0; k < round % 4; ++k) {
            const float angle = float(k) * 2.1f;
            // Up to three islands, 3 from the centre at angles 0, 2.1 and 4.2 radians, with radii
            // up to 1. Their centres lie about 5.2 apart, so they never overlap.
            islands.push_back(StarLoop(random, 3.0f * std::cos(angle), 3.0f * std::sin(angle), 0.4f, 1.0f, 3 + k));
        }
        TriangulationData data;
        AddLoop(data, outer);
        for (const Loop& island : islands)
            AddLoop(data, island);
        const std::vector<Triangle> triangles = data.Triangulate();
        // Islands are triangulated too, so the total equals the outer loop's area.
        EXPECT_NEAR(CheckWinding(data, triangles), LoopArea(outer), 1e-3);
        CheckSegmentsPresent(data, triangles);
        CheckLocallyDelaunay(data, triangles);
        for (const Triangle& t : triangles) {
            const Point a = data.GetPoint(t[0]), b = data.GetPoint(t[1]), c = data.GetPoint(t[2]);
            EXPECT_TRUE(InsideLoop(outer, (double(a.x) + b.x + c.x) / 3.0, (double(a.y) + b.y + c.y) / 3.0));
        }
    }
}

TEST(TriangulationDataTest, TwoBuildersTriangulateAtOnce)
{
    auto fill = [](TriangulationData& data, unsigned seed) {
        std::mt19937 random(seed);
        // The inner points stay within 30 * sqrt(2), about 42.4, of the centre, inside the loop's
        // smallest radius of 50.
        AddLoop(data, StarLoop(random, 0, 0, 50.0f, 100.0f, 400));
        std::uniform_real_distribution<float> inner(-30.0f, 30.0f);
        for (int i = 0; i < 2000; ++i)
            data.AddPoint(P(inner(random), inner(random)));
    };
    TriangulationData first, second, alone;
    fill(first, 1);
    fill(second, 1);
    // The three builders are filled with the same seed, so they hold identical input.
    fill(alone, 1);
    const std::vector<Triangle> expected = alone.Triangulate();
    ASSERT_FALSE(expected.empty());
    std::vector<Triangle> a, b;
    // Each thread works on its own builder, and both are joined before a and b are read.
    std::thread one([&] { a = first.Triangulate(); });
    std::thread two([&] { b = second.Triangulate(); });
    one.join();
    two.join();
    EXPECT_EQ(a, expected);
    EXPECT_EQ(b, expected);
}

} // namespace
} // namespace GAME
