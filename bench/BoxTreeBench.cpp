// The path meshes' box tree against a flat scan of the same 1,000 mesh boxes (level areas of 20
// to 120 cells across, tiled over a 4,000-cell square, a few stacked floors): 100,000 point
// queries a round through each, the two taking turns (PairedRounds.h). "tree_vs_flat" is the
// ratio of the tree's time to the scan's (below 1: the tree is faster); "tree_us" and "flat_us"
// are a query's. The answers are checked to be the same before timing, and each side's count of
// them in every round.
// "Inserts": 16,000 mesh boxes filed one by one into a new tree ("insert_us" each), whose box
// and point queries are then checked against a flat scan.
#include "entities/pathing/BoxTree.h"
#include "entities/pathing/PathMesh.h"

#include "PairedRounds.h"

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
    std::int64_t found = 0; // answers to all the queries, as the scan gives them
    bool agrees = true;     // the tree gave the scan's answer to every query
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
            s->agrees = s->agrees && a == b;
            s->found += static_cast<std::int64_t>(b.size());
        }
        return s;
    }();
    return *scene;
}

using Clock = std::chrono::steady_clock;

void BM_BoxTreePointQueries(benchmark::State& state)
{
    const Scene& s = GetScene();
    if (!s.agrees) {
        state.SkipWithError("the tree and the scan answer differently");
        return;
    }
    // A round asks every query once; a side returns its seconds a query, or -1 when it did not
    // find every answer.
    const auto side = [&](auto query) {
        std::vector<PathMesh*> out;
        out.reserve(64);
        std::int64_t found = 0;
        const double seconds = GAME::Bench::WallSeconds([&] {
            for (const IntVec3& p : s.points) {
                out.clear();
                query(p, out);
                found += static_cast<std::int64_t>(out.size());
                benchmark::DoNotOptimize(out.data());
            }
        });
        return found == s.found ? seconds / kQueries : -1.0;
    };
    const auto treeSide = [&] {
        return side([&](const IntVec3& p, std::vector<PathMesh*>& out) { s.tree->Query(p, out); });
    };
    const auto flatSide = [&] { return side([&](const IntVec3& p, std::vector<PathMesh*>& out) { Scan(s, p, out); }); };
    const auto result = GAME::Bench::RunPairedBenchmark(
        state, "the tree and the scan found different numbers of answers", treeSide, flatSide, {},
        GAME::Bench::IterationTime{.times = kQueries});
    if (!result)
        return;
    // The sides' times are a query's: "tree_us" and "flat_us" are a query's, as they have been.
    GAME::Bench::ReportPaired(state, *result, "tree", "flat");
    state.SetItemsProcessed(kQueries);
}
BENCHMARK(BM_BoxTreePointQueries)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_BoxTreeInserts(benchmark::State& state)
{
    constexpr int kInserts = 16000;
    std::vector<PathMesh> meshes(kInserts);
    std::vector<IntABBox> boxes;
    std::mt19937 random(16000);
    std::uniform_int_distribution<int> at(-8000, 8000);
    std::uniform_int_distribution<int> half(10, 60);
    std::uniform_int_distribution<int> floor(0, 3);
    for (int i = 0; i < kInserts; ++i)
        boxes.push_back({{at(random), floor(random) * 40, at(random)}, {half(random), 20, half(random)}});

    double seconds = 0;
    std::int64_t checked = 0;
    for (auto _ : state) {
        GAME::BoxTree tree(1, 99);
        const auto t0 = Clock::now();
        for (int i = 0; i < kInserts; ++i)
            tree.Insert(&meshes[i], boxes[i]);
        const auto t1 = Clock::now();
        seconds += std::chrono::duration<double>(t1 - t0).count();
        state.SetIterationTime(std::chrono::duration<double>(t1 - t0).count());

        // Every tree answers as the flat scan does (outside the timing).
        std::vector<PathMesh*> found, scanned;
        for (int q = 0; q < 2000; ++q) {
            const IntABBox box{{at(random), floor(random) * 40, at(random)}, {half(random), 20, half(random)}};
            for (const bool byPoint : {false, true}) {
                found.clear();
                scanned.clear();
                if (byPoint)
                    tree.Query(box.center, found);
                else
                    tree.Query(box, found);
                for (int i = 0; i < kInserts; ++i) {
                    if (byPoint ? boxes[i].ContainsXZ(box.center) : GAME::BoxTree::Overlaps(boxes[i], box))
                        scanned.push_back(&meshes[i]);
                }
                std::sort(found.begin(), found.end());
                if (found != scanned)
                    std::abort();
                checked += static_cast<std::int64_t>(found.size());
            }
        }
    }
    state.counters["insert_us"] = 1e6 * seconds / (double(state.iterations()) * kInserts);
    state.counters["found_per_query"] = double(checked) / (double(state.iterations()) * 4000.0);
}
BENCHMARK(BM_BoxTreeInserts)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace
