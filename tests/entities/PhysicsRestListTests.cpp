// Bodies at rest whose ground is edited under or beside them: one table of grounds (terrains flat,
// sloping, bumpy, at their edge or under a second region's floor; grid floors, ramps, kerbs, pits
// and platforms that reach into the storey above or below, floors under a plane), bodies (cubes,
// crates, planks, plates; turned, tilted by the ground, many at once) and edits (the same ground
// again, lowered a little or away, raised a little, a lot, wholly over the body, under a plane;
// a cell changed several times before the next frame, the grid's system changed, the grid turned).
// Each row says how far the ground under its bodies rose and, where that ground is flat, where
// their lowest corners end.
//
// For every body of every row: in the 15 frames after the edit its lowest corner never rises more
// than kRiseAllowance above where it rested plus the ground's rise (a body the edit only touched
// is not thrown up, nor a body lifted past the ground that rose into it), and 5 s after the edit
// its underside is within kOnGround of the ground under it (not left in the ground, not through
// it, not far over it), measured by rays straight down from its underside to the level's ground.
#include "core/objects/ObjectManager.h"
#include "data/resources/ResourceManager.h"
#include "graphics/mesh/GraphicsMesh.h"
#include "entities/PhysicsEngine.h"
#include "graphics/DirtyRect.h"
#include "graphics/GraphicsEngine.h"
#include "terrain/Terrain.h"
#include "terrain/grid/GridRegion.h"
#include "world/GroundEdits.h"
#include "world/World.h"
#include "world/regions/Level.h"
#include "world/regions/Region.h"

#include "support/FakeOs.h"
#include "support/GridPieces.h"
#include "support/MathTestUtil.h"
#include "support/PhysicsScene.h"
#include "support/RunningEngine.h"
#include "support/TestEngine.h"
#include "support/WorldBuilder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

namespace GAME {
namespace {

using TestSupport::GridBlock;
using TestSupport::GridFloor;
using TestSupport::GridFloorAndKerb;
using TestSupport::GridPieceShape;
using TestSupport::GridSlab;
using TestSupport::LowestPoint;
using TestSupport::PhysicsBox;
using TestSupport::PhysicsScene;
using TestSupport::TestEngine;

constexpr float kRiseAllowance = 0.05f;
constexpr float kOnGround = 0.05f;
constexpr int kWatchedFrames = 15;
// Five seconds of 20 ms frames after the edit.
constexpr int kFramesAfter = 250;
constexpr int kSettleFrames = 500;

// ----------------------------------------------------------------------------------------------
// Grounds

// A terrain of 64 x 64 samples 1 apart: rising by `slope` a unit along +x through height 0 at
// x = 32, each sample raised by up to `bumps` at random; `upperFloor` puts a second region's flat
// terrain 5 above it.
struct TerrainGround {
    float slope = 0.0f;
    float bumps = 0.0f;
    bool upperFloor = false;

    float Height(unsigned int x, unsigned int z) const
    {
        // A fixed scramble of the sample's place: the same bumps in every run.
        const std::uint32_t hash = (x * 73856093u) ^ (z * 19349663u) ^ 0x5bd1e995u;
        const float random = float((hash * 2654435761u) >> 8) / float(1u << 24);
        return slope * (float(x) - 32.0f) + bumps * random;
    }
};

// A grid level of storeys 8 high: in the body's cell (3, 0, 3) and the one over it (3, 1, 3) the
// pieces given, every other cell of storey 0 a floor at its base and of storey 1 a floor at its
// base (8).
struct GridGround {
    GridPieceShape storey0;
    GridPieceShape storey1;
    // How steeply the floor under the body rises along +x: the body lies on it tilted so.
    float slope = 0.0f;
};

GridPieceShape FloorAndPlane(float floor, float plane)
{
    return {GridSlab::Whole(floor), GridSlab::Whole(plane)};
}

// A floor round the cell's middle 4 x 4, which is a slab at `height` with walls to the floor: a pit
// below the piece's base where negative, a platform above its storey where higher than 8.
GridPieceShape FloorWithMiddle(float floor, float height)
{
    const auto slab = GridSlab::Over;
    GridSlab middle = slab(-2.0f, -2.0f, 2.0f, 2.0f, height);
    middle.sides = true;
    middle.bottom = floor;
    return {slab(-4.0f, -4.0f, 4.0f, -2.0f, floor), slab(-4.0f, 2.0f, 4.0f, 4.0f, floor),
            slab(-4.0f, -2.0f, -2.0f, 2.0f, floor), slab(2.0f, -2.0f, 4.0f, 2.0f, floor), middle};
}

// A floor and, from 0.2 past the cell's middle to its +x side, a wall 3 high from 1 under the
// base.
GridPieceShape FloorAndWall(float floor)
{
    GridSlab wall;
    wall.x0 = 0.2f;
    wall.top = 3.0f;
    wall.sides = true;
    wall.bottom = -1.0f;
    return {GridSlab::Whole(floor), wall};
}

// A ramp over the whole cell rising 0.25 a unit along +x, at `height` in the cell's middle.
GridPieceShape Ramp(float height)
{
    GridSlab ramp;
    ramp.top = height - 1.0f;
    ramp.rise = 2.0f;
    return {ramp};
}

// A platform 0.5 high over the half of the cell on the side of its middle that `side` (1 or -1)
// gives along x, nothing over the other half (a hole to the storey below), and a plane at 3 over
// the whole cell.
GridPieceShape HalfPlatformUnderAPlane(float side)
{
    GridSlab platform;
    platform.x0 = side > 0.0f ? 0.0f : -4.0f;
    platform.x1 = side > 0.0f ? 4.0f : 0.0f;
    platform.top = 0.5f;
    platform.sides = true;
    return {platform, GridSlab::Whole(3.0f)};
}

// ----------------------------------------------------------------------------------------------
// Bodies

struct Bodies {
    Vec3 half{0.5f, 0.5f, 0.5f};
    // Turned about the ground's normal, in degrees.
    float turn = 0.0f;
    // `side` x `side` of them `spacing` apart round the place; turned at random and dropped onto
    // the ground where `dropped`, else laid on it. With `stacked`, `side` of them each on the one
    // under it instead.
    int side = 1;
    float spacing = 3.0f;
    bool dropped = false;
    bool stacked = false;
};

constexpr Vec3 kCube(0.5f, 0.5f, 0.5f);
constexpr Vec3 kCrate(0.6f, 0.4f, 0.45f);
constexpr Vec3 kPlank(1.5f, 0.05f, 0.15f);
constexpr Vec3 kThinPlate(0.5f, 0.002f, 0.5f);
constexpr Vec3 kPlate(0.5f, 0.02f, 0.5f);

// ----------------------------------------------------------------------------------------------
// Edits

// Of a terrain: the samples of the square `radius` round the bodies' place (or of the whole
// terrain) moved by `by`, one edit; where `peak` is set, the square's first sample set to that
// height as well. Of a grid: the piece of the body's cell on `storey` set to `piece`, first to each
// of `steps` in turn (none: no piece) in the same frame, and in that frame the cell of the other
// storey to `otherPiece` where it is set, then, with `farEdits`, more far cells set than the
// ground's record keeps on their own. With `swapSystem` the grid's system is changed instead, to
// one whose every feature is `piece`; with `turn` the grid is given a quarter turn, which brings
// `piece`, set in another cell of the storey before the bodies came to rest, over them.
struct Edit {
    float by = 0.0f;
    int radius = 4;
    bool whole = false;
    std::optional<float> peak;
    int storey = 0;
    GridPieceShape piece;
    std::vector<std::optional<GridPieceShape>> steps;
    std::optional<GridPieceShape> otherPiece;
    bool farEdits = false;
    bool swapSystem = false;
    bool turn = false;
};

// ----------------------------------------------------------------------------------------------
// The table

struct Row {
    std::string name;
    std::optional<TerrainGround> terrain;
    std::optional<GridGround> grid;
    Bodies bodies;
    // Where the bodies rest: on a terrain the sample column and row of their middle; on a grid
    // the height of the floor under the body, which starts just over it.
    float x = 32.0f;
    float z = 32.0f;
    float stands = 0.0f;
    Edit edit;
    // How far the ground under the bodies rose: 0 where it stayed or went down.
    float rise = 0.0f;
    // Where the lowest corner ends, where the ground it ends on is flat; or where `orEnds` says,
    // for a body that may tip off a ledge.
    std::optional<float> ends;
    std::optional<float> orEnds;
};

std::ostream& operator<<(std::ostream& out, const Row& row)
{
    return out << row.name;
}

Row OnTerrain(std::string name, TerrainGround ground, Bodies bodies, Edit edit, float rise,
              std::optional<float> ends = std::nullopt)
{
    Row row;
    row.name = std::move(name);
    row.terrain = ground;
    row.bodies = bodies;
    row.edit = edit;
    row.rise = rise;
    row.ends = ends;
    return row;
}

Row OnGrid(std::string name, GridGround ground, Bodies bodies, float stands, Edit edit, float rise,
           std::optional<float> ends)
{
    Row row;
    row.name = std::move(name);
    row.grid = std::move(ground);
    // The middle of the cell (3, 3).
    row.x = 28.0f;
    row.z = 28.0f;
    row.bodies = bodies;
    row.stands = stands;
    row.edit = std::move(edit);
    row.rise = rise;
    row.ends = ends;
    return row;
}

Edit Moved(float by, int radius = 4)
{
    Edit edit;
    edit.by = by;
    edit.radius = radius;
    return edit;
}

Edit WholeTerrain(float by)
{
    Edit edit;
    edit.by = by;
    edit.whole = true;
    return edit;
}

Edit WithPeak(float by, float peak)
{
    Edit edit = Moved(by);
    edit.peak = peak;
    return edit;
}

Edit Piece(GridPieceShape piece, int storey = 0, bool farEdits = false)
{
    Edit edit;
    edit.piece = std::move(piece);
    edit.storey = storey;
    edit.farEdits = farEdits;
    return edit;
}

Bodies Laid(Vec3 half, float turn = 0.0f)
{
    Bodies bodies;
    bodies.half = half;
    bodies.turn = turn;
    return bodies;
}

Bodies Stack(Vec3 half, int count)
{
    Bodies bodies;
    bodies.half = half;
    bodies.side = count;
    bodies.stacked = true;
    return bodies;
}

Bodies Field(Vec3 half, int side, float spacing, bool dropped)
{
    Bodies bodies;
    bodies.half = half;
    bodies.side = side;
    bodies.spacing = spacing;
    bodies.dropped = dropped;
    return bodies;
}

std::vector<Row> Table()
{
    const TerrainGround flat;
    const TerrainGround slope25{0.25f};
    const TerrainGround slope40{0.4f};
    const TerrainGround slope70{0.7f};
    const TerrainGround bumpy{0.0f, 0.3f};
    TerrainGround underAFloor;
    underAFloor.upperFloor = true;

    std::vector<Row> rows = {
        // Flat terrain.
        OnTerrain("FlatCubeTouched", flat, Laid(kCube), Moved(0.0f), 0.0f, 0.0f),
        OnTerrain("FlatPlankTouched", flat, Laid(kPlank, 30.0f), Moved(0.0f), 0.0f, 0.0f),
        OnTerrain("FlatCubeRaisedLessThanALift", flat, Laid(kCube), Moved(0.1f), 0.1f, 0.1f),
        OnTerrain("FlatCubeRaised0_3", flat, Laid(kCube), Moved(0.3f), 0.3f, 0.3f),
        OnTerrain("FlatCubeRaised1", flat, Laid(kCube), Moved(1.0f), 1.0f, 1.0f),
        OnTerrain("FlatCubeRaised3", flat, Laid(kCube), Moved(3.0f), 3.0f, 3.0f),
        OnTerrain("FlatCubeLowered0_05", flat, Laid(kCube), Moved(-0.05f), 0.0f, -0.05f),
        OnTerrain("FlatCubeLowered2", flat, Laid(kCube), Moved(-2.0f), 0.0f, -2.0f),
        OnTerrain("FlatCrateTurned45Raised1", flat, Laid(kCrate, 45.0f), Moved(1.0f), 1.0f, 1.0f),
        OnTerrain("FlatStackOf4Raised1", flat, Stack(kCube, 4), Moved(1.0f), 1.0f, 1.0f),
        OnTerrain("FlatStackOf4Raised3", flat, Stack(kCube, 4), Moved(3.0f), 3.0f, 3.0f),
        OnTerrain("FlatStackOf4Lowered0_5", flat, Stack(kCube, 4), Moved(-0.5f), 0.0f, -0.5f),
        OnTerrain("FlatStackOf4Touched", flat, Stack(kCube, 4), Moved(0.0f), 0.0f, 0.0f),
        OnTerrain("FlatPlankRaised0_3", flat, Laid(kPlank, 30.0f), Moved(0.3f), 0.3f, 0.3f),
        OnTerrain("FlatCubesRaisedWhollyOver3", flat, Field(kCube, 5, 4.0f, false), WholeTerrain(3.0f), 3.0f, 3.0f),
        OnTerrain("FlatCubesRaisedWhollyOver20", flat, Field(kCube, 5, 4.0f, false), WholeTerrain(20.0f), 20.0f,
                  20.0f),
        OnTerrain("ThinPlatesTouched", flat, Field(kThinPlate, 5, 4.0f, false), WholeTerrain(0.0f), 0.0f, 0.0f),
        OnTerrain("ThinPlateRaisedByLessThanALift", flat, Laid(kThinPlate), WholeTerrain(0.05f), 0.05f, 0.05f),
        OnTerrain("ThinPlatesRaised0_5", flat, Field(kThinPlate, 5, 4.0f, false), WholeTerrain(0.5f), 0.5f, 0.5f),
        OnTerrain("ThinPlatesRaised1", flat, Field(kThinPlate, 5, 4.0f, false), WholeTerrain(1.0f), 1.0f, 1.0f),
        OnTerrain("ThinPlatesRaised3", flat, Field(kThinPlate, 5, 4.0f, false), WholeTerrain(3.0f), 3.0f, 3.0f),
        OnTerrain("ThinPlatesRaised20", flat, Field(kThinPlate, 5, 4.0f, false), WholeTerrain(20.0f), 20.0f, 20.0f),
        OnTerrain("Plates0_006Raised1", flat, Field(Vec3(0.5f, 0.003f, 0.5f), 5, 4.0f, false), WholeTerrain(1.0f),
                  1.0f, 1.0f),
        OnTerrain("PlatesRaised3", flat, Field(kPlate, 5, 4.0f, false), WholeTerrain(3.0f), 3.0f, 3.0f),
        OnTerrain("PlatesRaised20", flat, Field(kPlate, 5, 4.0f, false), WholeTerrain(20.0f), 20.0f, 20.0f),
        // Slopes: the bodies lie on them, tilted as the ground is.
        OnTerrain("Slope0_25CubeTouched", slope25, Laid(kCube), Moved(0.0f), 0.0f),
        OnTerrain("Slope0_25CrateTouched", slope25, Laid(kCrate), Moved(0.0f), 0.0f),
        OnTerrain("Slope0_25PlankTouched", slope25, Laid(kPlank), Moved(0.0f), 0.0f),
        OnTerrain("Slope0_25PlankTurned30Touched", slope25, Laid(kPlank, 30.0f), Moved(0.0f), 0.0f),
        OnTerrain("Slope0_25CubeRaised0_3", slope25, Laid(kCube), Moved(0.3f), 0.3f),
        OnTerrain("Slope0_25PlankRaised0_3", slope25, Laid(kPlank), Moved(0.3f), 0.3f),
        OnTerrain("Slope0_25CrateRaised1", slope25, Laid(kCrate), Moved(1.0f), 1.0f),
        OnTerrain("Slope0_4CubeLowered0_05", slope40, Laid(kCube), Moved(-0.05f), 0.0f),
        OnTerrain("Slope0_4CrateLowered0_05", slope40, Laid(kCrate), Moved(-0.05f), 0.0f),
        OnTerrain("Slope0_4PlankLowered0_05", slope40, Laid(kPlank), Moved(-0.05f), 0.0f),
        OnTerrain("Slope0_7PlankTouched", slope70, Laid(kPlank), Moved(0.0f), 0.0f),
        OnTerrain("Slope0_7CubeTouched", slope70, Laid(kCube), Moved(0.0f), 0.0f),
        OnTerrain("Slope0_7PlankRaised0_5", slope70, Laid(kPlank), Moved(0.5f), 0.5f),
        // Bumps: bodies turned at random and dropped onto them.
        OnTerrain("BumpyCubesTouched", bumpy, Field(kCube, 7, 3.0f, true), Moved(0.0f, 12), 0.0f),
        OnTerrain("BumpyCratesTouched", bumpy, Field(kCrate, 7, 3.0f, true), Moved(0.0f, 12), 0.0f),
        OnTerrain("BumpyThinPlatesTouched", bumpy, Field(kThinPlate, 5, 3.0f, true), Moved(0.0f, 12), 0.0f),
        OnTerrain("BumpyCubesRaised0_5", bumpy, Field(kCube, 7, 3.0f, true), Moved(0.5f, 12), 0.5f),
        OnTerrain("BumpyCubesRaised3", bumpy, Field(kCube, 7, 3.0f, true), Moved(3.0f, 12), 3.0f),
        OnTerrain("BumpyCubesLowered0_1", bumpy, Field(kCube, 7, 3.0f, true), Moved(-0.1f, 12), 0.0f),
        // Under a second region's floor 5 above: the ground raised or lowered under the box by an
        // edit that also holds a peak above that floor, away from the box.
        OnTerrain("UnderAFloorRaised0_5PeakOverIt", underAFloor, Laid(kCube), WithPeak(0.5f, 8.0f), 0.5f, 0.5f),
        OnTerrain("UnderAFloorRaised2PeakOverIt", underAFloor, Laid(kCube), WithPeak(2.0f, 8.0f), 2.0f, 2.0f),
        OnTerrain("UnderAFloorRaised3PeakOverIt", underAFloor, Laid(kCube), WithPeak(3.0f, 8.0f), 3.0f, 3.0f),
        OnTerrain("UnderAFloorRaised0_5PeakFarOverIt", underAFloor, Laid(kCube), WithPeak(0.5f, 30.0f), 0.5f, 0.5f),
        OnTerrain("UnderAFloorRaisedPastItTo6", underAFloor, Laid(kCube), Moved(6.0f), 6.0f, 6.0f),
        OnTerrain("UnderAFloorLowered0_5PeakOverIt", underAFloor, Laid(kCube), WithPeak(-0.5f, 8.0f), 0.0f, -0.5f),
        OnTerrain("UnderAFloorLowered2PeakFarOverIt", underAFloor, Laid(kCube), WithPeak(-2.0f, 30.0f), 0.0f,
                  -2.0f),
    };

    // At the terrain's edge, the body a little over it.
    for (const auto& [name, by] : {std::pair{"EdgeCubeTouched", 0.0f}, std::pair{"EdgeCubeRaised0_3", 0.3f}}) {
        Row row = OnTerrain(name, flat, Laid(kCube), Moved(by), by, by);
        row.x = 63.6f;
        rows.push_back(row);
    }

    // Grid floors under a plane at 3, each storey's cells alike (the storey above's at 8 and 11):
    // the body's cell given another piece, alone or followed by many far edits.
    const GridGround underAPlane{FloorAndPlane(0.0f, 3.0f), FloorAndPlane(0.0f, 3.0f)};
    struct PlaneCase {
        const char* name;
        float stands;
        GridPieceShape piece;
        float ends;
    };
    const PlaneCase planeCases[] = {
        {"GridSamePiece", 0.0f, FloorAndPlane(0.0f, 3.0f), 0.0f},
        {"GridFloorLowered1UnderThePlane", 0.0f, FloorAndPlane(-1.0f, 3.0f), -1.0f},
        {"GridFloorRaised0_5", 0.0f, FloorAndPlane(0.5f, 3.5f), 0.5f},
        {"GridFloorRaised2", 0.0f, FloorAndPlane(2.0f, 5.0f), 2.0f},
        {"GridFloorRaised0_5ThePlane1_2OverIt", 0.0f, FloorAndPlane(0.5f, 1.7f), 0.5f},
        {"GridFloorRaised0_5ThePlaneTooLowForTheBody", 0.0f, FloorAndPlane(0.5f, 1.3f), 0.5f},
        {"GridFloorTakenAwayForAPitUnderThePlane", 0.0f, FloorAndPlane(-50.0f, 3.0f), -50.0f},
        {"GridFloorRaisedPastWhereThePlaneWas", 0.0f, FloorAndPlane(4.0f, 7.0f), 4.0f},
        {"GridOnThePlaneRaised0_5", 3.0f, FloorAndPlane(0.0f, 3.5f), 3.5f},
        {"GridOnThePlaneLowered0_5", 3.0f, FloorAndPlane(0.0f, 2.5f), 2.5f},
    };
    for (const bool farEdits : {false, true}) {
        for (const PlaneCase& c : planeCases) {
            rows.push_back(OnGrid(std::string(c.name) + (farEdits ? "ThenFarEdits" : ""), underAPlane, Laid(kCube),
                                  c.stands, Piece(c.piece, 0, farEdits), std::max(0.0f, c.ends - c.stands), c.ends));
        }
    }

    const GridGround plain{GridFloor(0.0f), GridFloor(0.0f)};
    // A pit of the storey above, its floor at 6, over a room whose plane is at 3.
    const GridGround pitOverARoom{FloorAndPlane(0.0f, 3.0f), FloorWithMiddle(0.0f, -2.0f)};
    // A platform of storey 0 at 9, over the storey above's floor at 8.
    const GridGround platform{FloorWithMiddle(0.0f, 9.0f), GridFloor(0.0f)};
    const GridGround ramp{Ramp(0.0f), GridFloor(0.0f), 0.25f};
    const GridGround kerb{GridFloorAndKerb(0.0f, 0.3f), GridFloor(0.0f)};
    std::vector<Row> more = {
        // Ramps and kerbs: bodies tilted by the ground (over the kerb's edge, dropped onto it).
        OnGrid("GridRampSameAgainCube", ramp, Laid(kCube), 0.0f, Piece(Ramp(0.0f)), 0.0f, std::nullopt),
        OnGrid("GridRampSameAgainPlank", ramp, Laid(kPlank), 0.0f, Piece(Ramp(0.0f)), 0.0f, std::nullopt),
        OnGrid("GridRampRaised0_5", ramp, Laid(kCube), 0.0f, Piece(Ramp(0.5f)), 0.5f, std::nullopt),
        OnGrid("GridKerbSameAgainCrate", kerb, Laid(kCrate, 45.0f), 0.35f, Piece(GridFloorAndKerb(0.0f, 0.3f)), 0.0f,
               0.0f),
        OnGrid("GridKerbRaised0_5", kerb, Laid(kCrate, 45.0f), 0.35f, Piece(GridFloorAndKerb(0.5f, 0.3f)), 0.5f, 0.5f),
        // A pit of storey 1 reaching down into storey 0.
        OnGrid("GridPitSameAgain", pitOverARoom, Laid(kCube), 6.0f, Piece(FloorWithMiddle(0.0f, -2.0f), 1), 0.0f, 6.0f),
        OnGrid("GridPitRaisedTo6_5", pitOverARoom, Laid(kCube), 6.0f, Piece(FloorWithMiddle(0.0f, -1.5f), 1), 0.5f,
               6.5f),
        OnGrid("GridPitRaisedTo7", pitOverARoom, Laid(kCube), 6.0f, Piece(FloorWithMiddle(0.0f, -1.0f), 1), 1.0f, 7.0f),
        OnGrid("GridPitRaisedWhollyOverTo9", pitOverARoom, Laid(kCube), 6.0f, Piece(FloorWithMiddle(0.0f, 1.0f), 1),
               3.0f, 9.0f),
        OnGrid("GridPitLoweredTo5", pitOverARoom, Laid(kCube), 6.0f, Piece(FloorWithMiddle(0.0f, -3.0f), 1), 0.0f,
               5.0f),
        OnGrid("GridUnderThePitFloorLowered1", {GridFloor(0.0f), FloorWithMiddle(0.0f, -2.0f)}, Laid(kCube), 0.0f,
               Piece(GridFloor(-1.0f)), 0.0f, -1.0f),
        OnGrid("GridUnderThePitSameAgain", {GridFloor(0.0f), FloorWithMiddle(0.0f, -2.0f)}, Laid(kCube), 0.0f,
               Piece(GridFloor(0.0f)), 0.0f, 0.0f),
        // A platform of storey 0 reaching up into storey 1.
        OnGrid("GridPlatformSameAgain", platform, Laid(kCube), 9.0f, Piece(FloorWithMiddle(0.0f, 9.0f)), 0.0f, 9.0f),
        OnGrid("GridPlatformRaisedTo9_5", platform, Laid(kCube), 9.0f, Piece(FloorWithMiddle(0.0f, 9.5f)), 0.5f, 9.5f),
        OnGrid("GridPlatformLoweredTo8_5", platform, Laid(kCube), 9.0f, Piece(FloorWithMiddle(0.0f, 8.5f)), 0.0f, 8.5f),
        OnGrid("GridPlatformTakenAway", platform, Laid(kCube), 9.0f, Piece(GridFloor(0.0f)), 0.0f, 8.0f),
        // Storeys over each other.
        OnGrid("GridOnStorey1OverAnEditedStorey0", plain, Laid(kCube), 8.0f, Piece(FloorAndPlane(0.5f, 3.5f)), 0.0f,
               8.0f),
        OnGrid("GridFloorLowered1UnderStorey1", plain, Laid(kCube), 0.0f, Piece(GridFloor(-1.0f)), 0.0f, -1.0f),
        OnGrid("GridFloorRaised2UnderStorey1", plain, Laid(kCube), 0.0f, Piece(GridFloor(2.0f)), 2.0f, 2.0f),
        OnGrid("GridFloorSameAgainUnderAPlaneCloseOverTheBody", {FloorAndPlane(0.0f, 1.02f), GridFloor(0.0f)},
               Laid(kCube), 0.0f, Piece(FloorAndPlane(0.0f, 1.02f)), 0.0f, 0.0f),
        // Other bodies.
        OnGrid("GridCrateTurned45FloorRaised0_5", underAPlane, Laid(kCrate, 45.0f), 0.0f,
               Piece(FloorAndPlane(0.5f, 3.5f)), 0.5f, 0.5f),
        OnGrid("GridPlankFloorRaised2", plain, Laid(kPlank, 30.0f), 0.0f, Piece(GridFloor(2.0f)), 2.0f, 2.0f),
        OnGrid("GridThinPlateFloorRaised0_5", plain, Laid(kThinPlate), 0.0f, Piece(GridFloor(0.5f)), 0.5f, 0.5f),
        OnGrid("GridThinPlateSameAgain", plain, Laid(kThinPlate), 0.0f, Piece(GridFloor(0.0f)), 0.0f, 0.0f),
        OnGrid("GridThinPlateFloorRaisedByLessThanALift", plain, Laid(kThinPlate), 0.0f, Piece(GridFloor(0.05f)), 0.05f,
               0.05f),
        // Against a wall of its own cell, the floor raised wholly over the body: the wall's contact
        // with its side is not the ground holding it.
        OnGrid("GridCubeAgainstAWallFloorRaisedWhollyOver", {FloorAndWall(0.0f), GridFloor(0.0f)}, Laid(kCube), 0.0f,
               Piece(FloorAndWall(2.0f)), 2.0f, 2.0f),
        OnGrid("GridThinPlateAgainstAWallFloorRaised0_5", {FloorAndWall(0.0f), GridFloor(0.0f)}, Laid(kThinPlate), 0.0f,
               Piece(FloorAndWall(0.5f)), 0.5f, 0.5f),
    };
    // Against the wall, pressed a little into it.
    for (Row& row : more)
        if (row.name.find("AgainstAWall") != std::string::npos)
            row.x = 28.2f - row.bodies.half.x + 0.002f;
    rows.insert(rows.end(), more.begin(), more.end());

    // A piece brought over the body as it rests on a floor, in one change or in several before
    // the next frame, by a change of the grid's system or by a turn of the grid.
    {
        const auto steps = [](std::vector<std::optional<GridPieceShape>> first, GridPieceShape piece) {
            Edit edit = Piece(std::move(piece));
            edit.steps = std::move(first);
            return edit;
        };
        Edit swapped = Piece(GridBlock(2.0f));
        swapped.swapSystem = true;
        Edit turned = Piece(GridBlock(2.0f));
        turned.turn = true;
        const std::vector<Row> over = {
            OnGrid("GridBlockTo2", plain, Laid(kCube), 0.0f, Piece(GridBlock(2.0f)), 2.0f, 2.0f),
            OnGrid("GridFloorRaisedTo2_5", plain, Laid(kCube), 0.0f, Piece(GridFloor(2.5f)), 2.5f, 2.5f),
            OnGrid("GridFloorRaisedTo0_5Then1Then2_5", plain, Laid(kCube), 0.0f,
                   steps({GridFloor(0.5f), GridFloor(1.0f)}, GridFloor(2.5f)), 2.5f, 2.5f),
            OnGrid("GridBlockTo1_5ThenTo2", plain, Laid(kCube), 0.0f, steps({GridBlock(1.5f)}, GridBlock(2.0f)), 2.0f,
                   2.0f),
            OnGrid("GridPieceTakenAwayThenBlockTo2", plain, Laid(kCube), 0.0f, steps({std::nullopt}, GridBlock(2.0f)),
                   2.0f, 2.0f),
            OnGrid("GridSystemSwappedForBlocksTo2", plain, Laid(kCube), 0.0f, swapped, 2.0f, 2.0f),
            OnGrid("GridTurnBringsABlockTo2OverTheBody", plain, Laid(kCube), 0.0f, turned, 2.0f, 2.0f),
        };
        rows.insert(rows.end(), over.begin(), over.end());
    }

    // On storey 1's floor, its cell given a platform under the body's +x or -x half, a hole under
    // the other and a plane 3 over the floor: the body stands on the platform or tips through the
    // hole onto storey 0's floor, never onto the plane.
    for (const auto& [name, side] : {std::pair{"GridHalfPlatformUnderThePlusXHalfAPlaneOver", 1.0f},
                                     std::pair{"GridHalfPlatformUnderTheMinusXHalfAPlaneOver", -1.0f}}) {
        Row row = OnGrid(name, plain, Laid(kCube), 8.0f, Piece(HalfPlatformUnderAPlane(side), 1), 0.5f, 8.5f);
        row.orEnds = 0.0f;
        rows.push_back(row);
    }

    // Across the side between cells (3, 3) and (4, 3), mostly over (3, 3), which is raised under it
    // or wholly over part of it while (4, 3) still holds it.
    struct AcrossCase {
        const char* name;
        Vec3 half;
        GridPieceShape piece;
        float ends;
    };
    const AcrossCase across[] = {
        {"GridAcrossCellsCubeBlockTo0_9", kCube, GridBlock(0.9f), 0.9f},
        {"GridAcrossCellsCubeBlockTo1_5", kCube, GridBlock(1.5f), 1.5f},
        {"GridAcrossCellsCubeBlockTo2", kCube, GridBlock(2.0f), 2.0f},
        {"GridAcrossCellsThinPlateFloorRaised0_3", kThinPlate, GridFloor(0.3f), 0.3f},
    };
    for (const AcrossCase& c : across) {
        Row row = OnGrid(c.name, plain, Laid(c.half), 0.0f, Piece(c.piece), c.ends, c.ends);
        row.x = 31.7f;
        rows.push_back(row);
    }

    // Beside a pit of the storey above hanging into the room (its floor at 0.5, not over the
    // body): the room's floor lowered, and in the same frame the pit's cell set again or filled.
    for (const auto& [name, upper] :
         {std::pair{"GridBesideAPitFloorLoweredPitSetAgain", FloorWithMiddle(0.0f, -7.5f)},
          std::pair{"GridBesideAPitFloorLoweredPitFilled", GridFloor(0.0f)}}) {
        Edit edit = Piece(GridFloor(-1.0f));
        edit.otherPiece = upper;
        Row row = OnGrid(name, {GridFloor(0.0f), FloorWithMiddle(0.0f, -7.5f)}, Laid(kCube), 0.0f, edit, 0.0f, -1.0f);
        row.x = 25.0f;
        row.z = 25.0f;
        rows.push_back(row);
    }
    return rows;
}

const std::vector<Row>& Rows()
{
    static const std::vector<Row> rows = Table();
    return rows;
}

// Every grid piece of the table, each once: the grid system's features.
const std::vector<GridPieceShape>& AllPieces()
{
    static const std::vector<GridPieceShape> pieces = [] {
        std::vector<GridPieceShape> all;
        const auto add = [&](const GridPieceShape& piece) {
            if (std::find(all.begin(), all.end(), piece) == all.end())
                all.push_back(piece);
        };
        for (const Row& row : Rows()) {
            if (!row.grid)
                continue;
            add(row.grid->storey0);
            add(row.grid->storey1);
            add(row.edit.piece);
            for (const std::optional<GridPieceShape>& step : row.edit.steps)
                if (step)
                    add(*step);
            if (row.edit.otherPiece)
                add(*row.edit.otherPiece);
        }
        add(GridFloor(0.0f));
        return all;
    }();
    return pieces;
}

int IndexOf(const GridPieceShape& piece)
{
    const std::vector<GridPieceShape>& all = AllPieces();
    return int(std::find(all.begin(), all.end(), piece) - all.begin());
}

signed char FeatureOf(const GridPieceShape& piece)
{
    return TestSupport::GridPieceFeature(IndexOf(piece));
}

// The grid system a row's edit may change to: every feature the edit's piece.
constexpr const char* kSwappedSystem = "records/underground/crypt/swapped.dbr";

std::vector<std::pair<std::string, std::string>> GridDataOf(const Row& row)
{
    return TestSupport::GridPieceData(
        AllPieces(), {{kSwappedSystem, std::vector<int>(AllPieces().size(), IndexOf(row.edit.piece))}});
}

// ----------------------------------------------------------------------------------------------
// Running a row

class RestListTable : public testing::TestWithParam<Row> {};

// The height of the level's ground straight under the point, looked for from a little over it;
// -infinity where there is none.
float GroundUnder(const Level& level, const Vec3& point)
{
    const Ray down(point + Vec3(0.0f, 0.1f, 0.0f), Vec3(0.0f, -1.0f, 0.0f));
    Intersection hit;
    if (const TerrainBase* terrain = level.GetTerrain())
        terrain->GetIntersection(down, hit, PHYSICS_SURFACE_OTHER);
    else if (const GridRegion* grid = level.GetGridRegion())
        grid->GetIntersection(down, hit, PHYSICS_SURFACE_OTHER);
    return hit.distance < 1e6f ? down.GetPoint(hit.distance).y : -Infinity;
}

// How far the underside of the box lies over the ground under it, at its closest: points on every
// face that faces down, 9 x 9 a face, each against the ground straight under it. Negative where
// it lies in the ground.
float HeightOverTheGround(const Level& level, const Coords& pose, const Vec3& half)
{
    float closest = Infinity;
    const Vec3 axes[3] = {pose.xAxis, pose.yAxis, pose.zAxis};
    const float extents[3] = {half.x, half.y, half.z};
    for (int axis = 0; axis < 3; ++axis) {
        if (std::fabs(axes[axis].y) < 1e-3f)
            continue;
        const float side = axes[axis].y > 0.0f ? -1.0f : 1.0f;
        const Vec3 centre = pose.origin + axes[axis] * (side * extents[axis]);
        const int u = (axis + 1) % 3;
        const int v = (axis + 2) % 3;
        for (int i = 0; i <= 8; ++i)
            for (int k = 0; k <= 8; ++k) {
                const Vec3 point = centre + axes[u] * (extents[u] * (float(i) / 4.0f - 1.0f)) +
                                   axes[v] * (extents[v] * (float(k) / 4.0f - 1.0f));
                closest = std::min(closest, point.y - GroundUnder(level, point));
            }
    }
    return closest;
}

// The bodies' poses, laid on a sloping terrain or a floor: turned by `turn` about the ground's
// normal, their undersides a millimetre over it.
Coords LaidOn(float slope, const Vec3& point, const Vec3& half, float turn)
{
    const float tilt = std::atan(slope);
    const Coords frame = Coords::Rotation(Vec3(0.0f, 0.0f, 1.0f), tilt) *
                         Coords::Rotation(Vec3(0.0f, 1.0f, 0.0f), turn * 3.14159265f / 180.0f);
    Coords pose = frame;
    pose.origin = point + frame.yAxis * (half.y + 0.001f);
    return pose;
}

// Sets the terrain's heights and runs its editing pass over them.
void Shape(Terrain& terrain, const TerrainGround& ground)
{
    for (unsigned int z = 0; z <= 64; ++z)
        for (unsigned int x = 0; x <= 64; ++x)
            ASSERT_TRUE(terrain.SetBaseHeight(x, z, ground.Height(x, z)));
    terrain.AddDirtyRect(DirtyRect(0, 0, 65, 65));
    terrain.Update(nullptr, 0, 0);
}

void EditTerrain(Terrain& terrain, const Row& row)
{
    const Edit& edit = row.edit;
    const int cx = int(std::lround(row.x));
    const int cz = int(std::lround(row.z));
    const int x0 = edit.whole ? 0 : std::max(0, cx - edit.radius);
    const int x1 = edit.whole ? 64 : std::min(64, cx + edit.radius);
    const int z0 = edit.whole ? 0 : std::max(0, cz - edit.radius);
    const int z1 = edit.whole ? 64 : std::min(64, cz + edit.radius);
    for (int z = z0; z <= z1; ++z)
        for (int x = x0; x <= x1; ++x) {
            const bool peak = edit.peak && x == x0 && z == z0;
            const float height = peak ? *edit.peak : terrain.GetHeight(unsigned(x), unsigned(z)) + edit.by;
            ASSERT_TRUE(terrain.SetBaseHeight(unsigned(x), unsigned(z), height));
        }
    terrain.AddDirtyRect(DirtyRect(x0, z0, x1 - x0 + 1, z1 - z0 + 1));
    terrain.Update(nullptr, 0, 0);
}

constexpr int kCellX = 3;
constexpr int kCellZ = 3;
// The cell that a quarter turn of the 10 x 8 grid brings over the body's: (x, z) goes to (z, 9 - x).
constexpr int kTurnedX = 9 - kCellZ;
constexpr int kTurnedZ = kCellX;

// The grid level of the row: 10 x 2 x 8 cells; the row's pieces in the body's cell and over it,
// and in the far row (z = 7) every piece the row uses, so that the region's box holds every height
// they reach, as a loaded level's does.
GridRegion* MakeGrid(PhysicsScene& scene, const Row& row)
{
    auto made = std::make_unique<GridRegion>(scene.region);
    if (!made->Resize(10, 2, 8))
        return nullptr;
    const signed char floor = FeatureOf(GridFloor(0.0f));
    for (int y = 0; y < 2; ++y)
        for (int z = 0; z < 8; ++z)
            for (int x = 0; x < 10; ++x)
                made->SetCellFeature(x, y, z, floor, 0);
    made->SetCellFeature(kCellX, 0, kCellZ, FeatureOf(row.grid->storey0), 0);
    made->SetCellFeature(kCellX, 1, kCellZ, FeatureOf(row.grid->storey1), 0);
    made->SetCellFeature(0, 0, 7, FeatureOf(row.grid->storey0), 0);
    made->SetCellFeature(1, 1, 7, FeatureOf(row.grid->storey1), 0);
    made->SetCellFeature(2, row.edit.storey, 7, FeatureOf(row.edit.piece), 0);
    if (row.edit.otherPiece)
        made->SetCellFeature(3, 1 - row.edit.storey, 7, FeatureOf(*row.edit.otherPiece), 0);
    if (row.edit.turn)
        made->SetCellFeature(kTurnedX, row.edit.storey, kTurnedZ, FeatureOf(row.edit.piece), 0);
    GridRegion* grid = made.get();
    scene.level->SetGridRegion(std::move(made));
    scene.region->UpdateBoundingBox();
    return grid;
}

void EditGrid(GridRegion& grid, const Row& row, GroundEdits& edits)
{
    if (row.edit.swapSystem) {
        grid.SetSystem(kSwappedSystem);
        ASSERT_NE(grid.GetSystem(), nullptr);
        return;
    }
    if (row.edit.turn) {
        grid.Rotate();
        return;
    }
    for (const std::optional<GridPieceShape>& step : row.edit.steps)
        grid.SetCellFeature(kCellX, row.edit.storey, kCellZ, step ? FeatureOf(*step) : 0, 0);
    grid.SetCellFeature(kCellX, row.edit.storey, kCellZ, FeatureOf(row.edit.piece), 0);
    if (row.edit.otherPiece)
        grid.SetCellFeature(kCellX, 1 - row.edit.storey, kCellZ, FeatureOf(*row.edit.otherPiece), 0);
    const std::uint64_t edited = edits.GetLatest();
    if (!row.edit.farEdits)
        return;
    for (const int z : {5, 6})
        for (int x = 0; x < 10; ++x)
            grid.SetCellFeature(x, 0, z, FeatureOf(GridFloor(0.0f)), 0);
    ASSERT_GT(edits.GetLatest() - edited, GroundEdits::kKept);
}

// Lays or drops the row's bodies round their place.
void PlaceBodies(PhysicsScene& scene, const Row& row, const TerrainBase* terrain)
{
    const Bodies& bodies = row.bodies;
    std::mt19937 random(7);
    std::uniform_real_distribution<float> turn(0.0f, 360.0f);
    const float first = -0.5f * bodies.spacing * float(bodies.side - 1);
    const float slope = row.terrain ? row.terrain->slope : row.grid->slope;
    if (bodies.stacked) {
        const float ground = terrain != nullptr ? terrain->GetHeightInterpolated(row.x, row.z) : row.stands;
        for (int level = 0; level < bodies.side; ++level) {
            const float under = ground + float(level) * (2.0f * bodies.half.y + 0.001f);
            scene.AddBox(LaidOn(slope, Vec3(row.x, under, row.z), bodies.half, bodies.turn), bodies.half);
        }
        return;
    }
    for (int k = 0; k < bodies.side; ++k)
        for (int i = 0; i < bodies.side; ++i) {
            const float x = row.x + first + bodies.spacing * float(i);
            const float z = row.z + first + bodies.spacing * float(k);
            if (bodies.dropped) {
                const float top = row.terrain->slope * (x - 32.0f) + row.terrain->bumps;
                scene.AddBox(LaidOn(0.0f, Vec3(x, top + 0.05f, z), bodies.half, turn(random)), bodies.half);
                continue;
            }
            const float ground = terrain != nullptr ? terrain->GetHeightInterpolated(x, z) : row.stands;
            scene.AddBox(LaidOn(slope, Vec3(x, ground, z), bodies.half, bodies.turn), bodies.half);
        }
}

// Frames of 20 ms until no body is simulated, at most `frames`.
bool SettleAll(PhysicsScene& scene, int frames = kSettleFrames)
{
    for (int frame = 0; frame < frames; ++frame) {
        scene.Frame(20);
        if (scene.physics->GetNumEntities() == 0)
            return true;
    }
    return false;
}

TEST_P(RestListTable, TheBodiesAreNotThrownUpAndEndOnTheNewGround)
{
    const Row& row = GetParam();
    // A grid's pieces come from the data of an engine started over them; a terrain needs none.
    std::optional<TestSupport::RunningEngine> running;
    std::optional<TestEngine> bare;
    if (row.grid)
        running.emplace(GridDataOf(row));
    else
        bare.emplace();
    TestEngine& engine = row.grid ? running->Engine() : *bare;
    PhysicsScene scene(engine);
    auto* terrain = static_cast<Terrain*>(scene.ground);
    GridRegion* grid = nullptr;
    if (row.terrain) {
        Shape(*terrain, *row.terrain);
        // A second region 5 over the scene's, whose flat terrain is its floor.
        if (row.terrain->upperFloor)
            TestSupport::AddGroundRegion(*engine.GetWorld(), "levels/upper.lvl", IntVec3(0, 5, 0));
    } else {
        terrain = nullptr;
        grid = MakeGrid(scene, row);
        ASSERT_NE(grid, nullptr);

    }
    scene.Frame(0);
    PlaceBodies(scene, row, terrain);
    ASSERT_TRUE(SettleAll(scene)) << "the bodies came to rest before the edit";
    ASSERT_EQ(scene.physics->GetNumResting(), int(scene.boxes.size()));
    const Vec3 half = row.bodies.half;
    std::vector<float> rested;
    for (const PhysicsBox* body : scene.boxes) {
        const Coords pose = body->GetCoords().GetRegionCoords();
        rested.push_back(LowestPoint(pose, half));
        if (rested.size() == 1 || !row.bodies.stacked) {
            ASSERT_NEAR(HeightOverTheGround(*scene.level, pose, half), 0.0f, kOnGround)
                << "at rest on the ground before the edit, at " << pose.origin;
        }
    }

    if (terrain != nullptr)
        EditTerrain(*terrain, row);
    else
        EditGrid(*grid, row, World::Of(scene.region)->GetGroundEdits());
    if (HasFatalFailure())
        return;

    std::vector<float> highest(rested.size(), -Infinity);
    for (int frame = 0; frame < kFramesAfter; ++frame) {
        scene.Frame(20);
        if (frame >= kWatchedFrames)
            continue;
        for (std::size_t i = 0; i < scene.boxes.size(); ++i)
            highest[i] = std::max(highest[i], LowestPoint(scene.boxes[i]->GetCoords().GetRegionCoords(), half));
    }

    int thrown = 0;
    int off = 0;
    for (std::size_t i = 0; i < scene.boxes.size(); ++i) {
        const Coords pose = scene.boxes[i]->GetCoords().GetRegionCoords();
        const float lowest = LowestPoint(pose, half);
        const bool wasThrown = highest[i] > rested[i] + row.rise + kRiseAllowance;
        // A box of a stack stands on the one under it, as high as the boxes under it reach.
        const bool onAnother = row.bodies.stacked && i > 0;
        const float over = onAnother ? 0.0f : HeightOverTheGround(*scene.level, pose, half);
        const float ends = row.ends ? *row.ends + (onAnother ? float(i) * 2.0f * half.y : 0.0f) : lowest;
        const float allowed = kOnGround * float(onAnother ? i + 1 : 1);
        const bool endsThere =
            std::fabs(lowest - ends) <= allowed || (row.orEnds && std::fabs(lowest - *row.orEnds) <= allowed);
        const bool isOff = !(std::fabs(over) <= kOnGround) || !endsThere;
        thrown += wasThrown ? 1 : 0;
        off += isOff ? 1 : 0;
        EXPECT_FALSE(wasThrown) << "body " << i << " rose from " << rested[i] << " to " << highest[i]
                                << " in the frames after the edit";
        EXPECT_FALSE(isOff) << "body " << i << " at " << pose.origin << ": its underside " << over
                            << " over the ground, its lowest corner at " << lowest;
    }
    std::printf("%s: %d of %zu thrown up, %d of %zu off the ground\n", row.name.c_str(), thrown, scene.boxes.size(), off,
                scene.boxes.size());
}

// ----------------------------------------------------------------------------------------------
// Grid systems changed under resting bodies

// Cubes at rest on the floors of a grid whose system is changed under them 40 times: to one
// whose pieces are other floors at the same height, to blocks (the cubes end on them), back to
// floors (the cubes fall onto them), twice before a frame, and through a record that does not
// load. Before each frame that follows a change, the objects destroyed are deleted and the meshes
// no longer used freed at once, so that a shape of a replaced system read after it went is read
// from freed memory (which the address sanitizer reports).
TEST(RestListGrid, SystemsChangedFortyTimesUnderRestingBodiesLeaveThemOnTheNewFloors)
{
    const std::vector<GridPieceShape> pieces = {GridFloor(0.0f), {GridSlab::Whole(0.0f, 2)}, GridBlock(2.0f)};
    const std::string floors = "records/underground/crypt/crypt.dbr";
    const std::string fine = "records/underground/crypt/fine.dbr";
    const std::string blocks = "records/underground/crypt/blocks.dbr";
    const std::string missing = "records/underground/crypt/missing.dbr";
    TestSupport::FakeOs os;
    TestSupport::RunningEngine running(TestSupport::GridPieceData(pieces, {{fine, {1}}, {blocks, {2}}}));
    PhysicsScene scene(running.Engine());
    auto made = std::make_unique<GridRegion>(scene.region);
    ASSERT_TRUE(made->Resize(4, 1, 4));
    for (int z = 0; z < 4; ++z)
        for (int x = 0; x < 4; ++x)
            made->SetCellFeature(x, 0, z, TestSupport::GridPieceFeature(0), 0);
    GridRegion* grid = made.get();
    scene.level->SetGridRegion(std::move(made));
    scene.region->UpdateBoundingBox();
    scene.Frame(0);
    for (int i = 0; i < 9; ++i)
        scene.AddBox(
            LaidOn(0.0f, Vec3(6.0f + 10.0f * float(i % 3), 0.0f, 6.0f + 10.0f * float(i / 3)), kCube, 20.0f * float(i)),
            kCube);
    ASSERT_TRUE(SettleAll(scene));

    auto& meshes = *running.Graphics().GetMeshManager();
    // Deletes what was destroyed and frees every mesh no longer used.
    const auto freeWhatWent = [&] {
        ObjectManager::Get()->DestroyPendingObjects(std::numeric_limits<unsigned int>::max());
        os.AdvanceMilliseconds(BaseResourceManager::kReleaseDelayMs + 1000);
        meshes.UnloadUnreferencedResources();
    };
    const auto change = [&](const std::string& record) {
        grid->SetSystem(record);
        freeWhatWent();
    };
    // The piece's mesh: held (a count over 0), released (0) or deleted (-1).
    const auto held = [&](int piece) {
        return meshes.GetReferenceCount("meshes/grid/piece" + std::to_string(piece) + ".msh");
    };
    for (int swap = 0; swap < 40; ++swap) {
        // The piece of the system the cells end with, and where the cubes end.
        const bool onBlocks = swap % 2 == 1;
        switch (swap % 4) {
        case 0:
            change(fine);
            break;
        case 1:
            change(blocks);
            break;
        case 2:
            change(floors);
            change(fine);
            break;
        default:
            // Once the record that failed is seen, what stood is not known: the cubes, with
            // nothing under them, are put on the blocks all the same.
            change(missing);
            EXPECT_EQ(grid->GetSystem(), nullptr);
            scene.Frame(20);
            change(blocks);
            break;
        }
        ASSERT_TRUE(SettleAll(scene)) << "change " << swap;
        for (const PhysicsBox* body : scene.boxes) {
            const Coords pose = body->GetCoords().GetRegionCoords();
            ASSERT_NEAR(LowestPoint(pose, kCube), onBlocks ? 2.0f : 0.0f, kOnGround)
                << "change " << swap << ", body at " << pose.origin;
        }
        // Once what rests has seen the change, nothing holds the replaced systems' meshes after
        // the grid's next frame.
        grid->Update(nullptr, 0, 0);
        freeWhatWent();
        const int kept = onBlocks ? 2 : 1;
        EXPECT_GT(held(kept), 0) << "change " << swap;
        for (int piece = 0; piece < 3; ++piece)
            EXPECT_TRUE(piece == kept || held(piece) < 0) << "change " << swap << ": piece " << piece << " still held";
    }
}

std::string RowName(const testing::TestParamInfo<Row>& info)
{
    return info.param.name;
}

INSTANTIATE_TEST_SUITE_P(Rows, RestListTable, testing::ValuesIn(Rows()), RowName);

} // namespace
} // namespace GAME
