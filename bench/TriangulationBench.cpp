// The triangulation builder on navigation-mesh sized input: 10^4 and 10^5 points, most of them
// random inside a square boundary loop, the rest on inner loops (closed polygons, given as
// segments), against CGAL's constrained Delaunay triangulation of the same points and segments
// inserted the way CGAL's own interface does it (spatially sorted, constraints by index), in the
// same run. Ours counts filling the builder (its points and segments, with deduplication) and
// Triangulate, which adds the carving, the mapping back to input indices and the canonical
// order. The "ratio" counter is ours over CGAL's; both sides are timed in the processor time of
// the benchmark's thread, so that the ratio holds on a machine that other jobs share.
#include "terrain/mesh/TriangulationData.h"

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

void BM_TriangulationVsBareCgal(benchmark::State& state)
{
    const Input input = MakeInput(int(state.range(0)));
    double oursSeconds = 0.0;
    double bareSeconds = 0.0;
    std::size_t ours = 0;
    std::size_t bare = 0;
    for (auto _ : state) {
        const double t0 = GAME::Bench::ThreadSeconds();
        ours = TriangulateOurs(input);
        const double t1 = GAME::Bench::ThreadSeconds();
        bare = TriangulateBare(input);
        const double t2 = GAME::Bench::ThreadSeconds();
        oursSeconds += t1 - t0;
        bareSeconds += t2 - t1;
        state.SetIterationTime(t1 - t0);
    }
    const double perRun = 1e3 / double(state.iterations());
    state.counters["points"] = double(input.points.size());
    state.counters["segments"] = double(input.segments.size());
    state.counters["ours_ms"] = oursSeconds * perRun;
    state.counters["cgal_ms"] = bareSeconds * perRun;
    state.counters["ratio"] = bareSeconds > 0.0 ? oursSeconds / bareSeconds : 0.0;
    state.counters["ours_triangles"] = double(ours);
    state.counters["cgal_faces"] = double(bare);
    // Every input point lies inside the boundary and the loops keep their islands: the builder
    // keeps every face of the triangulation, so the counts agree but for faces CGAL inserted at
    // crossings (none here).
    if (ours == 0 || ours != bare) {
        // Google Benchmark shows no counters for a failed run: the figures go into the message.
        static std::string message;
        message = "the builder kept " + std::to_string(ours) + " triangles where CGAL made " + std::to_string(bare) +
                  " faces; ours " + std::to_string(oursSeconds * perRun) + " ms, CGAL " +
                  std::to_string(bareSeconds * perRun) + " ms a run";
        state.SkipWithError(message.c_str());
    }
}
BENCHMARK(BM_TriangulationVsBareCgal)
    ->Arg(10000)
    ->Arg(100000)
    ->UseManualTime()
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);

} // namespace
