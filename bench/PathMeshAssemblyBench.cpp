// Welding and linking the faces of a level's path mesh against the least any linking can do: a
// hash join of edges whose corners are exactly equal.
#include "entities/pathing/PathFace.h"
#include "world/regions/PathFaceLinker.h"
#include "world/regions/VertexWelder.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <random>
#include <unordered_map>
#include <vector>

namespace {

using namespace GAME;

constexpr int kFaces = 200000;

// A square of kFaces faces over cells of `cell` units, each face's copy of a corner moved by up
// to `shake` along x and z (so that welding has work); small cells crowd many edges into each
// edge key.
std::vector<PathFace> Ground(float cell, float shake)
{
    std::mt19937 random(11);
    std::uniform_real_distribution<float> jitter(-shake, shake);
    int side = 1;
    while (2 * side * side < kFaces)
        ++side;
    std::vector<PathFace> faces;
    faces.reserve(std::size_t(2) * side * side);
    const auto corner = [&](int x, int z) { return Vec3(x * cell + jitter(random), 0.0f, z * cell + jitter(random)); };
    for (int z = 0; z < side && int(faces.size()) < kFaces; ++z) {
        for (int x = 0; x < side && int(faces.size()) < kFaces; ++x) {
            PathFace a;
            a.corners[0] = corner(x, z);
            a.corners[1] = corner(x, z + 1);
            a.corners[2] = corner(x + 1, z);
            PathFace b;
            b.corners[0] = corner(x + 1, z);
            b.corners[1] = corner(x, z + 1);
            b.corners[2] = corner(x + 1, z + 1);
            faces.push_back(a);
            faces.push_back(b);
        }
    }
    return faces;
}

struct ExactEdge {
    float v[6];
    bool operator==(const ExactEdge& o) const { return std::memcmp(v, o.v, sizeof v) == 0; }
};

struct ExactEdgeHash {
    std::size_t operator()(const ExactEdge& e) const
    {
        std::uint64_t h = 1469598103934665603ull;
        for (const float f : e.v) {
            std::uint32_t bits;
            std::memcpy(&bits, &f, 4);
            h = (h ^ bits) * 1099511628211ull;
        }
        return std::size_t(h);
    }
};

// Links edges whose reversed corners are bit for bit the same.
void HashJoin(std::vector<PathFace>& faces)
{
    std::unordered_map<ExactEdge, std::uint32_t, ExactEdgeHash> open;
    open.reserve(faces.size() * 3);
    for (std::uint32_t f = 0; f < faces.size(); ++f) {
        for (std::uint32_t k = 0; k < 3; ++k) {
            const Vec3& a = faces[f].corners[k];
            const Vec3& b = faces[f].corners[(k + 1) % 3];
            const auto found = open.find(ExactEdge{{b.x, b.y, b.z, a.x, a.y, a.z}});
            if (found != open.end()) {
                const std::uint32_t other = found->second;
                faces[f].neighbours[k] = std::int32_t(other / 3);
                faces[other / 3].neighbours[other % 3] = std::int32_t(f);
                open.erase(found);
            } else {
                open.emplace(ExactEdge{{a.x, a.y, a.z, b.x, b.y, b.z}}, f * 3 + k);
            }
        }
    }
}

// Returns the seconds the weld took.
double WeldAndLink(std::vector<PathFace>& faces, VertexWelder& welder, PathFaceLinker& linker)
{
    const auto start = std::chrono::steady_clock::now();
    std::vector<Vec3> corners;
    corners.reserve(faces.size() * 3);
    for (const PathFace& face : faces)
        corners.insert(corners.end(), std::begin(face.corners), std::end(face.corners));
    welder.Weld(corners);
    for (std::size_t f = 0; f < faces.size(); ++f)
        for (std::size_t k = 0; k < 3; ++k)
            faces[f].corners[k] = corners[f * 3 + k];
    const auto welded = std::chrono::steady_clock::now();
    linker.Link(faces);
    return std::chrono::duration<double>(welded - start).count();
}

int CountLinks(const std::vector<PathFace>& faces)
{
    int links = 0;
    for (const PathFace& face : faces)
        for (const std::int32_t n : face.neighbours)
            links += n >= 0;
    return links;
}

// Argument: the cell size in hundredths of a unit. The weld gets corners shaken by up to 0.002
// (copies of a corner end up welded into one), the hash join the same ground unshaken: both
// must find the same links.
void BM_WeldLinkVsHashJoin(benchmark::State& state)
{
    const float cell = float(state.range(0)) * 0.01f;
    const std::vector<PathFace> ground = Ground(cell, 0.002f);
    const std::vector<PathFace> exact = Ground(cell, 0.0f);
    VertexWelder welder;
    PathFaceLinker linker;
    double weldLinkSeconds = 0;
    double joinSeconds = 0;
    double weldSeconds = 0;
    for (auto _ : state) {
        std::vector<PathFace> welded = ground;
        std::vector<PathFace> joined = exact;
        const auto start = std::chrono::steady_clock::now();
        weldSeconds += WeldAndLink(welded, welder, linker);
        const auto middle = std::chrono::steady_clock::now();
        HashJoin(joined);
        const auto end = std::chrono::steady_clock::now();
        weldLinkSeconds += std::chrono::duration<double>(middle - start).count();
        joinSeconds += std::chrono::duration<double>(end - middle).count();
        state.SetIterationTime(std::chrono::duration<double>(middle - start).count());
        if (CountLinks(welded) != CountLinks(joined) || CountLinks(joined) == 0) {
            state.SkipWithError("the two sides found different links");
            break;
        }
    }
    state.SetItemsProcessed(std::int64_t(state.iterations()) * std::int64_t(ground.size()));
    state.counters["weldlink_ms"] = weldLinkSeconds * 1e3 / double(state.iterations());
    state.counters["weld_ms"] = weldSeconds * 1e3 / double(state.iterations());
    state.counters["hashjoin_ms"] = joinSeconds * 1e3 / double(state.iterations());
    state.counters["weldlink_vs_hashjoin"] = weldLinkSeconds / joinSeconds;
}
BENCHMARK(BM_WeldLinkVsHashJoin)->Arg(100)->Arg(25)->Arg(5)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace
