// Path finding on a maze of 5,000 triangles (50 by 50 cells of 2 m, two triangles each, walls
// between cells where the maze has them): 1,000 random queries of shape 0 through the path finder
// (placing both ends, the search, and the walking copy) against Detour on the same triangles
// (findNearestPoly for both ends, findPath and findStraightPath), in the same run. The "ratio"
// counter is the path finder's time over Detour's; both sides must find every path, and ours
// count only when walking them keeps the shape off every wall of the maze from end to end. Both
// sides are timed in the processor time of the benchmark's thread, so that the ratio holds on a
// machine that other jobs share.
#include "core/math/ABBox.h"
#include "entities/pathing/Path.h"
#include "entities/pathing/PathFinder.h"
#include "entities/pathing/PathMesh.h"
#include "world/World.h"
#include "world/regions/Level.h"
#include "world/regions/Region.h"

#include "support/TestEngine.h"

#include "ThreadClock.h"

#include <DetourNavMesh.h>
#include <DetourNavMeshBuilder.h>
#include <DetourNavMeshQuery.h>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

constexpr int kCells = 50;
constexpr float kCell = 2.0f;
constexpr int kQueries = 1000;

// Which walls of each cell are open: bit 0 towards +x, bit 1 towards +z.
std::vector<int> Maze()
{
    std::vector<int> open(kCells * kCells, 0);
    std::vector<char> seen(kCells * kCells, 0);
    std::mt19937 random(7);
    std::vector<int> stack{0};
    seen[0] = 1;
    while (!stack.empty()) {
        const int cell = stack.back();
        const int x = cell % kCells, z = cell / kCells;
        int options[4], count = 0;
        if (x + 1 < kCells && !seen[cell + 1]) options[count++] = cell + 1;
        if (x > 0 && !seen[cell - 1]) options[count++] = cell - 1;
        if (z + 1 < kCells && !seen[cell + kCells]) options[count++] = cell + kCells;
        if (z > 0 && !seen[cell - kCells]) options[count++] = cell - kCells;
        if (count == 0) {
            stack.pop_back();
            continue;
        }
        const int next = options[random() % count];
        const int low = std::min(cell, next), high = std::max(cell, next);
        open[low] |= high == low + 1 ? 1 : 2;
        seen[next] = 1;
        stack.push_back(next);
    }
    // Some loops, so that paths have choices.
    for (int i = 0; i < kCells * kCells / 10; ++i) {
        const int cell = static_cast<int>(random() % (kCells * kCells));
        if (cell % kCells + 1 < kCells)
            open[cell] |= 1;
    }
    return open;
}

// Cell c's triangles are 2c (edges: left, top, diagonal) and 2c + 1 (diagonal, right, bottom),
// clockwise seen from above.
std::vector<GAME::PathFace> MazeFaces(const std::vector<int>& open)
{
    std::vector<GAME::PathFace> faces(kCells * kCells * 2);
    for (int z = 0; z < kCells; ++z) {
        for (int x = 0; x < kCells; ++x) {
            const int c = z * kCells + x;
            const float x0 = x * kCell, x1 = (x + 1) * kCell, z0 = z * kCell, z1 = (z + 1) * kCell;
            GAME::PathFace& a = faces[2 * c];
            GAME::PathFace& b = faces[2 * c + 1];
            a.section = b.section = 0;
            a.gridFace = b.gridFace = true;
            a.corners[0] = {x0, 0, z0};
            a.corners[1] = {x0, 0, z1};
            a.corners[2] = {x1, 0, z1};
            b.corners[0] = {x0, 0, z0};
            b.corners[1] = {x1, 0, z1};
            b.corners[2] = {x1, 0, z0};
            a.neighbours[2] = 2 * c + 1;
            b.neighbours[0] = 2 * c;
            if (x > 0 && (open[c - 1] & 1))
                a.neighbours[0] = 2 * (c - 1) + 1;
            if (z + 1 < kCells && (open[c] & 2))
                a.neighbours[1] = 2 * (c + kCells) + 1;
            if (x + 1 < kCells && (open[c] & 1))
                b.neighbours[1] = 2 * (c + 1);
            if (z > 0 && (open[c - kCells] & 2))
                b.neighbours[2] = 2 * (c - kCells);
        }
    }
    return faces;
}

// The walls of the maze (the edges without a neighbour), filed by the cells they touch, and the
// test that shape 0 (an octagon of 0.4 m) placed somewhere stays off them.
class MazeWalls {
public:
    explicit MazeWalls(const std::vector<GAME::PathFace>& faces) : cells_(kCells * kCells)
    {
        for (const GAME::PathFace& face : faces) {
            for (int k = 0; k < 3; ++k) {
                if (face.neighbours[k] >= 0)
                    continue;
                const GAME::Vec3& a = face.corners[k];
                const GAME::Vec3& b = face.corners[(k + 1) % 3];
                const int x0 = int(std::min(a.x, b.x) / kCell), x1 = int(std::max(a.x, b.x) / kCell);
                const int z0 = int(std::min(a.z, b.z) / kCell), z1 = int(std::max(a.z, b.z) / kCell);
                for (int z = std::max(z0 - 1, 0); z <= std::min(z1, kCells - 1); ++z)
                    for (int x = std::max(x0 - 1, 0); x <= std::min(x1, kCells - 1); ++x)
                        cells_[z * kCells + x].push_back({a.x, a.z, b.x, b.z});
            }
        }
    }

    // Whether the octagon at (x, z) reaches more than a centimetre into a wall (the half unit by
    // which mesh positions stand off their cells, and float rounding, are allowed for).
    bool Hits(float x, float z) const
    {
        const int cx = std::clamp(int(x / kCell), 0, kCells - 1), cz = std::clamp(int(z / kCell), 0, kCells - 1);
        const std::array<std::array<float, 2>, 8> octagon = {{{x + 0.2f, z + 0.4f}, {x + 0.4f, z + 0.2f},
                                                              {x + 0.4f, z - 0.2f}, {x + 0.2f, z - 0.4f},
                                                              {x - 0.2f, z - 0.4f}, {x - 0.4f, z - 0.2f},
                                                              {x - 0.4f, z + 0.2f}, {x - 0.2f, z + 0.4f}}};
        for (const Wall& wall : cells_[cz * kCells + cx]) {
            // Separated along some axis (the octagon's edge normals and the wall's) by more than
            // minus the tolerance.
            bool separated = false;
            const float axes[5][2] = {{1, 0}, {0, 1}, {0.7071f, 0.7071f}, {0.7071f, -0.7071f},
                                      {-(wall.z1 - wall.z0), wall.x1 - wall.x0}};
            for (const auto& axis : axes) {
                const float length = std::hypot(axis[0], axis[1]);
                const float ax = axis[0] / length, az = axis[1] / length;
                float low = 1e9f, high = -1e9f;
                for (const auto& v : octagon) {
                    low = std::min(low, v[0] * ax + v[1] * az);
                    high = std::max(high, v[0] * ax + v[1] * az);
                }
                const float w0 = wall.x0 * ax + wall.z0 * az, w1 = wall.x1 * ax + wall.z1 * az;
                if (high < std::min(w0, w1) + 0.01f || low > std::max(w0, w1) - 0.01f) {
                    separated = true;
                    break;
                }
            }
            if (!separated)
                return true;
        }
        return false;
    }

private:
    struct Wall {
        float x0, z0, x1, z1;
    };
    std::vector<std::vector<Wall>> cells_;
};

// Whether the path runs from one point to the other, the shape placed every 2 cm of the walk
// staying off the walls.
bool IsValidPath(GAME::Path& path, const GAME::Vec3& from, const GAME::Vec3& to, const MazeWalls& walls)
{
    if ((path.GetStart().GetRegionPosition() - from).Length() > 0.02f)
        return false;
    // Steps of 2 cm (Advance counts whole centimetres) over the whole length.
    GAME::WorldVec3 at = path.GetStart();
    GAME::Vec3 direction;
    const int steps = int(path.GetLength() / 0.02f) + 5;
    for (int i = 0; i < steps; ++i) {
        if (walls.Hits(at.GetRegionPosition().x, at.GetRegionPosition().z))
            return false;
        path.Advance(0.025f, at, direction);
    }
    return (at.GetRegionPosition() - to).Length() < 0.02f && !walls.Hits(at.GetRegionPosition().x, at.GetRegionPosition().z);
}

// The same triangles for Detour: vertices on the cell grid, quantised by 5 cm.
struct DetourMaze {
    dtNavMesh* mesh = nullptr;
    dtNavMeshQuery* query = nullptr;

    explicit DetourMaze(const std::vector<GAME::PathFace>& faces)
    {
        constexpr float kQuantum = 0.05f;
        std::vector<unsigned short> verts;
        for (int z = 0; z <= kCells; ++z)
            for (int x = 0; x <= kCells; ++x)
                verts.insert(verts.end(), {static_cast<unsigned short>(x * kCell / kQuantum), 0,
                                           static_cast<unsigned short>(z * kCell / kQuantum)});
        const auto vertexAt = [](const GAME::Vec3& p) {
            return static_cast<unsigned short>(int(p.z / kCell + 0.5f) * (kCells + 1) + int(p.x / kCell + 0.5f));
        };
        std::vector<unsigned short> polys;
        for (const GAME::PathFace& face : faces) {
            for (const GAME::Vec3& corner : face.corners)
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
        params.bmax[0] = kCells * kCell;
        params.bmax[1] = 1;
        params.bmax[2] = kCells * kCell;
        params.walkableHeight = 2.0f;
        params.walkableRadius = 0.4f;
        params.walkableClimb = 0.5f;
        params.cs = kQuantum;
        params.ch = kQuantum;
        params.buildBvTree = true;
        unsigned char* data = nullptr;
        int size = 0;
        if (!dtCreateNavMeshData(&params, &data, &size))
            std::abort();
        mesh = dtAllocNavMesh();
        if (dtStatusFailed(mesh->init(data, size, DT_TILE_FREE_DATA)))
            std::abort();
        query = dtAllocNavMeshQuery();
        if (dtStatusFailed(query->init(mesh, 8192)))
            std::abort();
    }
    ~DetourMaze()
    {
        dtFreeNavMeshQuery(query);
        dtFreeNavMesh(mesh);
    }

    // Whether a straight path was found between the points.
    bool Find(const GAME::Vec3& from, const GAME::Vec3& to) const
    {
        dtQueryFilter filter;
        const float extents[3] = {0.5f, 2.0f, 0.5f};
        const float a[3] = {from.x, from.y, from.z};
        const float b[3] = {to.x, to.y, to.z};
        dtPolyRef startRef = 0, endRef = 0;
        float start[3], end[3];
        query->findNearestPoly(a, extents, &filter, &startRef, start);
        query->findNearestPoly(b, extents, &filter, &endRef, end);
        if (startRef == 0 || endRef == 0)
            return false;
        dtPolyRef corridor[2048];
        int count = 0;
        query->findPath(startRef, endRef, start, end, &filter, corridor, &count, 2048);
        if (count == 0 || corridor[count - 1] != endRef)
            return false;
        float straight[3 * 512];
        unsigned char flags[512];
        dtPolyRef refs[512];
        int points = 0;
        query->findStraightPath(start, end, corridor, count, straight, flags, refs, &points, 512);
        return points >= 2;
    }
};

void BM_PathFindingMazeVsDetour(benchmark::State& state)
{
    GAME::TestSupport::TestEngine engine;
    GAME::World& world = engine.MakeWorld();
    const float half = kCells * kCell / 2;
    const int index = world.AddRegion("maze", GAME::IntVec3(), GAME::ABBox(GAME::Vec3(half, 8, half), GAME::Vec3(half, 8, half)),
                                      GAME::RegionId(9, 9, 9, 9));
    GAME::Region* region = world.GetRegion(index);
    region->SetLevel(std::make_unique<GAME::Level>(region));
    region->GetLevelPtr()->NewSpace(GAME::Vec2(half, half));
    const std::vector<GAME::PathFace> faces = MazeFaces(Maze());
    const GAME::IntABBox box(GAME::IntVec3(int(half), 8, int(half)), GAME::IntVec3(int(half), 8, int(half)));
    if (!region->GetLevelPtr()->GetPathMesh().BuildFromFaces(box, {region}, faces, {}))
        std::abort();
    region->PostLoadLevel(false);
    const DetourMaze detour(faces);

    // Cell centres, so that shape 0 fits at both ends.
    std::mt19937 random(11);
    std::uniform_int_distribution<int> cell(0, kCells - 1);
    std::vector<std::pair<GAME::Vec3, GAME::Vec3>> queries;
    for (int i = 0; i < kQueries; ++i)
        queries.push_back({GAME::Vec3((cell(random) + 0.5f) * kCell, 0, (cell(random) + 0.5f) * kCell),
                           GAME::Vec3((cell(random) + 0.5f) * kCell, 0, (cell(random) + 0.5f) * kCell)});

    GAME::PathFinder& finder = *GAME::PathFinder::Get();
    double oursSeconds = 0, detourSeconds = 0;
    int oursFound = 0, detourFound = 0;
    for (auto _ : state) {
        oursFound = detourFound = 0;
        const double t0 = GAME::Bench::ThreadSeconds();
        for (const auto& [from, to] : queries) {
            std::unique_ptr<GAME::Path> path(finder.FindPath(0, GAME::WorldVec3(region, from), GAME::WorldVec3(region, to),
                                                             GAME::Vec3(1, 0, 0), 0.0f, 0.0f, 0.0f, 1.0f, 1000000));
            oursFound += path != nullptr;
        }
        const double t1 = GAME::Bench::ThreadSeconds();
        for (const auto& [from, to] : queries)
            detourFound += detour.Find(from, to);
        const double t2 = GAME::Bench::ThreadSeconds();
        oursSeconds += t1 - t0;
        detourSeconds += t2 - t1;
        state.SetIterationTime(t1 - t0);
    }
    const double perQuery = 1e6 / (double(state.iterations()) * kQueries);
    state.counters["ours_us"] = oursSeconds * perQuery;
    state.counters["detour_us"] = detourSeconds * perQuery;
    state.counters["ratio"] = detourSeconds > 0 ? oursSeconds / detourSeconds : 0;
    state.counters["ours_found"] = oursFound;
    state.counters["detour_found"] = detourFound;
    // Outside the timing: every path found is walked against the maze's walls.
    const MazeWalls walls(faces);
    int oursValid = 0;
    for (const auto& [from, to] : queries) {
        std::unique_ptr<GAME::Path> path(finder.FindPath(0, GAME::WorldVec3(region, from), GAME::WorldVec3(region, to),
                                                         GAME::Vec3(1, 0, 0), 0.0f, 0.0f, 0.0f, 1.0f, 1000000));
        oursValid += path != nullptr && IsValidPath(*path, from, to, walls);
    }
    state.counters["ours_valid"] = oursValid;
    if (oursFound != kQueries || oursValid != kQueries || detourFound != kQueries) {
        // Google Benchmark shows no counters for a failed run: the figures go into the message.
        static std::string message;
        message = "a side did not find every path: ours " + std::to_string(oursFound) + " (" +
                  std::to_string(oursValid) + " valid), Detour " +
                  std::to_string(detourFound) + " of " + std::to_string(kQueries) + ", ours " +
                  std::to_string(oursSeconds * perQuery) + " us, Detour " + std::to_string(detourSeconds * perQuery) +
                  " us a query";
        state.SkipWithError(message.c_str());
    }
    world.Unload();
    GAME::PathFinder::Destroy();
}
BENCHMARK(BM_PathFindingMazeVsDetour)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

} // namespace
