// Path finding against Detour on the same triangles, in the same run, in rounds that take turns
// (PairedRounds.h), both sides timed in the processor time of the benchmark's thread (so that
// the ratio holds on a machine other jobs share). Our side is the path finder's whole query
// (placing both ends, the search, the walking copy); Detour's is findNearestPoly for both ends,
// findPath and findStraightPath. The "ratio" counter is the median of the rounds' ratios of our
// time over Detour's; "*_us" are the median rounds' times a query.
//
// - Maze: a block maze of 41 x 41 cells of 1.5 m (corridors of 1.5 m), 1,000 random queries of
//   shape 0 between corridor cells. Both sides must find every path, and every path must be
//   valid: ours walked in steps of 2 cm keeps the shape off every block, Detour's corners joined
//   by straight lines keep its point out of the blocks.
// - Crate field: a flat field of 32 x 32 cells of 32 m with N static 4 x 4 m crates burned into
//   the mesh, 300 random queries of 16 m between free points. Ours must keep the shape off every
//   crate; Detour searches the same faces without the crates (a plain search over the faces,
//   what a query costs when obstacles cost nothing). The per-query time should not grow with N.
//
// Further rows time the path finder alone; the movers' row asks its path-finding layer directly.
#include "core/math/ABBox.h"
#include "core/math/Coords.h"
#include "core/math/OBBox.h"
#include "entities/pathing/CountdownQuery.h"
#include "entities/pathing/Path.h"
#include "entities/pathing/PathFinder.h"
#include "entities/pathing/PathMesh.h"
#include "entities/pathing/library/iCollisionContext.h"
#include "entities/pathing/library/iGroundMesh.h"
#include "entities/pathing/library/iMover.h"
#include "entities/pathing/library/iNavEngine.h"
#include "entities/pathing/library/iPath.h"
#include "entities/pathing/library/iShape.h"
#include "world/World.h"
#include "world/regions/Level.h"
#include "world/regions/Region.h"

#include "support/BlockMaze.h"
#include "support/NavOwned.h"
#include "support/PathMeshFaces.h"
#include "support/TestEngine.h"

#include "NavEngine.h"
#include "PairedRounds.h"
#include "ThreadClock.h"

#include <DetourNavMesh.h>
#include <DetourNavMeshBuilder.h>
#include <DetourNavMeshQuery.h>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

using GAME::Vec3;
using GAME::TestSupport::BlockMaze;
using GAME::TestSupport::PathMeshFaces;

// Shape 0: an octagon of half sizes 0.2 and 0.4 m.
constexpr float kShapeA = 0.2f, kShapeB = 0.4f;

// The faces for Detour: vertices on a square grid of `cell` metres (`cells` per side), quantised
// by 5 cm, each face a triangle with its links.
class DetourGround {
public:
    DetourGround(const std::vector<GAME::PathFace>& faces, int cells, float cell)
    {
        const float quantum = 0.05f;
        std::vector<unsigned short> verts;
        for (int z = 0; z <= cells; ++z)
            for (int x = 0; x <= cells; ++x)
                verts.insert(verts.end(), {static_cast<unsigned short>(std::lround(x * cell / quantum)), 0,
                                           static_cast<unsigned short>(std::lround(z * cell / quantum))});
        const auto vertexAt = [&](const Vec3& p) {
            return static_cast<unsigned short>(std::lround(p.z / cell) * (cells + 1) + std::lround(p.x / cell));
        };
        std::vector<unsigned short> polys;
        for (const GAME::PathFace& face : faces) {
            for (const Vec3& corner : face.corners)
                polys.push_back(vertexAt(corner));
            for (int neighbour : face.neighbours)
                polys.push_back(neighbour < 0 ? 0xffff : static_cast<unsigned short>(neighbour));
        }
        std::vector<unsigned short> flags(faces.size(), 1);
        std::vector<unsigned char> areas(faces.size(), 0);
        dtNavMeshCreateParams params{};
        params.verts = verts.data();
        params.vertCount = static_cast<int>(verts.size() / 3);
        params.polys = polys.data();
        params.polyFlags = flags.data();
        params.polyAreas = areas.data();
        params.polyCount = static_cast<int>(faces.size());
        params.nvp = 3;
        params.bmin[0] = 0;
        params.bmin[1] = -1;
        params.bmin[2] = 0;
        params.bmax[0] = cells * cell;
        params.bmax[1] = 1;
        params.bmax[2] = cells * cell;
        params.walkableHeight = 2.0f;
        params.walkableRadius = kShapeB;
        params.walkableClimb = 0.5f;
        params.cs = quantum;
        params.ch = quantum;
        params.buildBvTree = true;
        unsigned char* data = nullptr;
        int size = 0;
        if (!dtCreateNavMeshData(&params, &data, &size))
            std::abort();
        mesh_ = dtAllocNavMesh();
        if (dtStatusFailed(mesh_->init(data, size, DT_TILE_FREE_DATA)))
            std::abort();
        query_ = dtAllocNavMeshQuery();
        if (dtStatusFailed(query_->init(mesh_, 65535)))
            std::abort();
    }
    ~DetourGround()
    {
        dtFreeNavMeshQuery(query_);
        dtFreeNavMesh(mesh_);
    }
    DetourGround(const DetourGround&) = delete;
    DetourGround& operator=(const DetourGround&) = delete;

    // The corners of the straight path between the points (x, z pairs); empty when there is none.
    std::vector<float> Find(const Vec3& from, const Vec3& to) const
    {
        dtQueryFilter filter;
        const float extents[3] = {0.5f, 2.0f, 0.5f};
        const float a[3] = {from.x, from.y, from.z};
        const float b[3] = {to.x, to.y, to.z};
        dtPolyRef startRef = 0, endRef = 0;
        float start[3], end[3];
        query_->findNearestPoly(a, extents, &filter, &startRef, start);
        query_->findNearestPoly(b, extents, &filter, &endRef, end);
        if (startRef == 0 || endRef == 0)
            return {};
        int count = 0;
        query_->findPath(startRef, endRef, start, end, &filter, corridor_.data(), &count, kMaxCorridor);
        if (count == 0 || corridor_[count - 1] != endRef)
            return {};
        int points = 0;
        query_->findStraightPath(start, end, corridor_.data(), count, straight_.data(), flags_.data(), refs_.data(),
                                 &points, kMaxPoints);
        std::vector<float> corners;
        for (int i = 0; i < points; ++i)
            corners.insert(corners.end(), {straight_[3 * i], straight_[3 * i + 2]});
        return corners;
    }

private:
    static constexpr int kMaxCorridor = 8192;
    static constexpr int kMaxPoints = 2048;
    dtNavMesh* mesh_ = nullptr;
    dtNavMeshQuery* query_ = nullptr;
    mutable std::vector<dtPolyRef> corridor_ = std::vector<dtPolyRef>(kMaxCorridor);
    mutable std::vector<float> straight_ = std::vector<float>(3 * kMaxPoints);
    mutable std::vector<unsigned char> flags_ = std::vector<unsigned char>(kMaxPoints);
    mutable std::vector<dtPolyRef> refs_ = std::vector<dtPolyRef>(kMaxPoints);
};

// A world of one region whose level holds a path mesh of the faces and burned boxes, in a box of
// `size` metres from the region's origin.
class BenchWorld {
public:
    // `buildSeconds`, when given, receives the thread CPU time the path mesh took to build.
    BenchWorld(float size, const std::vector<GAME::PathFace>& faces, const std::vector<GAME::OBBox>& obstacles,
               double* buildSeconds = nullptr)
        : world_(engine_.MakeWorld())
    {
        const float half = size / 2;
        const int index = world_.AddRegion("field", GAME::IntVec3(), GAME::ABBox(Vec3(half, 8, half), Vec3(half, 8, half)),
                                           GAME::RegionId(9, 9, 9, 9));
        region_ = world_.GetRegion(index);
        region_->SetLevel(std::make_unique<GAME::Level>(region_));
        region_->GetLevelPtr()->NewSpace(GAME::Vec2(half, half));
        const int h = static_cast<int>(std::ceil(half));
        const GAME::IntABBox box(GAME::IntVec3(h, 8, h), GAME::IntVec3(h, 8, h));
        const double t0 = GAME::Bench::ThreadSeconds();
        if (!region_->GetLevelPtr()->GetPathMesh().BuildFromFaces(box, {region_}, faces, obstacles))
            std::abort();
        if (buildSeconds != nullptr)
            *buildSeconds = GAME::Bench::ThreadSeconds() - t0;
        region_->PostLoadLevel(false);
    }
    ~BenchWorld()
    {
        world_.Unload();
        GAME::PathFinder::Destroy();
    }

    GAME::Region* GetRegion() const { return region_; }
    std::unique_ptr<GAME::Path> Find(const Vec3& from, const Vec3& to) const
    {
        return std::unique_ptr<GAME::Path>(GAME::PathFinder::Get()->FindPath(
            0, GAME::WorldVec3(region_, from), GAME::WorldVec3(region_, to), Vec3(1, 0, 0), 0.0f, 0.0f, 0.0f, 1.0f,
            1000000));
    }

private:
    GAME::TestSupport::TestEngine engine_;
    GAME::World& world_;
    GAME::Region* region_ = nullptr;
};

// Whether our path runs from one point to the other, the shape placed every 2 cm of the walk
// never hitting anything.
bool WalksClear(GAME::Path& path, const Vec3& from, const Vec3& to, const std::function<bool(float, float)>& hits)
{
    if ((path.GetStart().GetRegionPosition() - from).Length() > 0.02f)
        return false;
    GAME::WorldVec3 at = path.GetStart();
    Vec3 direction;
    // Advance counts whole centimetres of a mesh segment: 0.025 is two of them.
    const int steps = int(path.GetLength() / 0.02f) + 5;
    for (int i = 0; i < steps; ++i) {
        if (hits(at.GetRegionPosition().x, at.GetRegionPosition().z))
            return false;
        path.Advance(0.025f, at, direction);
    }
    // The end is placed on the centimetre grid and walked to in whole centimetres.
    return (at.GetRegionPosition() - to).Length() < 0.03f && !hits(at.GetRegionPosition().x, at.GetRegionPosition().z);
}

// Whether Detour's corners run from one point to the other, every 2 cm of their lines clear.
bool CornersClear(const std::vector<float>& corners, const Vec3& from, const Vec3& to,
                  const std::function<bool(float, float)>& hits)
{
    const std::size_t n = corners.size() / 2;
    // From a point to itself: one corner.
    if (n == 1 && std::hypot(from.x - to.x, from.z - to.z) < 0.01f)
        return std::hypot(corners[0] - from.x, corners[1] - from.z) <= 0.05f;
    if (n < 2 || std::hypot(corners[0] - from.x, corners[1] - from.z) > 0.05f ||
        std::hypot(corners[2 * n - 2] - to.x, corners[2 * n - 1] - to.z) > 0.05f)
        return false;
    for (std::size_t i = 1; i < n; ++i) {
        const float x0 = corners[2 * i - 2], z0 = corners[2 * i - 1], x1 = corners[2 * i], z1 = corners[2 * i + 1];
        const int steps = int(std::hypot(x1 - x0, z1 - z0) / 0.02f) + 1;
        for (int s = 0; s <= steps; ++s) {
            const float t = float(s) / float(steps);
            if (hits(x0 + (x1 - x0) * t, z0 + (z1 - z0) * t))
                return false;
        }
    }
    return true;
}

struct Query {
    Vec3 from, to;
};

struct Tally {
    int oursFound = 0, detourFound = 0, oursValid = 0, detourValid = 0;
};

// What each side finds for the queries and whether each path is valid, outside the timing.
Tally Check(benchmark::State& state, const BenchWorld& world, const DetourGround& detour,
            const std::vector<Query>& queries, const std::function<bool(float, float)>& shapeHits,
            const std::function<bool(float, float)>& pointHits)
{
    Tally tally;
    for (const Query& q : queries) {
        if (const std::unique_ptr<GAME::Path> path = world.Find(q.from, q.to)) {
            ++tally.oursFound;
            tally.oursValid += WalksClear(*path, q.from, q.to, shapeHits);
        }
        const std::vector<float> corners = detour.Find(q.from, q.to);
        tally.detourFound += !corners.empty();
        tally.detourValid += CornersClear(corners, q.from, q.to, pointHits);
    }
    state.counters["ours_found"] = tally.oursFound;
    state.counters["ours_valid"] = tally.oursValid;
    state.counters["detour_found"] = tally.detourFound;
    state.counters["detour_valid"] = tally.detourValid;
    return tally;
}

// Both sides over the queries in rounds that take turns (PairedRounds.h), a round running every
// query once on one side, timed in the processor time of the benchmark's thread. A side gives
// its seconds a query, and fails the run when it finds another number of paths than the check
// did. "ours_us" and "detour_us" are the median rounds' times a query; "ratio" (also
// "ours_vs_detour") is the median of the rounds' ratios. False when a side failed.
[[nodiscard]] bool TimePaired(benchmark::State& state, const BenchWorld& world, const DetourGround& detour,
                              const std::vector<Query>& queries, const Tally& tally)
{
    const auto side = [&](int expected, const auto& finds) {
        int found = 0;
        const double start = GAME::Bench::ThreadSeconds();
        for (const Query& q : queries)
            found += finds(q);
        const double seconds = GAME::Bench::ThreadSeconds() - start;
        return found == expected ? seconds / double(queries.size()) : -1.0;
    };
    const auto ours = [&] { return side(tally.oursFound, [&](const Query& q) { return world.Find(q.from, q.to) != nullptr; }); };
    const auto theirs = [&] { return side(tally.detourFound, [&](const Query& q) { return !detour.Find(q.from, q.to).empty(); }); };
    const auto result = GAME::Bench::RunPairedBenchmark(
        state, "a side found another number of paths in a round than in the check", ours, theirs, {},
        GAME::Bench::IterationTime{.times = double(queries.size())});
    if (!result)
        return false;
    GAME::Bench::ReportPaired(state, *result, "ours", "detour");
    state.counters["ratio"] = result->ratio;
    return true;
}

void Fail(benchmark::State& state, const std::string& what, const Tally& tally, std::size_t queries)
{
    // Google Benchmark shows no counters for a failed run: the figures go into the message.
    static std::string message;
    message = what + ": ours " + std::to_string(tally.oursFound) + " found (" + std::to_string(tally.oursValid) +
              " valid), Detour " + std::to_string(tally.detourFound) + " (" + std::to_string(tally.detourValid) +
              " valid) of " + std::to_string(queries);
    state.SkipWithError(message.c_str());
}

void BM_PathFindingMazeVsDetour(benchmark::State& state)
{
    constexpr int kQueries = 1000;
    const BlockMaze maze(41, 1.5f, 7, 40);
    PathMeshFaces faces = maze.Faces();
    const float size = maze.Size() * maze.Cell();
    const BenchWorld world(size, faces.Faces(), {});
    const DetourGround detour(faces.Faces(), maze.Size(), maze.Cell());

    std::mt19937 random(11);
    const auto& cells = maze.OpenCells();
    std::uniform_int_distribution<std::size_t> pick(0, cells.size() - 1);
    const auto centre = [&](std::pair<int, int> c) {
        return Vec3((c.first + 0.5f) * maze.Cell(), 0, (c.second + 0.5f) * maze.Cell());
    };
    std::vector<Query> queries;
    for (int i = 0; i < kQueries; ++i)
        queries.push_back({centre(cells[pick(random)]), centre(cells[pick(random)])});

    const Tally tally = Check(
        state, world, detour, queries, [&](float x, float z) { return maze.OctagonHits(x, z, kShapeA, kShapeB, 0.01f); },
        [&](float x, float z) { return maze.PointHits(x, z, 0.01f); });
    if (tally.oursFound != kQueries || tally.oursValid != kQueries || tally.detourFound != kQueries ||
        tally.detourValid != kQueries) {
        Fail(state, "a side did not find every path of the maze", tally, queries.size());
        return;
    }
    if (!TimePaired(state, world, detour, queries, tally))
        return;
}
BENCHMARK(BM_PathFindingMazeVsDetour)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

// The crates, filed in a grid of 8 m cells for the validity check.
class Crates {
public:
    static constexpr float kHalf = 2.0f;
    static constexpr float kBin = 8.0f;

    // `count` crates at random; those the filter refuses are left out, and the extra ones added.
    Crates(int count, float size, std::uint32_t seed, const std::function<bool(float, float)>& keep = {},
           const std::vector<std::pair<float, float>>& extra = {})
        : bins_(kBins * kBins)
    {
        std::mt19937 random(seed);
        std::uniform_real_distribution<float> at(kHalf + 1.0f, size - kHalf - 1.0f);
        for (int i = 0; i < count; ++i) {
            const float x = at(random), z = at(random);
            if (!keep || keep(x, z))
                Add(x, z);
        }
        for (const auto& [x, z] : extra)
            Add(x, z);
    }

    int Count() const { return static_cast<int>(centres_.size()); }

    std::vector<GAME::OBBox> Boxes() const
    {
        std::vector<GAME::OBBox> boxes;
        for (const auto& [x, z] : centres_)
            boxes.push_back(GAME::OBBox(Vec3(kHalf, 1.0f, kHalf), GAME::Coords::Translation(Vec3(x, 1.0f, z))));
        return boxes;
    }
    // Whether an octagon of half sizes (a, b) at the point reaches more than the tolerance into
    // a crate.
    bool Hits(float x, float z, float a, float b, float tolerance) const
    {
        const float reach = std::max(a, b) + kHalf;
        for (int bz = Bin(z - reach); bz <= Bin(z + reach); ++bz)
            for (int bx = Bin(x - reach); bx <= Bin(x + reach); ++bx)
                for (int i : bins_[bz * kBins + bx]) {
                    const auto& [cx, cz] = centres_[i];
                    if (GAME::TestSupport::OctagonReachesInto(x, z, a, b, cx - kHalf, cz - kHalf, cx + kHalf, cz + kHalf,
                                                               tolerance))
                        return true;
                }
        return false;
    }

    // How many crates, grown by the reach, the straight line between the points passes into.
    int Crossed(float x0, float z0, float x1, float z1, float reach) const
    {
        const float grown = kHalf + reach;
        std::vector<int> seen;
        for (int bz = Bin(std::min(z0, z1) - grown); bz <= Bin(std::max(z0, z1) + grown); ++bz)
            for (int bx = Bin(std::min(x0, x1) - grown); bx <= Bin(std::max(x0, x1) + grown); ++bx)
                for (int i : bins_[bz * kBins + bx]) {
                    const auto& [cx, cz] = centres_[i];
                    if (std::find(seen.begin(), seen.end(), i) == seen.end() &&
                        SegmentMeetsBox(x0 - cx, z0 - cz, x1 - cx, z1 - cz, grown))
                        seen.push_back(i);
                }
        return static_cast<int>(seen.size());
    }

private:
    static constexpr int kBins = 1024 / 8 + 1;
    void Add(float x, float z)
    {
        const int i = Count();
        centres_.push_back({x, z});
        const int bx0 = Bin(x - kHalf), bx1 = Bin(x + kHalf), bz0 = Bin(z - kHalf), bz1 = Bin(z + kHalf);
        for (int bz = bz0; bz <= bz1; ++bz)
            for (int bx = bx0; bx <= bx1; ++bx)
                bins_[bz * kBins + bx].push_back(i);
    }
    // Whether the segment meets the open square of the half size round the origin.
    static bool SegmentMeetsBox(float x0, float z0, float x1, float z1, float half)
    {
        float t0 = 0.0f, t1 = 1.0f;
        const auto clip = [&](float p, float d) {
            if (std::fabs(d) < 1e-9f)
                return std::fabs(p) < half;
            float a = (-half - p) / d, b = (half - p) / d;
            if (a > b)
                std::swap(a, b);
            t0 = std::max(t0, a);
            t1 = std::min(t1, b);
            return t0 < t1;
        };
        return clip(x0, x1 - x0) && clip(z0, z1 - z0);
    }
    static int Bin(float v) { return std::clamp(static_cast<int>(v / kBin), 0, kBins - 1); }

    std::vector<std::pair<float, float>> centres_;
    std::vector<std::vector<int>> bins_;
};

void BM_PathFindingCrateFieldVsDetour(benchmark::State& state)
{
    constexpr int kCells = 32;
    constexpr float kCell = 32.0f;
    constexpr float kSize = kCells * kCell;
    constexpr int kQueries = 300;
    constexpr float kLength = 16.0f;
    const int count = static_cast<int>(state.range(0));
    const Crates crates(count, kSize, 21);
    PathMeshFaces faces;
    faces.AddGrid(0, 0, kCells, kCells, [](float, float) { return 0.0f; }, {}, 0, kCell);
    faces.Connect();
    const BenchWorld world(kSize, faces.Faces(), crates.Boxes());
    const DetourGround detour(faces.Faces(), kCells, kCell);

    // Both ends free for the shape, with room to spare, and inside the field.
    std::mt19937 random(13);
    std::uniform_real_distribution<float> at(kLength + 1.0f, kSize - kLength - 1.0f), turn(0.0f, 6.2831853f);
    std::vector<Query> queries;
    while (static_cast<int>(queries.size()) < kQueries) {
        const float x = at(random), z = at(random);
        const Vec3 from(x, 0, z);
        const float angle = turn(random);
        const Vec3 to = from + Vec3(std::cos(angle), 0, std::sin(angle)) * kLength;
        if (!crates.Hits(from.x, from.z, kShapeA + 0.05f, kShapeB + 0.05f, 0.0f) &&
            !crates.Hits(to.x, to.z, kShapeA + 0.05f, kShapeB + 0.05f, 0.0f))
            queries.push_back({from, to});
    }

    const Tally tally = Check(
        state, world, detour, queries, [&](float x, float z) { return crates.Hits(x, z, kShapeA, kShapeB, 0.01f); },
        [](float, float) { return false; });
    // A goal shut in by crates has no path; every path found must be clear, and Detour, without
    // crates, finds them all.
    if (tally.oursValid != tally.oursFound || tally.oursFound < kQueries * 9 / 10 || tally.detourFound != kQueries) {
        Fail(state, "a side found too few paths or an invalid one in the crate field", tally, queries.size());
        return;
    }
    if (!TimePaired(state, world, detour, queries, tally))
        return;
    state.counters["crates"] = count;
    // The work a query cannot avoid grows with the crates in its way: the share of queries whose
    // straight line the shape cannot take, and how many crates the lines cross on average. Each
    // kind of query is then timed on its own, once over, so that a cost that grows with the
    // crates of the field shows in the straight queries' time.
    std::vector<Query> straight, blocked;
    long crossed = 0;
    for (const Query& q : queries) {
        const int n = crates.Crossed(q.from.x, q.from.z, q.to.x, q.to.z, std::max(kShapeA, kShapeB));
        crossed += n;
        (n == 0 ? straight : blocked).push_back(q);
    }
    const auto perQuery = [&](const std::vector<Query>& group) {
        if (group.empty())
            return 0.0;
        const double t0 = GAME::Bench::ThreadSeconds();
        for (const Query& q : group)
            benchmark::DoNotOptimize(world.Find(q.from, q.to));
        return (GAME::Bench::ThreadSeconds() - t0) * 1e6 / double(group.size());
    };
    state.counters["blocked_share"] = double(blocked.size()) / double(queries.size());
    state.counters["crossed"] = double(crossed) / double(queries.size());
    state.counters["us_straight"] = perQuery(straight);
    state.counters["us_blocked"] = perQuery(blocked);
}
BENCHMARK(BM_PathFindingCrateFieldVsDetour)
    ->Arg(10)
    ->Arg(1000)
    ->Arg(10000)
    ->UseManualTime()
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

// A goal no path reaches: the crate field of N random crates with a closed ring of 32 crates,
// 0.3 m apart (too narrow for shape 0), round the field's middle, and queries from free points
// 300 to 700 m away to the ring's centre. Beside each, a query from the same point to a free
// point as far away that has a path. Each query is timed on its own; the worst unreachable query
// should cost no more than a small multiple of the median reachable one ("worst_over_median").
// Every unreachable query must find nothing and every reachable one a path.
void BM_PathFindingUnreachableRing(benchmark::State& state)
{
    constexpr int kCells = 32;
    constexpr float kCell = 32.0f;
    constexpr float kSize = kCells * kCell;
    constexpr float kMiddle = kSize / 2;
    constexpr int kQueries = 20;
    // 9 crates a side, 4.3 m apart: 32 crates, gaps of 0.3 m; the ring's outside half size.
    constexpr float kPitch = 4.3f;
    constexpr float kRingHalf = 4 * kPitch + Crates::kHalf;
    std::vector<std::pair<float, float>> ring;
    for (int j = 0; j <= 8; ++j)
        for (int i = 0; i <= 8; ++i)
            if (i == 0 || j == 0 || i == 8 || j == 8)
                ring.push_back({kMiddle + (i - 4) * kPitch, kMiddle + (j - 4) * kPitch});
    const auto outsideRing = [&](float x, float z, float margin) {
        return std::fabs(x - kMiddle) > kRingHalf + margin || std::fabs(z - kMiddle) > kRingHalf + margin;
    };
    // The random crates keep out of the ring and what it holds.
    const Crates crates(static_cast<int>(state.range(0)), kSize, 21,
                        [&](float x, float z) { return outsideRing(x, z, Crates::kHalf); }, ring);
    PathMeshFaces faces;
    faces.AddGrid(0, 0, kCells, kCells, [](float, float) { return 0.0f; }, {}, 0, kCell);
    faces.Connect();
    const BenchWorld world(kSize, faces.Faces(), crates.Boxes());

    const auto free = [&](const Vec3& p) {
        return p.x > 2.0f && p.z > 2.0f && p.x < kSize - 2.0f && p.z < kSize - 2.0f && outsideRing(p.x, p.z, 1.0f) &&
               !crates.Hits(p.x, p.z, kShapeA + 0.05f, kShapeB + 0.05f, 0.0f);
    };
    const Vec3 centre(kMiddle, 0, kMiddle);
    std::mt19937 random(17);
    std::uniform_real_distribution<float> distance(300.0f, 700.0f), turn(0.0f, 6.2831853f);
    std::vector<Query> unreachable, reachable;
    while (static_cast<int>(unreachable.size()) < kQueries) {
        const float d = distance(random), angle = turn(random);
        const Vec3 from = centre + Vec3(std::cos(angle), 0, std::sin(angle)) * d;
        if (!free(from))
            continue;
        // A goal as far from the start with a path, in the first direction that has one.
        for (int tries = 0; tries < 64; ++tries) {
            const float away = turn(random);
            const Vec3 to = from + Vec3(std::cos(away), 0, std::sin(away)) * d;
            if (free(to) && world.Find(from, to) != nullptr) {
                unreachable.push_back({from, centre});
                reachable.push_back({from, to});
                break;
            }
        }
    }

    std::vector<double> unreachableMs, reachableMs;
    int foundUnreachable = 0, foundReachable = 0;
    for (auto _ : state) {
        unreachableMs.clear();
        reachableMs.clear();
        foundUnreachable = foundReachable = 0;
        double total = 0.0;
        for (std::size_t i = 0; i < unreachable.size(); ++i) {
            for (const bool reach : {false, true}) {
                const Query& q = reach ? reachable[i] : unreachable[i];
                const double t0 = GAME::Bench::ThreadSeconds();
                const bool found = world.Find(q.from, q.to) != nullptr;
                const double seconds = GAME::Bench::ThreadSeconds() - t0;
                total += seconds;
                (reach ? reachableMs : unreachableMs).push_back(seconds * 1e3);
                (reach ? foundReachable : foundUnreachable) += found;
            }
        }
        state.SetIterationTime(total);
    }
    const auto median = [](std::vector<double> v) {
        std::sort(v.begin(), v.end());
        return v[v.size() / 2];
    };
    const auto worst = [](const std::vector<double>& v) { return *std::max_element(v.begin(), v.end()); };
    state.counters["crates"] = crates.Count();
    state.counters["unreachable_median_ms"] = median(unreachableMs);
    state.counters["unreachable_worst_ms"] = worst(unreachableMs);
    state.counters["reachable_median_ms"] = median(reachableMs);
    state.counters["reachable_worst_ms"] = worst(reachableMs);
    state.counters["worst_over_median"] = worst(unreachableMs) / median(reachableMs);
    if (foundUnreachable != 0 || foundReachable != kQueries) {
        static std::string message;
        message = "the ring's centre was reached " + std::to_string(foundUnreachable) + " times; " +
                  std::to_string(foundReachable) + " of " + std::to_string(kQueries) + " reachable goals found";
        state.SkipWithError(message.c_str());
    }
}
BENCHMARK(BM_PathFindingUnreachableRing)->Arg(1000)->Arg(10000)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

// Building a path mesh (faces, burned crates, preprocessing) with N crates on the 1,024 m terrain,
// less the same mesh built with none: the cost per crate stays the same from 100 to 10,000.
void BM_PathMeshBuildWithCrates(benchmark::State& state)
{
    constexpr int kCells = 32;
    constexpr float kCell = 32.0f;
    const int count = static_cast<int>(state.range(0));
    const Crates crates(count, kCells * kCell, 21);
    const std::vector<GAME::OBBox> boxes = crates.Boxes();
    PathMeshFaces faces;
    faces.AddGrid(0, 0, kCells, kCells, [](float, float) { return 0.0f; }, {}, 0, kCell);
    faces.Connect();
    // A first build, untimed, so that the first timed one does not pay for cold caches.
    { const BenchWorld warm(kCells * kCell, faces.Faces(), {}); }
    double bare = 0.0, burned = 0.0;
    for (auto _ : state) {
        double none = 0.0, some = 0.0;
        { const BenchWorld world(kCells * kCell, faces.Faces(), {}, &none); }
        { const BenchWorld world(kCells * kCell, faces.Faces(), boxes, &some); }
        bare += none;
        burned += some;
        state.SetIterationTime(some);
    }
    const double runs = double(state.iterations());
    state.counters["crates"] = count;
    state.counters["ms_bare"] = bare * 1e3 / runs;
    state.counters["ms_burned"] = burned * 1e3 / runs;
    state.counters["us_per_crate"] = (burned - bare) * 1e6 / runs / double(count);
}
BENCHMARK(BM_PathMeshBuildWithCrates)->Arg(100)->Arg(1000)->Arg(10000)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);

// A walk along a long path: a corridor of `rows` lanes 3 cells of 1.5 m wide, each joined to the
// next at alternate ends, so the path bends twice a lane. The walker advances 10 cm a step to the
// end; the cost per step stays the same however many points the path holds.
void BM_PathWalkAlongLongPath(benchmark::State& state)
{
    constexpr int kWidth = 3;
    constexpr float kCell = 1.5f;
    constexpr float kStep = 0.1f;
    const int rows = static_cast<int>(state.range(0));
    const int depth = 2 * rows - 1;
    PathMeshFaces faces;
    // Even rows are lanes; odd rows are walls open at one end.
    faces.AddGrid(0, 0, kWidth, depth, [](float, float) { return 0.0f; },
                  [](int x, int z) { return z % 2 == 0 || x == ((z / 2) % 2 == 0 ? kWidth - 1 : 0); }, 0, kCell);
    faces.Connect();
    const BenchWorld world(depth * kCell, faces.Faces(), {});
    const Vec3 from(0.5f * kCell, 0, 0.5f * kCell);
    const Vec3 to(((rows % 2 == 1) ? kWidth - 0.5f : 0.5f) * kCell, 0, (depth - 0.5f) * kCell);
    const std::unique_ptr<GAME::Path> found = world.Find(from, to);
    if (found == nullptr) {
        state.SkipWithError("no path through the lanes");
        return;
    }
    const float length = found->GetLength();
    long steps = 0;
    double seconds = 0.0;
    bool arrived = true;
    for (auto _ : state) {
        const std::unique_ptr<GAME::Path> path = world.Find(from, to);
        GAME::WorldVec3 at = path->GetStart();
        Vec3 direction;
        const int most = static_cast<int>(length / kStep) + 10;
        int taken = 0;
        const double t0 = GAME::Bench::ThreadSeconds();
        for (; taken < most && (at.GetRegionPosition() - to).Length() > 0.03f; ++taken)
            path->Advance(kStep, at, direction);
        const double t1 = GAME::Bench::ThreadSeconds();
        arrived = arrived && (at.GetRegionPosition() - to).Length() <= 0.03f;
        steps += taken;
        seconds += t1 - t0;
        state.SetIterationTime(t1 - t0);
    }
    if (!arrived) {
        state.SkipWithError("the walk did not reach the end of the path");
        return;
    }
    state.counters["rows"] = rows;
    state.counters["metres"] = length;
    state.counters["steps"] = double(steps) / double(state.iterations());
    state.counters["ns_per_step"] = steps > 0 ? seconds * 1e9 / double(steps) : 0.0;
}
BENCHMARK(BM_PathWalkAlongLongPath)->Arg(5)->Arg(50)->Arg(500)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

template <class T>
using Owned = GAME::TestSupport::NavOwned<T>;

// A ground of the path-finding layer, 64 x 64 cells of 16 m (mesh units of 1 cm), holding crates
// of 4 m: `crates` at random, kept off the middle, and a ring of 32 round the middle, 0.3 m apart
// (too narrow for shape 0). With `burned` the crates are burned into the ground; else they stand
// as movers of one context.
class CrateGround {
public:
    static constexpr std::int32_t kSize = 64 * 1600;
    static constexpr std::int32_t kMiddle = kSize / 2;

    CrateGround(int crates, bool burned) : engine_(GAME::Nav::MakeNavEngine(nullptr))
    {
        PathMeshFaces faces;
        faces.AddGrid(0, 0, 64, 64, [](float, float) { return 0.0f; }, {}, 0, 16.0f);
        faces.Connect();
        const std::string xml = GAME::PathMesh::WriteFaces(faces.Faces(), 1);
        mesh_.reset(engine_->LoadMesh("xml", xml.data(), xml.size()));
        const std::int32_t crate[8] = {-200, 200, 200, 200, 200, -200, -200, -200};
        const std::int32_t a = 20, b = 40;
        const std::int32_t octagon[16] = {a, b, b, a, b, -a, a, -b, -a, -b, -b, -a, -b, a, -a, b};
        crate_.reset(engine_->NewShape(4, crate));
        shape_.reset(engine_->NewShape(8, octagon));
        if (mesh_ == nullptr || crate_ == nullptr || shape_ == nullptr)
            std::abort();
        context_.reset(mesh_->NewContext());
        const auto place = [&](std::int32_t x, std::int32_t y) {
            GAME::iMover* mover = mesh_->PlaceMover(crate_.get(), mesh_->PositionAt3D(x, y, 10));
            if (mover == nullptr)
                std::abort();
            context_->Add(mover);
        };
        std::mt19937 random(23);
        std::uniform_int_distribution<std::int32_t> at(300, kSize - 300);
        for (int i = 0; i < crates;) {
            const std::int32_t x = at(random), y = at(random);
            if (std::abs(x - kMiddle) < 2500 && std::abs(y - kMiddle) < 2500)
                continue;
            place(x, y);
            ++i;
        }
        for (int j = 0; j <= 8; ++j)
            for (int i = 0; i <= 8; ++i)
                if (i == 0 || j == 0 || i == 8 || j == 8)
                    place(kMiddle + (i - 4) * 430, kMiddle + (j - 4) * 430);
        if (burned) {
            mesh_->BurnContext(context_.get());
            context_.reset();
        }
        mesh_->GenerateCollisionPreprocessing(shape_.get());
        mesh_->GeneratePathPreprocessing(shape_.get());
    }

    GAME::NavPosition At(std::int32_t x, std::int32_t y) const { return mesh_->PositionAt3D(x, y, 10); }
    bool Free(const GAME::NavPosition& p) const { return p.IsValid() && !mesh_->CollidesAt(shape_.get(), context_.get(), p); }
    // The shortest path's points, with `budget` asks of the engine's budget when given; empty
    // when none was found.
    std::vector<GAME::NavPosition> Find(const GAME::NavPosition& from, const GAME::NavPosition& to, unsigned budget = 0) const
    {
        GAME::CountdownQuery query(budget);
        const Owned<GAME::iPath> path(mesh_->ShortestPath(shape_.get(), context_.get(), from, to, budget > 0 ? &query : nullptr));
        std::vector<GAME::NavPosition> points;
        for (int i = 0; path != nullptr && i < path->Size(); ++i)
            points.push_back(path->Point(i));
        return points;
    }
    // Whether the points run from one end to the other, no leg meeting a crate.
    bool Clear(const std::vector<GAME::NavPosition>& points, const GAME::NavPosition& from, const GAME::NavPosition& to) const
    {
        if (points.size() < 2 || points.front().x != from.x || points.front().y != from.y || points.back().x != to.x ||
            points.back().y != to.y)
            return false;
        for (std::size_t i = 1; i < points.size(); ++i)
            if (mesh_->CollidesAlong(shape_.get(), context_.get(), points[i - 1], points[i]))
                return false;
        return true;
    }

private:
    // Released last to first: the context before the mesh that owns it, the mesh before its engine.
    Owned<GAME::iNavEngine> engine_;
    Owned<GAME::iGroundMesh> mesh_;
    Owned<GAME::iShape> crate_;
    Owned<GAME::iShape> shape_;
    // The crates' context, none once they are burned.
    Owned<GAME::iCollisionContext> context_;
};

// Queries among many movers: the ground above with 20,000, 10,000 and 2,500 crates standing as
// movers of one context (the fewer crates are the first of the more), against the same crates
// burned into a second ground. Two kinds of query, 24 of each, drawn on the 20,000 crates and
// asked at every count: from free points 30 to 60 m from the middle to the ring's centre with the
// engine's budget of 20 asks, which must find nothing; and between free points 150 m apart with
// a path, without a budget, which must find it clear of every crate. A round runs a kind's
// queries once on each side, the sides taking turns (PairedRounds.h), and gives each side's
// slowest query in the processor time of the benchmark's thread. A query never stalls a frame:
// the slowest budgeted query at 20,000 movers should cost at most 4 times the slowest at 2,500
// ("budget_growth"), and the slowest without a budget at most what the movers grew by, 8 times
// ("free_growth"), beyond what the same queries' own search grows by on the burned ground
// ("free_burned_growth": more crates in the way are more corners to go round). Per count N:
// "budget_N_us" and "free_N_us", the movers' slowest query (the median of the rounds), and
// "budget_N_vs_burned" and "free_N_vs_burned", its ratio to the burned ground's.
void BM_PathQueriesAmongMovers(benchmark::State& state)
{
    constexpr unsigned kBudget = 20;
    constexpr int kQueries = 24;
    const int counts[] = {20000, 10000, 2500};
    using Query = std::pair<GAME::NavPosition, GAME::NavPosition>;
    // A side's round: its slowest query of the kind, or -1 when one found another answer than the
    // check did.
    const auto slowest = [](const CrateGround& ground, const std::vector<Query>& queries, unsigned budget, bool reach) {
        double most = 0.0;
        for (const auto& [from, to] : queries) {
            const double t0 = GAME::Bench::ThreadSeconds();
            const bool found = !ground.Find(from, to, budget).empty();
            most = std::max(most, GAME::Bench::ThreadSeconds() - t0);
            if (found != reach)
                return -1.0;
        }
        return most;
    };
    static std::string failure;
    struct Worst {
        GAME::Bench::PairedResult budget, free;
    };
    std::vector<Worst> worst;
    for (auto _ : state) {
        worst.clear();
        std::vector<Query> ringed, reachable;
        for (const int count : counts) {
            const CrateGround movers(count, false), burned(count, true);
            if (ringed.empty()) {
                std::mt19937 random(29);
                std::uniform_real_distribution<double> turn(0.0, 6.2831853), away(3000.0, 6000.0);
                std::uniform_int_distribution<std::int32_t> anywhere(16000, CrateGround::kSize - 16000);
                const auto offset = [&](std::int32_t x, std::int32_t y, double distance) {
                    const double angle = turn(random);
                    return movers.At(static_cast<std::int32_t>(x + distance * std::cos(angle)),
                                     static_cast<std::int32_t>(y + distance * std::sin(angle)));
                };
                const GAME::NavPosition middle = movers.At(CrateGround::kMiddle, CrateGround::kMiddle);
                while (static_cast<int>(ringed.size()) < kQueries) {
                    const GAME::NavPosition from = offset(CrateGround::kMiddle, CrateGround::kMiddle, away(random));
                    if (movers.Free(from))
                        ringed.push_back({from, middle});
                }
                while (static_cast<int>(reachable.size()) < kQueries) {
                    const std::int32_t x = anywhere(random), y = anywhere(random);
                    const GAME::NavPosition from = movers.At(x, y), to = offset(x, y, 15000.0);
                    if (movers.Free(from) && movers.Free(to) && !burned.Find(from, to).empty())
                        reachable.push_back({from, to});
                }
            }
            // What each side finds, outside the timing: nothing in the ring, with a budget or
            // without, and a clear way to each reachable goal.
            for (const CrateGround* ground : {&movers, &burned}) {
                for (const auto& [from, to] : ringed)
                    if (!ground->Find(from, to, kBudget).empty() || !ground->Find(from, to).empty())
                        failure = "the ring's centre was reached among " + std::to_string(count) + " crates";
                for (const auto& [from, to] : reachable)
                    if (!ground->Clear(ground->Find(from, to), from, to))
                        failure = "a reachable goal among " + std::to_string(count) + " crates was not reached clear";
            }
            if (!failure.empty()) {
                state.SkipWithError(failure.c_str());
                return;
            }
            const GAME::Bench::PairedOptions options{.minRounds = 5, .maxRounds = 15, .tolerance = 0.05};
            const Worst result{
                GAME::Bench::RunPaired([&] { return slowest(movers, ringed, kBudget, false); },
                                       [&] { return slowest(burned, ringed, kBudget, false); }, options),
                GAME::Bench::RunPaired([&] { return slowest(movers, reachable, 0, true); },
                                       [&] { return slowest(burned, reachable, 0, true); }, options)};
            if (result.budget.failed || result.free.failed) {
                failure = "a query among " + std::to_string(count) + " crates found another answer in a round than in the check";
                state.SkipWithError(failure.c_str());
                return;
            }
            const std::string n = std::to_string(count);
            state.counters["budget_" + n + "_us"] = 1e6 * result.budget.aSeconds;
            state.counters["budget_" + n + "_vs_burned"] = result.budget.ratio;
            state.counters["free_" + n + "_us"] = 1e6 * result.free.aSeconds;
            state.counters["free_" + n + "_vs_burned"] = result.free.ratio;
            worst.push_back(result);
        }
    }
    const Worst& most = worst.front();
    const Worst& fewest = worst.back();
    state.counters["budget_growth"] = most.budget.aSeconds / fewest.budget.aSeconds;
    state.counters["free_growth"] = most.free.aSeconds / fewest.free.aSeconds;
    state.counters["free_burned_growth"] = most.free.bSeconds / fewest.free.bSeconds;
}
BENCHMARK(BM_PathQueriesAmongMovers)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace
