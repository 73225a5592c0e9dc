// Welding and linking the faces of a level's path mesh against the least any linking can do: a
// hash join of edges whose corners are exactly equal, the two in rounds that take turns.
#include "entities/pathing/PathFace.h"
#include "world/regions/PathFaceLinker.h"
#include "world/regions/VertexWelder.h"

#include "PairedRounds.h"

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
// must find the same links. The two take turns in rounds (PairedRounds.h), each side copying its
// ground untimed before it runs and freeing it after; "weldlink_vs_hashjoin" is the median of the
// rounds' ratios and "weld_ms" the median weld within a round of welding and linking.
void BM_WeldLinkVsHashJoin(benchmark::State& state)
{
    const float cell = float(state.range(0)) * 0.01f;
    const std::vector<PathFace> ground = Ground(cell, 0.002f);
    const std::vector<PathFace> exact = Ground(cell, 0.0f);
    VertexWelder welder;
    PathFaceLinker linker;
    int weldedLinks = 0;
    int joinedLinks = -1;
    std::vector<double> weldSeconds;
    const auto weldLink = [&] {
        std::vector<PathFace> faces = ground;
        double weld = 0;
        const double seconds = GAME::Bench::WallSeconds([&] { weld = WeldAndLink(faces, welder, linker); });
        weldSeconds.push_back(weld);
        weldedLinks = CountLinks(faces);
        return seconds;
    };
    const auto hashJoin = [&] {
        std::vector<PathFace> faces = exact;
        const double seconds = GAME::Bench::WallSeconds([&] { HashJoin(faces); });
        joinedLinks = CountLinks(faces);
        return seconds;
    };
    const auto sameLinks = [&] { return joinedLinks > 0 && weldedLinks == joinedLinks; };
    // A round at the smallest cells welds for seconds: fewer rounds keep the row near a minute.
    const GAME::Bench::PairedOptions options{5, state.range(0) <= 5 ? 15 : 41, 0.02};
    const auto result = GAME::Bench::RunPairedBenchmark(state, "the two sides found different links", weldLink,
                                                        hashJoin, sameLinks, options);
    if (!result)
        return;
    state.SetItemsProcessed(std::int64_t(ground.size()));
    GAME::Bench::ReportPaired(state, *result, "weldlink", "hashjoin");
    state.counters["weldlink_ms"] = result->aSeconds * 1e3;
    state.counters["weld_ms"] = GAME::Bench::Median(weldSeconds) * 1e3;
    state.counters["hashjoin_ms"] = result->bSeconds * 1e3;
}
BENCHMARK(BM_WeldLinkVsHashJoin)->Arg(100)->Arg(25)->Arg(5)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace
