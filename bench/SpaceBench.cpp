// The loose quad tree against a flat list and a uniform grid over the same 10,000 placed boxes
// (level entities: 0.5 to 4 units, mostly in clusters): small-box queries (collision), view
// frustum queries (scene gathering) and ray queries (picking, floors). The tree takes turns with
// each of the others in rounds of the same queries (PairedRounds.h); "tree_vs_flat" and
// "tree_vs_grid" are the ratios of the tree's time to theirs (below 1: the tree is faster). The
// results are checked to be the same before timing, and the answers after every round. A last
// benchmark files elements of no size and elements beyond the tree's box at sizes ten times
// apart.
#include "core/collision/Intersection.h"
#include "core/math/ABBox.h"
#include "core/math/Coords.h"
#include "core/math/Frustum.h"
#include "core/math/MathUtil.h"
#include "core/math/Ray.h"
#include "terrain/Space.h"
#include "terrain/SpaceGeometry.h"

#include "support/SpaceShape.h"

#include "PairedRounds.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <random>
#include <vector>

namespace {

using GAME::ABBox;
using GAME::Frustum;
using GAME::Intersection;
using GAME::Plane;
using GAME::Ray;
using GAME::Vec3;

struct Thing : GAME::SpaceElement<Thing> {
    ABBox box;
    std::size_t index = 0;
    const ABBox& GetSpaceBox() const { return box; }
    void GetIntersection(const Ray& ray, Intersection& hit, GAME::PhysicsSurface) const
    {
        hit.distance = box.GetIntersection(ray);
    }
};

constexpr int kThings = 10000;
constexpr float kHalfWorld = 256.0f;

// Boxes of every cell they overlap over X and Z; queries mark what they tested with a stamp.
class UniformGrid {
public:
    UniformGrid(float halfWorld, float cellSize, const std::vector<Thing*>& things)
        : origin_(-halfWorld), cell_(cellSize), side_(int(std::ceil(2 * halfWorld / cellSize))),
          cells_(std::size_t(side_) * side_), stamps_(things.size(), 0)
    {
        for (Thing* t : things) {
            int x0, x1, z0, z1;
            Range(t->box, x0, x1, z0, z1);
            for (int z = z0; z <= z1; ++z)
                for (int x = x0; x <= x1; ++x)
                    cells_[std::size_t(z) * side_ + x].push_back(t);
            minY_ = std::min(minY_, t->box.center.y - t->box.extents.y);
            maxY_ = std::max(maxY_, t->box.center.y + t->box.extents.y);
        }
    }

    void GetObjectsInBox(std::vector<Thing*>& out, const ABBox& box)
    {
        ++stamp_;
        int x0, x1, z0, z1;
        Range(box, x0, x1, z0, z1);
        for (int z = z0; z <= z1; ++z)
            for (int x = x0; x <= x1; ++x)
                for (Thing* t : cells_[std::size_t(z) * side_ + x])
                    if (Mark(t) && t->box.Intersects(box))
                        out.push_back(t);
    }

    void GetObjectsInFrustum(std::vector<Thing*>& out, const Frustum& frustum)
    {
        ++stamp_;
        const Vec3 half(cell_ * 0.5f, (maxY_ - minY_) * 0.5f, cell_ * 0.5f);
        for (int z = 0; z < side_; ++z)
            for (int x = 0; x < side_; ++x) {
                const auto& cell = cells_[std::size_t(z) * side_ + x];
                if (cell.empty())
                    continue;
                const Vec3 center(origin_ + (x + 0.5f) * cell_, (maxY_ + minY_) * 0.5f, origin_ + (z + 0.5f) * cell_);
                std::uint64_t mask = ~std::uint64_t(0);
                const int where =
                    GAME::ClassifyBoxAgainstPlanes(center, half, frustum.planes.data(), frustum.planes.size(), mask);
                if (where == GAME::SPACE_OUTSIDE)
                    continue;
                for (Thing* t : cell)
                    if (Mark(t) && (where == GAME::SPACE_INSIDE || t->box.IntersectsFrustum(frustum)))
                        out.push_back(t);
            }
    }

    // Walks the cells the ray crosses over X and Z in order and stops once the best hit lies
    // before the next cell.
    Thing* GetIntersection(const Ray& ray, Intersection& best)
    {
        ++stamp_;
        Thing* answer = nullptr;
        float t = 0.0f;
        const float px = ray.origin.x - origin_, pz = ray.origin.z - origin_;
        int x = int(std::floor(px / cell_)), z = int(std::floor(pz / cell_));
        const float dx = ray.direction.x, dz = ray.direction.z;
        const int stepX = dx > 0 ? 1 : -1, stepZ = dz > 0 ? 1 : -1;
        const float deltaX = dx != 0 ? std::fabs(cell_ / dx) : GAME::Infinity;
        const float deltaZ = dz != 0 ? std::fabs(cell_ / dz) : GAME::Infinity;
        float nextX = dx != 0 ? ((dx > 0 ? (x + 1) * cell_ - px : px - x * cell_) / std::fabs(dx)) : GAME::Infinity;
        float nextZ = dz != 0 ? ((dz > 0 ? (z + 1) * cell_ - pz : pz - z * cell_) / std::fabs(dz)) : GAME::Infinity;
        while (t <= 1.0e6f) {
            if (x >= 0 && x < side_ && z >= 0 && z < side_) {
                for (Thing* thing : cells_[std::size_t(z) * side_ + x]) {
                    if (!Mark(thing) || !(thing->box.GetIntersection(ray) < best.distance))
                        continue;
                    Intersection hit;
                    thing->GetIntersection(ray, hit, GAME::PHYSICS_SURFACE_OTHER);
                    if (hit.distance < best.distance) {
                        best = hit;
                        answer = thing;
                    }
                }
            } else if ((x < 0 && stepX < 0) || (x >= side_ && stepX > 0) || (z < 0 && stepZ < 0) ||
                       (z >= side_ && stepZ > 0)) {
                break; // leaving the grid for good
            }
            const float exit = std::min(nextX, nextZ);
            if (best.distance <= exit || exit == GAME::Infinity)
                break;
            t = exit;
            if (nextX < nextZ) {
                x += stepX;
                nextX += deltaX;
            } else {
                z += stepZ;
                nextZ += deltaZ;
            }
        }
        return answer;
    }

private:
    void Range(const ABBox& box, int& x0, int& x1, int& z0, int& z1) const
    {
        const auto clampCell = [&](float v) { return std::clamp(int(std::floor((v - origin_) / cell_)), 0, side_ - 1); };
        x0 = clampCell(box.center.x - box.extents.x);
        x1 = clampCell(box.center.x + box.extents.x);
        z0 = clampCell(box.center.z - box.extents.z);
        z1 = clampCell(box.center.z + box.extents.z);
    }
    bool Mark(Thing* t)
    {
        if (stamps_[t->index] == stamp_)
            return false;
        stamps_[t->index] = stamp_;
        return true;
    }

    float origin_;
    float cell_;
    int side_;
    std::vector<std::vector<Thing*>> cells_;
    std::vector<std::uint32_t> stamps_;
    std::uint32_t stamp_ = 0;
    float minY_ = GAME::Infinity;
    float maxY_ = -GAME::Infinity;
};

struct Scene {
    std::vector<std::unique_ptr<Thing>> things;
    std::vector<Thing*> flat;
    std::unique_ptr<GAME::Space<Thing>> tree;
    std::unique_ptr<UniformGrid> grid;
    std::vector<ABBox> boxes;
    std::vector<Frustum> frusta;
    std::vector<Ray> rays;
};

Frustum ViewFrustum(const Vec3& eye, const Vec3& forward, float far)
{
    const GAME::Coords view = GAME::Coords::LookAt(eye, eye + forward, {0, 1, 0});
    Frustum f;
    for (const Vec3& n : {Vec3(0.8f, 0, 0.6f), Vec3(-0.8f, 0, 0.6f), Vec3(0, 0.8f, 0.6f), Vec3(0, -0.8f, 0.6f)}) {
        const Vec3 world = view.TransformVector(n);
        f.planes.push_back(Plane(world, -GAME::Dot(world, eye)));
    }
    f.planes.push_back(Plane(view.zAxis, -GAME::Dot(view.zAxis, eye) - 1.0f));
    f.planes.push_back(Plane(-view.zAxis, GAME::Dot(view.zAxis, eye) + far));
    return f;
}

template <class T>
std::vector<T*> Sorted(std::vector<T*> v)
{
    std::sort(v.begin(), v.end());
    return v;
}

Scene& GetScene()
{
    static Scene* const scene = [] {
        auto* s = new Scene;
        std::mt19937 random(12345);
        std::uniform_real_distribution<float> unit(0.0f, 1.0f);
        std::vector<Vec3> clusters;
        for (int i = 0; i < 40; ++i)
            clusters.push_back({(unit(random) * 2 - 1) * 230, 0, (unit(random) * 2 - 1) * 230});
        for (int i = 0; i < kThings; ++i) {
            auto thing = std::make_unique<Thing>();
            Vec3 at;
            if (unit(random) < 0.7f) {
                const Vec3& c = clusters[random() % clusters.size()];
                at = {c.x + (unit(random) * 2 - 1) * 20, 0, c.z + (unit(random) * 2 - 1) * 20};
            } else {
                at = {(unit(random) * 2 - 1) * 250, 0, (unit(random) * 2 - 1) * 250};
            }
            const float half = 0.25f + 1.75f * unit(random);
            at.y = half + 3 * unit(random);
            thing->box = ABBox(at, {half, half * 1.5f, half});
            thing->index = s->things.size();
            s->flat.push_back(thing.get());
            s->things.push_back(std::move(thing));
        }
        s->tree = std::make_unique<GAME::Space<Thing>>(GAME::Vec2(0, 0), GAME::Vec2(kHalfWorld, kHalfWorld));
        for (Thing* t : s->flat)
            s->tree->AddObject(t);
        s->grid = std::make_unique<UniformGrid>(kHalfWorld, 4.0f, s->flat);
        for (int i = 0; i < 1000; ++i) {
            const Thing* near = s->flat[random() % s->flat.size()];
            const float half = 0.5f + 1.5f * unit(random);
            s->boxes.push_back(ABBox(near->box.center + Vec3(unit(random), 0, unit(random)), {half, 2 * half, half}));
        }
        for (int i = 0; i < 50; ++i) {
            const Vec3 eye((unit(random) * 2 - 1) * 200, 30, (unit(random) * 2 - 1) * 200);
            const float angle = unit(random) * 6.2831853f;
            s->frusta.push_back(ViewFrustum(eye, Vec3(std::cos(angle), -0.7f, std::sin(angle)).Unit(), 120.0f));
        }
        for (int i = 0; i < 500; ++i) {
            const Vec3 at((unit(random) * 2 - 1) * 240, 20, (unit(random) * 2 - 1) * 240);
            if (i % 2 == 0) {
                s->rays.push_back(Ray(at, {0, -40, 0})); // short, downward
            } else {
                const float angle = unit(random) * 6.2831853f;
                s->rays.push_back(Ray({at.x, 1.5f, at.z}, Vec3(std::cos(angle), -0.002f, std::sin(angle)) * 300.0f));
            }
        }

        // The three must agree before their times mean anything.
        UniformGrid& grid = *s->grid;
        for (const ABBox& box : s->boxes) {
            std::vector<Thing*> a, b, c;
            s->tree->GetObjectsInBox(a, box);
            grid.GetObjectsInBox(b, box);
            for (Thing* t : s->flat)
                if (t->box.Intersects(box))
                    c.push_back(t);
            if (Sorted(a) != Sorted(c) || Sorted(b) != Sorted(c))
                std::abort();
        }
        for (const Frustum& f : s->frusta) {
            std::vector<Thing*> a, b, c;
            s->tree->GetObjectsInFrustum(a, &f, 1, false, nullptr);
            grid.GetObjectsInFrustum(b, f);
            for (Thing* t : s->flat)
                if (t->box.IntersectsFrustum(f))
                    c.push_back(t);
            if (Sorted(a) != Sorted(c) || Sorted(b) != Sorted(c))
                std::abort();
        }
        for (const Ray& ray : s->rays) {
            Intersection a, b;
            s->tree->GetIntersection(ray, a, GAME::PHYSICS_SURFACE_OTHER);
            grid.GetIntersection(ray, b);
            float c = GAME::Infinity;
            for (Thing* t : s->flat)
                c = std::min(c, t->box.GetIntersection(ray));
            if (a.distance != c || b.distance != c)
                std::abort();
        }
        return s;
    }();
    return *scene;
}

using Clock = std::chrono::steady_clock;

// What a side gave for a round's queries: the elements found in all, or the rays that hit and the
// sum of their distances. The three forms must give the same.
struct Answer {
    std::size_t found = 0;
    double distances = 0;
    bool operator==(const Answer& other) const { return found == other.found && distances == other.distances; }
};

// The tree takes turns with the flat list, then with the grid, in rounds (PairedRounds.h) of one
// pass over the query set; a side gives its seconds a query, and after each round the two must
// have given the same answer. "<form>_us" are the median times a query (the tree's the mean of
// its two pairings' medians), "tree_vs_flat" and "tree_vs_grid" the medians of the rounds'
// ratios, "flat_rounds", "grid_rounds" (and their sum "rounds") the rounds of each pairing and
// "flat_settled", "grid_settled" (both: "settled") whether its ratio settled.
template <class Tree, class Flat, class Grid>
void RunThree(benchmark::State& state, std::size_t queries, Tree tree, Flat flat, Grid grid)
{
    Answer treeAnswer;
    Answer otherAnswer;
    const auto side = [queries](const auto& form, Answer& answer) {
        return GAME::Bench::WallSeconds([&] { answer = form(); }) / double(queries);
    };
    const auto sameAnswer = [&] { return treeAnswer.found > 0 && treeAnswer == otherAnswer; };
    const auto pair = [&](const auto& other) {
        return GAME::Bench::RunPaired([&] { return side(tree, treeAnswer); }, [&] { return side(other, otherAnswer); },
                                      sameAnswer, GAME::Bench::PairedOptions{});
    };
    // The iteration is the tree's pass over the queries.
    const auto pairings = GAME::Bench::RunTwoPairingsBenchmark(
        state, "the tree and another form gave different answers", [&] { return pair(flat); },
        [&] { return pair(grid); }, GAME::Bench::IterationTime{.times = double(queries)});
    if (!pairings)
        return;
    const GAME::Bench::PairedResult& withFlat = pairings->first;
    const GAME::Bench::PairedResult& withGrid = pairings->second;
    const auto report = [&](const GAME::Bench::PairedResult& result, const std::string& other) {
        state.counters["tree_vs_" + other] = result.ratio;
        state.counters[other + "_us"] = 1e6 * result.bSeconds;
        state.counters[other + "_rounds"] = result.rounds;
        state.counters[other + "_settled"] = result.settled ? 1 : 0;
    };
    report(withFlat, "flat");
    report(withGrid, "grid");
    state.counters["tree_us"] = 1e6 * 0.5 * (withFlat.aSeconds + withGrid.aSeconds);
    state.counters["rounds"] = withFlat.rounds + withGrid.rounds;
    state.counters["settled"] = withFlat.settled && withGrid.settled ? 1 : 0;
    state.SetItemsProcessed(std::int64_t(queries));
}

// A hit's part of a ray side's answer.
void AddHit(Answer& answer, float distance)
{
    if (distance < GAME::Infinity) {
        ++answer.found;
        answer.distances += distance;
    }
}

void BM_SpaceSmallBoxQueries(benchmark::State& state)
{
    Scene& s = GetScene();
    RunThree(
        state, s.boxes.size(),
        [&] {
            Answer answer;
            std::vector<Thing*> out;
            out.reserve(256);
            for (const ABBox& box : s.boxes) {
                out.clear();
                s.tree->GetObjectsInBox(out, box);
                answer.found += out.size();
            }
            return answer;
        },
        [&] {
            Answer answer;
            std::vector<Thing*> out;
            out.reserve(256);
            for (const ABBox& box : s.boxes) {
                out.clear();
                for (Thing* t : s.flat)
                    if (t->box.Intersects(box))
                        out.push_back(t);
                answer.found += out.size();
            }
            return answer;
        },
        [&] {
            Answer answer;
            std::vector<Thing*> out;
            out.reserve(256);
            for (const ABBox& box : s.boxes) {
                out.clear();
                s.grid->GetObjectsInBox(out, box);
                answer.found += out.size();
            }
            return answer;
        });
}
BENCHMARK(BM_SpaceSmallBoxQueries)->UseManualTime()->Iterations(1)->Unit(benchmark::kMicrosecond);

void BM_SpaceFrustumQueries(benchmark::State& state)
{
    Scene& s = GetScene();
    RunThree(
        state, s.frusta.size(),
        [&] {
            Answer answer;
            std::vector<Thing*> out;
            out.reserve(4096);
            for (const Frustum& f : s.frusta) {
                out.clear();
                s.tree->GetObjectsInFrustum(out, &f, 1, false, nullptr);
                answer.found += out.size();
            }
            return answer;
        },
        [&] {
            Answer answer;
            std::vector<Thing*> out;
            out.reserve(4096);
            for (const Frustum& f : s.frusta) {
                out.clear();
                for (Thing* t : s.flat)
                    if (t->box.IntersectsFrustum(f))
                        out.push_back(t);
                answer.found += out.size();
            }
            return answer;
        },
        [&] {
            Answer answer;
            std::vector<Thing*> out;
            out.reserve(4096);
            for (const Frustum& f : s.frusta) {
                out.clear();
                s.grid->GetObjectsInFrustum(out, f);
                answer.found += out.size();
            }
            return answer;
        });
}
BENCHMARK(BM_SpaceFrustumQueries)->UseManualTime()->Iterations(1)->Unit(benchmark::kMicrosecond);

void BM_SpaceRayQueries(benchmark::State& state)
{
    Scene& s = GetScene();
    RunThree(
        state, s.rays.size(),
        [&] {
            Answer answer;
            for (const Ray& ray : s.rays) {
                Intersection best;
                benchmark::DoNotOptimize(s.tree->GetIntersection(ray, best, GAME::PHYSICS_SURFACE_OTHER));
                AddHit(answer, best.distance);
            }
            return answer;
        },
        [&] {
            Answer answer;
            for (const Ray& ray : s.rays) {
                Intersection best;
                Thing* nearest = nullptr;
                for (Thing* t : s.flat) {
                    if (!(t->box.GetIntersection(ray) < best.distance))
                        continue;
                    Intersection hit;
                    t->GetIntersection(ray, hit, GAME::PHYSICS_SURFACE_OTHER);
                    if (hit.distance < best.distance) {
                        best = hit;
                        nearest = t;
                    }
                }
                benchmark::DoNotOptimize(nearest);
                AddHit(answer, best.distance);
            }
            return answer;
        },
        [&] {
            Answer answer;
            for (const Ray& ray : s.rays) {
                Intersection best;
                benchmark::DoNotOptimize(s.grid->GetIntersection(ray, best));
                AddHit(answer, best.distance);
            }
            return answer;
        });
}
BENCHMARK(BM_SpaceRayQueries)->UseManualTime()->Iterations(1)->Unit(benchmark::kMicrosecond);

// Filing 1,000 to 100,000 elements into a tree over a region of 2,048 by 2,048 (and emptying it
// again, untimed): small boxes inside the region, boxes of no size inside it, and small boxes of
// which one in ten stands up to a region's width beyond it. "us_per_element" and
// "nodes_per_element" stay about the same at every size when filing is linear in the elements;
// "in_root" counts the elements the root keeps (each one tested by every query), "deepest" the
// deepest level reached.
void BM_SpaceFilingPerElement(benchmark::State& state)
{
    const int count = static_cast<int>(state.range(0));
    const int kind = static_cast<int>(state.range(1)); // 0 sized, 1 of no size, 2 one in ten beyond
    constexpr float kRegion = 1024.0f;
    std::mt19937 random(99);
    std::uniform_real_distribution<float> inside(-kRegion, kRegion);
    std::uniform_real_distribution<float> around(-3.0f * kRegion, 3.0f * kRegion);
    std::vector<Thing> things(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        Vec3 at(inside(random), 0.0f, inside(random));
        while (kind == 2 && i % 10 == 0 && std::abs(at.x) <= kRegion && std::abs(at.z) <= kRegion)
            at = Vec3(around(random), 0.0f, around(random));
        const float half = kind == 1 ? 0.0f : 0.5f;
        things[std::size_t(i)].box = ABBox(at, {half, half, half});
    }
    double seconds = 0;
    std::size_t nodes = 0;
    std::size_t inRoot = 0;
    int deepest = 0;
    for (auto _ : state) {
        GAME::Space<Thing> tree(GAME::Vec2(0, 0), GAME::Vec2(kRegion, kRegion));
        const auto start = Clock::now();
        for (Thing& thing : things)
            tree.AddObject(&thing);
        const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
        seconds += elapsed;
        state.SetIterationTime(elapsed);
        const GAME::TestSupport::SpaceShape shape = GAME::TestSupport::ShapeOf(tree);
        nodes = shape.nodes;
        deepest = shape.deepest;
        inRoot = 0;
        for (const Thing* t = tree.GetRoot().GetFirstObject(); t != nullptr; t = GAME::SpaceNode<Thing>::GetNextObject(t))
            ++inRoot;
        std::vector<Thing*> all;
        tree.TakeAllObjects(all);
        if (all.size() != things.size()) {
            state.SkipWithError("the tree did not hold every element");
            return;
        }
    }
    const double elements = double(state.iterations()) * count;
    state.counters["elements"] = count;
    state.counters["us_per_element"] = 1e6 * seconds / elements;
    state.counters["nodes_per_element"] = double(nodes) / count;
    state.counters["in_root"] = double(inRoot);
    state.counters["deepest"] = deepest;
}
BENCHMARK(BM_SpaceFilingPerElement)
    ->ArgNames({"elements", "kind"})
    ->ArgsProduct({{1000, 10000, 100000}, {0, 1, 2}})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

} // namespace
