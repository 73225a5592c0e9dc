// Terrain queries on a 257 x 257 editable terrain (rolling hills, a few hidden cells): rays and
// small collision boxes through the terrain's tree of blocks against a plain loop over every
// cell's two triangles, in rounds that take turns (PairedRounds.h); "tree_vs_loop" is the ratio
// of the tree's time to the loop's (below 1: the tree is faster). Answers are checked to agree
// before timing and after every round. Also triangle clips against an oriented box per second,
// for a hit and a miss.
#include "core/collision/ClipTriangleToOBBox.h"
#include "core/math/Coords.h"
#include "core/math/MathUtil.h"
#include "terrain/Terrain.h"

#include "PairedRounds.h"

#include <benchmark/benchmark.h>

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

// The tree and the loop take turns in rounds of one pass over the queries (PairedRounds.h); each
// side gives back its answer (a sum over the queries), which must be the same on both after
// every round. "tree_us" and "loop_us" are the median times a query, "tree_vs_loop" the median
// of the rounds' ratios.
template <class Tree, class Loop>
void RunBoth(benchmark::State& state, std::size_t queries, Tree tree, Loop loop)
{
    double treeAnswer = 0;
    double loopAnswer = -1;
    const auto side = [queries](const auto& form, double& answer) {
        return GAME::Bench::WallSeconds([&] { answer = form(); }) / double(queries);
    };
    const auto result = GAME::Bench::RunPairedBenchmark(
        state, "the tree and the loop gave different answers", [&] { return side(tree, treeAnswer); },
        [&] { return side(loop, loopAnswer); }, [&] { return treeAnswer == loopAnswer; }, GAME::Bench::PairedOptions{},
        GAME::Bench::IterationTime{.times = double(queries)});
    if (!result)
        return;
    GAME::Bench::ReportPaired(state, *result, "tree", "loop");
    state.SetItemsProcessed(std::int64_t(queries));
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
    // The answer: how many rays hit within 1e-3 of the distance the loop finds for them.
    std::vector<float> distances;
    for (const Ray& ray : s.rays)
        distances.push_back(LoopRay(*s.terrain, ray));
    const auto near = [&](std::size_t i, float distance) {
        return distance == distances[i] || std::fabs(distance - distances[i]) <= 1e-3f ? 1 : 0;
    };
    RunBoth(
        state, s.rays.size(),
        [&] {
            double same = 0;
            for (std::size_t i = 0; i < s.rays.size(); ++i) {
                Intersection hit;
                s.terrain->GetIntersection(s.rays[i], hit, GAME::PHYSICS_SURFACE_OTHER);
                same += near(i, hit.distance);
            }
            return same;
        },
        [&] {
            double same = 0;
            for (std::size_t i = 0; i < s.rays.size(); ++i)
                same += near(i, LoopRay(*s.terrain, s.rays[i]));
            return same;
        });
}
BENCHMARK(BM_TerrainRays)->UseManualTime()->Iterations(1)->Unit(benchmark::kMicrosecond);

void BM_TerrainBoxes(benchmark::State& state)
{
    const TerrainScene& s = GetTerrainScene();
    CollisionContact contacts[64];
    for (const OBBox& box : s.boxes) {
        if (s.terrain->FindCollisions(box, contacts, 64, GAME::PHYSICS_SURFACE_OTHER) !=
            LoopBox(*s.terrain, box, contacts, 64))
            std::abort();
    }
    // The answer: the contacts of every box.
    RunBoth(
        state, s.boxes.size(),
        [&] {
            CollisionContact found[64];
            double count = 0;
            for (const OBBox& box : s.boxes)
                count += s.terrain->FindCollisions(box, found, 64, GAME::PHYSICS_SURFACE_OTHER);
            return count;
        },
        [&] {
            CollisionContact found[64];
            double count = 0;
            for (const OBBox& box : s.boxes)
                count += LoopBox(*s.terrain, box, found, 64);
            return count;
        });
}
BENCHMARK(BM_TerrainBoxes)->UseManualTime()->Iterations(1)->Unit(benchmark::kMicrosecond);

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
