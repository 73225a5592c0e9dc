// Resting cubes over grids edited in ways the rest list's table does not hold: grids of other
// shapes turned (once, twice, four times, with frames between), a feature turned in place, pieces
// that reach into the body beside a part wholly over it, grids loaded or resized under the bodies,
// systems changed through records that do not load, several grids in one world, stacks, many
// bodies, edits while nothing rests, grids or worlds that go while a replaced system is kept, and
// bodies under the grid's pieces resting on something else (another region's terrain, a still
// mesh, nothing).
//
// Each case says where each cube must end (its lowest corner, 5 s after the edits): on the ground
// that now lies under its middle (looked for straight down from the top of its storey), fallen
// out of the world where nothing lies there, or at a height the case gives. Every cube's line is
// printed, so that runs against two builds can be compared line by line.
#include "core/objects/ObjectManager.h"
#include "data/resources/ResourceManager.h"
#include "data/streams/BinaryReader.h"
#include "data/streams/BinaryWriter.h"
#include "entities/PhysicsEngine.h"
#include "graphics/DirtyRect.h"
#include "graphics/GraphicsEngine.h"
#include "graphics/mesh/GraphicsMesh.h"
#include "terrain/Terrain.h"
#include "terrain/grid/GridRegion.h"
#include "world/World.h"
#include "world/regions/Level.h"
#include "world/regions/Region.h"

#include "support/FakeOs.h"
#include "support/GridPieces.h"
#include "support/MathTestUtil.h"
#include "support/PhysicsScene.h"
#include "support/RunningEngine.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <tuple>
#include <utility>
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

constexpr Vec3 kCube(0.5f, 0.5f, 0.5f);
constexpr float kCell = 8.0f;
constexpr float kOnGround = 0.06f;
constexpr float kLost = -20.0f;

// Two blocks side by side with walls down to the base: up to `low` on the -x side of `edge`, up to
// `high` on its +x side.
GridPieceShape Steps(float edge, float low, float high, int squares = 1)
{
    GridSlab lower = GridSlab::Whole(low, squares);
    lower.x1 = edge;
    lower.sides = true;
    GridSlab upper = GridSlab::Whole(high, squares);
    upper.x0 = edge;
    upper.sides = true;
    return {lower, upper};
}

// The pieces, by index; feature i + 1 of the default system.
enum Piece {
    kFloor,
    kBlock2,
    kPlane3,
    kStepsHighOverAThird,
    kStepsHighOverTwoThirds,
    kKerb,
    kFloor0_5,
    kFloorAndPlane,
    kBlock1_5,
    kOtherFloor,
    kStepsUnderAShelf,
    kStepsUnderARoof,
    kPlatformUnderALowPlane,
    kRampIntoAndOver,
    kFineStepsUnderAShelf,
    kCornerPosts,
    kFineStepsHighOverTwoThirds,
    kHalfBlock4,
    kBlockTouching4,
    kFloorJustUnder,
    kSplitBlock,
    kPieces
};

// A slab over part of the cell: from x0 to x1 (the whole cell's depth), at `top`.
GridSlab Band(float x0, float x1, float top, int squares = 1, bool sides = false, float bottom = 0.0f)
{
    GridSlab slab = GridSlab::Over(x0, -4.0f, x1, 4.0f, top);
    slab.squares = squares;
    slab.sides = sides;
    slab.bottom = bottom;
    return slab;
}

const std::vector<GridPieceShape>& Pieces()
{
    static const std::vector<GridPieceShape> pieces = {
        GridFloor(0.0f),
        GridBlock(2.0f),
        GridFloor(3.0f),
        Steps(0.2f, 0.6f, 2.0f),
        Steps(-0.2f, 0.6f, 2.0f),
        GridFloorAndKerb(0.0f, 0.3f),
        GridFloor(0.5f),
        {GridSlab::Whole(0.0f), GridSlab::Whole(3.0f)},
        GridBlock(1.5f),
        {GridSlab::Whole(0.0f, 2)},
        // Steps, the low one under a shelf at 1.8 (lower than the high step).
        {Band(-4.0f, -0.2f, 0.6f, 1, true), Band(-0.2f, 4.0f, 2.0f, 1, true), Band(-4.0f, -0.2f, 1.8f)},
        // Steps under a roof at 3 over the whole cell.
        {Band(-4.0f, -0.2f, 0.6f, 1, true), Band(-0.2f, 4.0f, 2.0f, 1, true), GridSlab::Whole(3.0f)},
        // A platform at 0.6 under a plane at 1.2 a cube does not fit under.
        {Band(-4.0f, 4.0f, 0.6f, 1, true), GridSlab::Whole(1.2f)},
        // A ramp from 0.55 to 1.55 across the middle two units, finely meshed.
        {[] {
            GridSlab ramp = Band(-1.0f, 1.0f, 0.55f, 8);
            ramp.rise = 1.0f;
            return ramp;
        }()},
        // The shelf steps, finely meshed.
        {Band(-4.0f, -0.2f, 0.6f, 16, true), Band(-0.2f, 4.0f, 2.0f, 16, true), Band(-4.0f, -0.2f, 1.8f, 32)},
        // Four posts half a unit wide in the corners, up to just under the storey above: the cell
        // holds a piece, but nothing of it lies under or over the cell's middle.
        [] {
            GridPieceShape posts;
            for (const float x : {-4.0f, 3.5f})
                for (const float z : {-4.0f, 3.5f}) {
                    GridSlab post = Band(x, x + 0.5f, 7.9f, 1, true);
                    post.z0 = z;
                    post.z1 = z + 0.5f;
                    posts.push_back(post);
                }
            return posts;
        }(),
        Steps(-0.2f, 0.6f, 2.0f, 32),
        // Blocks 4 high over the +x part of the cell from its middle, and from 0.05 short of a
        // cube's side there.
        {Band(0.0f, 4.0f, 4.0f, 1, true)},
        {Band(0.45f, 4.0f, 4.0f, 1, true)},
        GridFloor(-0.01f),
        // A block 2 high made of two boxes that meet 0.2 past a cube's side in the cell's middle.
        {Band(-4.0f, 0.7f, 2.0f, 1, true), Band(0.7f, 4.0f, 2.0f, 1, true)},
    };
    return pieces;
}

signed char FeatureOf(Piece piece)
{
    return TestSupport::GridPieceFeature(int(piece));
}

const std::string kDefault = "records/underground/crypt/crypt.dbr";
const std::string kCopy = "records/underground/crypt/copy.dbr";
const std::string kBlocks = "records/underground/crypt/blocks.dbr";
const std::string kPlanes = "records/underground/crypt/planes.dbr";
const std::string kFirstOnly = "records/underground/crypt/firstonly.dbr";
const std::string kMissing = "records/underground/crypt/missing.dbr";

std::vector<std::pair<std::string, std::string>> Data()
{
    std::vector<int> same;
    for (int i = 0; i < kPieces; ++i)
        same.push_back(i);
    return TestSupport::GridPieceData(Pieces(), {{kCopy, same},
                                                 {kBlocks, std::vector<int>(kPieces, kBlock2)},
                                                 {kPlanes, std::vector<int>(kPieces, kPlane3)},
                                                 {kFirstOnly, {kFloor}}});
}

// ----------------------------------------------------------------------------------------------
// A world of one or two grid levels and cubes resting on them

struct Place {
    int x = 3;
    int storey = 0;
    int z = 3;
    // From the cell's middle.
    float dx = 0.0f;
    float dz = 0.0f;
    // Cubes stacked on the first, each on the one under it.
    int stacked = 1;
    // In the second grid's region.
    bool second = false;
    // Where the first cube's lowest point is put, rather than a hair over the storey's floor.
    std::optional<float> lowest;
    // Held by nothing: it stays where it is put.
    bool gravityOff = false;
    // Of the cube, or of each cube of the stack.
    Vec3 half = kCube;
    // Turned about the region's y axis (radians).
    float turn = 0.0f;
    // Taken out of the level and destroyed by the edit (Setting::going): nothing is checked of it
    // after.
    bool goes = false;
};

struct Setting;
using Step = std::function<void(Setting&)>;

struct Case {
    std::string name;
    int x = 8;
    int y = 1;
    int z = 8;
    // Features other than floors, set before the cubes come to rest.
    std::vector<std::pair<std::array<int, 3>, Piece>> pieces;
    std::vector<Place> places;
    Step edit;
    // Where each cube's lowest corner must end, by cube; unset: on the ground under its middle.
    std::vector<std::optional<float>> ends;
    bool secondGrid = false;
    // Checks after the frames that follow the edits.
    Step check;
    // Run once the grid is in the level, before the cubes are added: ground that is not the grid's.
    Step before;
    // Where each cube's lowest corner must have come to rest before the edits, by cube; unset:
    // anywhere.
    std::vector<std::optional<float>> rests;
    // How far from where it must end a cube may lie (each cube of a stack adds as much).
    float tolerance = kOnGround;
};

struct Setting {
    TestSupport::FakeOs& os;
    TestSupport::RunningEngine& running;
    PhysicsScene& scene;
    GridRegion* grid = nullptr;
    Region* secondRegion = nullptr;
    GridRegion* secondGrid = nullptr;
    std::vector<PhysicsBox*> secondBoxes;
    // Entities placed in regions other than the scene's, which the test takes out and destroys.
    std::vector<Entity*> others;
    // The bodies of places that go with the edit.
    std::vector<PhysicsBox*> going;

    void Frame(int count = 1)
    {
        for (int i = 0; i < count; ++i)
            scene.Frame(20);
    }
    // Deletes what was destroyed and frees the meshes no longer used, at once.
    void FreeWhatWent()
    {
        ObjectManager::Get()->DestroyPendingObjects(std::numeric_limits<unsigned int>::max());
        os.AdvanceMilliseconds(BaseResourceManager::kReleaseDelayMs + 1000);
        running.Graphics().GetMeshManager()->UnloadUnreferencedResources();
    }
};

void Fill(GridRegion& grid, const Case& c)
{
    for (int y = 0; y < grid.GetYNumCells(); ++y)
        for (int z = 0; z < grid.GetZNumCells(); ++z)
            for (int x = 0; x < grid.GetXNumCells(); ++x)
                grid.SetCellFeature(x, y, z, FeatureOf(kFloor), 0);
    for (const auto& [at, piece] : c.pieces)
        grid.SetCellFeature(at[0], at[1], at[2], FeatureOf(piece), 0);
}

std::unique_ptr<GridRegion> MakeGrid(Region* region, const Case& c)
{
    auto grid = std::make_unique<GridRegion>(region);
    if (!grid->Resize(c.x, c.y, c.z))
        return nullptr;
    Fill(*grid, c);
    return grid;
}

Vec3 MiddleOf(const Place& place, int level)
{
    const float bottom =
        place.lowest ? *place.lowest + place.half.y : float(place.storey) * kCell + place.half.y + 0.001f;
    return Vec3((float(place.x) + 0.5f) * kCell + place.dx, bottom + float(level) * 1.001f,
                (float(place.z) + 0.5f) * kCell + place.dz);
}

PhysicsBox* AddSecondBox(Setting& setting, const Vec3& at, const Vec3& half)
{
    auto* box = new PhysicsBox;
    box->SetObjectName("second" + std::to_string(setting.secondBoxes.size()));
    box->halfExtents = half;
    box->SetPhysicsType(PHYSICS_TYPE_RIGID_BODY);
    box->SetObjectId(ObjectManager::Get()->CreateObjectID());
    ObjectManager::Get()->RegisterObject(box);
    setting.secondRegion->GetLevelPtr()->AddEntity(box, Coords::Translation(at));
    box->InitialUpdate();
    setting.scene.physics->AddEntityToSimulation(box);
    setting.secondBoxes.push_back(box);
    return box;
}

// The top of the ground straight under the point, looked for from the top of its storey down;
// -infinity where there is none.
float GroundUnder(const GridRegion& grid, const Vec3& point, int storey)
{
    const Ray down(Vec3(point.x, float(storey) * kCell + 7.9f, point.z), Vec3(0.0f, -1.0f, 0.0f));
    Intersection hit;
    grid.GetIntersection(down, hit, PHYSICS_SURFACE_OTHER);
    return hit.distance < 1e6f ? down.GetPoint(hit.distance).y : -Infinity;
}

bool Settle(PhysicsScene& scene, int frames = 500)
{
    for (int frame = 0; frame < frames; ++frame) {
        scene.Frame(20);
        if (scene.physics->GetNumEntities() == 0)
            return true;
    }
    return false;
}

class RestListGridEdits : public testing::TestWithParam<Case> {};

TEST_P(RestListGridEdits, EachCubeEndsOnTheGroundUnderIt)
{
    const Case& c = GetParam();
    TestSupport::FakeOs os;
    TestSupport::RunningEngine running(Data());
    PhysicsScene scene(running.Engine());
    Setting setting{os, running, scene, nullptr, nullptr, nullptr, {}, {}, {}};
    {
        auto made = MakeGrid(scene.region, c);
        ASSERT_NE(made, nullptr);
        setting.grid = made.get();
        scene.level->SetGridRegion(std::move(made));
        scene.region->UpdateBoundingBox();
    }
    if (c.secondGrid) {
        setting.secondRegion = TestSupport::AddGroundRegion(*running.Engine().GetWorld(), "levels/second.lvl",
                                                            IntVec3(128, 0, 0));
        auto made = MakeGrid(setting.secondRegion, c);
        ASSERT_NE(made, nullptr);
        setting.secondGrid = made.get();
        setting.secondRegion->GetLevelPtr()->SetGridRegion(std::move(made));
        setting.secondRegion->UpdateBoundingBox();
    }
    if (c.before) {
        c.before(setting);
        if (HasFatalFailure())
            return;
    }
    scene.Frame(0);
    struct Body {
        PhysicsBox* box;
        const Place* place;
        int level;
    };
    std::vector<Body> bodies;
    for (const Place& place : c.places)
        for (int level = 0; level < place.stacked; ++level) {
            Coords at = Coords::Rotation(Vec3(0.0f, 1.0f, 0.0f), place.turn);
            at.origin = MiddleOf(place, level);
            PhysicsBox* box = nullptr;
            if (place.second) {
                box = AddSecondBox(setting, at.origin, place.half);
            } else if (place.gravityOff) {
                box = scene.MakeBox(at, place.half);
                box->SetGravityEnabled(false);
                scene.physics->AddEntityToSimulation(box);
            } else {
                box = scene.AddBox(at, place.half);
            }
            if (place.goes)
                setting.going.push_back(box);
            bodies.push_back({box, &place, level});
        }
    if (!bodies.empty()) {
        ASSERT_TRUE(Settle(scene)) << "the cubes came to rest before the edits";
        ASSERT_EQ(scene.physics->GetNumResting(), int(bodies.size()));
    }
    std::vector<float> rested;
    for (const Body& body : bodies)
        rested.push_back(LowestPoint(body.box->GetCoords().GetRegionCoords(), body.place->half));
    for (std::size_t i = 0; i < c.rests.size() && i < bodies.size(); ++i) {
        if (!c.rests[i])
            continue;
        ASSERT_NEAR(rested[i], *c.rests[i], c.tolerance * float(bodies[i].level + 1))
            << "cube " << i << " came to rest elsewhere before the edits";
    }

    c.edit(setting);
    if (HasFatalFailure())
        return;
    std::vector<float> highest(bodies.size(), -Infinity);
    for (int frame = 0; frame < 250; ++frame) {
        scene.Frame(20);
        if (frame < 15)
            for (std::size_t i = 0; i < bodies.size(); ++i) {
                const Body& body = bodies[i];
                if (!body.place->goes)
                    highest[i] =
                        std::max(highest[i], LowestPoint(body.box->GetCoords().GetRegionCoords(), body.place->half));
            }
    }

    for (std::size_t i = 0; i < bodies.size(); ++i) {
        const Body& body = bodies[i];
        if (body.place->goes)
            continue;
        const Coords pose = body.box->GetCoords().GetRegionCoords();
        const float lowest = LowestPoint(pose, body.place->half);
        const GridRegion* grid = body.place->second ? setting.secondGrid : setting.grid;
        float want = 0.0f;
        if (i < c.ends.size() && c.ends[i]) {
            want = *c.ends[i];
        } else {
            const float under =
                grid != nullptr ? GroundUnder(*grid, MiddleOf(*body.place, 0), body.place->storey) : -Infinity;
            want = under + float(body.level) * 1.0f;
        }
        std::printf("CUBE %s #%zu rested %.3f highest %.3f ends %.3f (%.2f, %.2f) want %.3f\n", c.name.c_str(), i,
                    rested[i], highest[i], lowest, pose.origin.x, pose.origin.z, want);
        if (std::isinf(want) && want < 0.0f)
            EXPECT_LT(lowest, kLost) << "cube " << i << " should have fallen out of the world";
        else
            EXPECT_NEAR(lowest, want, c.tolerance * float(body.level + 1)) << "cube " << i << " at " << pose.origin;
    }
    if (c.check)
        c.check(setting);
    for (PhysicsBox* box : setting.secondBoxes) {
        if (box->GetRegion() != nullptr)
            setting.secondRegion->GetLevelPtr()->RemoveEntity(box);
        ObjectManager::Get()->DestroyObjectEx(box, __FILE__, __LINE__);
    }
    for (Entity* other : setting.others) {
        if (other->GetRegion() != nullptr)
            other->GetRegion()->GetLevelPtr()->RemoveEntity(other);
        ObjectManager::Get()->DestroyObjectEx(other, __FILE__, __LINE__);
    }
}

// ----------------------------------------------------------------------------------------------
// The cases

Step Turns(int count)
{
    return [count](Setting& s) {
        for (int i = 0; i < count; ++i)
            s.grid->Rotate();
    };
}

Step Then(std::vector<Step> steps)
{
    return [steps](Setting& s) {
        for (const Step& step : steps)
            step(s);
    };
}

Step Frames(int count)
{
    return [count](Setting& s) { s.Frame(count); };
}

Step SetPiece(int x, int y, int z, std::optional<Piece> piece, int rotation = 0)
{
    return [=](Setting& s) {
        s.grid->SetCellFeature(x, y, z, piece ? FeatureOf(*piece) : 0, static_cast<signed char>(rotation));
    };
}

Step System(const std::string& record)
{
    return [record](Setting& s) { s.grid->SetSystem(record); };
}

Step Free()
{
    return [](Setting& s) { s.FreeWhatWent(); };
}

// The grid of the case loaded over the live one, with the changes given.
Step LoadWith(std::vector<std::pair<std::array<int, 3>, std::optional<Piece>>> changes, bool anew = false)
{
    return [changes, anew](Setting& s) {
        GridRegion source(nullptr);
        ASSERT_TRUE(source.Resize(s.grid->GetXNumCells(), s.grid->GetYNumCells(), s.grid->GetZNumCells()));
        for (int y = 0; y < source.GetYNumCells(); ++y)
            for (int z = 0; z < source.GetZNumCells(); ++z)
                for (int x = 0; x < source.GetXNumCells(); ++x)
                    source.SetCellFeature(x, y, z, s.grid->GetCellFeature(x, y, z).feature,
                                          s.grid->GetCellFeature(x, y, z).rotation);
        for (const auto& [at, piece] : changes)
            source.SetCellFeature(at[0], at[1], at[2], piece ? FeatureOf(*piece) : 0, 0);
        BinaryWriter writer;
        source.Save(writer);
        BinaryReader reader(writer.GetBuffer(), writer.GetSize());
        if (anew) {
            // As a level's reload does: a new grid loaded in place of the old.
            auto grid = std::make_unique<GridRegion>(s.scene.region);
            ASSERT_TRUE(grid->Load(reader));
            s.grid = grid.get();
            s.scene.level->SetGridRegion(std::move(grid));
            s.grid->PostLoad();
        } else {
            ASSERT_TRUE(s.grid->Load(reader));
            s.grid->PostLoad();
        }
        s.scene.region->UpdateBoundingBox();
    };
}

Case Make(std::string name, std::vector<Place> places, Step edit)
{
    Case c;
    c.name = std::move(name);
    c.places = std::move(places);
    c.edit = std::move(edit);
    return c;
}

Place At(int x, int z, int storey = 0)
{
    Place place;
    place.x = x;
    place.z = z;
    place.storey = storey;
    return place;
}

// Another region over the grid's, its flat terrain `height` under the grid's base.
Step TerrainUnder(int height)
{
    return [height](Setting& s) {
        ASSERT_NE(TestSupport::AddGroundRegion(*s.running.Engine().GetWorld(), "levels/under.lvl",
                                               IntVec3(0, height, 0)),
                  nullptr);
    };
}

// Another region beside the grid's, `x` units along +x from it, its flat terrain at the grid's base.
Step TerrainFrom(int x)
{
    return [x](Setting& s) {
        ASSERT_NE(TestSupport::AddGroundRegion(*s.running.Engine().GetWorld(), "levels/beside.lvl", IntVec3(x, 0, 0)),
                  nullptr);
    };
}

// Another region at the grid's, its flat terrain at `height` (which need not be whole units, as a
// region's offset must).
Step TerrainAt(float height)
{
    return [height](Setting& s) {
        const auto flat = [height](Region* region) {
            auto terrain = std::make_unique<Terrain>(region);
            terrain->New(64, 64);
            for (unsigned int z = 0; z <= 64; ++z)
                for (unsigned int x = 0; x <= 64; ++x)
                    terrain->SetBaseHeight(x, z, height);
            terrain->AddDirtyRect(DirtyRect(0, 0, 65, 65));
            terrain->Update(nullptr, 0, 0);
            return std::unique_ptr<TerrainBase>(std::move(terrain));
        };
        const Region* region =
            TestSupport::AddGroundRegion(*s.running.Engine().GetWorld(), "levels/under.lvl", IntVec3(0, 0, 0), flat);
        ASSERT_NE(region, nullptr);
        ASSERT_NEAR(region->GetLevelPtr()->GetTerrain()->GetHeightInterpolated(28.0f, 28.0f), height, 1e-4f);
    };
}

// The bodies of the places that go taken out of the level and destroyed, as a level does with what
// is removed from it.
Step Gone()
{
    return [](Setting& s) {
        for (PhysicsBox* box : s.going) {
            s.scene.level->RemoveEntity(box);
            ObjectManager::Get()->DestroyObjectEx(box, __FILE__, __LINE__);
        }
        s.going.clear();
    };
}

// Adds the triangles of the quad a b c d, wound to face along `out`.
void AddQuad(TestSupport::CollisionMeshData& mesh, const std::array<Vec3, 4>& corners, const Vec3& out)
{
    for (const auto& [b, c] : {std::pair{1, 2}, std::pair{2, 3}}) {
        const bool along = Dot(Cross(corners[b] - corners[0], corners[c] - corners[0]), out) >= 0.0f;
        PhysicsMesh::Face face;
        for (int i = 0; i < 3; ++i)
            face.vertices[i] = std::uint32_t(mesh.vertices.size() + i);
        mesh.vertices.push_back(corners[0]);
        mesh.vertices.push_back(corners[along ? b : c]);
        mesh.vertices.push_back(corners[along ? c : b]);
        mesh.faces.push_back(face);
    }
}

// A still mesh entity over cell (3, 0, 3): a plate with its top at 0 and, in the cell's low
// corner, a post 4 high. The post makes the entity's box reach far over a cube on the plate, so
// the cube is not taken to stand on it: only its contacts tell that the plate holds it.
Step StaticPlate()
{
    return [](Setting& s) {
        const float x0 = 3.0f * kCell;
        const float z0 = 3.0f * kCell;
        const float x1 = x0 + kCell;
        const float z1 = z0 + kCell;
        TestSupport::CollisionMeshData mesh;
        AddQuad(mesh, {Vec3(x0, 0, z0), Vec3(x1, 0, z0), Vec3(x1, 0, z1), Vec3(x0, 0, z1)}, Vec3(0, 1, 0));
        const float high = 4.0f;
        const float px = x0 + 0.5f;
        const float pz = z0 + 0.5f;
        AddQuad(mesh, {Vec3(x0, high, z0), Vec3(px, high, z0), Vec3(px, high, pz), Vec3(x0, high, pz)}, Vec3(0, 1, 0));
        AddQuad(mesh, {Vec3(x0, 0, z0), Vec3(x0, high, z0), Vec3(x0, high, pz), Vec3(x0, 0, pz)}, Vec3(-1, 0, 0));
        AddQuad(mesh, {Vec3(px, 0, z0), Vec3(px, high, z0), Vec3(px, high, pz), Vec3(px, 0, pz)}, Vec3(1, 0, 0));
        AddQuad(mesh, {Vec3(x0, 0, z0), Vec3(x0, high, z0), Vec3(px, high, z0), Vec3(px, 0, z0)}, Vec3(0, 0, -1));
        AddQuad(mesh, {Vec3(x0, 0, pz), Vec3(x0, high, pz), Vec3(px, high, pz), Vec3(px, 0, pz)}, Vec3(0, 0, 1));
        mesh.BuildTree(4);
        const TestSupport::MeshGround* plate = s.scene.AddMeshGround(mesh);
        const ABBox& box = plate->GetRegionBoundingBox();
        ASSERT_NEAR(box.center.y + box.extents.y, high, 0.01f);
    };
}

// Registers the entity, places it at the zero point of the region's level and gives it its first
// update; the test takes it out and destroys it at the end.
void PlaceInRegion(Setting& s, Region& region, Entity* entity)
{
    entity->SetObjectId(ObjectManager::Get()->CreateObjectID());
    ObjectManager::Get()->RegisterObject(entity);
    region.GetLevelPtr()->AddEntity(entity, Coords());
    entity->InitialUpdate();
    s.others.push_back(entity);
}

// A still mesh plate over cell (3, 0, 3), its top at `top` in the grid's region: in the grid's
// level, or in another region's (whose own terrain lies 10 under the grid's base); one that others
// do not collide with where `collides` is false.
Step PlateAt(float top, bool otherRegion, bool collides = true)
{
    return [=](Setting& s) {
        const float x0 = 3.0f * kCell;
        const float z0 = 3.0f * kCell;
        const float x1 = x0 + kCell;
        const float z1 = z0 + kCell;
        const float y = otherRegion ? top + 10.0f : top;
        TestSupport::CollisionMeshData mesh;
        AddQuad(mesh, {Vec3(x0, y, z0), Vec3(x1, y, z0), Vec3(x1, y, z1), Vec3(x0, y, z1)}, Vec3(0, 1, 0));
        mesh.BuildTree(4);
        TestSupport::MeshGround* plate = nullptr;
        if (otherRegion) {
            Region* region = TestSupport::AddGroundRegion(*s.running.Engine().GetWorld(), "levels/plate.lvl",
                                                          IntVec3(0, -10, 0));
            ASSERT_NE(region, nullptr);
            plate = new TestSupport::MeshGround(mesh);
            PlaceInRegion(s, *region, plate);
        } else {
            plate = s.scene.AddMeshGround(mesh);
        }
        plate->collides = collides;
    };
}

// Another region at the grid's place, whose own grid of 8 x 1 x 8 cells has the piece in each.
Step OtherGrid(Piece piece)
{
    return [piece](Setting& s) {
        Region* region =
            TestSupport::AddGroundRegion(*s.running.Engine().GetWorld(), "levels/othergrid.lvl", IntVec3(0, 0, 0));
        ASSERT_NE(region, nullptr);
        auto grid = std::make_unique<GridRegion>(region);
        ASSERT_TRUE(grid->Resize(8, 1, 8));
        for (int z = 0; z < 8; ++z)
            for (int x = 0; x < 8; ++x)
                grid->SetCellFeature(x, 0, z, FeatureOf(piece), 0);
        region->GetLevelPtr()->SetGridRegion(std::move(grid));
        region->UpdateBoundingBox();
    };
}

// A box entity of the physics type that is never simulated, round the point: the solver collides
// with it unless `collides` is false (a volume, a trigger) or it is of type NOT_SIMULATED.
Step StillBox(const Vec3& centre, const Vec3& half, PhysicsType type, bool collides)
{
    return [=](Setting& s) {
        PhysicsBox* box = s.scene.MakeBox(Coords::Translation(centre), half);
        box->SetPhysicsType(type);
        box->collides = collides;
    };
}

// Resized to x by z cells, its storeys kept; the region's box follows the grid, as a level's own
// resize has it, so that what the grid grew over collides with it.
Step Resized(int x, int z)
{
    return [x, z](Setting& s) {
        ASSERT_TRUE(s.grid->Resize(x, s.grid->GetYNumCells(), z));
        s.scene.region->UpdateBoundingBox();
    };
}

std::vector<Case> Cases()
{
    std::vector<Case> cases;
    const auto nonSquare = [](Case c) {
        c.x = 8;
        c.z = 5;
        // Blocks that turns bring over cubes, near the grid's sides.
        c.pieces = {{{4, 0, 4}, kBlock2}, {{7, 0, 2}, kBlock2}, {{0, 0, 1}, kBlock2}};
        return c;
    };
    // Cubes near the sides of an 8 x 5 grid; those past x = 4 lie outside it once it is turned.
    const std::vector<Place> edges = {At(4, 3), At(2, 0), At(0, 0), At(6, 0), At(7, 4), At(3, 4), At(1, 2)};
    cases.push_back(nonSquare(Make("NonSquareTurnedOnce", edges, Turns(1))));
    cases.push_back(nonSquare(Make("NonSquareTurnedTwice", edges, Turns(2))));
    cases.push_back(nonSquare(Make("NonSquareTurnedThreeTimes", edges, Turns(3))));
    cases.push_back(nonSquare(Make("NonSquareTurnedFourTimes", edges, Turns(4))));
    cases.push_back(nonSquare(Make("NonSquareTurnedTwiceAFrameBetween", edges, Then({Turns(1), Frames(1), Turns(1)}))));
    cases.push_back(nonSquare(Make("NonSquareTurnedFourTimesFramesBetween", edges,
                                   Then({Turns(1), Frames(1), Turns(1), Frames(1), Turns(1), Frames(1), Turns(1)}))));
    {
        // A cube under a block's place that a cell change moved, then a turn.
        Case c = nonSquare(Make("NonSquareCellChangedThenTurned", edges,
                                Then({SetPiece(1, 0, 2, std::nullopt), SetPiece(1, 0, 2, kBlock2), Turns(1)})));
        cases.push_back(c);
    }
    {
        Case c = Make("TwoStoreysTurnedTwice", {At(3, 3, 1), At(4, 4, 0)}, Turns(2));
        c.y = 2;
        c.pieces = {{{4, 1, 4}, kBlock2}, {{3, 0, 3}, kBlock2}};
        cases.push_back(c);
    }

    // A kerb over the +x side of the cell turned a quarter in place: one of two cubes beside it ends
    // on it.
    {
        Place a = At(3, 3);
        a.dx = -2.0f;
        a.dz = -2.0f;
        Place b = a;
        b.dz = 2.0f;
        Case c = Make("KerbTurnedAQuarterInPlace", {a, b}, SetPiece(3, 0, 3, kKerb, 1));
        c.pieces = {{{3, 0, 3}, kKerb}};
        cases.push_back(c);
        c.name = "KerbTurnedAllTheWayRoundBeforeAFrame";
        c.edit = Then({SetPiece(3, 0, 3, kKerb, 1), SetPiece(3, 0, 3, kKerb, 2), SetPiece(3, 0, 3, kKerb, 3),
                       SetPiece(3, 0, 3, kKerb, 0)});
        cases.push_back(c);
    }

    // Steps brought under a cube: the lower one reaches into it, the higher one lies wholly over
    // the rest. It ends on top of the higher one or beside it on the lower one, never in it.
    {
        Case c = Make("StepsHighOverAThirdOfTheCube", {At(3, 3)}, SetPiece(3, 0, 3, kStepsHighOverAThird));
        cases.push_back(c);
        c.name = "StepsHighOverTwoThirdsOfTheCube";
        c.edit = SetPiece(3, 0, 3, kStepsHighOverTwoThirds);
        cases.push_back(c);
        c.name = "StepsHighOverTwoThirdsByWayOfNothing";
        c.edit = Then({SetPiece(3, 0, 3, std::nullopt), SetPiece(3, 0, 3, kStepsHighOverTwoThirds)});
        cases.push_back(c);
    }

    // Pieces that reach into the cube beside or under parts wholly over it, brought by an edit:
    // the cube ends on the part under most of it (the +x side from 0.2 short of the middle).
    for (const auto& [name, piece, end] : std::vector<std::tuple<std::string, Piece, float>>{
             {"StepsUnderAShelf", kStepsUnderAShelf, 2.0f},
             {"StepsUnderARoof", kStepsUnderARoof, 2.0f},
             {"PlatformUnderALowPlane", kPlatformUnderALowPlane, 0.6f},
             {"FineStepsUnderAShelf", kFineStepsUnderAShelf, 2.0f},
         }) {
        Case c = Make("Brought" + name, {At(3, 3)}, SetPiece(3, 0, 3, piece));
        if (!std::isnan(end))
            c.ends = {end};
        cases.push_back(c);
        c.name = "Loaded" + name;
        c.edit = LoadWith({{{3, 0, 3}, piece}});
        cases.push_back(c);
    }

    // Loaded or resized with nothing under the cube at any depth: what stood is not known, and
    // rather than fall out of the world the cube is put on what lies over it, the storey above's
    // floor.
    {
        Case c = Make("TwoStoreysLoadedWithNothingUnderTheCube", {At(3, 3)}, LoadWith({{{3, 0, 3}, std::nullopt}}));
        c.y = 2;
        c.ends = {8.0f};
        cases.push_back(c);
        c.name = "TwoStoreysReloadedWithNothingUnderTheCube";
        c.edit = LoadWith({{{3, 0, 3}, std::nullopt}}, true);
        cases.push_back(c);
        c.name = "TwoStoreysFloorTakenThenResizedWider";
        c.edit = Then({SetPiece(3, 0, 3, std::nullopt), [](Setting& s) { ASSERT_TRUE(s.grid->Resize(9, 2, 9)); }});
        cases.push_back(c);
        // Taken away with a frame after it, the floor let the cube fall before the load.
        c.name = "TwoStoreysFloorTakenAFrameThenLoaded";
        c.edit = Then({SetPiece(3, 0, 3, std::nullopt), Frames(1), LoadWith({})});
        c.ends = {};
        cases.push_back(c);
        c.y = 3;
        c.places = {At(3, 3, 1)};
        c.name = "ThreeStoreysLoadedWithNothingUnderTheCube";
        c.edit = LoadWith({{{3, 1, 3}, std::nullopt}, {{3, 0, 3}, std::nullopt}});
        c.ends = {16.0f};
        cases.push_back(c);
        c.ends = {};
        c.name = "ThreeStoreysReloadedWithAPlaneOnlyUnderTheCube";
        c.edit = LoadWith({{{3, 1, 3}, kPlane3}, {{3, 0, 3}, std::nullopt}});
        cases.push_back(c);
        c.name = "ThreeStoreysLoadedWithABlockUnderTheCubeNothingBelow";
        c.edit = LoadWith({{{3, 1, 3}, kBlock2}, {{3, 0, 3}, std::nullopt}});
        cases.push_back(c);
    }

    // Loaded or resized where the cube rests on something other than the grid: no piece has a face
    // under it at any depth, and what stood in its cell is not known. It stays where it rests,
    // under the cell's own piece (a plane at 3) or under the storey above (its floor at 8, the cell
    // under it holding only posts in its corners), rather than be put on that.
    {
        struct Support {
            std::string name;
            Step before;
            bool gravityOff;
            float lowest;
        };
        const std::vector<Support> supports = {
            {"OnTerrainUnderTheGrid", TerrainUnder(0), false, 0.0f},
            {"OnAStaticPlate", StaticPlate(), false, 0.0f},
            // Under the roof its top touches the plane at 3.
            {"GravityOff", nullptr, true, 2.0f},
        };
        const std::vector<std::tuple<std::string, int, Piece>> covers = {{"Roof", 1, kPlane3},
                                                                          {"Storey", 2, kCornerPosts}};
        const std::vector<std::pair<std::string, Step>> edits = {
            {"Loaded", LoadWith({})}, {"Reloaded", LoadWith({}, true)}, {"Resized", Resized(9, 9)}};
        for (const Support& support : supports)
            for (const auto& [cover, y, piece] : covers)
                for (const auto& [edit, step] : edits) {
                    Place place = At(3, 3);
                    place.gravityOff = support.gravityOff;
                    if (support.gravityOff)
                        place.lowest = support.lowest;
                    Case c = Make(support.name + cover + edit, {place}, step);
                    c.y = y;
                    c.pieces = {{{3, 0, 3}, piece}};
                    c.before = support.before;
                    c.rests = {support.lowest};
                    c.ends = {support.lowest};
                    c.tolerance = 0.05f;
                    cases.push_back(c);
                }
        // A stack on the terrain: the cube on top stays on the one under it.
        for (const auto& [cover, y, piece] : covers)
            for (const auto& [edit, step] : {edits[0], edits[2]}) {
                Place stack = At(3, 3);
                stack.stacked = 2;
                Case c = Make("StackOnTerrain" + cover + edit, {stack}, step);
                c.y = y;
                c.pieces = {{{3, 0, 3}, piece}};
                c.before = TerrainUnder(0);
                c.rests = {0.0f, 1.0f};
                c.ends = {0.0f, 1.0f};
                c.tolerance = 0.05f;
                cases.push_back(c);
            }
        // Cubes on terrain 4 under a 3 x 2 x 5 grid, beside it where the turned grid reaches; turned,
        // then resized before a frame. The floors the turn brought over them, at 0 and 8, lie wholly
        // over them.
        std::vector<Place> beside;
        for (const auto& [x, z] : std::vector<std::pair<int, int>>{{3, 0}, {4, 0}, {3, 1}, {4, 1}, {3, 2}, {4, 2}}) {
            Place place = At(x, z);
            place.lowest = -3.999f;
            beside.push_back(place);
        }
        Case c = Make("OnTerrainFourBelowTurnedThenResized", beside, Then({Turns(1), Resized(8, 8)}));
        c.x = 3;
        c.y = 2;
        c.z = 5;
        c.before = TerrainUnder(-4);
        c.rests.assign(beside.size(), -4.0f);
        c.ends.assign(beside.size(), -4.0f);
        c.tolerance = 0.05f;
        cases.push_back(c);
    }
    {
        // Plates on the terrain under a plane at 3 stay there, the thin one too: what holds a body is
        // looked for a little under it, and that gap is deeper than the thin plate.
        for (const auto& [name, half] :
             std::vector<std::pair<std::string, Vec3>>{{"Thin", Vec3(0.5f, 0.01f, 0.5f)}, {"", Vec3(0.5f, 0.1f, 0.5f)}})
            for (const auto& [edit, step] : std::vector<std::pair<std::string, Step>>{
                     {"Loaded", LoadWith({})}, {"Reloaded", LoadWith({}, true)}, {"Resized", Resized(9, 9)}}) {
                Place plate = At(3, 3);
                plate.half = half;
                Case c = Make(name + "PlateOnTerrainRoof" + edit, {plate}, step);
                c.pieces = {{{3, 0, 3}, kPlane3}};
                c.before = TerrainUnder(0);
                c.rests = {0.0f};
                c.ends = {0.0f};
                c.tolerance = 0.05f;
                cases.push_back(c);
            }
    }
    {
        // A cube with its gravity off at rest under a plane at 3, which a load makes a block 4 high:
        // risen through half of it, the block carries it up as where the grid alone held it; only
        // touching its side, it leaves the cube where it rests.
        Place off = At(3, 3);
        off.gravityOff = true;
        off.lowest = 1.0f;
        for (const auto& [name, piece, end] : std::vector<std::tuple<std::string, Piece, float>>{
                 {"GravityOffHalfInABlockLoaded", kHalfBlock4, 4.0f},
                 {"GravityOffTouchedByABlockLoaded", kBlockTouching4, 1.0f},
             }) {
            Case c = Make(name, {off}, LoadWith({{{3, 0, 3}, piece}}));
            c.pieces = {{{3, 0, 3}, kPlane3}};
            c.rests = {1.0f};
            c.ends = {end};
            c.tolerance = 0.05f;
            cases.push_back(c);
        }
    }
    {
        // A stack on the grid's own floor, which a load makes a block with nothing under it at any
        // depth: both rise with the block, as a cube alone does.
        Place stack = At(3, 3);
        stack.stacked = 2;
        Case c = Make("StackOfTwoLoadedWithABlockUnderItNothingBelow", {stack}, LoadWith({{{3, 0, 3}, kBlock2}}));
        c.ends = {2.0f, 3.0f};
        cases.push_back(c);
    }
    {
        // A cube on the grid's own floor that a load makes a block with nothing under it at any
        // depth, near other things that do not hold it: it rises with the block. Other ground a
        // little under the floor, or under its edge past the grid's side (the 4 x 4 grid ends at 32,
        // the terrain begins there); a crate against its side that goes with the load; the block a
        // finely meshed step whose lower part reaches into it.
        const Step block = LoadWith({{{3, 0, 3}, kBlock2}});
        Place crate = At(3, 3);
        crate.dx = 1.0f;
        crate.goes = true;
        Place overTheSide = At(3, 3);
        overTheSide.dx = 3.6f;
        // Name, places, edit, what comes before the cubes, cells of the grid each way.
        for (const auto& [name, places, edit, before, cells] :
             std::vector<std::tuple<std::string, std::vector<Place>, Step, Step, int>>{
                 {"TerrainJustUnderLoadedWithABlock", {At(3, 3)}, block, TerrainAt(-0.1f), 8},
                 {"CrateBesideGoneThenLoadedWithABlock", {At(3, 3), crate}, Then({Gone(), block}), nullptr, 8},
                 {"LoadedWithABlockThenCrateBesideGone", {At(3, 3), crate}, Then({block, Gone()}), nullptr, 8},
                 {"LoadedWithFineStepsHighOverTwoThirds", {At(3, 3)},
                  LoadWith({{{3, 0, 3}, kFineStepsHighOverTwoThirds}}), nullptr, 8},
                 {"OverTheGridsSideOntoTerrainLoadedWithABlock", {overTheSide}, block, TerrainFrom(32), 4},
             }) {
            Case c = Make("OnTheFloor" + name, places, edit);
            c.x = cells;
            c.z = cells;
            c.before = before;
            c.rests = {0.0f};
            c.ends = {2.0f};
            c.tolerance = 0.05f;
            cases.push_back(c);
        }
    }

    {
        // A body on the grid's own floor whose cell a load (over the grid, or a fresh grid in its
        // place; or the cell set, then the grid resized) makes a block round it, nothing of the
        // grid under it at any depth, with other things just under that floor or round it: the
        // block encloses the body's middle, and it ends on top as where nothing else lies there,
        // whatever those things are and whatever its gravity.
        const Vec3 under(3.5f * kCell, -0.31f, 3.5f * kCell);
        const Vec3 round(3.5f * kCell, 0.0f, 3.5f * kCell);
        const Vec3 slab(1.5f, 0.3f, 1.5f);
        const Place cube = At(3, 3);
        Place off = cube;
        off.gravityOff = true;
        off.lowest = 0.002f;
        Place stack = cube;
        stack.stacked = 2;
        Place plank = cube;
        plank.half = Vec3(1.5f, 0.1f, 0.3f);
        Place turned = cube;
        turned.turn = 0.25f * Pi;
        const std::vector<std::tuple<std::string, Step, Place>> supports = {
            {"TerrainFlush", TerrainAt(0.0f), cube},
            {"TerrainJustUnder", TerrainAt(-0.01f), cube},
            {"LevelsPlateJustUnder", PlateAt(-0.01f, false), cube},
            {"OtherRegionsPlateJustUnder", PlateAt(-0.01f, true), cube},
            {"OtherGridsFloorFlush", OtherGrid(kFloor), cube},
            {"OtherGridsFloorJustUnder", OtherGrid(kFloorJustUnder), cube},
            {"StillPropJustUnder", StillBox(under, slab, PHYSICS_TYPE_NONE, true), cube},
            {"NonCollidingBoxRoundTheFloor", StillBox(round, slab, PHYSICS_TYPE_NONE, false), cube},
            {"NonCollidingVolume", StillBox(round, Vec3(2.0f, 1.0f, 2.0f), PHYSICS_TYPE_NONE, false), cube},
            {"NonCollidingPlateJustUnder", PlateAt(-0.01f, false, false), cube},
            {"GravityOff", nullptr, off},
            {"StackOnTerrainJustUnder", TerrainAt(-0.01f), stack},
            {"PlankOnTerrainJustUnder", TerrainAt(-0.01f), plank},
            {"TurnedOnTerrainJustUnder", TerrainAt(-0.01f), turned},
        };
        const auto edits = [](Piece piece) {
            return std::vector<std::pair<std::string, Step>>{
                {"Loaded", LoadWith({{{3, 0, 3}, piece}})},
                {"Reloaded", LoadWith({{{3, 0, 3}, piece}}, true)},
                {"Resized", Then({SetPiece(3, 0, 3, piece), Resized(9, 9)})}};
        };
        for (const auto& [support, before, place] : supports)
            for (const auto& [edit, step] : edits(kBlock2)) {
                Case c = Make("BlockRoundItWith" + support + edit, {place}, step);
                c.before = before;
                c.rests = {place.lowest.value_or(0.0f), 1.0f};
                c.rests.resize(std::size_t(place.stacked));
                c.tolerance = 0.05f;
                cases.push_back(c);
            }
        // The block made of two boxes side by side encloses the cube as one box does.
        for (const auto& [edit, step] : edits(kSplitBlock)) {
            Case c = Make("SplitBlockRoundItWithTerrainJustUnder" + edit, {cube}, step);
            c.before = TerrainAt(-0.01f);
            c.rests = {0.0f};
            c.tolerance = 0.05f;
            cases.push_back(c);
        }
        // A cube resting on a still entity under a plane at 3 (a flat plate of the level, a prop
        // the solver collides with), which a load makes a block round it: it stands on that entity,
        // but the block rose round it all the same, and it ends on top.
        for (const auto& [support, before] : std::vector<std::pair<std::string, Step>>{
                 {"StillPlate", PlateAt(0.0f, false)},
                 {"StillProp", StillBox(under + Vec3(0.0f, 0.01f, 0.0f), slab, PHYSICS_TYPE_NONE, true)}})
            for (const auto& [edit, step] : edits(kBlock2)) {
                Case c = Make("On" + support + "UnderARoofBlockRoundIt" + edit, {cube}, step);
                c.pieces = {{{3, 0, 3}, kPlane3}};
                c.before = before;
                c.rests = {0.0f};
                c.ends = {2.0f};
                c.tolerance = 0.05f;
                cases.push_back(c);
            }
        // The floor loaded away, leaving only a plane at 3 over the cube (no block round it): what
        // else lies under it decides. A still prop the solver collides with holds it, and it settles
        // onto that; a box, a volume or a plate that refuses collisions, or a box that is never
        // simulated, holds nothing, and the cube is put on the plane as where nothing lies under it.
        for (const auto& [support, before, end] : std::vector<std::tuple<std::string, Step, float>>{
                 {"StillPropJustUnder", StillBox(under, slab, PHYSICS_TYPE_NONE, true), -0.01f},
                 {"NonCollidingBoxRoundTheFloor", StillBox(round, slab, PHYSICS_TYPE_NONE, false), 3.0f},
                 {"NonCollidingVolume", StillBox(round, Vec3(2.0f, 1.0f, 2.0f), PHYSICS_TYPE_NONE, false), 3.0f},
                 {"NonCollidingPlateJustUnder", PlateAt(-0.01f, false, false), 3.0f},
                 {"NotSimulatedBoxRoundTheFloor", StillBox(round, slab, PHYSICS_TYPE_NOT_SIMULATED, true), 3.0f},
             }) {
            Case c = Make("FloorLoadedAwayUnderAPlaneWith" + support, {cube}, LoadWith({{{3, 0, 3}, kPlane3}}));
            c.before = before;
            c.rests = {0.0f};
            c.ends = {end};
            c.tolerance = 0.05f;
            cases.push_back(c);
        }
        // On another region's terrain under a plane at 3: a body 5 wide, held by the terrain all
        // round its middle, stays, though the contacts under one side of it fill a list; a cube
        // that a block encloses ends on top of it.
        Place wide = cube;
        wide.half = Vec3(2.5f, 0.5f, 2.5f);
        for (const auto& [name, place, edit, step, end] : std::vector<std::tuple<std::string, Place, std::string, Step, float>>{
                 {"WideOnTerrainRoof", wide, "Loaded", LoadWith({}), 0.0f},
                 {"WideOnTerrainRoof", wide, "Reloaded", LoadWith({}, true), 0.0f},
                 {"WideOnTerrainRoof", wide, "Resized", Resized(9, 9), 0.0f},
                 {"OnTerrainBlockRoundIt", cube, "Loaded", LoadWith({{{3, 0, 3}, kBlock2}}), 2.0f},
                 {"OnTerrainBlockRoundIt", cube, "Reloaded", LoadWith({{{3, 0, 3}, kBlock2}}, true), 2.0f},
                 {"OnTerrainBlockRoundIt", cube, "Resized", Then({SetPiece(3, 0, 3, kBlock2), Resized(9, 9)}), 2.0f},
             }) {
            Case c = Make(name + edit, {place}, step);
            c.pieces = {{{3, 0, 3}, kPlane3}};
            c.before = TerrainUnder(0);
            c.rests = {0.0f};
            c.ends = {end};
            c.tolerance = 0.05f;
            cases.push_back(c);
        }
    }

    // Grids loaded over the cubes.
    cases.push_back(Make("LoadedTheSame", {At(3, 3), At(5, 2)}, LoadWith({})));
    cases.push_back(Make("LoadedWithABlockUnderTheCube", {At(3, 3), At(5, 2)}, LoadWith({{{3, 0, 3}, kBlock2}})));
    cases.push_back(
        Make("ReloadedWithABlockUnderTheCube", {At(3, 3), At(5, 2)}, LoadWith({{{3, 0, 3}, kBlock2}}, true)));
    cases.push_back(Make("LoadedWithTheFloorRaised0_5", {At(3, 3)}, LoadWith({{{3, 0, 3}, kFloor0_5}})));
    {
        // The floor under the cube still holds it: the plane is over it.
        Case c = Make("LoadedWithAPlaneOverTheFloor", {At(3, 3)}, LoadWith({{{3, 0, 3}, kFloorAndPlane}}));
        c.ends = {0.0f};
        cases.push_back(c);
    }
    {
        // Storey 1's floor under the cube taken away: it falls onto storey 0's, never up onto
        // storey 2's.
        Case c = Make("LoadedWithTheFloorUnderTheCubeTakenAway", {At(3, 3, 1)}, LoadWith({{{3, 1, 3}, std::nullopt}}));
        c.y = 3;
        cases.push_back(c);
        c.name = "ReloadedWithTheFloorUnderTheCubeTakenAway";
        c.edit = LoadWith({{{3, 1, 3}, std::nullopt}}, true);
        cases.push_back(c);
        // Loaded, what stood is not known: with storey 0's floor under it, the cube falls onto that
        // rather than up onto a plane 3 over where it rested.
        c.name = "LoadedWithThePlaneOverTheCubeOnly";
        c.edit = LoadWith({{{3, 1, 3}, kPlane3}});
        c.ends = {0.0f};
        cases.push_back(c);
        // The same through a system change: the floor under the cube is a feature the new system
        // lacks.
        c.pieces = {{{3, 1, 3}, kOtherFloor}};
        c.ends = {};
        c.name = "SystemLackingTheCubesFloorAfterAMissingRecordAndAFrame";
        c.edit = Then({System(kMissing), Frames(1), System(kFirstOnly)});
        cases.push_back(c);
        c.name = "SystemLackingTheCubesFloorAfterAMissingRecord";
        c.edit = Then({System(kMissing), System(kFirstOnly)});
        cases.push_back(c);
        // A change of a far cell first: the missing record then comes after a change not yet seen.
        c.name = "SystemLackingTheCubesFloorAfterAFarEditAndAMissingRecord";
        c.edit = Then({SetPiece(0, 0, 7, kOtherFloor), System(kMissing), System(kFirstOnly)});
        cases.push_back(c);
        c.name = "SystemLackingTheCubesFloor";
        c.edit = System(kFirstOnly);
        cases.push_back(c);
        c.name = "SystemLackingTheCubesFloorMeshesFreed";
        c.edit = Then({System(kMissing), Free(), System(kFirstOnly), Free()});
        cases.push_back(c);
    }
    // Resized under the cubes.
    cases.push_back(
        Make("ResizedWider", {At(3, 3), At(7, 7)}, [](Setting& s) { ASSERT_TRUE(s.grid->Resize(10, 1, 10)); }));
    {
        // Through the level, which lifts what stands on the grid by the floors added under it.
        Case c = Make("LevelResizedWithAStoreyUnderneath", {At(3, 3)},
                      [](Setting& s) { ASSERT_TRUE(s.scene.level->ResizeGrid(8, 2, 8)); });
        c.ends = {8.0f};
        cases.push_back(c);
    }

    // Systems.
    cases.push_back(Make("SameRecordAgain", {At(3, 3), At(6, 1)}, System(kDefault)));
    cases.push_back(Make("RecordWithTheSamePieces", {At(3, 3), At(6, 1)}, System(kCopy)));
    cases.push_back(Make("MissingRecordAndBack", {At(3, 3), At(6, 1)}, Then({System(kMissing), System(kDefault)})));
    cases.push_back(Make("MissingRecordAFrameAndBack", {At(3, 3), At(6, 1)},
                         Then({System(kMissing), Frames(1), System(kDefault)})));
    cases.push_back(Make("BlocksAndBack", {At(3, 3), At(6, 1)}, Then({System(kBlocks), System(kDefault)})));
    cases.push_back(Make("BlocksAndBackMeshesFreed", {At(3, 3), At(6, 1)},
                         Then({System(kBlocks), Free(), System(kDefault), Free()})));
    cases.push_back(
        Make("BlocksAFrameAndBack", {At(3, 3), At(6, 1)}, Then({System(kBlocks), Frames(1), System(kDefault)})));
    {
        Case c = Make("BlocksThenPlanes", {At(3, 3)}, Then({System(kBlocks), System(kPlanes)}));
        c.ends = {3.0f};
        cases.push_back(c);
        c.name = "PlanesAfterAMissingRecordAndAFrame";
        c.edit = Then({System(kMissing), Frames(1), System(kPlanes)});
        cases.push_back(c);
        c.name = "BlocksThreeTimesMeshesFreed";
        c.edit = Then({System(kBlocks), Free(), System(kCopy), Free(), System(kBlocks), Free()});
        c.ends = {2.0f};
        cases.push_back(c);
    }
    {
        // A cell changed, then the system, then the cell again, then a turn, all before a frame.
        Case c = Make(
            "CellSystemCellTurn", {At(3, 3), At(4, 4)},
            Then({SetPiece(3, 0, 3, std::nullopt), System(kCopy), SetPiece(3, 0, 3, kBlock2), Turns(1), Free()}));
        cases.push_back(c);
    }

    // More systems after records that do not load, with and without frames between, and with
    // loads and turns after them.
    {
        const Place a = At(3, 3);
        const Place b = At(6, 1);
        for (const auto& [name, edit, end] : std::vector<std::tuple<std::string, Step, float>>{
                 {"MissingTwiceThenBlocks", Then({System(kMissing), System(kMissing), System(kBlocks)}), 2.0f},
                 {"MissingFramesMissingFramesBlocks",
                  Then({System(kMissing), Frames(2), System(kMissing), Frames(2), System(kBlocks)}), 2.0f},
                 {"BlocksMissingDefault", Then({System(kBlocks), System(kMissing), System(kDefault)}), 0.0f},
                 {"BlocksAFrameMissingAFrameDefault",
                  Then({System(kBlocks), Frames(1), System(kMissing), Frames(1), System(kDefault)}), 0.0f},
                 {"BlocksThenLoaded", Then({System(kBlocks), LoadWith({})}), 0.0f},
                 {"MissingThenLoaded", Then({System(kMissing), LoadWith({})}), 0.0f},
                 {"MissingThenReloaded", Then({System(kMissing), LoadWith({}, true)}), 0.0f},
                 {"BlocksThenReloadedWithBlocks",
                  Then({System(kBlocks), LoadWith({{{3, 0, 3}, kBlock2}, {{6, 0, 1}, kBlock2}}, true)}), 2.0f},
                 {"BlocksCellEmptiedBack", Then({System(kBlocks), SetPiece(3, 0, 3, std::nullopt), System(kDefault)}),
                  std::numeric_limits<float>::quiet_NaN()},
                 {"MissingTurnedFourTimesBack", Then({System(kMissing), Turns(4), System(kDefault)}), 0.0f},
             }) {
            Case c = Make("System" + name, {a, b}, edit);
            if (!std::isnan(end))
                c.ends = {end, end};
            else
                c.ends = {-Infinity, 0.0f};
            cases.push_back(c);
        }
        Case turned = nonSquare(Make("SystemMissingTurnedOnceBack", edges,
                                     Then({System(kMissing), Turns(1), System(kDefault)})));
        cases.push_back(turned);
        turned.name = "SystemMissingTurnedOnceAFrameBack";
        turned.edit = Then({System(kMissing), Turns(1), Frames(1), System(kDefault)});
        cases.push_back(turned);
    }

    // Several changes of a cell before a frame, and cubes across two cells.
    cases.push_back(Make("BlockAndBackToTheFloor", {At(3, 3)},
                         Then({SetPiece(3, 0, 3, kBlock2), SetPiece(3, 0, 3, kFloor)})));
    cases.push_back(
        Make("OtherFloorThenNothingThenBlock", {At(3, 3)},
             Then({SetPiece(3, 0, 3, kOtherFloor), SetPiece(3, 0, 3, std::nullopt), SetPiece(3, 0, 3, kBlock2)})));
    {
        Place across = At(3, 3);
        across.dx = 3.7f;
        Case c = Make("AcrossTwoCellsBlockInTwoStepsTheOtherBack", {across},
                      Then({SetPiece(3, 0, 3, std::nullopt), SetPiece(4, 0, 3, kFloor0_5), SetPiece(3, 0, 3, kBlock2),
                            SetPiece(4, 0, 3, kFloor)}));
        c.ends = {2.0f};
        cases.push_back(c);
    }

    // Stacks and many cubes.
    {
        Place stack = At(3, 3);
        stack.stacked = 2;
        cases.push_back(Make("StackOfTwoCellEmptiedThenBlock", {stack},
                             Then({SetPiece(3, 0, 3, std::nullopt), SetPiece(3, 0, 3, kBlock2)})));
        stack.stacked = 3;
        cases.push_back(
            Make("StackOfThreeBlockAndBack", {stack}, Then({SetPiece(3, 0, 3, kBlock2), SetPiece(3, 0, 3, kFloor)})));
        cases.push_back(Make("StackOfThreeSystemBlocksAndBack", {stack}, Then({System(kBlocks), System(kDefault)})));
    }
    {
        std::vector<Place> many;
        for (int z = 0; z < 8; ++z)
            for (int x = 0; x < 8; ++x)
                for (const float d : {-2.0f, 2.0f}) {
                    Place place = At(x, z);
                    place.dx = d;
                    place.dz = -d;
                    many.push_back(place);
                }
        cases.push_back(Make("ManyCubesBlocksAndBack", many, Then({System(kBlocks), System(kDefault)})));
        Case turned = Make("ManyCubesTurnedFourTimes", many, Turns(4));
        turned.pieces = {{{0, 0, 0}, kBlock1_5}};
        turned.places.erase(turned.places.begin(), turned.places.begin() + 2);
        cases.push_back(turned);
        Step everyCell = [](Setting& s) {
            for (int z = 0; z < 8; ++z)
                for (int x = 0; x < 8; ++x)
                    s.grid->SetCellFeature(x, 0, z, FeatureOf(kFloor0_5), 0);
            for (int z = 0; z < 8; ++z)
                for (int x = 0; x < 8; ++x)
                    s.grid->SetCellFeature(x, 0, z, FeatureOf(kBlock2), 0);
        };
        cases.push_back(Make("ManyCubesEveryCellRaisedInTwoSteps", many, everyCell));
    }

    // Two grid levels in one world.
    {
        Place second = At(3, 3);
        second.second = true;
        Case c = Make("TwoGridsOneCellFlickersTheOtherSwapped", {At(3, 3), second},
                      Then({SetPiece(3, 0, 3, kBlock2), SetPiece(3, 0, 3, kFloor), SetPiece(3, 0, 3, kBlock2),
                            [](Setting& s) { s.secondGrid->SetSystem(kBlocks); }}));
        c.secondGrid = true;
        c.ends = {2.0f, 2.0f};
        cases.push_back(c);
        c.name = "TwoGridsTheOtherChangedTwiceWithItsOwnCubeOnly";
        c.places = {second};
        c.edit = [](Setting& s) {
            s.secondGrid->SetCellFeature(3, 0, 3, 0, 0);
            s.secondGrid->SetCellFeature(3, 0, 3, FeatureOf(kBlock2), 0);
        };
        c.ends = {2.0f};
        cases.push_back(c);
    }

    // Edits while nothing rests, then a cube comes to rest, then more edits.
    {
        Case c = Make("EditsWhileNothingRestsThenACube", {},
                      [](Setting& s) {
                          s.grid->SetCellFeature(3, 0, 3, FeatureOf(kBlock2), 0);
                          s.grid->SetCellFeature(3, 0, 3, FeatureOf(kFloor), 0);
                          s.grid->SetSystem(kBlocks);
                          s.grid->SetSystem(kDefault);
                          s.Frame(5);
                          PhysicsBox* cube = s.scene.AddBox(Coords::Translation(MiddleOf(At(3, 3), 0)), kCube);
                          ASSERT_TRUE(Settle(s.scene));
                          ASSERT_NEAR(LowestPoint(cube->GetCoords().GetRegionCoords(), kCube), 0.0f, kOnGround);
                          s.grid->SetCellFeature(3, 0, 3, 0, 0);
                          s.grid->SetCellFeature(3, 0, 3, FeatureOf(kBlock2), 0);
                      });
        c.check = [](Setting& s) {
            const float lowest = LowestPoint(s.scene.boxes.back()->GetCoords().GetRegionCoords(), kCube);
            std::printf("CUBE EditsWhileNothingRestsThenACube #late ends %.3f want 2\n", lowest);
            EXPECT_NEAR(lowest, 2.0f, kOnGround);
        };
        cases.push_back(c);
    }

    // The grid or the world going while a replaced system is kept.
    {
        Case c = Make("GridReplacedWhileTheOldSystemIsKept", {At(3, 3)}, [](Setting& s) {
            s.grid->SetSystem(kBlocks);
            Case floors;
            floors.pieces = {{{3, 0, 3}, kFloor0_5}};
            auto grid = MakeGrid(s.scene.region, floors);
            s.grid = grid.get();
            s.scene.level->SetGridRegion(std::move(grid));
            s.FreeWhatWent();
        });
        cases.push_back(c);
        c.name = "GridGoneWhileTheOldSystemIsKept";
        c.edit = [](Setting& s) {
            s.grid->SetSystem(kBlocks);
            s.scene.level->SetGridRegion(nullptr);
            s.grid = nullptr;
            s.FreeWhatWent();
        };
        c.ends = {-Infinity};
        cases.push_back(c);
    }
    return cases;
}

std::string CaseName(const testing::TestParamInfo<Case>& info)
{
    return info.param.name;
}

INSTANTIATE_TEST_SUITE_P(Cases, RestListGridEdits, testing::ValuesIn(Cases()), CaseName);

// The world ends with a replaced system still kept for the cube, or with a record that did not
// load leaving the cells' system standing: nothing of either is left (the sanitizers tell).
TEST(RestListGridKept, TheWorldEndsWhileASystemIsKeptOrStands)
{
    for (const std::vector<std::string>& systems : {std::vector<std::string>{kBlocks}, {kBlocks, kMissing}}) {
        TestSupport::FakeOs os;
        TestSupport::RunningEngine running(Data());
        PhysicsScene scene(running.Engine());
        auto made = MakeGrid(scene.region, Case());
        GridRegion* grid = made.get();
        scene.level->SetGridRegion(std::move(made));
        scene.region->UpdateBoundingBox();
        scene.Frame(0);
        scene.AddBox(Coords::Translation(MiddleOf(At(3, 3), 0)), kCube);
        ASSERT_TRUE(Settle(scene));
        for (const std::string& system : systems)
            grid->SetSystem(system);
    }
}

// A system replaced under a resting cube is kept for it; when the cube goes before the next frame
// and nothing rests any more, the grid's next frame lets the system and its meshes go.
TEST(RestListGridKept, AReplacedSystemGoesOnceNothingRests)
{
    TestSupport::FakeOs os;
    TestSupport::RunningEngine running(Data());
    PhysicsScene scene(running.Engine());
    auto made = MakeGrid(scene.region, Case());
    GridRegion* grid = made.get();
    scene.level->SetGridRegion(std::move(made));
    scene.region->UpdateBoundingBox();
    scene.Frame(0);
    PhysicsBox* cube = scene.AddBox(Coords::Translation(MiddleOf(At(3, 3), 0)), kCube);
    ASSERT_TRUE(Settle(scene));
    grid->SetSystem(kBlocks);
    scene.level->RemoveEntity(cube);
    ObjectManager::Get()->DestroyObjectEx(cube, __FILE__, __LINE__);
    for (int frame = 0; frame < 3; ++frame)
        scene.Frame(20);
    grid->Update(nullptr, 0, 0);
    ObjectManager::Get()->DestroyPendingObjects(std::numeric_limits<unsigned int>::max());
    os.AdvanceMilliseconds(BaseResourceManager::kReleaseDelayMs + 1000);
    auto& meshes = *running.Graphics().GetMeshManager();
    meshes.UnloadUnreferencedResources();
    EXPECT_LT(meshes.GetReferenceCount("meshes/grid/piece" + std::to_string(int(kFloor)) + ".msh"), 0)
        << "the floors' system is still kept";
    EXPECT_GT(meshes.GetReferenceCount("meshes/grid/piece" + std::to_string(int(kBlock2)) + ".msh"), 0);
}

// A grid outside any world outlives the object manager, its cells still built with a system that
// a record that did not load replaced (and one whose own system loaded, beside it).
TEST(RestListGridKept, AGridOutlivesTheObjectManager)
{
    TestSupport::FakeOs os;
    TestSupport::RunningEngine running(Data());
    std::unique_ptr<GridRegion> standing;
    std::unique_ptr<GridRegion> plain;
    {
        PhysicsScene scene(running.Engine());
        standing = std::make_unique<GridRegion>(nullptr);
        ASSERT_TRUE(standing->Resize(2, 1, 2));
        standing->SetSystem(kMissing);
        plain = std::make_unique<GridRegion>(nullptr);
        ASSERT_TRUE(plain->Resize(2, 1, 2));
    }
    standing.reset();
    plain.reset();
    SUCCEED();
}

// Grids outside any world: systems replaced, missing, turned and loaded, then the grid goes.
TEST(RestListGridKept, GridsOutsideAWorldKeepNoSystem)
{
    TestSupport::FakeOs os;
    TestSupport::RunningEngine running(Data());
    const unsigned int objects = ObjectManager::Get()->GetNumObjects();
    for (const auto& path : {kBlocks, kMissing, kMissing, kDefault, kMissing}) {
        GridRegion grid(nullptr);
        ASSERT_TRUE(grid.Resize(3, 2, 4));
        grid.SetCellFeature(1, 0, 1, FeatureOf(kBlock2), 0);
        grid.SetSystem(path);
        grid.Rotate();
        grid.SetSystem(kBlocks);
        grid.SetSystem(path);
        BinaryWriter writer;
        grid.Save(writer);
        BinaryReader reader(writer.GetBuffer(), writer.GetSize());
        GridRegion loaded(nullptr);
        ASSERT_TRUE(loaded.Load(reader));
        loaded.SetSystem(kMissing);
    }
    ObjectManager::Get()->DestroyPendingObjects(std::numeric_limits<unsigned int>::max());
    EXPECT_EQ(ObjectManager::Get()->GetNumObjects(), objects) << "a grid system outlived its grid";
}

} // namespace
} // namespace GAME
