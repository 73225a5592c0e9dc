// Grid levels in a generated world: a 3 x 1 x 3 grid drawn on the back end shows its cells where
// the camera projects them, and a grid level with cell portals and an entrance loads on its
// thread while the main thread traces rays through the portals of a grid level already there
// (run under ThreadSanitizer as well).
#include "terrain/grid/GridRegion.h"

#include "core/objects/ObjectManager.h"
#include "data/streams/BinaryWriter.h"
#include "entities/GridEntrance.h"
#include "graphics/GraphicsCanvas.h"
#include "graphics/GraphicsEngine.h"
#include "graphics/drawing/DebugRenderManager.h"
#include "graphics/mesh/GraphicsMesh.h"
#include "graphics/mesh/GraphicsMeshInstance.h"
#include "graphics/scene/Camera.h"
#include "graphics/shaders/GraphicsShader2.h"
#include "world/World.h"
#include "world/coords/WorldIntersection.h"
#include "world/coords/WorldRay.h"
#include "world/regions/Level.h"
#include "world/regions/Portal.h"
#include "world/regions/Region.h"

#include "DatabaseBuilder/DatabaseBuilder.h"
#include "GraphicsBuilder/SampleShaders.h"
#include "GraphicsBuilder/ShaderFileWriter.h"
#include "WorldGenerator/WorldGenerator.h"
#include "support/CollisionMeshData.h"
#include "support/MeshFiles.h"
#include "support/RunningEngine.h"
#include "support/SceneFrame.h"
#include "support/Watchdog.h"

#include <gtest/gtest.h>

#include <chrono>
#include <climits>
#include <string>
#include <thread>
#include <vector>

namespace GAME {
namespace {

using Tools::WorldGenerator;

constexpr const char* kSystem = "records/underground/crypt/crypt.dbr";
constexpr const char* kEntrance = "records/grid/entrance.dbr";
constexpr const char* kFloor = "meshes/grid/floor.msh";
constexpr const char* kBaseFloor = "meshes/grid/basefloor.msh";
constexpr const char* kDoor = "meshes/grid/door.msh";
constexpr const char* kOffset = "meshes/grid/offset.msh";
// Features of the system: 1 the doorway, 2 a small square beside the cell's centre along +X.
constexpr signed char kDoorFeature = 1;
constexpr signed char kOffsetFeature = 2;
constexpr Pixel kRed = 0xFFFF0000u;
constexpr Pixel kBlue = 0xFF0000FFu;
constexpr Pixel kGreen = 0xFF00FF00u;
constexpr Pixel kClear = 0xFF202020u;
constexpr int kWidth = 128;
constexpr int kHeight = 96;
// Cells are 8 units apart (the default spacing); their floors are 6 wide, so 2 units of nothing
// lie between neighbours.
constexpr float kSpacing = 8.0f;
constexpr float kFloorHalf = 3.0f;
const Vec3 kOffsetCentre(2.5f, 0.0f, 0.0f);

// A flat square of the colour at height 0 (seen from above and below), with a matching floor to
// collide with.
TestSupport::MeshFileBuilder FloorMesh(Pixel colour, const Vec3& centre, float half)
{
    TestSupport::MeshFileBuilder mesh;
    mesh.AddVertex(centre + Vec3(-half, 0, -half), {0, 0}, colour);
    mesh.AddVertex(centre + Vec3(half, 0, -half), {1, 0}, colour);
    mesh.AddVertex(centre + Vec3(half, 0, half), {1, 1}, colour);
    mesh.AddVertex(centre + Vec3(-half, 0, half), {0, 1}, colour);
    mesh.indices = {0, 1, 2, 0, 2, 3, 0, 2, 1, 0, 3, 2};
    mesh.faceSets.push_back({0, 0, 4, 0, ABBox(centre, Vec3(half, 0, half)), {}});
    mesh.AddPlainMaterial();
    mesh.bounds = std::pair{centre - Vec3(half, 0, half), centre + Vec3(half, 0, half)};
    mesh.physics = TestSupport::CollisionMeshData::HeightGrid(1, 2 * half, centre - Vec3(half, 0, half),
                                                              [](float, float) { return 0.0f; })
                       .Serialize(1);
    return mesh;
}

// A doorway of 2 x 2 standing on the cell's centre across Z, with nothing to draw or hit.
std::string DoorMesh()
{
    TestSupport::MeshFileBuilder mesh = TestSupport::MakeSquareMesh();
    mesh.portals.push_back({{-1, 0, 0}, {1, 0, 0}, {1, 2, 0}, {-1, 0, 0}, {1, 2, 0}, {-1, 2, 0}});
    return mesh.Build();
}

std::vector<std::pair<std::string, std::string>> Data()
{
    Tools::DatabaseBuilder builder;
    builder.AddRecord(kSystem)
        .String("Class", {"GridSystem"})
        .String("wallPieceMidI", {kFloor})
        .String("wallPieceBaseI", {kBaseFloor})
        .String("feature", {kDoor, kOffset});
    builder.AddRecord(kEntrance).String("Class", {"GridEntrance"}).String("mesh", {kDoor});
    return {
        {"database.arz", builder.Build()},
        {"Shaders/Basic.ssh", Tools::ShaderFileWriter::WriteForAllGenerations(Tools::MakeBasicShader())},
        {kFloor, FloorMesh(kRed, Vec3(), kFloorHalf).Build()},
        {kBaseFloor, FloorMesh(kBlue, Vec3(), kFloorHalf).Build()},
        {kOffset, FloorMesh(kGreen, kOffsetCentre, 1.0f).Build()},
        {kDoor, DoorMesh()},
    };
}

// The ground chunk of a level holding the grid.
std::string GroundOf(const GridRegion& grid)
{
    BinaryWriter writer;
    writer.WriteUInt32(1); // a grid region
    grid.Save(writer);
    return std::string(reinterpret_cast<const char*>(writer.GetBuffer()), writer.GetSize());
}

Vec3 CellCentre(int x, int z)
{
    return Vec3((float(x) + 0.5f) * kSpacing, 0.0f, (float(z) + 0.5f) * kSpacing);
}

class GridLevel : public ::testing::Test {
protected:
    GridLevel() : running(Data(), TestSupport::RunningEngine::Setup::Sized(kWidth, kHeight)) {}
    ~GridLevel() override
    {
        if (World* world = running.Engine().GetWorld())
            world->Unload();
        ObjectManager::Get()->DestroyPendingObjects(UINT_MAX);
    }

    // Writes the regions as a world and loads it.
    World& LoadWorld(const std::vector<WorldGenerator::Region>& regions)
    {
        std::string error;
        EXPECT_TRUE(WorldGenerator::WriteWorld(running.Folder().File("data"), "worlds/g.wrl", regions, error))
            << error;
        World& world = *running.Engine().GetWorld();
        EXPECT_TRUE(world.Load("worlds/g.wrl", false));
        return world;
    }
    // Waits for a load under way (starting one when none is) and runs the main thread's part.
    static Level* FinishLoading(Region& region)
    {
        if (!region.LoadLevel(true))
            return nullptr;
        region.PostLoadLevel(false);
        return region.IsLevelLoaded() ? region.GetLevelPtr() : nullptr;
    }

    TestSupport::RunningEngine running;
    // Grids built here to be saved: their portals live in this scratch region.
    Region scratch{ABBox(Vec3(32, 16, 32), Vec3(32, 16, 32))};
};

TEST_F(GridLevel, ABackEndFrameShowsTheCellsWhereTheCameraProjectsThem)
{
    std::string ground;
    {
        GridRegion grid(&scratch);
        grid.Resize(3, 1, 3);
        grid.SetCellFloor(1, 0, 1, 1);                           // the base piece: blue
        grid.SetCellFeature(2, 0, 2, kOffsetFeature, 1);         // green, turned a quarter
        ground = GroundOf(grid);
    }
    std::vector<WorldGenerator::Region> regions = WorldGenerator::TwoRegions("levels/g", kEntrance, 0);
    regions[0].ground = ground;
    World& world = LoadWorld(regions);
    Region* region = world.GetRegion(0);
    ASSERT_NE(region, nullptr);
    region->BackgroundLoadLevel(true, false);
    Level* level = FinishLoading(*region);
    ASSERT_NE(level, nullptr);
    GridRegion* grid = level->GetGridRegion();
    ASSERT_NE(grid, nullptr);
    ASSERT_EQ(grid->GetXNumCells(), 3);
    // As a level's meshes are readied for drawing: queued, then polled.
    for (int x = 0; x < 3; ++x)
        for (int z = 0; z < 3; ++z) {
            GraphicsMeshInstance* instance = grid->GetBuiltCell(x, 0, z).meshInstance.get();
            ASSERT_NE(instance, nullptr) << x << "," << z;
            instance->PreLoad(true);
            for (int i = 0; i < 1000 && !instance->GetIsReadyToRender(); ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            ASSERT_TRUE(instance->GetIsReadyToRender()) << x << "," << z;
        }

    Camera camera;
    camera.SetCoords(Coords::LookAt(Vec3(12, 30, -9), Vec3(12, 0, 12), Vec3(0, 1, 0)));
    camera.SetFarPlane(200.0f);
    const Viewport viewport(0, 0, kWidth, kHeight);
    const Frustum view = camera.GetFrustum(viewport);
    TestSupport::PlainSceneRenderer renderer;
    renderer.SetViewer(region, camera, viewport, view);
    renderer.AddRegionToScene(region);
    renderer.EnableGridTiles(true);
    grid->AddToScene(renderer, view, nullptr);
    RenderDevice& device = running.Device();
    ASSERT_TRUE(device.BeginFrame());
    device.SetViewport(viewport);
    device.SetClearColor(Color(0x20 / 255.0f, 0x20 / 255.0f, 0x20 / 255.0f, 1.0f));
    device.Clear(RENDER_CLEAR_COLOR | RENDER_CLEAR_DEPTH);
    renderer.RenderStyle(*running.Graphics().GetCanvas(), Name::Create("normal"));
    device.EndFrame();
    std::vector<Pixel> frame(kWidth * kHeight);
    ASSERT_TRUE(device.ReadFrameBuffer(frame.data(), kWidth, kHeight));
    const auto at = [&](const Vec3& point) {
        return TestSupport::ProjectedPixel(frame, kWidth, kHeight, camera, point);
    };

    // Every plain cell's floor at its centre and near its corners; nothing in the gaps.
    for (int x = 0; x < 3; ++x)
        for (int z = 0; z < 3; ++z) {
            if (x == 2 && z == 2)
                continue;
            const Pixel expected = x == 1 && z == 1 ? kBlue : kRed;
            for (const Vec3& d : {Vec3(), Vec3(-2.5f, 0, -2.5f), Vec3(2.5f, 0, 2.5f), Vec3(2.5f, 0, -2.5f)})
                EXPECT_EQ(at(CellCentre(x, z) + d), expected) << "cell " << x << "," << z << " at " << d.x << "," << d.z;
        }
    for (const Vec3& gap : {Vec3(8, 0, 8), Vec3(16, 0, 4), Vec3(4, 0, 16), Vec3(16, 0, 16), Vec3(27, 0, 12)})
        EXPECT_EQ(at(gap), kClear) << "between cells at " << gap.x << "," << gap.z;

    // The feature stands where its quarter turn puts it, not where it lies unturned.
    const Coords turn = Coords::Rotation(Vec3(0, 1, 0), 3.1415927f * 0.5f);
    EXPECT_EQ(at(CellCentre(2, 2) + turn.TransformVector(kOffsetCentre)), kGreen);
    EXPECT_EQ(at(CellCentre(2, 2) + kOffsetCentre), kClear);
    EXPECT_EQ(at(CellCentre(2, 2) - turn.TransformVector(kOffsetCentre)), kClear);
    EXPECT_EQ(at(CellCentre(2, 2)), kClear) << "the feature replaces the floor";
}

// Region A (index 0) is the grid level that streams in: nine floors but for a doorway at (1, 0, 0)
// joined to region B's doorway, and an entrance tile. Region B (index 1) is loaded first: its
// doorway at (1, 0, 1) looks into A.
TEST_F(GridLevel, AGridLevelWithPortalsLoadsOnItsThreadWhileRaysAreTracedThroughPortals)
{
    TestSupport::Watchdog watchdog(std::chrono::seconds(180), "a grid level streaming in");
    std::vector<WorldGenerator::Region> regions = WorldGenerator::TwoRegions("levels/g", kEntrance, 0);
    const RegionId idA = regions[0].id;
    const RegionId idB = regions[1].id;
    const UniqueId doorA(0xA1, 2, 3, 4);
    const UniqueId doorB(0xB1, 2, 3, 4);
    const auto groundWithDoor = [&](int x, int z, const UniqueId& own, const UniqueId& other, const RegionId& otherRegion) {
        GridRegion grid(&scratch);
        grid.Resize(3, 1, 3);
        grid.SetCellFeature(x, 0, z, kDoorFeature, 0);
        Portal* portal = grid.GetBuiltCell(x, 0, z).portal;
        EXPECT_NE(portal, nullptr);
        if (portal != nullptr) {
            portal->SetId(own);
            portal->SetConnectedPortalId(other);
            portal->SetConnectedRegionId(otherRegion);
        }
        return GroundOf(grid);
    };
    regions[0].ground = groundWithDoor(1, 0, doorA, doorB, idB);
    regions[0].entities.push_back({kEntrance, Vec3(4, 0, 4)});
    regions[1].ground = groundWithDoor(1, 1, doorB, doorA, idA);
    regions[1].entities.push_back({kEntrance, Vec3(20, 0, 4)});
    World& world = LoadWorld(regions);
    Region* a = world.GetRegion(0);
    Region* b = world.GetRegion(1);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    b->BackgroundLoadLevel(true, true);
    ASSERT_NE(FinishLoading(*b), nullptr);
    ASSERT_EQ(b->GetNumPortals(), 2) << "the doorway cell's and the entrance's";
    ASSERT_NE(b->GetPortal(doorB), nullptr);

    // A ray in B through the front of its doorway (z = 12, 0 <= y <= 2) towards -Z, going down:
    // behind the doorway it goes on in A out of A's doorway (z = 4) towards +Z and meets A's
    // floor at z = 14; without A it meets B's own floor at z = 2.
    const WorldRay ray(WorldVec3(b, Vec3(12, 1.8f, 20)), Vec3(0, -0.1f, -1));
    a->BackgroundLoadLevel(true, true);
    int rounds = 0;
    do {
        float distance = Infinity;
        const Portal* portal = world.TraceRayAgainstPortals(ray, distance);
        EXPECT_EQ(portal, b->GetPortal(doorB));
        EXPECT_NEAR(distance, 8.0f, 1e-3f);
        WorldIntersection hit;
        world.GetIntersection(ray, hit, PHYSICS_SURFACE_OTHER, true);
        EXPECT_LT(hit.distance, Infinity);
        ++rounds;
    } while (a->IsLoading());
    EXPECT_GT(rounds, 0);

    ASSERT_NE(FinishLoading(*a), nullptr);
    EXPECT_EQ(a->GetNumPortals(), 2) << "the doorway cell's and the entrance's";
    const Portal* door = a->GetPortal(doorA);
    ASSERT_NE(door, nullptr) << "the doorway took its saved id";
    EXPECT_EQ(door->GetConnectedPortalId(), doorB);
    std::vector<Entity*> entities;
    a->GetLevelPtr()->GetAllEntities(entities);
    ASSERT_EQ(entities.size(), 1u);
    const auto* entrance = dynamic_cast<const GridEntrance*>(entities[0]);
    ASSERT_NE(entrance, nullptr);
    EXPECT_NE(entrance->GetPortal(), nullptr);
    EXPECT_NE(entrance->GetPortal(), door);

    WorldIntersection hit;
    world.GetIntersection(ray, hit, PHYSICS_SURFACE_OTHER, true);
    ASSERT_LT(hit.distance, Infinity);
    EXPECT_EQ(hit.point.GetRegion(), a) << "the ray went on through the doorway";
    EXPECT_NEAR(hit.point.GetRegionPosition().x, 12.0f, 1e-3f);
    EXPECT_NEAR(hit.point.GetRegionPosition().y, 0.0f, 1e-3f);
    EXPECT_NEAR(hit.point.GetRegionPosition().z, 14.0f, 1e-3f);
}

// The editor's marker of lattice point (2, 0, 2) of a grid in region A: the corner post at
// (8, 4, 8) of A (spacing 8, half a floor up), a yellow box of half size (1, 8, 1). Asked to be
// drawn in region B (64 units along X), it must stand on the same spot.
TEST_F(GridLevel, TheLatticeMarkerStandsOnItsPointInWhicheverRegionItIsDrawn)
{
    World& world = LoadWorld(WorldGenerator::TwoRegions("levels/g", kEntrance, 0));
    Region* a = world.GetRegion(0);
    Region* b = world.GetRegion(1);
    ASSERT_NE(b, nullptr);
    GridRegion grid(a);
    grid.Resize(3, 1, 3);
    DebugRenderManager* debug = DebugRenderManager::Get();
    ASSERT_NE(debug, nullptr);
    if (GraphicsShader2* basic = running.Graphics().GetBasicShader())
        basic->EnsureAvailable();

    Camera camera;
    camera.SetCoords(Coords::LookAt(Vec3(8, 4, -12), Vec3(8, 4, 8), Vec3(0, 1, 0)));
    camera.SetFarPlane(200.0f);
    const Viewport viewport(0, 0, kWidth, kHeight);
    // Whether a yellow pixel lies within two pixels of where the point projects.
    const auto yellowNear = [&](const std::vector<Pixel>& frame, const Vec3& point) {
        const Vec2 p = camera.Project(point, viewport);
        for (int dy = -2; dy <= 2; ++dy)
            for (int dx = -2; dx <= 2; ++dx) {
                const int x = int(p.x) + dx;
                const int y = int(p.y) + dy;
                if (x < 0 || y < 0 || x >= kWidth || y >= kHeight)
                    continue;
                const Pixel pixel = frame[std::size_t(y) * kWidth + std::size_t(x)];
                if (((pixel >> 16) & 0xFFu) > 200 && ((pixel >> 8) & 0xFFu) > 200 && (pixel & 0xFFu) < 60)
                    return true;
            }
        return false;
    };
    for (Region* in : {a, b}) {
        const std::size_t before = debug->GetNumQueuedItems();
        grid.RenderLattice(2, 0, 2, in);
        EXPECT_GT(debug->GetNumQueuedItems(), before);
        RenderDevice& device = running.Device();
        ASSERT_TRUE(device.BeginFrame());
        device.SetViewport(viewport);
        device.SetClearColor(Color(0x20 / 255.0f, 0x20 / 255.0f, 0x20 / 255.0f, 1.0f));
        device.Clear(RENDER_CLEAR_COLOR | RENDER_CLEAR_DEPTH);
        debug->Flush(*running.Graphics().GetCanvas(), a, camera, viewport);
        device.EndFrame();
        std::vector<Pixel> frame(kWidth * kHeight);
        ASSERT_TRUE(device.ReadFrameBuffer(frame.data(), kWidth, kHeight));
        const char* name = in == a ? "drawn in A" : "drawn in B";
        // Its upright front edges, at x = 7 and x = 9 on z = 7.
        EXPECT_TRUE(yellowNear(frame, Vec3(7, 6, 7))) << name;
        EXPECT_TRUE(yellowNear(frame, Vec3(9, 2, 7))) << name;
        EXPECT_FALSE(yellowNear(frame, Vec3(8, 4, 7))) << name << ": the box is drawn as its edges";
    }
    const std::size_t before = debug->GetNumQueuedItems();
    grid.RenderLattice(2, 0, 2, nullptr);
    EXPECT_EQ(debug->GetNumQueuedItems(), before) << "no region, no marker";
}

} // namespace
} // namespace GAME
