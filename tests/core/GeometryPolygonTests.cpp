// Polygon clipping, 2D hulls, line and segment crossings, circles and Bezier curves.
#include "core/math/PolygonGeometry.h"

#include "support/MathTestUtil.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace GAME {
namespace {

using TestSupport::Near;
using TestSupport::RandomSource;

TEST(ClipTest, Cases)
{
    const Plane keepAboveZero{{0, 1, 0}, 0};
    const std::vector<Vec3> triangle{{0, 1, 0}, {1, 2, 0}, {2, 1, 0}};

    // Wholly in front: the same triangle, starting from its second point.
    std::vector<Vec3> polygon = triangle;
    ClipPolygonToPlane(polygon, keepAboveZero);
    EXPECT_EQ(polygon, (std::vector<Vec3>{triangle[1], triangle[2], triangle[0]}));

    polygon = triangle;
    ClipPolygonToPlane(polygon, Plane({0, -1, 0}, 0));
    EXPECT_TRUE(polygon.empty());

    // A square cut through two opposite edges keeps two old and two new points.
    polygon = {{0, -1, 0}, {2, -1, 0}, {2, 1, 0}, {0, 1, 0}};
    ClipPolygonToPlane(polygon, keepAboveZero);
    const std::vector<Vec3> half{{2, 0, 0}, {2, 1, 0}, {0, 1, 0}, {0, 0, 0}};
    ASSERT_EQ(polygon.size(), half.size());
    for (std::size_t i = 0; i < half.size(); ++i)
        EXPECT_TRUE(Near(polygon[i], half[i])) << i;

    // Touching the plane at one vertex from behind leaves three copies of it.
    polygon = {{0, -1, 0}, {1, 0, 0}, {2, -1, 0}};
    ClipPolygonToPlane(polygon, keepAboveZero);
    EXPECT_EQ(polygon, std::vector<Vec3>(3, Vec3(1, 0, 0)));

    polygon.clear();
    ClipPolygonToPlane(polygon, keepAboveZero);
    EXPECT_TRUE(polygon.empty());
}

TEST(ClipTest, ClippedPolygonsLieInFrontAndKeepTheFrontPart)
{
    RandomSource random(41);
    for (int i = 0; i < 500; ++i) {
        // A regular polygon in a random plane, clipped by a random plane through its middle region.
        const Coords frame = random.Frame(3);
        const int corners = random.Integer(3, 9);
        std::vector<Vec3> polygon;
        for (int k = 0; k < corners; ++k) {
            const float angle = 2 * Pi * k / corners;
            polygon.push_back(frame.TransformPoint({std::cos(angle) * 2, std::sin(angle) * 2, 0}));
        }
        const Plane plane{random.UnitVector(), random.Uniform(-2, 2)};
        const std::vector<Vec3> original = polygon;
        ClipPolygonToPlane(polygon, plane);
        for (const Vec3& p : polygon)
            ASSERT_GE(plane.GetDistance(p), -1e-4f);
        // Every original vertex in front survives.
        for (const Vec3& p : original)
            if (plane.GetDistance(p) > 1e-4f) {
                ASSERT_NE(std::find(polygon.begin(), polygon.end(), p), polygon.end());
            }
        ASSERT_LE(polygon.size(), original.size() + 1);
    }
}

// Reference hull: the end points of every edge with no point to its left (y up) and none on its
// line outside it.
std::vector<Vec2> BruteForceHullVertices(const std::vector<Vec2>& points)
{
    std::vector<Vec2> vertices;
    for (const Vec2& p : points)
        for (const Vec2& q : points) {
            if (p == q)
                continue;
            bool edge = true;
            for (const Vec2& r : points) {
                const float side = Cross(q - p, r - p);
                const float along = Dot(r - p, q - p);
                if (side > 0 || (side == 0 && (along < 0 || along > (q - p).LengthSquared()))) {
                    edge = false;
                    break;
                }
            }
            if (edge) {
                for (const Vec2& v : {p, q})
                    if (std::find(vertices.begin(), vertices.end(), v) == vertices.end())
                        vertices.push_back(v);
            }
        }
    return vertices;
}

// Whether p lies on the closed segment a-b.
bool OnSegment(const Vec2& a, const Vec2& b, const Vec2& p)
{
    return Cross(b - a, p - a) == 0 && Dot(p - a, b - a) >= 0 && Dot(p - a, b - a) <= (b - a).LengthSquared();
}

// The hull holds every true vertex once, starts at the first point of least x and runs clockwise
// (y up). With exact ties the farthest-point rule may also keep a point that lies on a hull edge;
// when exactOnly is set (no ties possible) it must not.
void CheckHull(const std::vector<Vec2>& points, bool exactOnly)
{
    std::vector<Vec2> hull{{-99, -99}}; // the hull is appended after what is there
    ComputeConvexHull2D(points, hull);
    ASSERT_EQ(hull.front(), Vec2(-99, -99));
    hull.erase(hull.begin());

    const std::vector<Vec2> vertices = BruteForceHullVertices(points);
    for (const Vec2& v : vertices)
        ASSERT_EQ(std::count(hull.begin(), hull.end(), v), 1) << v;
    if (exactOnly) {
        ASSERT_EQ(hull.size(), vertices.size());
    }
    const auto leftmost = std::min_element(points.begin(), points.end(), [](const Vec2& a, const Vec2& b) { return a.x < b.x; });
    const bool vertical = std::all_of(points.begin(), points.end(), [&](const Vec2& p) { return p.x == leftmost->x; });
    // On one vertical line there is no side to start from: the hull is the lower end, then the upper.
    if (!vertical) {
        ASSERT_EQ(hull.front(), *leftmost);
    } else if (hull.size() == 2) {
        ASSERT_LT(hull[0].y, hull[1].y);
    }
    if (hull.size() < 3)
        return;
    for (std::size_t i = 0; i < hull.size(); ++i) {
        const Vec2& a = hull[i];
        const Vec2& b = hull[(i + 1) % hull.size()];
        const Vec2& c = hull[(i + 2) % hull.size()];
        const float turn = Cross(b - a, c - b);
        ASSERT_LE(turn, 0) << "at " << i;
        // A kept point that is no true vertex sits on the edge between its neighbours.
        if (turn == 0) {
            ASSERT_TRUE(OnSegment(a, c, b)) << "at " << i;
        }
        // Every point is on or right of every hull edge.
        for (const Vec2& p : points)
            ASSERT_LE(Cross(b - a, p - a), 0) << p;
    }
}

TEST(HullTest, SquareWithItsCentre)
{
    std::vector<Vec2> hull;
    ComputeConvexHull2D({{0, 0}, {1, 0}, {0.5f, 0.5f}, {1, 1}, {0, 1}}, hull);
    EXPECT_EQ(hull, (std::vector<Vec2>{{0, 0}, {0, 1}, {1, 1}, {1, 0}}));
}

TEST(HullTest, DegenerateInputs)
{
    std::vector<Vec2> hull;
    ComputeConvexHull2D({}, hull);
    EXPECT_TRUE(hull.empty());
    ComputeConvexHull2D({{3, 4}}, hull);
    EXPECT_EQ(hull, (std::vector<Vec2>{{3, 4}}));
    hull.clear();
    ComputeConvexHull2D({{1, 1}, {3, 3}, {2, 2}, {0, 0}}, hull);
    EXPECT_EQ(hull, (std::vector<Vec2>{{0, 0}, {3, 3}}));
    // All on one vertical line: its two ends.
    hull.clear();
    ComputeConvexHull2D({{1, 2}, {1, -5}, {1, 7}, {1, 0}}, hull);
    EXPECT_EQ(hull, (std::vector<Vec2>{{1, -5}, {1, 7}}));
    hull.clear();
    ComputeConvexHull2D({{2, 2}, {2, 2}, {2, 2}}, hull);
    EXPECT_EQ(hull, (std::vector<Vec2>{{2, 2}}));
}

TEST(HullTest, AgreesWithBruteForce)
{
    RandomSource random(43);
    for (int i = 0; i < 150; ++i) {
        std::vector<Vec2> points;
        const int count = random.Integer(3, 40);
        // Whole coordinates on a small grid: many duplicates and points on hull edges, all exact.
        const int range = random.Integer(2, 8);
        for (int k = 0; k < count; ++k)
            points.push_back({static_cast<float>(random.Integer(-range, range)), static_cast<float>(random.Integer(-range, range))});
        SCOPED_TRACE(i);
        CheckHull(points, false);
        if (HasFatalFailure())
            return;
    }
    for (int i = 0; i < 150; ++i) {
        std::vector<Vec2> points;
        const int count = random.Integer(3, 60);
        for (int k = 0; k < count; ++k)
            points.push_back({random.Uniform(-10, 10), random.Uniform(-10, 10)});
        SCOPED_TRACE(i);
        CheckHull(points, true);
        if (HasFatalFailure())
            return;
    }
    // A long collinear run and a large circle: the explicit work stack copes with depth.
    std::vector<Vec2> many;
    for (int k = 0; k < 20000; ++k)
        many.push_back({static_cast<float>(k % 200), static_cast<float>(k % 200)});
    for (int k = 0; k < 2000; ++k)
        many.push_back({std::cos(k * 0.00314f) * 1000, std::sin(k * 0.00314f) * 1000});
    std::vector<Vec2> hull;
    ComputeConvexHull2D(many, hull);
    EXPECT_GT(hull.size(), 1000u);
}

TEST(LineTest, Kinds)
{
    Vec2 e;
    float d0LengthSquared = 0;
    int kind = -1;
    float params[2] = {0, 0};
    EXPECT_TRUE(FindLineIntersection2D({0, 0}, {2, 0}, {1, -1}, {0, 4}, e, d0LengthSquared, kind, params));
    EXPECT_EQ(kind, LINES_CROSSING);
    EXPECT_FLOAT_EQ(params[0], 0.5f);
    EXPECT_FLOAT_EQ(params[1], 0.25f);
    EXPECT_EQ(e, Vec2(1, -1));
    EXPECT_FLOAT_EQ(d0LengthSquared, 4);

    EXPECT_FALSE(FindLineIntersection2D({0, 0}, {1, 1}, {0, 1}, {2, 2}, e, d0LengthSquared, kind, params));
    EXPECT_EQ(kind, LINES_PARALLEL);
    EXPECT_TRUE(FindLineIntersection2D({0, 0}, {1, 1}, {3, 3}, {-2, -2}, e, d0LengthSquared, kind, params));
    EXPECT_EQ(kind, LINES_COINCIDENT);
}

TEST(SegmentTest, Crossings)
{
    const struct {
        const char* what;
        Vec2 a0, a1, b0, b1;
        bool crosses;
        float s, t;
    } cases[] = {
        {"an X", {0, 0}, {2, 2}, {0, 2}, {2, 0}, true, 0.5f, 0.5f},
        {"a shared end", {0, 0}, {2, 2}, {0, 0}, {2, -1}, false, 0, 0},
        {"collinear and overlapping", {0, 0}, {2, 0}, {1, 0}, {3, 0}, false, 0, 0},
        {"one ends on the other", {0, 0}, {2, 0}, {1, 0}, {1, 3}, true, 0.5f, 0},
        {"short of each other", {0, 0}, {1, 0}, {2, -1}, {2, 1}, false, 0, 0},
        {"parallel", {0, 0}, {1, 0}, {0, 1}, {1, 1}, false, 0, 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(SegmentsIntersect2D(c.a0, c.a1, c.b0, c.b1), c.crosses) << c.what;
        float s = -1, t = -1;
        EXPECT_EQ(GetSegmentIntersection2D(c.a0, c.a1, c.b0, c.b1, s, t), c.crosses) << c.what;
        if (c.crosses) {
            EXPECT_FLOAT_EQ(s, c.s) << c.what;
            EXPECT_FLOAT_EQ(t, c.t) << c.what;
        }
    }
}

TEST(CircleTest, Crossings)
{
    Vec2 p, q;
    EXPECT_TRUE(IntersectCircles({0, 0}, 1, {2, 0}, 1, p, q));
    EXPECT_EQ(p, Vec2(1, 0));
    EXPECT_EQ(q, Vec2(1, 0));
    EXPECT_FALSE(IntersectCircles({0, 0}, 1, {3, 0}, 1, p, q));
    EXPECT_FALSE(IntersectCircles({0, 0}, 3, {0.5f, 0}, 1, p, q));
    EXPECT_FALSE(IntersectCircles({1, 1}, 2, {1, 1}, 2, p, q));

    // Touching from inside, where rounding makes the squared half chord slightly negative.
    EXPECT_TRUE(IntersectCircles({0, 0}, 0x1.4f6c8ep+0f, {0x1.0d1a68p-1f, 0}, 0x1.91beb4p-1f, p, q));
    EXPECT_TRUE(std::isfinite(p.y) && std::isfinite(q.y));
    EXPECT_TRUE(Near({p.x, p.y, 0}, {0x1.4f6c8ep+0f, 0, 0}, 1e-5f));

    RandomSource random(47);
    for (int i = 0; i < 300; ++i) {
        const Vec2 c0{random.Uniform(-5, 5), random.Uniform(-5, 5)};
        const Vec2 c1{random.Uniform(-5, 5), random.Uniform(-5, 5)};
        const float r0 = random.Uniform(0.5f, 5), r1 = random.Uniform(0.5f, 5);
        if (!IntersectCircles(c0, r0, c1, r1, p, q))
            continue;
        for (const Vec2& point : {p, q}) {
            ASSERT_NEAR(std::sqrt((point - c0).LengthSquared()), r0, 1e-3f);
            ASSERT_NEAR(std::sqrt((point - c1).LengthSquared()), r1, 1e-3f);
        }
        // p lies to the left of the line from c0 to c1.
        ASSERT_GE(Cross(c1 - c0, p - c0), -1e-3f);
    }
}

TEST(BezierTest, EndsAndMiddle)
{
    const Vec2 control[4] = {{0, 0}, {1, 3}, {3, 3}, {4, 0}};
    Vec2 out;
    EvaluateCubicBezier2D(control, 0, out);
    EXPECT_EQ(out, control[0]);
    EvaluateCubicBezier2D(control, 1, out);
    EXPECT_EQ(out, control[3]);
    EvaluateCubicBezier2D(control, 0.5f, out);
    EXPECT_FLOAT_EQ(out.x, 2.0f);
    EXPECT_FLOAT_EQ(out.y, 2.25f);
}

} // namespace
} // namespace GAME
