// Per-operation cost of the culling, picking and formula tests that run per entity per frame.
#include "core/math/ABBox.h"
#include "core/math/Coords.h"
#include "core/math/Frustum.h"
#include "core/math/OBBox.h"
#include "core/math/Ray.h"
#include "core/math/Sphere.h"
#include "core/text/Expression.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <random>
#include <vector>

namespace {

using namespace GAME;

// Size of each pool of volumes; every timed loop steps its index through 0 to COUNT-1 and wraps,
// so consecutive iterations test different volumes.
constexpr int COUNT = 1024;

// A six-plane view frustum, turned and moved away from the axes.
Frustum MakeView()
{
    // sqrt(0.5) makes normals such as (s, 0, s) unit length, so each side plane leans 45 degrees
    // from the z axis.
    const float s = std::sqrt(0.5f);
    Frustum view{{{{s, 0, s}, 0}, {{-s, 0, s}, 0}, {{0, s, s}, 0}, {{0, -s, s}, 0}, {{0, 0, 1}, -1}, {{0, 0, -1}, 100}}};
    // Turning about a skewed axis and moving the frustum leaves no plane aligned with an axis, so
    // no test gains from axis-aligned planes.
    view.Transform(Coords::Rotation(Vec3(1, 2, 3).Unit(), 0.7f) * Coords::Translation({5, -3, 2}));
    return view;
}

// Volumes spread around the frustum, so that about half are rejected, by different planes.
template <typename Make> auto MakeMany(Make make)
{
    // A fixed seed gives every run the same volumes, so times stay comparable between runs.
    std::mt19937 random(1);
    std::uniform_real_distribution<float> position(-100, 100);
    std::uniform_real_distribution<float> size(0.5f, 5);
    // The element type is whatever `make` returns, so one helper fills boxes, oriented boxes and
    // spheres alike.
    std::vector<decltype(make(Vec3(), 0.0f))> items;
    for (int i = 0; i < COUNT; ++i)
        items.push_back(make(Vec3(position(random), position(random), position(random)), size(random)));
    return items;
}

void BM_ABBoxIntersectsFrustum(benchmark::State& state)
{
    const Frustum view = MakeView();
    const auto boxes = MakeMany([](const Vec3& c, float s) { return ABBox(c, {s, s * 0.5f, s}); });
    std::size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(boxes[i].IntersectsFrustum(view));
        i = (i + 1) % COUNT;
    }
}
BENCHMARK(BM_ABBoxIntersectsFrustum);

void BM_OBBoxIntersectsFrustum(benchmark::State& state)
{
    const Frustum view = MakeView();
    const auto boxes = MakeMany([](const Vec3& c, float s) {
        // The size doubles as the turn angle about y, so the boxes differ in orientation as well
        // as size.
        Coords frame = Coords::Rotation(Vec3(0, 1, 0), s);
        frame.origin = c;
        return OBBox({s, s, s * 0.5f}, frame);
    });
    std::size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(boxes[i].IntersectsFrustum(view));
        i = (i + 1) % COUNT;
    }
}
BENCHMARK(BM_OBBoxIntersectsFrustum);

void BM_ABBoxIntersectsFrustumExact(benchmark::State& state)
{
    const Frustum view = MakeView();
    // The same boxes as BM_ABBoxIntersectsFrustum, so the two times compare the plain test with
    // the exact one directly.
    const auto boxes = MakeMany([](const Vec3& c, float s) { return ABBox(c, {s, s * 0.5f, s}); });
    std::size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(boxes[i].IntersectsFrustumExact(view));
        i = (i + 1) % COUNT;
    }
}
BENCHMARK(BM_ABBoxIntersectsFrustumExact);

void BM_SphereIntersectsFrustum(benchmark::State& state)
{
    const Frustum view = MakeView();
    const auto spheres = MakeMany([](const Vec3& c, float s) { return Sphere(c, s); });
    std::size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(spheres[i].IntersectsFrustum(view));
        i = (i + 1) % COUNT;
    }
}
BENCHMARK(BM_SphereIntersectsFrustum);

void BM_RayAgainstOBBox(benchmark::State& state)
{
    const auto boxes = MakeMany([](const Vec3& c, float s) {
        Coords frame = Coords::Rotation(Vec3(1, 1, 0).Unit(), s);
        // Scaling the origins by 0.1 keeps centres within ±10 of the origin, near the ray's path,
        // instead of across ±100.
        frame.origin = c * 0.1f;
        return OBBox({s, s, s}, frame);
    });
    const Ray ray({-50, 1, 2}, Vec3(1, 0.05f, -0.02f).Unit());
    std::size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(boxes[i].GetIntersection(ray));
        i = (i + 1) % COUNT;
    }
}
BENCHMARK(BM_RayAgainstOBBox);

// Smoothstep, 3v² - 2v³: Ease(0.3) = 0.09 * 2.4 = 0.216.
float Ease(float v) { return v * v * (3.0f - 2.0f * v); }

// A tuning curve of 15 postfix steps: variables, constants, a built-in and a host function.
void BM_ExpressionEvaluate(benchmark::State& state)
{
    const char* const names[] = {"level", "base", "t"};
    const Expression::Function functions[] = {Ease};
    const char* const functionNames[] = {"ease"};
    Expression expression;
    if (!expression.Initialize("base * (1 + level / 10) - sqrt(level) * 2.5 + ease(t) * 3", names, 3, functions,
            functionNames, 1)) {
        state.SkipWithError("formula did not parse");
        return;
    }
    // In the order of `names`: level 12, base 40, t 0.3, giving 40 * 2.2 - 3.464 * 2.5 + 0.216 * 3
    // ≈ 79.99.
    float values[] = {12, 40, 0.3f};
    for (auto _ : state) {
        // Marking the inputs as possibly changed stops the compiler from folding the evaluation
        // into a constant.
        benchmark::DoNotOptimize(values);
        benchmark::DoNotOptimize(expression.Evaluate(values));
    }
}
BENCHMARK(BM_ExpressionEvaluate);

void BM_ExpressionInitialize(benchmark::State& state)
{
    const char* const names[] = {"level", "base"};
    for (auto _ : state) {
        // A fresh expression each iteration, so construction and a full parse are timed every
        // time, with no host functions.
        Expression expression;
        benchmark::DoNotOptimize(expression.Initialize("base * (1 + level / 10) - sqrt(level) * 2.5", names, 2, nullptr, nullptr, 0));
    }
}
BENCHMARK(BM_ExpressionInitialize);

} // namespace
