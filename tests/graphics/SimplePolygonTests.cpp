/*
 * Checks SimplePolygon's signed area, orientation, containment, reversal, leftmost-point search
 * and hole merging, using hand-built outlines with exact expectations and seeded random
 * star-shaped outlines. In the randomised tests, an even-odd crossing reference decides
 * containment, and the outline's distance from each probe decides which probes count. The merge
 * tests assume the merged outline runs from the bridging outer corner through the hole, starting
 * at the hole's first point, then back to that corner and on around the outer outline. Points
 * carry tag words so the tests can follow where each vertex ends up.
 */
#include "graphics/SimplePolygon.h"

#include "core/math/Geometry.h"
#include "core/math/PolygonGeometry.h"

#include "support/MathTestUtil.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace GAME {
namespace {

using Point = SimplePolygon::Point;
using TestSupport::RandomSource;

// Builds a polygon from plain coordinates and stamps each point with tags, so tests can tell which
// input vertex a merged or reversed point came from.
SimplePolygon MakePolygon(std::initializer_list<Vec2> points)
{
    SimplePolygon polygon;
    std::uint32_t tag = 0;
    for (const Vec2& p : points) {
        Point point;
        point.x = p.x;
        point.y = p.y;
        point.data[0] = tag++;
        // The tag has already been incremented, so the first point gets data[0] = 0 and data[3] =
        // 0xabcd0001.
        point.data[3] = 0xabcd0000u + tag;
        polygon.AddPoint(point);
    }
    return polygon;
}

// Keeps only the coordinates, so outlines compare with == while the carried data words are
// ignored.
std::vector<Vec2> Outline(const SimplePolygon& polygon)
{
    std::vector<Vec2> points;
    for (int i = 0; i < polygon.GetNumPoints(); ++i)
        points.push_back({polygon.GetPoint(i).x, polygon.GetPoint(i).y});
    return points;
}

TEST(SimplePolygonTest, UnitSquare)
{
    SimplePolygon square = MakePolygon({{0, 0}, {1, 0}, {1, 1}, {0, 1}});
    EXPECT_EQ(square.GetNumPoints(), 4);
    // The convention here is that this counter-clockwise listing has a negative area and is not
    // clockwise; a positive area means clockwise, as the randomised test asserts.
    EXPECT_FLOAT_EQ(square.GetSignedArea(), -1.0f);
    EXPECT_FALSE(square.IsClockwise());
    EXPECT_TRUE(square.Contains({0.5f, 0.5f}));
    EXPECT_FALSE(square.Contains({2, 0.5f}));
    EXPECT_FALSE(square.Contains({-0.01f, 0.5f}));

    // Reverse runs the points backwards from the last one, so point 0 becomes (0,1), which carries
    // tag 3.
    square.Reverse();
    EXPECT_TRUE(square.IsClockwise());
    EXPECT_FLOAT_EQ(square.GetSignedArea(), 1.0f);
    EXPECT_TRUE(square.Contains({0.5f, 0.5f}));
    EXPECT_EQ(square.GetPoint(0).x, 0);
    EXPECT_EQ(square.GetPoint(0).y, 1);
    EXPECT_EQ(square.GetPoint(0).data[0], 3u);

    // After reversal, points 3, 2 and 1 are (0,0), (1,0) and (1,1), so a positive Orient2D means a
    // left turn.
    EXPECT_GT(SimplePolygon::Orient2D(square.GetPoint(3), square.GetPoint(2), square.GetPoint(1)), 0.0f) << "(0,0) -> (1,0) then up: left";
    square.Clear();
    EXPECT_EQ(square.GetNumPoints(), 0);
}

TEST(SimplePolygonTest, LeftmostPointAndFewPoints)
{
    // Indices 1 and 3 tie at x = 1, and the expected answer is index 1.
    EXPECT_EQ(MakePolygon({{3, 0}, {1, 5}, {2, 2}, {1, -1}}).GetLeftmostPoint(), 1);
    // An empty polygon gives -1 for the leftmost index, zero area, no orientation and contains no
    // point.
    const SimplePolygon empty;
    EXPECT_EQ(empty.GetLeftmostPoint(), -1);
    EXPECT_FALSE(empty.IsClockwise());
    EXPECT_FALSE(empty.Contains({0, 0}));
    EXPECT_EQ(empty.GetSignedArea(), 0.0f);
    EXPECT_FALSE(MakePolygon({{0, 0}, {1, 1}}).IsClockwise());
}

// A star-shaped outline about the origin (every gap between neighbouring angles is below a half
// turn, so the origin sees every edge): simple, often concave.
SimplePolygon RandomStar(RandomSource& random, bool clockwise, float innerRadius = 2)
{
    // With at least 4 vertices and each angle inside the first 0.8 of its 2π/n sector, a gap
    // between neighbours is below 1.8·2π/n, at most 0.9π when n = 4. This includes the wrap from
    // the last vertex to the first.
    const int n = random.Integer(4, 12);
    SimplePolygon polygon;
    for (int k = 0; k < n; ++k) {
        const float angle = (k + random.Uniform(0, 0.8f)) * 2 * Pi / n;
        const float radius = random.Uniform(innerRadius, 10);
        // Negating every angle mirrors the outline and so flips its orientation.
        const float a = clockwise ? -angle : angle;
        Point p;
        p.x = radius * std::cos(a);
        p.y = radius * std::sin(a);
        polygon.AddPoint(p);
    }
    return polygon;
}

// Reference: even-odd crossings of a ray to +x, and the distance to the outline.
bool CrossingTest(const std::vector<Vec2>& outline, const Vec2& p, float& distance)
{
    bool inside = false;
    distance = Infinity;
    for (std::size_t i = 0; i < outline.size(); ++i) {
        const Vec2& a = outline[i];
        const Vec2& b = outline[(i + 1) % outline.size()];
        // Straddling the horizontal through p guarantees a.y != b.y, so the division is defined.
        // The strict comparison on one side keeps a vertex shared by two edges from being counted
        // twice.
        if ((a.y > p.y) != (b.y > p.y) && p.x < a.x + (p.y - a.y) / (b.y - a.y) * (b.x - a.x))
            inside = !inside;
        // Lifts the points to z = 0 to reuse the 3D segment helper.
        const Vec3 closest = ClosestPointOnSegment({a.x, a.y, 0}, {b.x, b.y, 0}, {p.x, p.y, 0});
        distance = std::min(distance, std::hypot(closest.x - p.x, closest.y - p.y));
    }
    return inside;
}

TEST(SimplePolygonTest, ContainsAndOrientationAgreeWithReferences)
{
    // A fixed seed makes any failing case number reproducible.
    RandomSource random(61);
    for (int i = 0; i < 300; ++i) {
        const bool clockwise = random.Integer(0, 1) == 1;
        const SimplePolygon star = RandomStar(random, clockwise);
        const std::vector<Vec2> outline = Outline(star);
        // Orientation from the leftmost corner agrees with the sign of the area.
        if (std::fabs(star.GetSignedArea()) > 1e-3f) {
            ASSERT_EQ(star.IsClockwise(), star.GetSignedArea() > 0) << "case " << i;
        }
        for (int k = 0; k < 50; ++k) {
            // Probes reach past radius 10, so points outside every star are tested too.
            const Vec2 p{random.Uniform(-11, 11), random.Uniform(-11, 11)};
            float distance = 0;
            const bool inside = CrossingTest(outline, p, distance);
            // Probes within 1e-3 of an edge could fall on either side under rounding, so they are
            // skipped.
            if (distance < 1e-3f)
                continue;
            ASSERT_EQ(star.Contains(p), inside) << "case " << i << " at " << p;
        }
    }
}

TEST(SimplePolygonTest, MergingASquareHole)
{
    SimplePolygon outer = MakePolygon({{0, 0}, {10, 0}, {10, 10}, {0, 10}});
    // The hole is listed opposite to the outer outline: outer area -100, hole +4, sum -96.
    SimplePolygon hole = MakePolygon({{4, 4}, {4, 6}, {6, 6}, {6, 4}});
    // Marks the hole's first point so the test can see where it lands after the merge.
    hole.GetPoint(0).data[2] = 77;
    const float area = outer.GetSignedArea() + hole.GetSignedArea();
    outer.MergeHole(hole);
    // The bridge joins outer corner (0,0) to hole point (4,4). Both endpoints appear twice, giving
    // 4 + 4 + 2 points.
    EXPECT_EQ(Outline(outer), (std::vector<Vec2>{{0, 0}, {4, 4}, {4, 6}, {6, 6}, {6, 4}, {4, 4}, {0, 0}, {10, 0}, {10, 10}, {0, 10}}));
    EXPECT_EQ(outer.GetNumPoints(), 4 + 4 + 2);
    EXPECT_FLOAT_EQ(outer.GetSignedArea(), area);
    EXPECT_EQ(outer.GetPoint(1).data[2], 77u) << "carried words travel with the points";
    // Point 6 is the second copy of (0,0) and keeps that corner's tag.
    EXPECT_EQ(outer.GetPoint(6).data[3], 0xabcd0001u);
    EXPECT_TRUE(outer.Contains({2, 5}));
    // (5,5) lies in the hole, which the merged outline now excludes.
    EXPECT_FALSE(outer.Contains({5, 5}));

    SimplePolygon unchanged = MakePolygon({{0, 0}, {10, 0}, {10, 10}, {0, 10}});
    // An empty hole leaves the outline unchanged.
    unchanged.MergeHole(SimplePolygon());
    EXPECT_EQ(unchanged.GetNumPoints(), 4);
    SimplePolygon empty;
    // Merging into an empty outline leaves it empty.
    empty.MergeHole(hole);
    EXPECT_EQ(empty.GetNumPoints(), 0);
}

// Right of the middle, the hole's leftmost point is beyond the diagonal of every corner left of it.
TEST(SimplePolygonTest, MergingAHoleRightOfTheMiddle)
{
    // Runs both orientation pairs, reversing outer and hole together so they stay opposite.
    for (const bool reversed : {false, true}) {
        SimplePolygon outer = MakePolygon({{0, 0}, {10, 0}, {10, 10}, {0, 10}});
        SimplePolygon hole = MakePolygon({{7, 4}, {7, 6}, {8, 6}, {8, 4}});
        if (reversed) {
            outer.Reverse();
            hole.Reverse();
        }
        const float area = outer.GetSignedArea() + hole.GetSignedArea();
        outer.MergeHole(hole);
        ASSERT_EQ(outer.GetNumPoints(), 10) << reversed;
        EXPECT_FLOAT_EQ(outer.GetSignedArea(), area) << reversed;
        EXPECT_FALSE(outer.Contains({7.5f, 5})) << reversed;
        EXPECT_TRUE(outer.Contains({9, 9})) << reversed;
    }
}

// A wall hangs from the top between the left side and the hole: corners left of it cannot bridge.
TEST(SimplePolygonTest, BridgesDoNotCrossTheOutline)
{
    // The wall is the strip 4 ≤ x ≤ 5 from y = 2 up to the top edge, between the left side and the
    // hole at x 7 to 8.
    SimplePolygon outer = MakePolygon({{0, 10}, {0, 0}, {10, 0}, {10, 10}, {5, 10}, {5, 2}, {4, 2}, {4, 10}});
    outer.Reverse(); // counter-clockwise, starting at the top left
    const SimplePolygon hole = MakePolygon({{7, 7}, {8, 7}, {8, 8}, {7, 8}});
    outer.MergeHole(hole);
    ASSERT_EQ(outer.GetNumPoints(), 8 + 4 + 2);
    const std::vector<Vec2> merged = Outline(outer);
    // The vertex just before the hole's first point is the outer end of the bridge.
    const auto h = std::find(merged.begin(), merged.end(), Vec2(7, 7));
    ASSERT_NE(h, merged.begin());
    const Vec2 o = *(h - 1);
    // A bridge from the left side at x = 0 would have to pass through the wall.
    EXPECT_GE(o.x, 4) << "the bridge starts right of the wall";
}

TEST(SimplePolygonTest, MergedOutlinesAreSound)
{
    RandomSource random(67);
    int merged = 0;
    for (int i = 0; i < 500; ++i) {
        const bool clockwise = random.Integer(0, 1) == 1;
        // Vertices lie at radius 5 or more, but an edge spanning a wide gap can pass closer to the
        // origin, so a hole near the middle may still poke out.
        SimplePolygon outer = RandomStar(random, clockwise, 5);
        // A small square hole of the other orientation near the middle.
        const Vec2 c{random.Uniform(-1.5f, 1.5f), random.Uniform(-1.5f, 1.5f)};
        SimplePolygon hole = MakePolygon({{c.x - 0.5f, c.y - 0.5f}, {c.x + 0.5f, c.y - 0.5f}, {c.x + 0.5f, c.y + 0.5f}, {c.x - 0.5f, c.y + 0.5f}});
        // The square is built in the unit square's listing order and reversed only when needed to
        // oppose the outer outline.
        if (clockwise == hole.IsClockwise())
            hole.Reverse();
        const std::vector<Vec2> holeOutline = Outline(hole);
        // Holes not fully inside the outer outline are skipped, as merging assumes containment.
        if (!std::all_of(holeOutline.begin(), holeOutline.end(), [&](const Vec2& p) { return outer.Contains(p); }))
            continue;
        const std::vector<Vec2> before = Outline(outer);
        const float area = outer.GetSignedArea() + hole.GetSignedArea();
        outer.MergeHole(hole);
        // A hole inside always finds a bridge here (the outline is star-shaped about the origin).
        ASSERT_EQ(outer.GetNumPoints(), static_cast<int>(before.size()) + 6) << "case " << i;
        ASSERT_NEAR(outer.GetSignedArea(), area, 1e-3f * std::fabs(area)) << "case " << i;
        // The bridge runs inside the outer outline and crosses none of its edges.
        const std::vector<Vec2> after = Outline(outer);
        // The merged hole starts at its leftmost point, so that point locates the bridge.
        const Vec2 h = holeOutline[static_cast<std::size_t>(hole.GetLeftmostPoint())];
        const auto at = std::find(after.begin(), after.end(), h);
        ASSERT_NE(at, after.begin());
        const Vec2 o = *(at - 1);
        float distance = 0;
        // The bridge's midpoint must lie inside the outline as it was before the merge.
        ASSERT_TRUE(CrossingTest(before, (o + h) * 0.5f, distance)) << "case " << i;
        for (std::size_t k = 0; k < before.size(); ++k) {
            const Vec2& a = before[k];
            const Vec2& b = before[(k + 1) % before.size()];
            // Edges ending at the bridge's own corner share an endpoint with it and would always
            // report an intersection.
            if (a == o || b == o)
                continue;
            ASSERT_FALSE(SegmentsIntersect2D(o, h, a, b)) << "case " << i;
        }
        ++merged;
    }
    // Requiring more than 200 merged cases keeps the containment filter from quietly skipping most
    // of the test.
    EXPECT_GT(merged, 200);
}

} // namespace
} // namespace GAME
