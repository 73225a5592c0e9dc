// Grids turned a quarter at a time: a turned grid is the grid its own saved bytes load into (the
// same pieces in the same places, the same portals, the same answers to rays and boxes), four
// turns give back the bytes saved before them, and a grid without a system keeps what it shows
// until a system comes. Each case prints one line that sums up the turned grid, to compare builds.
#include "terrain/grid/GridRegion.h"

#include "core/collision/CollisionContact.h"
#include "core/objects/ObjectManager.h"
#include "data/streams/BinaryReader.h"
#include "data/streams/BinaryWriter.h"
#include "graphics/mesh/GraphicsMesh.h"
#include "graphics/mesh/GraphicsMeshInstance.h"
#include "world/regions/Portal.h"
#include "world/regions/Region.h"

#include "support/GridFixture.h"
#include "support/GridPieces.h"
#include "support/RunningEngine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

namespace GAME {
namespace {

using TestSupport::GridMeshPath;
using TestSupport::GridSlab;

// kWalls is one of the records that Data registers. kMissing names no record there.
constexpr const char* kWalls = "records/grid/walls.dbr";
constexpr const char* kMissing = "records/grid/missing.dbr";

// Features: 1 the random block, 2 the door, 3 steps, 4 a kerb on a floor.
std::vector<std::pair<std::string, std::string>> Data()
{
    // The steps mesh is two slabs trimmed on opposite x edges, one also cut at z1 1.5, so the
    // piece differs along x and a turn changes what rays and boxes meet.
    GridSlab low = GridSlab::Whole(0.6f);
    low.x1 = -0.2f;
    low.sides = true;
    GridSlab high = GridSlab::Whole(2.0f, 4);
    high.x0 = -0.2f;
    high.z1 = 1.5f;
    high.sides = true;
    TestSupport::GridRecord walls;
    for (char letter = 'A'; letter <= 'O'; ++letter)
        walls[std::string("wallPieceMid") + (letter == 'D' ? std::string("DD") : std::string(1, letter))] = {
            GridMeshPath("door")};
    walls["wallPieceBaseI"] = {GridMeshPath("block")};
    // Four features, numbered from 1 as the comment above gives them.
    walls["feature"] = {GridMeshPath("block"), GridMeshPath("door"), "meshes/grid/steps.msh",
                        "meshes/grid/kerb.msh"};
    // The same walls record is registered under two paths.
    auto data = TestSupport::GridData({{"records/underground/crypt/crypt.dbr", walls}, {kWalls, walls}});
    data.emplace_back("meshes/grid/steps.msh", TestSupport::GridPieceFile({low, high}));
    data.emplace_back("meshes/grid/kerb.msh", TestSupport::GridPieceFile(TestSupport::GridFloorAndKerb(0.0f, 0.5f)));
    return data;
}

std::vector<std::uint8_t> Saved(const GridRegion& grid)
{
    BinaryWriter writer;
    grid.Save(writer);
    // The bytes are copied into a vector so they outlive the writer.
    const auto* bytes = static_cast<const std::uint8_t*>(writer.GetBuffer());
    return std::vector<std::uint8_t>(bytes, bytes + writer.GetSize());
}

// The version and the lattice chunk, without the portal links (their ids are made anew with the
// portals).
std::vector<std::uint8_t> Lattice(const std::vector<std::uint8_t>& saved)
{
    // Shorter input has no size word and comes back whole.
    if (saved.size() < 12)
        return saved;
    // Bytes 8 to 11 are read as a little-endian size. For example, a size of 100 keeps the first
    // 112 bytes, and that end is clamped to what was saved.
    const std::uint32_t size = std::uint32_t(saved[8]) | std::uint32_t(saved[9]) << 8 |
                               std::uint32_t(saved[10]) << 16 | std::uint32_t(saved[11]) << 24;
    return std::vector<std::uint8_t>(saved.begin(), saved.begin() + std::min<std::size_t>(saved.size(), 12 + size));
}

std::uint64_t Hash(const std::vector<std::uint8_t>& bytes)
{
    // This is 64-bit FNV-1a, using its offset basis and prime.
    std::uint64_t h = 1469598103934665603ull;
    for (const std::uint8_t b : bytes)
        h = (h ^ b) * 1099511628211ull;
    return h;
}

// What the grid shows and answers, cell by cell, then rays down and across it and boxes over it.
std::string Summary(const GridRegion& grid)
{
    std::ostringstream out;
    // Floats print with 4 significant digits, so summaries agree despite noise below that.
    out.precision(4);
    for (int x = 0; x < grid.GetXNumCells(); ++x)
        for (int y = 0; y < grid.GetYNumCells(); ++y)
            for (int z = 0; z < grid.GetZNumCells(); ++z) {
                const GridRegion::Cell& cell = grid.GetBuiltCell(x, y, z);
                const GraphicsMeshInstance* instance = cell.meshInstance.get();
                out << "[" << x << y << z << " ";
                if (instance != nullptr && instance->GetMesh() != nullptr) {
                    const Coords coords = instance->GetObjectToRegionCoords();
                    // Each built cell records its mesh file, rotation, origin, and the x and z
                    // parts of its x axis.
                    out << instance->GetMesh()->GetFileName() << " r" << cell.rotation << " " << coords.origin.x << ","
                        << coords.origin.y << "," << coords.origin.z << " x" << coords.xAxis.x << ","
                        << coords.xAxis.z;
                } else {
                    out << "none";
                }
                if (cell.portal != nullptr)
                    out << " portal " << cell.portal->GetCoords().origin.x << "," << cell.portal->GetCoords().origin.z;
                out << "]";
            }
    const Vec3 spacing = grid.GetCellSpacing();
    const float width = float(grid.GetXNumCells()) * spacing.x;
    const float depth = float(grid.GetZNumCells()) * spacing.z;
    const float height = float(grid.GetYNumCells()) * spacing.y;
    // Rays point straight down from one unit above the top, on a 1.7 by 1.3 step from (0.3, 0.45).
    for (float u = 0.3f; u < width; u += 1.7f)
        for (float v = 0.45f; v < depth; v += 1.3f) {
            Intersection hit;
            grid.GetIntersection(Ray(Vec3(u, height + 1.0f, v), Vec3(0.0f, -1.0f, 0.0f)), hit, PHYSICS_SURFACE_OTHER);
            // A distance of 1e6 or more counts as a miss and prints as -1. Hits are rounded to
            // thousandths.
            out << " d" << (hit.distance < 1e6f ? std::round(hit.distance * 1000.0f) / 1000.0f : -1.0f);
        }
    // Rays run along +x from x = -1, one per 1.3 in z and 0.9 in height.
    for (float v = 0.45f; v < depth; v += 1.3f)
        for (float y = 0.3f; y < height; y += 0.9f) {
            Intersection hit;
            grid.GetIntersection(Ray(Vec3(-1.0f, y, v), Vec3(1.0f, 0.0f, 0.0f)), hit, PHYSICS_SURFACE_OTHER);
            out << " a" << (hit.distance < 1e6f ? std::round(hit.distance * 1000.0f) / 1000.0f : -1.0f);
        }
    for (float u = 1.0f; u < width; u += 2.5f)
        for (float v = 1.0f; v < depth; v += 2.5f) {
            // At most 32 contacts are taken per box. Only their count and the deepest depth are
            // printed.
            CollisionContact contacts[32];
            const OBBox box(Vec3(0.6f, 0.6f, 0.6f), Coords::Translation(Vec3(u, 0.7f, v)));
            const int found = grid.FindCollisions(box, contacts, 32, PHYSICS_SURFACE_OTHER);
            float deepest = 0.0f;
            for (int i = 0; i < found; ++i)
                deepest = std::max(deepest, contacts[i].depth);
            out << " c" << found << ":" << std::round(deepest * 1000.0f) / 1000.0f;
        }
    return out.str();
}

struct TurnCase {
    const char* name;
    int x, y, z;
    // Edits of the grid before the turns.
    std::function<void(GridRegion&)> build;
    // The number of Rotate calls.
    int turns;
    // Between the turns: each turn is followed by this.
    std::function<void(GridRegion&)> between;
};

void Walls(GridRegion& grid)
{
    // Lattice coordinates run from 0 to twice the cell count. Values 1, 2 and 3 are set on each
    // storey, so a turn that mixes up positions or values shows in the bytes.
    for (int y = 0; y < grid.GetYNumCells(); ++y) {
        grid.SetLatticeValue(1, y, 0, 2);
        grid.SetLatticeValue(2, y, 0, 2);
        grid.SetLatticeValue(0, y, 1, 3);
        // This spot lies on the far x edge, one step short of the far z edge.
        grid.SetLatticeValue(2 * grid.GetXNumCells(), y, 2 * grid.GetZNumCells() - 1, 1);
    }
}

void Features(GridRegion& grid)
{
    // n counts the cells in x, y, z order. Every cell with n % 3 == 1 is left empty, and the
    // others cycle features 1 to 4. For example, n = 2 gives feature 3 with second value 2.
    int n = 0;
    for (int x = 0; x < grid.GetXNumCells(); ++x)
        for (int y = 0; y < grid.GetYNumCells(); ++y)
            for (int z = 0; z < grid.GetZNumCells(); ++z, ++n)
                if (n % 3 != 1)
                    grid.SetCellFeature(x, y, z, static_cast<signed char>(1 + n % 4), static_cast<signed char>(n % 4));
}

class GridTurns : public ::testing::TestWithParam<TurnCase> {
protected:
    // This runs before the members are destroyed, so the pending objects are destroyed while the
    // regions and the engine still exist.
    ~GridTurns() override { ObjectManager::Get()->DestroyPendingObjects(UINT_MAX); }

    // Declared first, so the engine is built before both regions and destroyed after them.
    TestSupport::RunningEngine running{Data()};
    Region region{ABBox(Vec3(), Vec3(200, 200, 200))};
    // The reloaded grid gets its own region, so the two portal counts are counted apart.
    Region other{ABBox(Vec3(), Vec3(200, 200, 200))};
};

TEST_P(GridTurns, ATurnedGridIsTheGridItsBytesLoad)
{
    const TurnCase& c = GetParam();
    GridRegion grid(&region);
    // The system is set before Resize.
    grid.SetSystem(kWalls);
    ASSERT_TRUE(grid.Resize(c.x, c.y, c.z));
    if (c.build)
        c.build(grid);
    // Only the version and the lattice are kept, because the portal link ids are made anew.
    const std::vector<std::uint8_t> before = Lattice(Saved(grid));
    for (int i = 0; i < c.turns; ++i) {
        grid.Rotate();
        if (c.between)
            c.between(grid);
    }
    const std::vector<std::uint8_t> saved = Saved(grid);
    const std::vector<std::uint8_t> after = Lattice(saved);
    const std::string summary = Summary(grid);
    // One line per case: the lattice size and hash, the portal count and a hash of the summary.
    std::printf("TURN %s bytes %zu hash %016llx portals %d summary %016llx\n", c.name, after.size(),
                static_cast<unsigned long long>(Hash(after)), region.GetNumPortals(),
                static_cast<unsigned long long>(Hash(std::vector<std::uint8_t>(summary.begin(), summary.end()))));
    // Only whole sets of four turns with no edits between them must give back the lattice bytes
    // and the x count.
    if (c.turns % 4 == 0 && !c.between) {
        EXPECT_EQ(after, before) << "four turns give back the grid";
        EXPECT_EQ(grid.GetXNumCells(), c.x);
    }

    GridRegion loaded(&other);
    // The full saved bytes, portal links included, are loaded.
    BinaryReader reader(saved.data(), saved.size());
    ASSERT_TRUE(loaded.Load(reader));
    // PostLoad runs before the summary, after Load has succeeded.
    loaded.PostLoad();
    EXPECT_EQ(Summary(loaded), summary);
    EXPECT_EQ(other.GetNumPortals(), region.GetNumPortals());
}

const TurnCase kTurnCases[] = {
    {"Flat2x3Once", 2, 1, 3, Features, 1, nullptr},
    {"Flat2x3Twice", 2, 1, 3, Features, 2, nullptr},
    {"Flat2x3FourTimes", 2, 1, 3, Features, 4, nullptr},
    {"Walls3x5Once", 3, 1, 5, Walls, 1, nullptr},
    {"Walls3x5ThreeTimes", 3, 1, 5, Walls, 3, nullptr},
    {"Walls3x5FourTimes", 3, 1, 5, Walls, 4, nullptr},
    {"StoreysWallsAndFeatures5x3x2Once", 5, 3, 2, [](GridRegion& g) { Walls(g), Features(g); }, 1, nullptr},
    {"StoreysWallsAndFeatures5x3x2FourTimes", 5, 3, 2, [](GridRegion& g) { Walls(g), Features(g); }, 4, nullptr},
    {"Line1x1x6Once", 1, 1, 6, Features, 1, nullptr},
    {"Line1x1x6FourTimes", 1, 1, 6, Features, 4, nullptr},
    {"OneCellFourTimes", 1, 1, 1, Features, 4, nullptr},
    {"EditedBetweenTurns4x2x3", 4, 2, 3, Features, 3,
     [](GridRegion& g) {
         // An edit after each of the three turns, so the reloaded grid must match a grid edited in
         // its turned frame.
         g.SetCellFeature(0, 0, 0, 2, 1);
         g.SetLatticeValue(1, 1, 0, 3);
     }},
    {"SystemGoneForTheTurnsThenBack", 3, 1, 4, Features, 2,
     [](GridRegion& g) {
         // The system is chosen by the current x count: kWalls while it is 3, kMissing otherwise.
         if (g.GetXNumCells() == 3)
             g.SetSystem(kWalls);
         else
             g.SetSystem(kMissing);
     }},
};

std::string TurnName(const testing::TestParamInfo<TurnCase>& info)
{
    // The case name becomes the test's suffix. Google Test requires these names to be unique and
    // made only of letters, digits and underscores.
    return info.param.name;
}

INSTANTIATE_TEST_SUITE_P(Cases, GridTurns, testing::ValuesIn(kTurnCases), TurnName);

} // namespace
} // namespace GAME
