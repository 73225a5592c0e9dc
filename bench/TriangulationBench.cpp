// The triangulation builder on navigation-mesh sized input: 10^4 and 10^5 points, most of them
// random inside a square boundary loop, the rest on inner loops (closed polygons, given as
// segments), against CGAL's constrained Delaunay triangulation of the same points and segments
// inserted the way CGAL's own interface does it (spatially sorted, constraints by index), in the
// same run. Ours counts filling the builder (its points and segments, with deduplication) and
// Triangulate, which adds the carving, the mapping back to input indices and the canonical
// order. The two take turns in rounds (PairedRounds.h); the "ratio" counter is the median of the
// rounds' ratios of ours over CGAL's. Both sides are timed in the processor time of the
// benchmark's thread, so that the ratio holds on a machine that other jobs share.
#include "terrain/mesh/TriangulationData.h"

#include "PairedRounds.h"
#include "ThreadClock.h"

#include <CGAL/Constrained_Delaunay_triangulation_2.h>
#include <CGAL/Exact_predicates_inexact_constructions_kernel.h>
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace {

using Kernel = CGAL::Exact_predicates_inexact_constructions_kernel;
using BareMesher = CGAL::Constrained_Delaunay_triangulation_2<Kernel, CGAL::Default, CGAL::Exact_predicates_tag>;

constexpr float kSide = 1000.0f;
constexpr int kInnerLoops = 64;
constexpr int kLoopCorners = 24;

// Points in the plan and segments between them by index; the segments form closed loops.
struct Input {
    std::vector<GAME::TriangulationData::Point> points;
    std::vector<std::pair<std::size_t, std::size_t>> segments;

    void AddLoop(const std::vector<GAME::TriangulationData::Point>& corners)
    {
        const std::size_t first = points.size();
        points.insert(points.end(), corners.begin(), corners.end());
        for (std::size_t i = 0; i < corners.size(); ++i)
            segments.emplace_back(first + i, first + (i + 1) % corners.size());
    }
};

GAME::TriangulationData::Point At(float x, float y)
{
    GAME::TriangulationData::Point point;
    point.x = x;
    point.y = y;
    return point;
}

// A square boundary of 4 * sqrt(n) corners, 64 star-shaped inner loops (the outlines of blocked
// areas) spread over a grid so that no two touch, and random points for the rest; n in all.
Input MakeInput(int n)
{
    std::mt19937 random(5);
    Input input;
    const int perSide = int(std::sqrt(double(n)));
    std::vector<GAME::TriangulationData::Point> boundary;
    for (int side = 0; side < 4; ++side) {
        for (int i = 0; i < perSide; ++i) {
            const float t = kSide * float(i) / float(perSide);
            const float x[4] = {t, kSide, kSide - t, 0.0f};
            const float y[4] = {0.0f, t, kSide, kSide - t};
            boundary.push_back(At(x[side], y[side]));
        }
    }
    input.AddLoop(boundary);

    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    const int grid = int(std::sqrt(double(kInnerLoops)));
    const float cell = kSide / float(grid);
    for (int loop = 0; loop < kInnerLoops; ++loop) {
        const float cx = (float(loop % grid) + 0.5f) * cell;
        const float cy = (float(loop / grid) + 0.5f) * cell;
        std::vector<GAME::TriangulationData::Point> corners;
        for (int k = 0; k < kLoopCorners; ++k) {
            const float angle = 6.2831853f * float(k) / float(kLoopCorners);
            const float radius = cell * (0.15f + 0.15f * unit(random));
            corners.push_back(At(cx + radius * std::cos(angle), cy + radius * std::sin(angle)));
        }
        input.AddLoop(corners);
    }

    std::uniform_real_distribution<float> inside(1.0f, kSide - 1.0f);
    while (input.points.size() < std::size_t(n))
        input.points.push_back(At(inside(random), inside(random)));
    return input;
}

std::size_t TriangulateOurs(const Input& input)
{
    GAME::TriangulationData builder;
    for (const GAME::TriangulationData::Point& point : input.points)
        builder.AddPoint(point);
    for (const auto& [a, b] : input.segments)
        builder.AddSegment(input.points[a], input.points[b]);
    return builder.Triangulate().size();
}

std::size_t TriangulateBare(const Input& input)
{
    std::vector<Kernel::Point_2> points;
    points.reserve(input.points.size());
    for (const GAME::TriangulationData::Point& point : input.points)
        points.emplace_back(point.x, point.y);
    BareMesher mesher;
    mesher.insert_constraints(points.begin(), points.end(), input.segments.begin(), input.segments.end());
    return mesher.number_of_faces();
}

// Ours and CGAL take turns in rounds (PairedRounds.h), each making, using and freeing its own
// builder or mesher inside its timing, as before. Every input point lies inside the boundary and
// the loops keep their islands: the builder keeps every face of the triangulation, so after
// every round the counts must agree but for faces CGAL inserted at crossings (none here).
void BM_TriangulationVsBareCgal(benchmark::State& state)
{
    const Input input = MakeInput(int(state.range(0)));
    std::size_t ours = 0;
    std::size_t bare = 0;
    const auto oursSide = [&] {
        const double start = GAME::Bench::ThreadSeconds();
        ours = TriangulateOurs(input);
        return GAME::Bench::ThreadSeconds() - start;
    };
    const auto bareSide = [&] {
        const double start = GAME::Bench::ThreadSeconds();
        bare = TriangulateBare(input);
        return GAME::Bench::ThreadSeconds() - start;
    };
    // Google Benchmark shows no counters for a failed run: the figures go into the message.
    const auto failure = [&] {
        return "the builder kept " + std::to_string(ours) + " triangles where CGAL made " + std::to_string(bare) +
               " faces";
    };
    const auto result = GAME::Bench::RunPairedBenchmark(
        state, failure, oursSide, bareSide, [&] { return ours != 0 && ours == bare; }, GAME::Bench::PairedOptions{});
    if (!result)
        return;
    GAME::Bench::ReportPaired(state, *result, "ours", "cgal");
    state.counters["points"] = double(input.points.size());
    state.counters["segments"] = double(input.segments.size());
    state.counters["ours_ms"] = 1e3 * result->aSeconds;
    state.counters["cgal_ms"] = 1e3 * result->bSeconds;
    state.counters["ratio"] = result->ratio;
    state.counters["ours_triangles"] = double(ours);
    state.counters["cgal_faces"] = double(bare);
}
BENCHMARK(BM_TriangulationVsBareCgal)
    ->Arg(10000)
    ->Arg(100000)
    ->UseManualTime()
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

// Short segments scattered over the square, each crossing a few others, beside n random points:
// the mesher inserts a vertex at every crossing, which the plain builder maps to its nearest
// input point and the other form keeps as a point of its own. Sizes 10^3 to 10^5 points with a
// crossing for about every fifth point; "us_per_point" should stay flat across the sizes.
// Both forms must tile the square: the plain form within what mapping crossings away loses
// (under 1%), the kept form exactly.
Input MakeCrossings(int n)
{
    std::mt19937 random(9);
    Input input;
    input.AddLoop({At(0.0f, 0.0f), At(kSide, 0.0f), At(kSide, kSide), At(0.0f, kSide)});
    const float spacing = kSide / float(std::sqrt(double(n)));
    std::uniform_real_distribution<float> inside(2.0f * spacing, kSide - 2.0f * spacing);
    std::uniform_real_distribution<float> turn(0.0f, 6.2831853f);
    for (int i = 0; i < n / 4; ++i) {
        const float cx = inside(random);
        const float cy = inside(random);
        const float a = turn(random);
        const float dx = 1.5f * spacing * std::cos(a);
        const float dy = 1.5f * spacing * std::sin(a);
        input.points.push_back(At(cx - dx, cy - dy));
        input.points.push_back(At(cx + dx, cy + dy));
        input.segments.emplace_back(input.points.size() - 2, input.points.size() - 1);
    }
    while (input.points.size() < std::size_t(n)) {
        const float x = inside(random);
        input.points.push_back(At(x, inside(random)));
    }
    return input;
}

double AreaOf(const GAME::TriangulationData& builder, const std::vector<GAME::TriangulationData::Triangle>& triangles)
{
    double area = 0.0;
    for (const GAME::TriangulationData::Triangle& t : triangles) {
        const GAME::TriangulationData::Point a = builder.GetPoint(t[0]);
        const GAME::TriangulationData::Point b = builder.GetPoint(t[1]);
        const GAME::TriangulationData::Point c = builder.GetPoint(t[2]);
        area += 0.5 * ((double(b.x) - a.x) * (double(c.y) - a.y) - (double(c.x) - a.x) * (double(b.y) - a.y));
    }
    return area;
}

void BM_TriangulationCrossings(benchmark::State& state)
{
    const Input input = MakeCrossings(int(state.range(0)));
    const double square = double(kSide) * kSide;
    double plainSeconds = 0.0;
    double keptSeconds = 0.0;
    double plainArea = 0.0;
    double keptArea = 0.0;
    std::size_t crossings = 0;
    for (auto _ : state) {
        GAME::TriangulationData plain;
        GAME::TriangulationData kept;
        for (const GAME::TriangulationData::Point& point : input.points) {
            plain.AddPoint(point);
            kept.AddPoint(point);
        }
        for (const auto& [a, b] : input.segments) {
            plain.AddSegment(input.points[a], input.points[b]);
            kept.AddSegment(input.points[a], input.points[b]);
        }
        const std::size_t inputs = kept.GetNumPoints();
        const double t0 = GAME::Bench::ThreadSeconds();
        const std::vector<GAME::TriangulationData::Triangle> plainTriangles = plain.Triangulate();
        const double t1 = GAME::Bench::ThreadSeconds();
        const std::vector<GAME::TriangulationData::Triangle> keptTriangles = kept.TriangulateKeepingCrossings();
        const double t2 = GAME::Bench::ThreadSeconds();
        plainSeconds += t1 - t0;
        keptSeconds += t2 - t1;
        state.SetIterationTime(t1 - t0);
        plainArea = AreaOf(plain, plainTriangles);
        keptArea = AreaOf(kept, keptTriangles);
        crossings = kept.GetNumPoints() - inputs;
    }
    const double perPoint = 1e6 / (double(state.iterations()) * double(input.points.size()));
    state.counters["points"] = double(input.points.size());
    state.counters["crossings"] = double(crossings);
    state.counters["us_per_point"] = plainSeconds * perPoint;
    state.counters["kept_us_per_point"] = keptSeconds * perPoint;
    if (crossings < input.points.size() / 20 || plainArea < 0.99 * square || std::abs(keptArea - square) > 1e-6 * square) {
        static std::string message;
        message = "crossings " + std::to_string(crossings) + ", plain area " + std::to_string(plainArea) +
                  ", kept area " + std::to_string(keptArea) + " of " + std::to_string(square);
        state.SkipWithError(message.c_str());
    }
}
BENCHMARK(BM_TriangulationCrossings)
    ->Arg(1000)
    ->Arg(10000)
    ->Arg(100000)
    ->UseManualTime()
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);

} // namespace
