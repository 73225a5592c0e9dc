// The water's per-frame list and its contact query, each against the bare work it stands for,
// in rounds that take turns ("water_vs_bare" is the ratio of the two times; PairedRounds.h). The render interface's
// Update gathers 800 visible elements of 8 water types and insertion-sorts them by type, against
// the same gathering followed by std::stable_sort of the list; FindCollisions answers 1,000 boxes
// over 8 layers, against a plain loop of one ray-plane test per layer and box. Both sides are
// checked to give the same list, or the same number of contacts. The river query asks for the
// surface above points on and beside rivers of 4 to 4,000 control points, at the cost of one hit
// and one miss (which should not grow with the river).
#include "graphics/scene/Camera.h"
#include "terrain/water/Water.h"
#include "terrain/water/WaterBezier.h"
#include "terrain/water/WaterLayer.h"
#include "terrain/water/WaterPath.h"
#include "terrain/water/WaterTypeManager.h"

#include "support/RunningEngine.h"

#include "PairedRounds.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <string>
#include <vector>

namespace {

using namespace GAME;
using Clock = std::chrono::steady_clock;

// Both sides in rounds that take turns (PairedRounds.h), kPasses passes of each a round; after
// every round `sameWork` says whether the two gave the same answer.
template <class Water, class Bare, class SameWork>
void RunBoth(benchmark::State& state, Water water, Bare bare, SameWork sameWork, const char* differ)
{
    constexpr int kPasses = 50;
    const auto side = [](auto& work) {
        return Bench::WallSeconds([&] {
                   for (int pass = 0; pass < kPasses; ++pass)
                       work();
               }) /
               kPasses;
    };
    const auto result = Bench::RunPairedBenchmark(
        state, differ, [&] { return side(water); }, [&] { return side(bare); }, sameWork, Bench::PairedOptions{});
    if (!result)
        return;
    Bench::ReportPaired(state, *result, "water", "bare");
}

// A water of 256 x 256 cells over flat ground with 8 layers of 8 types, about 100 blocks each,
// spread over the level.
struct EightLayers {
    static constexpr int kLayers = 8;
    static constexpr float kRadius = 45.5f;

    EightLayers()
    {
        water.Initialize(256, 256, nullptr, nullptr);
        for (int i = 0; i < kLayers; ++i) {
            const std::string name = "BenchType" + std::to_string(i);
            types.push_back(WaterTypeManager::Get()->CreateWaterType(name));
            WaterLayer* layer = water.AddWaterLayer(name.c_str(), 2.0f + float(i));
            const Vec2 centre(40.0f + 58.0f * float(i % 4), i < 4 ? 64.0f : 192.0f);
            layer->UpdateArea(Vec3(centre.x, 0, centre.y), kRadius, true);
            heights.push_back(layer->GetHeight());
            centres.push_back(centre);
        }
    }
    ~EightLayers()
    {
        water.Initialize(256, 256, nullptr, nullptr);
        for (WaterType* type : types)
            WaterTypeManager::Get()->ReleaseWaterType(type);
    }

    TestSupport::RunningEngine running;
    Water water{nullptr};
    std::vector<WaterType*> types;
    std::vector<float> heights;
    std::vector<Vec2> centres; // of the circles the layers were painted with
};

void BM_WaterRenderListUpdate(benchmark::State& state)
{
    EightLayers level;
    Camera camera;
    camera.SetCoords(Coords::LookAt(Vec3(128, 600, 128.01f), Vec3(128, 0, 128), Vec3(0, 1, 0)));
    camera.SetFarPlane(2000.0f);
    const Frustum frustum = camera.GetFrustum(Viewport(0, 0, 640, 640));
    WaterRenderInterface& drawn = level.water.GetRenderInterface();
    std::vector<WaterElement*> bare;
    const auto byType = [](const WaterElement* a, const WaterElement* b) { return a->GetWaterType() < b->GetWaterType(); };
    RunBoth(
        state, [&] { benchmark::DoNotOptimize(drawn.Update(IntVec3(), frustum)); },
        [&] {
            bare.clear();
            level.water.GetBlocksInFrustum(bare, &frustum, 1);
            std::stable_sort(bare.begin(), bare.end(), byType);
            benchmark::DoNotOptimize(bare.data());
        },
        [&] { return drawn.GetVisibleElements() == bare && bare.size() >= 780 && bare.size() <= 840; },
        "the two sides sorted different lists, or not about 800 elements");
    state.counters["elements"] = double(bare.size());
}
BENCHMARK(BM_WaterRenderListUpdate)->UseManualTime()->Iterations(1)->Unit(benchmark::kMicrosecond);

void BM_WaterFindCollisions(benchmark::State& state)
{
    EightLayers level;
    // 1,000 boxes of half size 1 over the level, at heights round the layers' surfaces. A layer's
    // map samples its painted circle a unit or so apart, so boxes are kept 3 units from every
    // circle's edge: there the circle alone tells whether the layer lies over a box.
    std::vector<OBBox> boxes;
    const auto nearAnEdge = [&](const Vec3& p) {
        return std::any_of(level.centres.begin(), level.centres.end(), [&](const Vec2& c) {
            return std::abs(std::hypot(p.x - c.x, p.z - c.y) - EightLayers::kRadius) < 3.0f;
        });
    };
    for (int i = 0; boxes.size() < 1000; ++i) {
        const Vec3 centre(5.0f + float((i * 37) % 246), 1.0f + float(i % 11), 5.0f + float((i * 91) % 246));
        if (!nearAnEdge(centre))
            boxes.emplace_back(Vec3(1, 1, 1), Coords(Vec3(1, 0, 0), Vec3(0, 1, 0), Vec3(0, 0, 1), centre));
    }
    int waterContacts = 0;
    int bareContacts = 0;
    RunBoth(
        state,
        [&] {
            waterContacts = 0;
            for (const OBBox& box : boxes) {
                CollisionContact contact;
                waterContacts += level.water.FindCollisions(box, &contact, 1, PHYSICS_SURFACE_OTHER);
            }
            benchmark::DoNotOptimize(waterContacts);
        },
        [&] {
            // The least the query must do: the upward ray from each box's bottom against the plane
            // of every layer whose circle holds the box, the nearest surface deciding; a contact
            // when it lies below the box's top.
            bareContacts = 0;
            for (const OBBox& box : boxes) {
                const Vec3& p = box.coords.origin;
                const float bottom = p.y - box.extents.y;
                float best = Infinity;
                for (int k = 0; k < EightLayers::kLayers; ++k) {
                    const float dx = p.x - level.centres[k].x, dz = p.z - level.centres[k].y;
                    if (dx * dx + dz * dz >= EightLayers::kRadius * EightLayers::kRadius)
                        continue;
                    const float t = level.heights[k] - bottom;
                    if (t >= 0.0f && t < best)
                        best = t;
                }
                bareContacts += best < 2.0f * box.extents.y ? 1 : 0;
            }
            benchmark::DoNotOptimize(bareContacts);
        },
        [&] { return waterContacts > 0 && waterContacts < int(boxes.size()) && waterContacts == bareContacts; },
        "the two sides counted different contacts, or every box or none met the water");
    state.counters["contacts"] = waterContacts;
    state.counters["bare_contacts"] = bareContacts;
}
BENCHMARK(BM_WaterFindCollisions)->UseManualTime()->Iterations(1)->Unit(benchmark::kMicrosecond);

} // namespace

namespace {

// A river of n control points 4 units apart, meandering along X (6 units either side of Z = 32,
// half-width 1.5), in a water just long enough to hold it. The same 256 queries each iteration
// ask for the surface above a point: half at the middle of a segment (hits), half 2.5 units
// across the river from there (misses, beside it but within its segments' reach). The cost of one
// hit and of one miss is printed; every query is checked to hit or miss as meant.
void BM_WaterRiverQuery(benchmark::State& state)
{
    const int points = int(state.range(0));
    constexpr int kQueries = 256;
    TestSupport::RunningEngine running;
    WaterType* type = WaterTypeManager::Get()->CreateWaterType("BenchRiver");
    {
        Water water(nullptr);
        water.Initialize(unsigned(points) * 4 + 16, 64, nullptr, nullptr);
        const auto at = [](int i) {
            const float phase = float(i) * 0.7f;
            ControlPoint point;
            point.position = Vec2(8.0f + 4.0f * float(i), 32.0f + 6.0f * std::sin(phase));
            point.tangent = Vec2(1.6f, 1.68f * std::cos(phase));
            point.width = 1.5f;
            point.UpdateNormal();
            return point;
        };
        WaterPath* river = water.AddWaterPath("BenchRiver", 3.0f, at(0));
        for (int i = 1; i < points; ++i)
            river->AddControlPoint(at(i));
        if (river->GetNumSegments() != unsigned(points - 1))
            state.SkipWithError("the river was not built");

        std::vector<Vec3> hits;
        std::vector<Vec3> misses;
        for (int q = 0; q < kQueries / 2; ++q) {
            const int segment = (q * 7919) % (points - 1);
            const Vec2 middle = WaterBezier::Between(at(segment), at(segment + 1)).Evaluate(0.5f);
            hits.emplace_back(middle.x, 0.0f, middle.y);
            misses.emplace_back(middle.x, 0.0f, middle.y + 2.5f);
        }
        const auto count = [&](const std::vector<Vec3>& queries) {
            int found = 0;
            for (const Vec3& p : queries) {
                Vec3 surface;
                Vec3 velocity;
                found += water.GetWaterPointInfo(p, surface, velocity) ? 1 : 0;
            }
            return found;
        };
        if (count(hits) != kQueries / 2 || count(misses) != 0)
            state.SkipWithError("a query meant to hit missed, or one meant to miss hit");

        double hitSeconds = 0.0;
        double missSeconds = 0.0;
        for (auto _ : state) {
            const auto t0 = Clock::now();
            benchmark::DoNotOptimize(count(hits));
            const auto t1 = Clock::now();
            benchmark::DoNotOptimize(count(misses));
            const auto t2 = Clock::now();
            hitSeconds += std::chrono::duration<double>(t1 - t0).count();
            missSeconds += std::chrono::duration<double>(t2 - t1).count();
        }
        const double each = double(state.iterations()) * double(kQueries / 2);
        state.counters["control_points"] = points;
        state.counters["hit_us"] = hitSeconds * 1e6 / each;
        state.counters["miss_us"] = missSeconds * 1e6 / each;
    }
    WaterTypeManager::Get()->ReleaseWaterType(type);
}
BENCHMARK(BM_WaterRiverQuery)->Arg(4)->Arg(40)->Arg(400)->Arg(4000)->Unit(benchmark::kMillisecond);

} // namespace
