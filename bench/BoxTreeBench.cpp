// The path meshes' box tree against a flat scan of the same 1,000 mesh boxes (level areas of 20
// to 120 cells across, tiled over a 4,000-cell square, a few stacked floors): 100,000 point
// queries per iteration through both. "tree_vs_flat" is the ratio of the tree's time to the
// scan's (below 1: the tree is faster). The answers are checked to be the same before timing.
#include "entities/PathMesh.h"
#include "entities/pathing/BoxTree.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <random>
#include <vector>

namespace {

using GAME::IntABBox;
using GAME::IntVec3;
using GAME::PathMesh;

constexpr int kMeshes = 1000;
constexpr int kQueries = 100000;

struct Scene {
    std::vector<PathMesh> meshes = std::vector<PathMesh>(kMeshes);
    std::vector<IntABBox> boxes;
    std::vector<IntVec3> points;
    std::unique_ptr<GAME::BoxTree> tree;
};

void Scan(const Scene& s, const IntVec3& p, std::vector<PathMesh*>& out)
{
    for (std::size_t i = 0; i < s.boxes.size(); ++i)
        if (s.boxes[i].ContainsXZ(p))
            out.push_back(const_cast<PathMesh*>(&s.meshes[i]));
}

Scene& GetScene()
{
    static Scene* const scene = [] {
        auto* s = new Scene;
        std::mt19937 random(2024);
        std::uniform_int_distribution<int> at(-2000, 2000);
        std::uniform_int_distribution<int> half(10, 60);
        std::uniform_int_distribution<int> floor(0, 3);
        s->tree = std::make_unique<GAME::BoxTree>(1, 99);
        for (int i = 0; i < kMeshes; ++i) {
            const IntABBox box{{at(random), floor(random) * 40, at(random)}, {half(random), 20, half(random)}};
            s->boxes.push_back(box);
            s->tree->Insert(&s->meshes[i], box);
        }
        for (int i = 0; i < kQueries; ++i)
            s->points.push_back({at(random), floor(random) * 40, at(random)});
        std::vector<PathMesh*> a, b;
        for (const IntVec3& p : s->points) {
            a.clear();
            b.clear();
            s->tree->Query(p, a);
            Scan(*s, p, b);
            std::sort(a.begin(), a.end());
            if (a != b)
                std::abort();
        }
        return s;
    }();
    return *scene;
}

using Clock = std::chrono::steady_clock;

void BM_BoxTreePointQueries(benchmark::State& state)
{
    Scene& s = GetScene();
    std::vector<PathMesh*> out;
    out.reserve(64);
    double treeSeconds = 0, flatSeconds = 0;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        for (const IntVec3& p : s.points) {
            out.clear();
            s.tree->Query(p, out);
            benchmark::DoNotOptimize(out.data());
        }
        const auto t1 = Clock::now();
        for (const IntVec3& p : s.points) {
            out.clear();
            Scan(s, p, out);
            benchmark::DoNotOptimize(out.data());
        }
        const auto t2 = Clock::now();
        treeSeconds += std::chrono::duration<double>(t1 - t0).count();
        flatSeconds += std::chrono::duration<double>(t2 - t1).count();
        state.SetIterationTime(std::chrono::duration<double>(t1 - t0).count());
    }
    const double perQuery = 1e6 / (double(state.iterations()) * kQueries);
    state.counters["tree_us"] = treeSeconds * perQuery;
    state.counters["flat_us"] = flatSeconds * perQuery;
    state.counters["tree_vs_flat"] = treeSeconds / flatSeconds;
    state.SetItemsProcessed(std::int64_t(state.iterations()) * kQueries);
}
BENCHMARK(BM_BoxTreePointQueries)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace
