// Terrain queries on a 257 x 257 editable terrain (rolling hills, a few hidden cells): rays and
// small collision boxes through the terrain's tree of blocks against a plain loop over every
// cell's two triangles, in the same iterations; "tree_vs_loop" is the ratio of the tree's time
// to the loop's (below 1: the tree is faster). Answers are checked to agree before timing. Also triangle clips
// against an oriented box per second, for a hit and a miss.
#include "core/collision/ClipTriangleToOBBox.h"
#include "core/math/Coords.h"
#include "core/math/MathUtil.h"
#include "terrain/Terrain.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <random>
#include <vector>

namespace {

using GAME::CollisionContact;
using GAME::Coords;
using GAME::Intersection;
using GAME::OBBox;
using GAME::Ray;
using GAME::Terrain;
using GAME::Vec3;

constexpr unsigned int kCells = 256;

struct TerrainScene {
    std::unique_ptr<Terrain> terrain;
    std::vector<Ray> rays;
    std::vector<OBBox> boxes;
};

float Hill(float x, float z)
{
    return 6.0f * std::sin(x * 0.05f) * std::cos(z * 0.07f) + 0.5f * std::sin(x * 0.9f + z * 0.4f);
}

const TerrainScene& GetTerrainScene()
{
    static const TerrainScene* scene = [] {
        auto* s = new TerrainScene;
        s->terrain = std::make_unique<Terrain>(nullptr);
        s->terrain->New(kCells, kCells);
        for (unsigned z = 0; z <= kCells; ++z) {
            for (unsigned x = 0; x <= kCells; ++x)
                s->terrain->SetBaseHeight(x, z, Hill(float(x), float(z)));
        }
        s->terrain->AddDirtyRect(GAME::DirtyRect(0, 0, kCells + 1, kCells + 1));
        s->terrain->Update(nullptr, 0, 0);
        // After the editing pass, which shows every sample that no tile hides.
        for (unsigned i = 0; i < 64; ++i)
            s->terrain->SetInvisible(int(7 * i % kCells), int(13 * i % kCells), true);

        std::mt19937 random(257);
        std::uniform_real_distribution<float> position(1.0f, float(kCells) - 1.0f);
        std::uniform_real_distribution<float> tilt(-0.6f, 0.6f);
        for (int i = 0; i < 256; ++i) {
            // Short picking rays from above, slightly slanted.
            s->rays.emplace_back(Vec3(position(random), 20.0f, position(random)),
                                 Vec3(tilt(random), -1.0f, tilt(random)).Unit());
        }
        for (int i = 0; i < 256; ++i) {
            // Bodies of about one unit resting on the ground, turned about the vertical.
            const float x = position(random), z = position(random);
            Coords frame = Coords::Rotation(Vec3(0, 1, 0), tilt(random) * 3.0f);
            frame.origin = Vec3(x, Hill(x, z) + 0.3f, z);
            s->boxes.emplace_back(Vec3(0.5f, 0.5f, 0.5f), frame);
        }
        return s;
    }();
    return *scene;
}

// Every cell's two triangles, with no tree: the cost the tree saves.
float LoopRay(const Terrain& terrain, const Ray& ray)
{
    Intersection hit;
    int hx = 0, hz = 0;
    terrain.GetIntersection(ray, 0, 0, int(kCells) - 1, int(kCells) - 1, hit, hx, hz);
    return hit.distance;
}

int LoopBox(const Terrain& terrain, const OBBox& box, CollisionContact* contacts, int max)
{
    return terrain.FindCollisions(box, 0, 0, int(kCells) - 1, int(kCells) - 1, contacts, max,
                                  GAME::PHYSICS_SURFACE_OTHER);
}

using Clock = std::chrono::steady_clock;

template <class Tree, class Loop>
void RunBoth(benchmark::State& state, std::size_t queries, Tree tree, Loop loop)
{
    double treeSeconds = 0, loopSeconds = 0;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        tree();
        const auto t1 = Clock::now();
        loop();
        const auto t2 = Clock::now();
        treeSeconds += std::chrono::duration<double>(t1 - t0).count();
        loopSeconds += std::chrono::duration<double>(t2 - t1).count();
        state.SetIterationTime(std::chrono::duration<double>(t1 - t0).count());
    }
    const double perQuery = 1e6 / (double(state.iterations()) * double(queries));
    state.counters["tree_us"] = treeSeconds * perQuery;
    state.counters["loop_us"] = loopSeconds * perQuery;
    state.counters["tree_vs_loop"] = treeSeconds / loopSeconds;
    state.SetItemsProcessed(std::int64_t(state.iterations()) * std::int64_t(queries));
}

void BM_TerrainRays(benchmark::State& state)
{
    const TerrainScene& s = GetTerrainScene();
    for (const Ray& ray : s.rays) {
        Intersection hit;
        s.terrain->GetIntersection(ray, hit, GAME::PHYSICS_SURFACE_OTHER);
        if (std::fabs(hit.distance - LoopRay(*s.terrain, ray)) > 1e-3f)
            std::abort();
    }
    RunBoth(
        state, s.rays.size(),
        [&] {
            for (const Ray& ray : s.rays) {
                Intersection hit;
                s.terrain->GetIntersection(ray, hit, GAME::PHYSICS_SURFACE_OTHER);
                benchmark::DoNotOptimize(hit.distance);
            }
        },
        [&] {
            for (const Ray& ray : s.rays)
                benchmark::DoNotOptimize(LoopRay(*s.terrain, ray));
        });
}
// The loop baseline costs hundreds of times the tree's manual time: a fixed count keeps the run short.
BENCHMARK(BM_TerrainRays)->UseManualTime()->Iterations(10)->Unit(benchmark::kMicrosecond);

void BM_TerrainBoxes(benchmark::State& state)
{
    const TerrainScene& s = GetTerrainScene();
    CollisionContact contacts[64];
    for (const OBBox& box : s.boxes) {
        if (s.terrain->FindCollisions(box, contacts, 64, GAME::PHYSICS_SURFACE_OTHER) !=
            LoopBox(*s.terrain, box, contacts, 64))
            std::abort();
    }
    RunBoth(
        state, s.boxes.size(),
        [&] {
            for (const OBBox& box : s.boxes)
                benchmark::DoNotOptimize(s.terrain->FindCollisions(box, contacts, 64, GAME::PHYSICS_SURFACE_OTHER));
        },
        [&] {
            for (const OBBox& box : s.boxes)
                benchmark::DoNotOptimize(LoopBox(*s.terrain, box, contacts, 64));
        });
}
BENCHMARK(BM_TerrainBoxes)->UseManualTime()->Iterations(10)->Unit(benchmark::kMicrosecond);

// Arg 0: a triangle through the box (four contacts); 1: a triangle beside it (rejected by the
// separating-axis test).
void BM_ClipTriangleToOBBox(benchmark::State& state)
{
    const bool hit = state.range(0) == 0;
    Coords frame = Coords::Rotation(Vec3(0.3f, 1.0f, 0.2f).Unit(), 0.7f);
    const OBBox box(Vec3(0.5f, 0.5f, 0.5f), frame);
    const Vec3 offset = hit ? Vec3() : Vec3(3.0f, 0.0f, 0.0f);
    const Vec3 a = Vec3(-4, 0.1f, -4) + offset, b = Vec3(-4, 0.1f, 6) + offset, c = Vec3(6, -0.1f, -4) + offset;
    CollisionContact contacts[16];
    for (auto _ : state) {
        benchmark::DoNotOptimize(GAME::ClipTriangleToOBBox(a, b, c, box, contacts, 16));
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ClipTriangleToOBBox)->Arg(0)->Arg(1);

} // namespace
