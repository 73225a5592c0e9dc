// The path-finding layer through its own interfaces: its readers, its collision model and its
// preprocessing, on small grounds written here.
#include "entities/pathing/PathMesh.h"
#include "entities/pathing/StringOutputStream.h"
#include "entities/pathing/library/iCollisionContext.h"
#include "entities/pathing/library/iErrorHandler.h"
#include "entities/pathing/library/iGroundMesh.h"
#include "entities/pathing/library/iMover.h"
#include "entities/pathing/library/iNavEngine.h"
#include "entities/pathing/library/iPath.h"
#include "entities/pathing/library/iQueryCallback.h"
#include "entities/pathing/library/iShape.h"

#include "BarrierGraph.h"
#include "FaceLandmarks.h"
#include "GroundMesh.h"
#include "NavCollider.h"
#include "NavEngine.h"
#include "NavShape.h"
#include "ObstacleCache.h"
#include "ObstacleGrid.h"
#include "ObstacleSet.h"
#include "PathSearch.h"
#include "ShapePreprocessing.h"
#include "WallCache.h"
#include "support/NavOwned.h"
#include "support/PathMeshFaces.h"
#include "support/ShortestWays.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace GAME {
namespace {

using TestSupport::PathMeshFaces;

class Errors final : public iErrorHandler {
public:
    int Handle(const char*, const char* description) override
    {
        messages.push_back(description);
        return CONTINUE;
    }
    std::vector<std::string> messages;
};

template <class T>
using Owned = TestSupport::NavOwned<T>;

// The two faces of a 1 by 1 square, as the path mesh writes them.
constexpr const char* kSquareXml = "<mesh>\n<mesh3D>\n<verts>\n"
                                   "<vert x=\"0\" y=\"0\" z=\"0\" />\n<vert x=\"0\" y=\"100\" z=\"0\" />\n"
                                   "<vert x=\"100\" y=\"100\" z=\"0\" />\n<vert x=\"0\" y=\"0\" z=\"0\" />\n"
                                   "<vert x=\"100\" y=\"100\" z=\"0\" />\n<vert x=\"100\" y=\"0\" z=\"0\" />\n"
                                   "</verts>\n<tris>\n"
                                   "<tri userData=\"0\" sectionID=\"0\" edge0StartVert=\"0\" edge1StartVert=\"1\" "
                                   "edge2StartVert=\"2\" />\n"
                                   "<tri userData=\"0\" sectionID=\"0\" edge0StartVert=\"3\" edge1StartVert=\"4\" "
                                   "edge2StartVert=\"5\" edge0Connection=\"0\" />\n"
                                   "</tris>\n</mesh3D>\n</mesh>\n";

class NavLayer : public ::testing::Test {
protected:
    NavLayer() : engine(Nav::MakeNavEngine(&errors)) {}

    Owned<iGroundMesh> Load(const std::string& format, const std::string& data)
    {
        return Owned<iGroundMesh>(engine->LoadMesh(format.c_str(), data.data(), data.size()));
    }
    // A room of unit cells (metres), with the cells the filter refuses left out.
    Owned<iGroundMesh> Room(int width, int depth, const std::function<bool(int, int)>& keep = {})
    {
        PathMeshFaces faces;
        faces.AddGrid(0, 0, width, depth, [](float, float) { return 0.0f; }, keep);
        faces.Connect();
        return Load("xml", PathMesh::WriteFaces(faces.Faces(), 1));
    }
    Owned<iShape> Octagon(int a, int b)
    {
        const std::int32_t xy[16] = {a, b, b, a, b, -a, a, -b, -a, -b, -b, -a, -b, a, -a, b};
        return Owned<iShape>(engine->NewShape(8, xy));
    }
    // A crate of 4 m, centred on its origin (mesh units of 1 cm).
    Owned<iShape> Crate()
    {
        const std::int32_t xy[8] = {-200, 200, 200, 200, 200, -200, -200, -200};
        return Owned<iShape>(engine->NewShape(4, xy));
    }
    static std::string Tok(iGroundMesh& mesh)
    {
        StringOutputStream out;
        mesh.SaveGround("tok", out);
        return out.Bytes();
    }

    Errors errors;
    Owned<iNavEngine> engine;
};

TEST_F(NavLayer, ReportsTheInterfaceItIsWrittenFor)
{
    EXPECT_EQ(engine->GetInterfaceMajorVersion(), 2);
    EXPECT_GE(engine->GetInterfaceMinorVersion(), 42);
    const char* const* attributes = engine->GetVersionAttributes();
    ASSERT_NE(attributes, nullptr);
    EXPECT_STREQ(attributes[0], "release");
}

TEST_F(NavLayer, ShapesMustBeClockwiseConvexAndAroundTheirOrigin)
{
    struct Case {
        const char* name;
        std::vector<std::int32_t> xy;
        bool valid;
    };
    const Case cases[] = {
        {"clockwise square", {-10, 10, 10, 10, 10, -10, -10, -10}, true},
        {"anticlockwise square", {-10, -10, 10, -10, 10, 10, -10, 10}, false},
        {"collinear point", {-10, 10, 0, 10, 10, 10, 10, -10, -10, -10}, false},
        {"not around the origin", {10, 30, 30, 30, 30, 10, 10, 10}, false},
        {"two points", {0, 10, 10, 0}, false},
        {"not convex", {-10, 10, 0, 0, 10, 10, 10, -10, -10, -10}, false},
    };
    for (const Case& c : cases) {
        const int count = static_cast<int>(c.xy.size() / 2);
        EXPECT_EQ(engine->IsValidShape(count, c.xy.data()), c.valid) << c.name;
        Owned<iShape> shape(engine->NewShape(count, c.xy.data()));
        EXPECT_EQ(shape != nullptr, c.valid) << c.name;
    }
}

TEST_F(NavLayer, ReadsTheXmlGroundAndWritesATokFormThatReadsBackTheSame)
{
    const auto mesh = Load("xml", kSquareXml);
    ASSERT_NE(mesh, nullptr) << (errors.messages.empty() ? "" : errors.messages.back());
    EXPECT_EQ(mesh->GetNumFaces(), 2);
    EXPECT_EQ(mesh->GetUserData(1), 0);
    const std::string tok = Tok(*mesh);
    const auto again = Load("tok", tok);
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(Tok(*again), tok);
    EXPECT_EQ(again->PositionAt3D(30, 60, 10).cell, mesh->PositionAt3D(30, 60, 10).cell);
}

TEST_F(NavLayer, RefusesDamagedXmlWithAReport)
{
    const std::string good = kSquareXml;
    const auto replaced = [&](const std::string& from, const std::string& to) {
        std::string text = good;
        text.replace(text.find(from), from.size(), to);
        return text;
    };
    const struct {
        const char* name;
        std::string text;
    } cases[] = {
        {"a vertex index past the list", replaced("edge2StartVert=\"5\"", "edge2StartVert=\"6\"")},
        {"a connection to a missing face", replaced("edge0Connection=\"0\"", "edge0Connection=\"7\"")},
        {"a face turned anticlockwise", replaced("edge1StartVert=\"1\" edge2StartVert=\"2\"", "edge1StartVert=\"2\" edge2StartVert=\"1\"")},
        {"a number that is not one", replaced("x=\"100\"", "x=\"1e2\"")},
        {"a coordinate past 32 bits", replaced("x=\"100\"", "x=\"99999999999\"")},
        {"a vertex without height", replaced(" z=\"0\" />\n<vert x=\"0\" y=\"100\"", " />\n<vert x=\"0\" y=\"100\"")},
        {"a missing end", good.substr(0, good.size() - 10)},
        {"text after the mesh", good + "<mesh>"},
        {"an unknown element", replaced("<tris>", "<faces>")},
        {"nothing", ""},
    };
    for (const auto& c : cases) {
        errors.messages.clear();
        EXPECT_EQ(Load("xml", c.text), nullptr) << c.name;
        EXPECT_FALSE(errors.messages.empty()) << c.name;
    }
}

TEST_F(NavLayer, RefusesDamagedTokWithAReport)
{
    const auto mesh = Load("xml", kSquareXml);
    ASSERT_NE(mesh, nullptr);
    const std::string tok = Tok(*mesh);
    const auto patched = [&](std::size_t offset, std::uint32_t value) {
        std::string bytes = tok;
        for (int i = 0; i < 4; ++i)
            bytes[offset + i] = static_cast<char>((value >> (8 * i)) & 0xff);
        return bytes;
    };
    // "NAVG", version, V = 4 (welded), 4 x 12 bytes, F at 60, faces of 32 bytes from 64.
    const struct {
        const char* name;
        std::string bytes;
    } cases[] = {
        {"another tag", "NAVX" + tok.substr(4)},
        {"another version", patched(4, 2)},
        {"a vertex count past the end", patched(8, 0x10000000)},
        {"a face count past the end", patched(60, 1000)},
        {"a face naming a missing vertex", patched(64, 4)},
        {"a link not returned", patched(64 + 32 + 20, 0xFFFFFFFF)},
        {"a link to a missing face", patched(64 + 20, 9)},
        {"cut short", tok.substr(0, tok.size() - 1)},
        {"a byte too many", tok + "x"},
    };
    for (const auto& c : cases) {
        errors.messages.clear();
        EXPECT_EQ(Load("tok", c.bytes), nullptr) << c.name;
        EXPECT_FALSE(errors.messages.empty()) << c.name;
    }
}

TEST_F(NavLayer, ShapesCollideWithWallsTheyReachIntoButNotWithWallsTheyTouch)
{
    const auto mesh = Room(4, 4);
    const auto shape = Octagon(20, 40);
    ASSERT_NE(mesh, nullptr);
    mesh->GenerateCollisionPreprocessing(shape.get());
    const struct {
        std::int32_t x, y;
        bool collides;
    } cases[] = {
        {200, 200, false}, {40, 200, false}, {39, 200, true}, {200, 360, false}, {200, 361, true}, {41, 41, false},
    };
    for (const auto& c : cases) {
        const NavPosition at = mesh->PositionAt3D(c.x, c.y, 10);
        ASSERT_TRUE(at.IsValid());
        EXPECT_EQ(mesh->CollidesAt(shape.get(), nullptr, at), c.collides) << c.x << ", " << c.y;
    }
    const NavPosition a = mesh->PositionAt3D(100, 100, 10);
    EXPECT_FALSE(mesh->CollidesAlong(shape.get(), nullptr, a, mesh->PositionAt3D(300, 300, 10)));
    EXPECT_TRUE(mesh->CollidesAlong(shape.get(), nullptr, a, mesh->PositionAt3D(370, 100, 10)));
}

TEST_F(NavLayer, QueriesForAShapeWithoutPreprocessingFailSafely)
{
    const auto mesh = Room(4, 4);
    const auto shape = Octagon(20, 40);
    const NavPosition a = mesh->PositionAt3D(100, 100, 10);
    const NavPosition b = mesh->PositionAt3D(300, 300, 10);
    errors.messages.clear();
    EXPECT_TRUE(mesh->CollidesAt(shape.get(), nullptr, a));
    EXPECT_EQ(mesh->ShortestPath(shape.get(), nullptr, a, b, nullptr), nullptr);
    EXPECT_FALSE(mesh->ClosestFree(shape.get(), nullptr, a, 100).IsValid());
    EXPECT_FALSE(errors.messages.empty());
}

TEST_F(NavLayer, PreprocessingLoadsOnlyForItsShapeAndGround)
{
    const auto mesh = Room(4, 4);
    const auto shape = Octagon(20, 40);
    const auto other = Octagon(45, 90);
    mesh->GenerateCollisionPreprocessing(shape.get());
    mesh->GeneratePathPreprocessing(shape.get());
    StringOutputStream collision, path;
    mesh->SaveCollisionPreprocessing(shape.get(), collision);
    mesh->SavePathPreprocessing(shape.get(), path);

    const auto same = Room(4, 4);
    EXPECT_FALSE(same->LoadPathPreprocessing(shape.get(), path.Bytes().data(), path.Bytes().size()))
        << "path preprocessing needs the collision part first";
    EXPECT_FALSE(same->LoadCollisionPreprocessing(other.get(), collision.Bytes().data(), collision.Bytes().size()));
    ASSERT_TRUE(same->LoadCollisionPreprocessing(shape.get(), collision.Bytes().data(), collision.Bytes().size()));
    std::string damaged = path.Bytes();
    damaged[damaged.size() - 20] = '\x7f'; // a span end past 1
    EXPECT_FALSE(same->LoadPathPreprocessing(shape.get(), damaged.data(), damaged.size()));
    EXPECT_FALSE(same->LoadPathPreprocessing(shape.get(), path.Bytes().data(), path.Bytes().size() - 1));
    EXPECT_TRUE(same->LoadPathPreprocessing(shape.get(), path.Bytes().data(), path.Bytes().size()));

    const auto smaller = Room(3, 4);
    smaller->GenerateCollisionPreprocessing(shape.get());
    EXPECT_FALSE(smaller->LoadPathPreprocessing(shape.get(), path.Bytes().data(), path.Bytes().size()))
        << "made for another ground";
}

TEST_F(NavLayer, ClosestFreeMovesAStuckPointTheLeastWay)
{
    const auto mesh = Room(4, 4);
    const auto shape = Octagon(20, 40);
    mesh->GenerateCollisionPreprocessing(shape.get());
    const NavPosition stuck = mesh->PositionAt3D(10, 200, 10);
    const NavPosition free = mesh->ClosestFree(shape.get(), nullptr, stuck, 100);
    ASSERT_TRUE(free.IsValid());
    EXPECT_FALSE(mesh->CollidesAt(shape.get(), nullptr, free));
    EXPECT_NEAR(free.x, 41, 1);
    EXPECT_NEAR(free.y, 200, 1);
    EXPECT_FALSE(mesh->ClosestFree(shape.get(), nullptr, stuck, 20).IsValid()) << "too far for the distance";
}

TEST_F(NavLayer, BurnedObstaclesAreSavedWithTheGround)
{
    const auto mesh = Room(6, 6);
    const auto shape = Octagon(20, 40);
    const auto block = Octagon(45, 90);
    iCollisionContext* context = mesh->NewContext();
    iMover* mover = mesh->PlaceMover(block.get(), mesh->PositionAt3D(300, 300, 10));
    ASSERT_NE(mover, nullptr);
    context->Add(mover);
    mesh->BurnContext(context);
    mover->Release();
    context->Release();
    mesh->GenerateCollisionPreprocessing(shape.get());
    const auto reloaded = Load("tok", Tok(*mesh));
    ASSERT_NE(reloaded, nullptr);
    reloaded->GenerateCollisionPreprocessing(shape.get());
    for (iGroundMesh* m : {mesh.get(), reloaded.get()}) {
        EXPECT_TRUE(m->CollidesAt(shape.get(), nullptr, m->PositionAt3D(300, 300, 10)));
        EXPECT_FALSE(m->CollidesAt(shape.get(), nullptr, m->PositionAt3D(100, 100, 10)));
    }
}

TEST_F(NavLayer, QueriesMeetAContextsMoversWhereTheyStandAfterEveryChange)
{
    // A 24 m room with a context of 30 crates of 1 m, more than the few a query tests one by one:
    // the context keeps them filed from query to query. After each change (a crate moved along a
    // path, one removed, one added, one released) the queries meet the crates where they stand.
    const auto mesh = Room(24, 24);
    ASSERT_NE(mesh, nullptr);
    const auto shape = Octagon(20, 40);
    const std::int32_t crateXy[8] = {-50, 50, 50, 50, 50, -50, -50, -50};
    const Owned<iShape> crate(engine->NewShape(4, crateXy));
    for (const iShape* s : {shape.get(), crate.get()}) {
        mesh->GenerateCollisionPreprocessing(s);
        mesh->GeneratePathPreprocessing(s);
    }
    const auto at = [&](std::int32_t x, std::int32_t y) { return mesh->PositionAt3D(x, y, 10); };
    iCollisionContext* context = mesh->NewContext();
    std::vector<iMover*> crates;
    for (int i = 0; i < 30; ++i) {
        crates.push_back(mesh->PlaceMover(crate.get(), at(300 + (i % 6) * 300, 300 + (i / 6) * 300)));
        ASSERT_NE(crates.back(), nullptr);
        context->Add(crates.back());
    }
    const auto blocked = [&](std::int32_t x, std::int32_t y) { return mesh->CollidesAt(shape.get(), context, at(x, y)); };
    const auto crossed = [&](std::int32_t y) { return mesh->CollidesAlong(shape.get(), context, at(100, y), at(2300, y)); };
    ASSERT_TRUE(blocked(300, 300));
    ASSERT_TRUE(crossed(300));
    EXPECT_FALSE(blocked(2100, 2100));
    EXPECT_FALSE(crossed(2100));

    const Owned<iPath> way(mesh->ShortestPath(crate.get(), nullptr, at(300, 300), at(2100, 2100), nullptr));
    ASSERT_NE(way, nullptr);
    EXPECT_FALSE(crates[0]->AdvanceAlong(way.get(), 1e6, nullptr));
    EXPECT_FALSE(blocked(300, 300)) << "moved away";
    EXPECT_TRUE(blocked(2100, 2100)) << "moved there";
    EXPECT_TRUE(crossed(2100));

    context->Remove(crates[1]);
    EXPECT_FALSE(blocked(600, 300)) << "removed";
    iMover* added = mesh->PlaceMover(crate.get(), at(2100, 600));
    ASSERT_NE(added, nullptr);
    EXPECT_FALSE(blocked(2100, 600)) << "placed, not yet added";
    context->Add(added);
    EXPECT_TRUE(blocked(2100, 600)) << "added";
    crates[2]->Release();
    EXPECT_FALSE(blocked(900, 300)) << "released";
    EXPECT_TRUE(blocked(1200, 300)) << "the crates left stay";
    context->Release();
}

TEST_F(NavLayer, StraightMovesFromTheWallCacheAgreeWithTheSweep)
{
    // Two pillars and a notch, so that lines graze corners, cross holes and leave the ground.
    const auto mesh = Room(8, 8, [](int x, int z) {
        return !((x == 3 || x == 4) && (z == 3 || z == 4)) && !(x == 6 && z == 1) && !(x == 1 && z == 6);
    });
    ASSERT_NE(mesh, nullptr);
    Nav::NavGround& ground = static_cast<Nav::GroundMesh&>(*mesh).Ground();
    struct Line {
        std::int32_t x0, y0, x1, y1;
    };
    // Lines that touch a wall or a pillar's corner region without entering it, and lines that
    // enter it by one unit (for the small shape), then random ones.
    std::vector<Line> lines = {{40, 100, 40, 700},   {39, 100, 39, 700},   {100, 40, 700, 40},  {100, 39, 700, 39},
                               {260, 100, 260, 700}, {261, 100, 261, 700}, {100, 100, 700, 700}, {150, 650, 650, 150}};
    std::mt19937 random(5);
    std::uniform_int_distribution<std::int32_t> coordinate(-20, 820);
    for (int i = 0; i < 3000; ++i)
        lines.push_back({coordinate(random), coordinate(random), coordinate(random), coordinate(random)});
    // A shape smaller than a cell, and one that reaches past the cells beside it.
    for (const std::int32_t half : {20, 60}) {
        const std::int32_t a = half, b = 2 * half;
        const auto shape = Nav::ShapeGeometry::Make({{a, b}, {b, a}, {b, -a}, {a, -b}, {-a, -b}, {-b, -a}, {-b, a}, {-a, b}});
        Nav::WallCache cache(ground, shape);
        Nav::NavCollider sweep(ground, *shape, {});
        Nav::NavCollider cached(ground, *shape, {}, &cache);
        int collided = 0, free = 0;
        for (const Line& line : lines) {
            const NavPosition from = mesh->PositionAt3D(line.x0, line.y0, 10);
            if (!from.IsValid())
                continue;
            const Nav::Point p{line.x0, line.y0}, q{line.x1, line.y1};
            int sweepEnd = -1, cachedEnd = -1;
            const bool collides = sweep.CollidesAlong(p, from.cell, q, &sweepEnd);
            ASSERT_EQ(cached.CollidesAlong(p, from.cell, q, &cachedEnd), collides)
                << half << ": " << line.x0 << ", " << line.y0 << " to " << line.x1 << ", " << line.y1;
            if (!collides) {
                EXPECT_EQ(cachedEnd, sweepEnd) << half << ": " << line.x0 << ", " << line.y0 << " to " << line.x1 << ", " << line.y1;
            }
            ++(collides ? collided : free);
        }
        EXPECT_GT(collided, 300) << half;
        EXPECT_GT(free, half == 20 ? 100 : 5) << half; // the large shape seldom moves freely
    }

    // With two burned boxes (one across a pillar's side) and a mover, the cached answers (walls
    // and burned regions from the mesh's caches) agree with the sweep over the ground, for moves
    // and for placings.
    const auto square = [&](std::int64_t x0, std::int64_t y0, std::int64_t x1, std::int64_t y1) {
        Nav::Obstacle o;
        const Nav::Point centre{(x0 + x1) / 2, (y0 + y1) / 2};
        const NavPosition at = mesh->PositionAt3D(std::int32_t(centre.x), std::int32_t(centre.y), 10);
        o.Settle(ground, {{x0, y1}, {x1, y1}, {x1, y0}, {x0, y0}}, at.cell, 0.0f);
        return o;
    };
    const std::vector<Nav::Obstacle> burned = {square(150, 550, 230, 630), square(280, 180, 330, 290)};
    const Nav::Obstacle mover = square(560, 250, 640, 330);
    Nav::ObstacleGrid grid;
    grid.Build(static_cast<int>(burned.size()), [&](int i) { return burned[i].box; });
    for (const std::int32_t half : {20, 60}) {
        const std::int32_t a = half, b = 2 * half;
        const auto shape = Nav::ShapeGeometry::Make({{a, b}, {b, a}, {b, -a}, {a, -b}, {-a, -b}, {-b, -a}, {-b, a}, {-a, b}});
        Nav::WallCache walls(ground, shape);
        Nav::ObstacleCache regions(ground, walls, burned, grid);
        Nav::NavCollider sweep(ground, *shape, Nav::ObstacleSet(burned, grid, {&mover}));
        Nav::NavCollider cached(ground, *shape, Nav::ObstacleSet(burned, grid, {&mover}), &walls, &regions);
        int blocked = 0;
        for (const Line& line : lines) {
            const NavPosition from = mesh->PositionAt3D(line.x0, line.y0, 10);
            if (!from.IsValid())
                continue;
            const Nav::Point p{line.x0, line.y0}, q{line.x1, line.y1};
            ASSERT_EQ(cached.CollidesAt(p, from.cell), sweep.CollidesAt(p, from.cell))
                << half << ": " << line.x0 << ", " << line.y0;
            int sweepEnd = -1, cachedEnd = -1;
            const bool collides = sweep.CollidesAlong(p, from.cell, q, &sweepEnd);
            ASSERT_EQ(cached.CollidesAlong(p, from.cell, q, &cachedEnd), collides)
                << half << ": " << line.x0 << ", " << line.y0 << " to " << line.x1 << ", " << line.y1;
            if (!collides) {
                EXPECT_EQ(cachedEnd, sweepEnd) << half << ": " << line.x0 << ", " << line.y0 << " to " << line.x1 << ", " << line.y1;
            }
            Nav::NavCollider walled(ground, *shape, {}, &walls);
            int end = -1;
            blocked += collides && !walled.CollidesAlong(p, from.cell, q, &end);
        }
        EXPECT_GT(blocked, half == 20 ? 100 : 3) << half; // lines the obstacles alone stop
    }
}

TEST(NavEllipse, TheRowsOfAnEllipseHoldAllItsPointsAndLittleMore)
{
    // Ellipses of every tilt and thinness, down to a straight way's, against the points of a fine
    // grid whose distances from the two ends add up to no more than the length.
    std::mt19937 random(8);
    std::uniform_real_distribution<double> at(-5000.0, 5000.0), stretch(1.0, 3.0);
    for (int e = 0; e < 60; ++e) {
        Nav::Ellipse ellipse{{at(random), at(random)}, {at(random), at(random)}, 0.0};
        const double straight = std::hypot(ellipse.b.x - ellipse.a.x, ellipse.b.y - ellipse.a.y);
        ellipse.length = e % 10 == 0 ? straight + 1e-9 : straight * stretch(random);
        const Nav::Box box = ellipse.Bounds();
        const double width = double(box.maxX - box.minX), step = width / 400.0;
        std::uniform_real_distribution<double> row(double(box.minY) - 100.0, double(box.maxY) + 100.0);
        for (int band = 0; band < 8; ++band) {
            double y0 = row(random), y1 = row(random);
            if (y0 > y1)
                std::swap(y0, y1);
            double least = INFINITY, most = -INFINITY;
            // The straight way between the ends lies inside every such ellipse, however thin:
            // its stretch within the band is held even where the grid finds no point.
            const double dy = ellipse.b.y - ellipse.a.y;
            double t0 = 0.0, t1 = 1.0;
            if (dy != 0.0) {
                t0 = std::max(0.0, std::min((y0 - ellipse.a.y) / dy, (y1 - ellipse.a.y) / dy));
                t1 = std::min(1.0, std::max((y0 - ellipse.a.y) / dy, (y1 - ellipse.a.y) / dy));
            } else if (ellipse.a.y < y0 || ellipse.a.y > y1) {
                t0 = 1.0, t1 = 0.0;
            }
            for (const double t : {t0, t1}) {
                if (t0 > t1)
                    break;
                const double x = ellipse.a.x + t * (ellipse.b.x - ellipse.a.x);
                least = std::min(least, x);
                most = std::max(most, x);
            }
            for (int j = 0; j <= 20; ++j) {
                const double y = y0 + (y1 - y0) * j / 20.0;
                for (int k = 0; k <= 400; ++k) {
                    const double x = double(box.minX) + step * k;
                    if (std::hypot(x - ellipse.a.x, y - ellipse.a.y) + std::hypot(x - ellipse.b.x, y - ellipse.b.y) <= ellipse.length) {
                        least = std::min(least, x);
                        most = std::max(most, x);
                    }
                }
            }
            double x0 = 0.0, x1 = 0.0;
            const bool any = ellipse.XRange(y0, y1, x0, x1);
            if (!std::isfinite(least))
                continue; // the grid may miss a band that grazes the ellipse beside the way
            ASSERT_TRUE(any) << e << ", " << band;
            EXPECT_LE(x0, least + 1e-6) << e << ", " << band;
            EXPECT_GE(x1, most - 1e-6) << e << ", " << band;
            // The grid misses up to a step each side, and a little where the band's edge rows
            // miss the ellipse's own leftmost or rightmost point. (A straight way's ellipse,
            // thinner than the grid, shows only where it holds points.)
            if (e % 10 != 0) {
                const double slack = 2.0 * step + 0.02 * width;
                EXPECT_GE(x0, least - slack) << e << ", " << band;
                EXPECT_LE(x1, most + slack) << e << ", " << band;
            }
        }
    }
}

// Appends the centres of three square rings of 4 m crates, 3 to 6 a side, at random in a room of
// `room` units: round each ring, n - 1 steps along each side, most by the ring's own gap (one of
// `gaps`), one in eight by another, and one crate in thirty left out.
void AddCrateRings(std::mt19937& random, std::int64_t room, const std::array<std::int64_t, 6>& gaps,
                   std::vector<Nav::Point>& centres)
{
    std::uniform_int_distribution<int> side(3, 6), gapOf(0, 5), odd(0, 7), drop(0, 29);
    for (int ring = 0; ring < 3; ++ring) {
        const int n = side(random);
        std::uniform_int_distribution<std::int64_t> at(600, room - 600 - (n - 1) * 520);
        std::int64_t x = at(random);
        std::int64_t y = at(random);
        const std::int64_t gap = gaps[std::size_t(gapOf(random))];
        const int dx[4] = {1, 0, -1, 0}, dy[4] = {0, 1, 0, -1};
        for (int edge = 0; edge < 4; ++edge) {
            for (int k = 0; k + 1 < n; ++k) {
                if (drop(random) != 0)
                    centres.push_back({x, y});
                const std::int64_t pitch = 400 + (odd(random) == 0 ? gaps[std::size_t(gapOf(random))] : gap);
                x += dx[edge] * pitch;
                y += dy[edge] * pitch;
            }
        }
    }
}

// The crates of a ring of `side` a side (32 crates of 4 m for 9, 0.3 m apart: too narrow for the
// small shape) round the point, as squares in mesh units.
std::vector<Nav::Polygon> CrateRing(const Nav::Point& centre, int side = 9)
{
    std::vector<Nav::Polygon> crates;
    const int last = side - 1;
    for (int j = 0; j <= last; ++j) {
        for (int i = 0; i <= last; ++i) {
            if (i != 0 && j != 0 && i != last && j != last)
                continue;
            const std::int64_t x = centre.x + (2 * i - last) * 215, y = centre.y + (2 * j - last) * 215;
            crates.push_back({{x - 200, y + 200}, {x + 200, y + 200}, {x + 200, y - 200}, {x - 200, y - 200}});
        }
    }
    return crates;
}

TEST_F(NavLayer, ARingOfOverlappingRegionsPartsWhatItRingsFromWhatLiesOutside)
{
    // A 64 m room with a ring of crates round its middle; a second ground has a floor above the
    // ring's part of the room, with the ring standing on it.
    PathMeshFaces stacked;
    stacked.AddGrid(0, 0, 64, 64, [](float, float) { return 0.0f; });
    stacked.AddGrid(8, 8, 56, 56, [](float, float) { return 3.0f; });
    stacked.Connect();
    const auto room = Room(64, 64);
    const auto floors = Load("xml", PathMesh::WriteFaces(stacked.Faces(), 1));
    ASSERT_NE(room, nullptr);
    ASSERT_NE(floors, nullptr);
    const auto shape = Nav::ShapeGeometry::Make({{20, 40}, {40, 20}, {40, -20}, {20, -40}, {-20, -40}, {-40, -20}, {-40, 20}, {-20, 40}});
    const Nav::Point middle{3200, 3200}, inside{2000, 3000}, outside{500, 500}, east{6000, 3200}, west{500, 3200};
    // Which crates of the ring stand as movers of the query's context rather than burned in.
    enum class Movers { None, Missing, EveryOther, All };
    struct Case {
        const char* name;
        bool upper;   // the ring stands on the floor above
        int missing;  // a crate left out (-1: none)
        Movers movers;
        Nav::Point a, b;
        bool parts;
    };
    // Where the ring is one of movers, or of movers and burned crates mixed (the odd crates of the
    // ring's order), the line crosses it inside a mover or inside a burned crate between two
    // movers; the mover in a missing crate's place stands far from the line.
    const Case cases[] = {
        {"the middle and outside", false, -1, Movers::None, middle, outside, true},
        {"inside and the middle", false, -1, Movers::None, inside, middle, false},
        {"both outside, the line crossing the ring twice", false, -1, Movers::None, west, east, false},
        {"outside and inside, the line crossing the ring once", false, -1, Movers::None, east, inside, true},
        {"a crate missing", false, 5, Movers::None, middle, outside, false},
        {"a crate missing, a mover in its place", false, 5, Movers::Missing, middle, outside, true},
        {"a ring of movers", false, -1, Movers::All, middle, outside, true},
        {"a ring of movers, both outside", false, -1, Movers::All, west, east, false},
        {"a ring of movers, one missing", false, 5, Movers::All, middle, outside, false},
        {"movers and burned crates mixed", false, -1, Movers::EveryOther, middle, outside, true},
        {"movers and burned crates mixed, to the east", false, -1, Movers::EveryOther, east, inside, true},
        {"movers and burned crates mixed, both inside", false, -1, Movers::EveryOther, inside, middle, false},
        {"the ring on the floor above", true, -1, Movers::None, middle, outside, false},
        {"a ring of movers on the floor above", true, -1, Movers::All, middle, outside, false},
    };
    for (const Case& c : cases) {
        iGroundMesh& mesh = c.upper ? *floors : *room;
        Nav::NavGround& ground = static_cast<Nav::GroundMesh&>(mesh).Ground();
        std::vector<Nav::Obstacle> burned, standing;
        const std::vector<Nav::Polygon> crates = CrateRing(middle);
        for (std::size_t i = 0; i < crates.size(); ++i) {
            const Nav::Box box = Nav::Box::Of(crates[i].data(), 4);
            const NavPosition at = mesh.PositionAt3D(std::int32_t((box.minX + box.maxX) / 2), std::int32_t((box.minY + box.maxY) / 2), 1000);
            ASSERT_TRUE(at.IsValid()) << c.name;
            Nav::Obstacle o;
            o.Settle(ground, crates[i], at.cell, mesh.HeightAt(at));
            const bool missing = int(i) == c.missing;
            if (missing && c.movers != Movers::Missing)
                continue;
            const bool moves = missing || c.movers == Movers::All || (c.movers == Movers::EveryOther && i % 2 == 1);
            (moves ? standing : burned).push_back(o);
        }
        Nav::ObstacleGrid grid;
        grid.Build(static_cast<int>(burned.size()), [&](int i) { return burned[i].box; });
        Nav::WallCache walls(ground, shape);
        Nav::ObstacleCache regions(ground, walls, burned, grid);
        Nav::BarrierGraph barriers(ground, walls, regions, burned);
        std::vector<const Nav::Obstacle*> movers;
        for (const Nav::Obstacle& o : standing)
            movers.push_back(&o);
        Nav::NavCollider collider(ground, *shape, Nav::ObstacleSet(burned, grid, movers), &walls, &regions);
        EXPECT_EQ(barriers.Parts(c.a, c.b, collider), c.parts) << c.name;
        EXPECT_EQ(barriers.Parts(c.b, c.a, collider), c.parts) << c.name << ", the other way";
    }
}

TEST_F(NavLayer, MoversCloseRingsAsTheSameCratesBurnedInDo)
{
    // A 48 m room with rings of 4 m crates, the gaps between neighbours at, just under and just
    // over what the small shape's regions need to meet (80 units), and loose crates about them.
    // The same crates stand burned in, as movers of the context, or mixed: the graph of the
    // burned regions is whole, while only the movers near a query's line and the rings they join
    // are looked at, so the three must part the same points. None parts two points a way joins.
    constexpr std::int32_t kRoom = 4800;
    const auto mesh = Room(48, 48);
    ASSERT_NE(mesh, nullptr);
    Nav::NavGround& ground = static_cast<Nav::GroundMesh&>(*mesh).Ground();
    const auto shape = Nav::ShapeGeometry::Make({{20, 40}, {40, 20}, {40, -20}, {20, -40}, {-20, -40}, {-40, -20}, {-40, 20}, {-20, 40}});
    Nav::WallCache walls(ground, shape);
    std::mt19937 random(12);
    int parted = 0, joined = 0;
    for (int layout = 0; layout < 6; ++layout) {
        std::vector<Nav::Point> centres;
        AddCrateRings(random, kRoom, {40, 78, 79, 80, 81, 120}, centres);
        std::uniform_int_distribution<std::int64_t> anywhere(400, kRoom - 400);
        for (int loose = 0; loose < 12; ++loose)
            centres.push_back({anywhere(random), anywhere(random)});
        std::vector<Nav::Obstacle> crates;
        std::vector<std::array<double, 4>> squares;
        for (const Nav::Point& c : centres) {
            const NavPosition at = mesh->PositionAt3D(std::int32_t(c.x), std::int32_t(c.y), 10);
            ASSERT_TRUE(at.IsValid());
            Nav::Obstacle o;
            o.Settle(ground, {{c.x - 200, c.y + 200}, {c.x + 200, c.y + 200}, {c.x + 200, c.y - 200}, {c.x - 200, c.y - 200}},
                     at.cell, 0.0f);
            crates.push_back(o);
            squares.push_back({double(c.x - 200), double(c.y - 200), double(c.x + 200), double(c.y + 200)});
        }
        const TestSupport::ShortestWays reference(kRoom, 20, 40, squares);
        // The crates burned in (all, none, or half at random) and the rest standing.
        struct Standing {
            std::vector<Nav::Obstacle> burned;
            std::vector<const Nav::Obstacle*> movers;
            Nav::ObstacleGrid grid;
            std::unique_ptr<Nav::ObstacleCache> regions;
            std::unique_ptr<Nav::BarrierGraph> barriers;
            std::unique_ptr<Nav::NavCollider> collider;
        };
        std::vector<std::unique_ptr<Standing>> forms;
        std::uniform_int_distribution<int> coin(0, 1);
        for (int form = 0; form < 3; ++form) {
            auto& f = *forms.emplace_back(std::make_unique<Standing>());
            for (const Nav::Obstacle& o : crates)
                if (form == 0 || (form == 2 && coin(random) == 1))
                    f.burned.push_back(o);
                else
                    f.movers.push_back(&o);
            f.grid.Build(static_cast<int>(f.burned.size()), [&](int i) { return f.burned[i].box; });
            f.regions = std::make_unique<Nav::ObstacleCache>(ground, walls, f.burned, f.grid);
            f.barriers = std::make_unique<Nav::BarrierGraph>(ground, walls, *f.regions, f.burned);
            f.collider = std::make_unique<Nav::NavCollider>(ground, *shape, Nav::ObstacleSet(f.burned, f.grid, f.movers), &walls,
                                                            f.regions.get());
        }
        for (int asked = 0; asked < 250;) {
            const Nav::Point a{anywhere(random), anywhere(random)}, b{anywhere(random), anywhere(random)};
            const NavPosition pa = mesh->PositionAt3D(std::int32_t(a.x), std::int32_t(a.y), 10);
            const NavPosition pb = mesh->PositionAt3D(std::int32_t(b.x), std::int32_t(b.y), 10);
            if (forms[1]->collider->CollidesAt(a, pa.cell) || forms[1]->collider->CollidesAt(b, pb.cell))
                continue;
            ++asked;
            const std::string query = "layout " + std::to_string(layout) + ": " + std::to_string(a.x) + ", " +
                                      std::to_string(a.y) + " to " + std::to_string(b.x) + ", " + std::to_string(b.y);
            const bool parts = forms[0]->barriers->Parts(a, b, *forms[0]->collider);
            EXPECT_EQ(forms[1]->barriers->Parts(a, b, *forms[1]->collider), parts) << query << ", as movers";
            EXPECT_EQ(forms[2]->barriers->Parts(a, b, *forms[2]->collider), parts) << query << ", mixed";
            const bool way = std::isfinite(reference.Shortest(double(a.x), double(a.y), double(b.x), double(b.y)));
            if (way) {
                EXPECT_FALSE(parts) << query << ": a way joins them";
            }
            parted += parts;
            joined += way;
        }
    }
    EXPECT_GT(parted, 100) << "rings part many of the points";
    EXPECT_GT(joined, 300);
}

// A search's budget that counts how often it is asked, and stops the search at the limit's ask
// (never, for no limit).
class CountingBudget final : public iQueryCallback {
public:
    explicit CountingBudget(int limit = 0) : limit_(limit) {}
    int Frequency() override { return 2; }
    bool ShouldStop() override
    {
        ++asked;
        stopped = limit_ > 0 && asked >= limit_;
        return stopped;
    }
    int asked = 0;
    bool stopped = false;

private:
    int limit_;
};

TEST_F(NavLayer, AGoalRingedByCratesIsToldUnreachableAtOnceAndABudgetBoundsTheWorkOfASearch)
{
    // A 256 m field of 32 m faces with 600 crates of 4 m at random and a ring of crates round its
    // middle, burned in or standing in a context; in a second field a floor above the ring's part
    // of the ground keeps the rings from being told, so that a search must cover the ground.
    constexpr std::int32_t kField = 25600;
    const Nav::Point middle{kField / 2, kField / 2};
    const Owned<iShape> crate = Crate();
    const auto shape = Octagon(20, 40);
    struct Field {
        Owned<iGroundMesh> mesh;
        iCollisionContext* ring = nullptr; // the ring's movers, when not burned
        std::vector<iMover*> ringMovers;
    };
    const auto makeField = [&](bool burnRing, bool floorAbove) {
        PathMeshFaces faces;
        faces.AddGrid(0, 0, 8, 8, [](float, float) { return 0.0f; }, {}, 0, 32.0f);
        if (floorAbove)
            faces.AddGrid(3, 3, 5, 5, [](float, float) { return 3.0f; }, {}, 0, 32.0f);
        faces.Connect();
        Field field;
        field.mesh = Load("xml", PathMesh::WriteFaces(faces.Faces(), 1));
        iGroundMesh& mesh = *field.mesh;
        iCollisionContext* burn = mesh.NewContext();
        std::mt19937 random(3);
        std::uniform_int_distribution<std::int32_t> at(300, kField - 300);
        for (int i = 0; i < 600; ++i) {
            const std::int32_t x = at(random), y = at(random);
            if (std::abs(x - middle.x) < 2500 && std::abs(y - middle.y) < 2500)
                continue; // the ring and what it holds stay clear
            burn->Add(mesh.PlaceMover(crate.get(), mesh.PositionAt3D(x, y, 10)));
        }
        if (!burnRing)
            field.ring = mesh.NewContext();
        for (const Nav::Polygon& square : CrateRing(middle)) {
            iMover* mover = mesh.PlaceMover(crate.get(), mesh.PositionAt3D(std::int32_t(square[0].x + 200),
                                                                           std::int32_t(square[0].y - 200), 10));
            (burnRing ? burn : field.ring)->Add(mover);
            field.ringMovers.push_back(mover);
        }
        mesh.BurnContext(burn);
        burn->Release();
        mesh.GenerateCollisionPreprocessing(shape.get());
        mesh.GeneratePathPreprocessing(shape.get());
        return field;
    };
    // Free starts 80 to 120 m from the middle, in every direction.
    const auto starts = [&](iGroundMesh& mesh, iCollisionContext* context) {
        std::vector<NavPosition> out;
        std::mt19937 random(5);
        std::uniform_real_distribution<double> distance(8000, 12000), turn(0, 6.2831853);
        while (out.size() < 8) {
            const double d = distance(random), a = turn(random);
            const NavPosition p = mesh.PositionAt3D(std::int32_t(middle.x + d * std::cos(a)), std::int32_t(middle.y + d * std::sin(a)), 10);
            if (p.IsValid() && !mesh.CollidesAt(shape.get(), context, p))
                out.push_back(p);
        }
        return out;
    };
    const auto work = [](iGroundMesh& mesh) { return static_cast<Nav::GroundMesh&>(mesh).LastSearchWork(); };

    // Burned in: told at once, however large the budget; a small budget is spent no faster.
    {
        Field field = makeField(true, false);
        iGroundMesh& mesh = *field.mesh;
        const NavPosition goal = mesh.PositionAt3D(middle.x, middle.y, 10);
        for (const NavPosition& from : starts(mesh, nullptr)) {
            for (const int limit : {0, 20}) {
                CountingBudget budget(limit);
                EXPECT_EQ(Owned<iPath>(mesh.ShortestPath(shape.get(), nullptr, from, goal, &budget)), nullptr);
                EXPECT_LE(work(mesh).lines, 50u) << from.x << ", " << from.y << ", budget " << limit;
                EXPECT_LE(work(mesh).steps, limit > 0 ? 2u * limit : 1000u) << from.x << ", " << from.y;
            }
        }
    }
    // Standing in a context: told at once; with a crate of the ring gone, the way in is found.
    {
        Field field = makeField(false, false);
        iGroundMesh& mesh = *field.mesh;
        const NavPosition goal = mesh.PositionAt3D(middle.x, middle.y, 10);
        const std::vector<NavPosition> from = starts(mesh, field.ring);
        CountingBudget budget;
        EXPECT_EQ(Owned<iPath>(mesh.ShortestPath(shape.get(), field.ring, from[0], goal, &budget)), nullptr);
        EXPECT_LE(work(mesh).lines, 50u);
        field.ring->Remove(field.ringMovers[4]);
        const Owned<iPath> way(mesh.ShortestPath(shape.get(), field.ring, from[0], goal, &budget));
        ASSERT_NE(way, nullptr) << "through the gap";
        for (int i = 0; i + 1 < way->Size(); ++i)
            EXPECT_FALSE(mesh.CollidesAlong(shape.get(), field.ring, way->Point(i), way->Point(i + 1)));
        field.ring->Release();
    }
    // Under a floor the rings are not told: the search covers the ground until its budget stops
    // it, each step a bounded piece of work.
    {
        Field field = makeField(true, true);
        iGroundMesh& mesh = *field.mesh;
        const NavPosition goal = mesh.PositionAt3D(middle.x, middle.y, 10);
        const NavPosition from = starts(mesh, nullptr)[0];
        CountingBudget budget(200);
        EXPECT_EQ(Owned<iPath>(mesh.ShortestPath(shape.get(), nullptr, from, goal, &budget)), nullptr);
        EXPECT_TRUE(budget.stopped);
        EXPECT_LE(work(mesh).steps, 2u * 200u);
        EXPECT_LE(work(mesh).lines, work(mesh).steps);
    }
}

TEST_F(NavLayer, AmongManyMoversARingedGoalCostsStepsOfTheBudgetForTheMoversNearItsLineAndRingAlone)
{
    // A 256 m field of 32 m faces with a ring of 96 crates of 4 m round its middle, 0.3 m apart,
    // standing in a context with 1,500 more at random that keep 16 m off the ring, and the same
    // ring in a context of its own. Telling the ring takes up its movers, each a step of the
    // search's budget; the movers elsewhere are never looked at, so the two contexts cost about
    // the same, and a budget smaller than the ring stops the search before the ring is told.
    constexpr std::int32_t kField = 25600;
    const Nav::Point middle{kField / 2, kField / 2};
    const Owned<iShape> crate = Crate();
    const auto shape = Octagon(20, 40);
    PathMeshFaces faces;
    faces.AddGrid(0, 0, 8, 8, [](float, float) { return 0.0f; }, {}, 0, 32.0f);
    faces.Connect();
    const auto mesh = Load("xml", PathMesh::WriteFaces(faces.Faces(), 1));
    ASSERT_NE(mesh, nullptr);
    const auto place = [&](iCollisionContext* context, std::int64_t x, std::int64_t y) {
        iMover* mover = mesh->PlaceMover(crate.get(), mesh->PositionAt3D(std::int32_t(x), std::int32_t(y), 10));
        if (mover != nullptr)
            context->Add(mover);
        return mover;
    };
    const std::vector<Nav::Polygon> ring = CrateRing(middle, 25);
    ASSERT_EQ(ring.size(), 96u);
    iCollisionContext* alone = mesh->NewContext();
    iCollisionContext* crowd = mesh->NewContext();
    for (const Nav::Polygon& square : ring) {
        ASSERT_NE(place(alone, square[0].x + 200, square[0].y - 200), nullptr);
        ASSERT_NE(place(crowd, square[0].x + 200, square[0].y - 200), nullptr);
    }
    std::mt19937 random(6);
    std::uniform_int_distribution<std::int32_t> at(300, kField - 300);
    for (int placed = 0; placed < 1500;) {
        const std::int32_t x = at(random), y = at(random);
        if (std::abs(x - middle.x) < 7000 && std::abs(y - middle.y) < 7000)
            continue;
        ASSERT_NE(place(crowd, x, y), nullptr);
        ++placed;
    }
    mesh->GenerateCollisionPreprocessing(shape.get());
    mesh->GeneratePathPreprocessing(shape.get());
    const auto work = [&] { return static_cast<Nav::GroundMesh&>(*mesh).LastSearchWork(); };
    const NavPosition goal = mesh->PositionAt3D(middle.x, middle.y, 10);
    std::uniform_real_distribution<double> distance(8000, 11000), turn(0, 6.2831853);
    for (int asked = 0; asked < 6;) {
        const double d = distance(random), angle = turn(random);
        const NavPosition from = mesh->PositionAt3D(std::int32_t(middle.x + d * std::cos(angle)),
                                                    std::int32_t(middle.y + d * std::sin(angle)), 10);
        if (!from.IsValid() || mesh->CollidesAt(shape.get(), crowd, from))
            continue;
        ++asked;
        const std::string query = std::to_string(from.x) + ", " + std::to_string(from.y);
        std::uint64_t steps[2] = {};
        for (iCollisionContext* context : {alone, crowd}) {
            CountingBudget unlimited;
            EXPECT_EQ(Owned<iPath>(mesh->ShortestPath(shape.get(), context, from, goal, &unlimited)), nullptr) << query;
            EXPECT_FALSE(unlimited.stopped);
            steps[context == crowd] = work().steps;
            EXPECT_GE(work().steps, ring.size()) << query << ": the ring's movers are steps";
            CountingBudget budget(20);
            EXPECT_EQ(Owned<iPath>(mesh->ShortestPath(shape.get(), context, from, goal, &budget)), nullptr) << query;
            EXPECT_TRUE(budget.stopped) << query << ": the ring is larger than the budget";
            EXPECT_LE(work().steps, 2u * 20u) << query;
        }
        EXPECT_LT(steps[1], steps[0] + 300) << query << ": of the crowd, only the few movers near the line are looked at";
    }
    alone->Release();
    crowd->Release();
}

TEST_F(NavLayer, AShorterWayLookedForOnAnAllowanceLeavesTheWayFoundStandingWhereverTheAllowanceRunsOut)
{
    // A 16 x 12 m room with a block in its middle and pillars about it. The way round the block
    // is found, and then a shorter one is looked for among the corners near it, on an allowance
    // of steps of its own. Whatever step the allowance runs out on, a line tested among them,
    // the look ends there: the caller's budget, which stops the search at its next ask, is not
    // asked in the allowance's stead, and the way found is kept.
    const auto mesh = Room(16, 12, [](int x, int z) {
        const bool block = x >= 6 && x < 10 && z >= 2 && z < 10;
        const bool pillar = (x == 3 || x == 12) && (z == 3 || z == 8);
        return !block && !pillar;
    });
    ASSERT_NE(mesh, nullptr);
    Nav::NavGround& ground = static_cast<Nav::GroundMesh&>(*mesh).Ground();
    const auto shape = Nav::ShapeGeometry::Make({{20, 40}, {40, 20}, {40, -20}, {20, -40}, {-20, -40}, {-40, -20}, {-40, 20}, {-20, 40}});
    Nav::WallCache walls(ground, shape);
    Nav::ShapePreprocessing preprocessing;
    preprocessing.shape = shape;
    Nav::NavCollider made(ground, *shape, {}, &walls);
    preprocessing.GeneratePath(made, 0);
    Nav::PathSearch::Scratch scratch;
    const NavPosition from = mesh->PositionAt3D(150, 600, 10), to = mesh->PositionAt3D(1450, 620, 10);
    // Whether a way was found, in `way`, and the steps the search took.
    const auto search = [&](int allowance, CountingBudget& budget, std::vector<NavPosition>& way) {
        Nav::NavCollider collider(ground, *shape, {}, &walls);
        Nav::PathSearch query(collider, preprocessing, 0, &budget, scratch, nullptr, nullptr, allowance);
        const bool found = query.Find(from, to, way);
        return std::pair(found, query.GetWork().steps);
    };
    // The search with no allowance, its look ending at its first step, and with the full one.
    std::vector<NavPosition> way;
    CountingBudget none, full;
    const auto [foundWithout, without] = search(0, none, way);
    ASSERT_TRUE(foundWithout);
    const auto [foundWith, with] = search(Nav::PathSearch::kImprovingSteps, full, way);
    ASSERT_TRUE(foundWith);
    EXPECT_EQ(full.asked, none.asked) << "the look asks nothing of the budget";
    const int look = static_cast<int>(with - without) + 1;
    ASSERT_GT(look, 50) << "the look weighs corners and tests lines";
    // The allowances with which the way was dropped, or the budget asked more than without one.
    std::string dropped, asked;
    for (int allowance = 1; allowance < look; ++allowance) {
        CountingBudget budget(none.asked + 1);
        std::vector<NavPosition> found;
        if (!search(allowance, budget, found).first)
            dropped += " " + std::to_string(allowance);
        if (budget.asked != none.asked)
            asked += " " + std::to_string(allowance);
        for (std::size_t i = 1; i < found.size(); ++i) {
            int end = -1;
            EXPECT_FALSE(made.CollidesAlong({found[i - 1].x, found[i - 1].y}, found[i - 1].cell, {found[i].x, found[i].y}, &end))
                << "an allowance of " << allowance << ", leg " << i;
        }
    }
    EXPECT_EQ(dropped, "") << "allowances with which the way found was dropped";
    EXPECT_EQ(asked, "") << "allowances with which the budget was asked in their stead";
}

TEST(NavObstacleIndex, FindsExactlyTheObstaclesWhoseBoxesMeetTheQueryInEveryRangeAndEveryBoxAlongASegment)
{
    // Boxes of every size, some far out, as burned obstacles and as many or few movers; the
    // movers filed by the set itself or, as a context keeps them, in a grid it is given.
    std::mt19937 random(4);
    std::uniform_int_distribution<std::int64_t> at(-5000, 5000), size(0, 400);
    std::vector<Nav::Obstacle> obstacles(300);
    for (Nav::Obstacle& o : obstacles) {
        const std::int64_t x = at(random), y = at(random);
        o.box = {x, y, x + size(random), y + size(random)};
    }
    obstacles[7].box = {-100000, -100000, 100000, 100000};
    std::vector<Nav::Obstacle> burned(obstacles.begin(), obstacles.begin() + 200);
    Nav::ObstacleGrid grid;
    grid.Build(static_cast<int>(burned.size()), [&](int i) { return burned[i].box; });
    for (const std::size_t movers : {std::size_t(5), std::size_t(100)}) {
        std::vector<const Nav::Obstacle*> placed;
        for (std::size_t i = 200; i < 200 + movers; ++i)
            placed.push_back(&obstacles[i]);
        Nav::ObstacleGrid filed;
        filed.Build(static_cast<int>(placed.size()), [&](int i) { return placed[i]->box; });
        const Nav::ObstacleSet set(burned, grid, placed);
        const Nav::ObstacleSet given(burned, grid, placed, &filed);
        ASSERT_EQ(set.Size(), int(200 + movers));
        for (int q = 0; q < 300; ++q) {
            const std::int64_t x = at(random), y = at(random);
            const Nav::Box box{x, y, x + 3 * size(random), y + 3 * size(random)};
            const int first = q % 3 == 0 ? 150 : 0;
            const int last = q % 4 == 0 ? std::min(250, set.Size()) : set.Size();
            std::vector<int> expected, found;
            for (int i = first; i < last; ++i)
                if (set.At(i).box.Overlaps(box))
                    expected.push_back(i);
            set.Near(box, found, first, last);
            EXPECT_EQ(found, expected) << movers << " movers, query " << q;
            found.clear();
            given.Near(box, found, first, last);
            EXPECT_EQ(found, expected) << movers << " movers filed apart, query " << q;
        }
        // Along a segment grown by a radius: every box the grown segment meets, none whose box
        // misses its bounding box; long, short, level, upright and far-out segments.
        const auto meets = [](const Nav::Box& box, const Nav::Point& a, const Nav::Point& b, std::int64_t r) {
            const Nav::Box grown = box.Grown(r);
            double t0 = 0.0, t1 = 1.0;
            const auto clip = [&](double p, double d, double lo, double hi) {
                if (d == 0.0)
                    return p >= lo && p <= hi;
                double u = (lo - p) / d, v = (hi - p) / d;
                if (u > v)
                    std::swap(u, v);
                t0 = std::max(t0, u);
                t1 = std::min(t1, v);
                return t0 <= t1;
            };
            return clip(double(a.x), double(b.x - a.x), double(grown.minX), double(grown.maxX)) &&
                   clip(double(a.y), double(b.y - a.y), double(grown.minY), double(grown.maxY));
        };
        // Without the one huge box, so that the grid has many rows and columns.
        std::vector<Nav::Obstacle> spread = burned;
        spread[7].box = {0, 0, 10, 10};
        Nav::ObstacleGrid spreadGrid;
        spreadGrid.Build(static_cast<int>(spread.size()), [&](int i) { return spread[i].box; });
        const Nav::ObstacleSet along(spread, spreadGrid, placed);
        const Nav::ObstacleSet alongGiven(spread, spreadGrid, placed, &filed);
        std::uniform_int_distribution<std::int64_t> far(-8000, 8000), reach(0, 300);
        int skipped = 0; // boxes in the bounding box that the segment's cells leave out
        for (int q = 0; q < 600; ++q) {
            const Nav::Point a{far(random), far(random)};
            Nav::Point b{far(random), far(random)};
            if (q % 5 == 1)
                b.y = a.y;
            if (q % 5 == 2)
                b.x = a.x;
            if (q % 5 == 3)
                b = {a.x + reach(random) - 150, a.y + reach(random) - 150};
            const std::int64_t r = reach(random);
            const Nav::Point ends[2] = {a, b};
            const Nav::Box bounds = Nav::Box::Of(ends, 2).Grown(r);
            std::vector<int> found;
            along.NearSegment(a, b, r, found);
            std::vector<int> foundGiven;
            alongGiven.NearSegment(a, b, r, foundGiven);
            EXPECT_EQ(foundGiven, found) << movers << " movers filed apart, segment " << q;
            ASSERT_TRUE(std::is_sorted(found.begin(), found.end()));
            ASSERT_EQ(std::adjacent_find(found.begin(), found.end()), found.end());
            for (int i = 0; i < along.Size(); ++i) {
                const bool listed = std::binary_search(found.begin(), found.end(), i);
                if (meets(along.At(i).box, a, b, r)) {
                    EXPECT_TRUE(listed) << movers << " movers, segment " << q << ", box " << i;
                }
                if (!along.At(i).box.Overlaps(bounds)) {
                    EXPECT_FALSE(listed) << movers << " movers, segment " << q << ", box " << i;
                }
                skipped += !listed && along.At(i).box.Overlaps(bounds);
            }
        }
        EXPECT_GT(skipped, 1000) << movers << " movers";
    }
}

TEST_F(NavLayer, PathsAmongObstaclesInTheOpenAreNearlyTheShortestAndNeverDoubleBack)
{
    // A 40 m room with square obstacles of 1 to 4 m, some overlapping, burned into the ground or
    // standing in a context, and random queries between free points.
    constexpr std::int32_t kRoom = 4000;
    std::mt19937 random(9);
    std::uniform_int_distribution<std::int32_t> place(500, kRoom - 500), half(50, 200);
    std::vector<std::array<double, 4>> squares;
    std::vector<std::pair<Nav::Point, std::int32_t>> centres;
    for (int i = 0; i < 24; ++i) {
        const std::int32_t x = place(random), y = place(random), h = half(random);
        centres.push_back({{x, y}, h});
        squares.push_back({double(x - h), double(y - h), double(x + h), double(y + h)});
    }
    const TestSupport::ShortestWays reference(kRoom, 20, 40, squares);
    const auto shape = Octagon(20, 40);
    for (const bool burned : {true, false}) {
        const auto mesh = Room(40, 40);
        ASSERT_NE(mesh, nullptr);
        iCollisionContext* context = mesh->NewContext();
        std::vector<Owned<iShape>> blocks;
        for (const auto& [centre, h] : centres) {
            const std::int32_t xy[8] = {-h, h, h, h, h, -h, -h, -h};
            blocks.emplace_back(engine->NewShape(4, xy));
            ASSERT_NE(blocks.back(), nullptr);
            iMover* mover = mesh->PlaceMover(blocks.back().get(), mesh->PositionAt3D(std::int32_t(centre.x), std::int32_t(centre.y), 10));
            ASSERT_NE(mover, nullptr);
            context->Add(mover);
        }
        if (burned) {
            mesh->BurnContext(context);
            context->Release();
            context = nullptr;
        }
        mesh->GenerateCollisionPreprocessing(shape.get());
        mesh->GeneratePathPreprocessing(shape.get());
        std::uniform_int_distribution<std::int32_t> anywhere(100, kRoom - 100);
        int asked = 0, bent = 0;
        while (asked < 500) {
            // One draw after another: the order of a call's arguments is the compiler's.
            const std::int32_t x0 = anywhere(random), y0 = anywhere(random), x1 = anywhere(random), y1 = anywhere(random);
            const NavPosition from = mesh->PositionAt3D(x0, y0, 10);
            const NavPosition to = mesh->PositionAt3D(x1, y1, 10);
            if (mesh->CollidesAt(shape.get(), context, from) || mesh->CollidesAt(shape.get(), context, to))
                continue;
            const double shortest = reference.Shortest(from.x, from.y, to.x, to.y);
            if (!std::isfinite(shortest))
                continue;
            ++asked;
            const Owned<iPath> path(mesh->ShortestPath(shape.get(), context, from, to, nullptr));
            const std::string query = (burned ? "burned, " : "in a context, ") + std::to_string(from.x) + ", " +
                                      std::to_string(from.y) + " to " + std::to_string(to.x) + ", " + std::to_string(to.y);
            ASSERT_NE(path, nullptr) << query;
            bent += path->Size() > 2;
            EXPECT_LE(path->Length(), shortest * 1.004 + 4.0) << query << ": the shortest is " << shortest;
            for (int i = 0; i + 1 < path->Size(); ++i)
                EXPECT_FALSE(mesh->CollidesAlong(shape.get(), context, path->Point(i), path->Point(i + 1))) << query;
            for (int i = 0; i + 2 < path->Size(); ++i) {
                const NavPosition p = path->Point(i), r = path->Point(i + 2);
                EXPECT_GT(std::hypot(double(p.x - r.x), double(p.y - r.y)), 1.5) << query << ": back at point " << i;
            }
        }
        EXPECT_GT(bent, 100) << "most ways go round something";
        if (context != nullptr)
            context->Release();
    }
}

TEST_F(NavLayer, InAFieldWithAWalledIslandPathsGoTheShortWayRound)
{
    // A 128 m field of unit cells with a walled island (a 20 m hole in the ground) in its middle
    // and 70 blocks of 1 to 4 m, every other one a hole in the ground and the rest burned in:
    // ways round the island and between the blocks run through many corridors of faces, and the
    // corridor whose crossings look shortest is not always the shortest way's.
    constexpr int kField = 128;
    constexpr int kIslandLow = 54, kIslandHigh = 74;
    struct Block {
        int x0, y0, x1, y1;
        bool hole;
    };
    std::mt19937 random(1);
    std::uniform_int_distribution<int> place(5, kField - 9), size(1, 4);
    std::vector<Block> blocks;
    for (int i = 0; i < 70; ++i) {
        const int x = place(random), y = place(random), w = size(random), d = size(random);
        blocks.push_back({x, y, x + w, y + d, i % 2 == 0});
    }
    const auto open = [&](int x, int y) {
        if (x >= kIslandLow && x < kIslandHigh && y >= kIslandLow && y < kIslandHigh)
            return false;
        for (const Block& b : blocks)
            if (b.hole && x >= b.x0 && x < b.x1 && y >= b.y0 && y < b.y1)
                return false;
        return true;
    };
    const auto mesh = Room(kField, kField, open);
    ASSERT_NE(mesh, nullptr);
    std::vector<std::array<double, 4>> squares{{kIslandLow * 100.0, kIslandLow * 100.0, kIslandHigh * 100.0, kIslandHigh * 100.0}};
    iCollisionContext* context = mesh->NewContext();
    std::vector<Owned<iShape>> burned;
    for (const Block& b : blocks) {
        const std::int32_t hx = 50 * (b.x1 - b.x0), hy = 50 * (b.y1 - b.y0);
        const NavPosition centre = mesh->PositionAt3D(50 * (b.x0 + b.x1), 50 * (b.y0 + b.y1), 10);
        if (!b.hole) {
            if (!centre.IsValid())
                continue;
            const std::int32_t xy[8] = {-hx, hy, hx, hy, hx, -hy, -hx, -hy};
            burned.emplace_back(engine->NewShape(4, xy));
            context->Add(mesh->PlaceMover(burned.back().get(), centre));
        }
        squares.push_back({b.x0 * 100.0, b.y0 * 100.0, b.x1 * 100.0, b.y1 * 100.0});
    }
    mesh->BurnContext(context);
    context->Release();
    const auto shape = Octagon(20, 40);
    mesh->GenerateCollisionPreprocessing(shape.get());
    mesh->GeneratePathPreprocessing(shape.get());
    const TestSupport::ShortestWays reference(kField * 100, 20, 40, squares);

    const auto lengthOf = [&](std::int32_t x0, std::int32_t y0, std::int32_t x1, std::int32_t y1, double& shortest) {
        const NavPosition from = mesh->PositionAt3D(x0, y0, 10), to = mesh->PositionAt3D(x1, y1, 10);
        shortest = INFINITY;
        if (!from.IsValid() || !to.IsValid() || mesh->CollidesAt(shape.get(), nullptr, from) ||
            mesh->CollidesAt(shape.get(), nullptr, to))
            return -1.0;
        shortest = reference.Shortest(x0, y0, x1, y1);
        const Owned<iPath> path(mesh->ShortestPath(shape.get(), nullptr, from, to, nullptr));
        return path != nullptr ? path->Length() : INFINITY;
    };
    // Queries that went the long way round, by 4 to 5 percent here, and one that did elsewhere.
    const struct {
        std::int32_t x0, y0, x1, y1;
    } named[] = {
        {10828, 7928, 1418, 4404}, {8944, 2121, 3128, 11179}, {139, 8982, 9864, 4613}, {11013, 11406, 7712, 7800},
    };
    for (const auto& q : named) {
        double shortest = 0.0;
        const double length = lengthOf(q.x0, q.y0, q.x1, q.y1, shortest);
        ASSERT_GE(length, 0.0) << q.x0 << ", " << q.y0 << " is free";
        EXPECT_LE(length, shortest * 1.004 + 4.0) << q.x0 << ", " << q.y0 << " to " << q.x1 << ", " << q.y1;
    }
    // Random queries between free points with a way: none goes far round, few go round at all.
    std::uniform_int_distribution<std::int32_t> anywhere(100, kField * 100 - 100);
    int asked = 0, longer = 0;
    while (asked < 1000) {
        const std::int32_t x0 = anywhere(random), y0 = anywhere(random), x1 = anywhere(random), y1 = anywhere(random);
        double shortest = 0.0;
        const double length = lengthOf(x0, y0, x1, y1, shortest);
        if (length < 0.0 || !std::isfinite(shortest))
            continue;
        ++asked;
        ASSERT_TRUE(std::isfinite(length)) << x0 << ", " << y0 << " to " << x1 << ", " << y1;
        EXPECT_LE(length, shortest * 1.03) << x0 << ", " << y0 << " to " << x1 << ", " << y1 << ": the shortest is " << shortest;
        longer += length > shortest * 1.004 + 4.0;
    }
    EXPECT_LE(longer, 20) << "ways more than 0.4 percent longer than the shortest";
}

TEST_F(NavLayer, LandmarksBoundTheWayRoundAWallAndSayNothingAcrossAGap)
{
    // A 10 m room split by a wall from the bottom to 2 m short of the top, and beside it, across
    // a gap, a room of its own.
    const auto mesh = Room(16, 10, [](int x, int z) { return !(x == 5 && z < 8) && x != 11; });
    ASSERT_NE(mesh, nullptr);
    Nav::NavGround& ground = static_cast<Nav::GroundMesh&>(*mesh).Ground();
    const Nav::FaceLandmarks landmarks(ground);
    const auto face = [&](std::int32_t x, std::int32_t y) { return mesh->PositionAt3D(x, y, 10).cell; };
    struct Case {
        std::int32_t x0, y0, x1, y1;
        double low, high; // what the bound must lie between, in mesh units
    };
    // The least way between the bottom corner cells either side of the wall runs from (1, 1) over
    // (5, 8) and (6, 8) to (9, 1): 17.1 m, where the straight line says 8 m; the bound may be a
    // few percent over a least way (which the search allows for), no more. Across the gap:
    // nothing.
    const Case cases[] = {{50, 50, 950, 50, 1300.0, 1.05 * 1710.0},
                          {50, 50, 50, 950, 0.0, 1.05 * 800.0},
                          {50, 50, 950, 950, 0.0, 1.05 * 1218.0},
                          {50, 50, 1350, 50, 0.0, 0.0},
                          {1250, 50, 1550, 950, 0.0, 0.0}};
    for (const Case& c : cases) {
        const int from = face(c.x0, c.y0), to = face(c.x1, c.y1);
        ASSERT_GE(from, 0);
        ASSERT_GE(to, 0);
        const float bound = landmarks.Bound(from, landmarks.GoalAt(to));
        EXPECT_GE(bound, c.low) << c.x0 << ", " << c.y0 << " to " << c.x1 << ", " << c.y1;
        EXPECT_LE(bound, c.high) << c.x0 << ", " << c.y0 << " to " << c.x1 << ", " << c.y1;
        EXPECT_EQ(bound, landmarks.Bound(to, landmarks.GoalAt(from)));
    }
}

TEST_F(NavLayer, EveryGoalAWayReachesIsFoundThoughRingsOfCratesStandInsideTheFaces)
{
    // Rings of crates in faces as large as a crate or far larger. The faces tell only where the
    // shape may cross their edges, so their corridor may run across a ring inside a face where
    // no way goes, while the way in, through a gap, lies in faces the corridor never entered.
    // The crates stand burned in or as the context's movers. Every two free points the reference
    // joins are joined, by legs that meet nothing and no shorter than the shortest way, and no
    // others.
    enum class Crates { Rings, GappedRing };
    struct Layout {
        const char* name;
        Crates crates;
        int faces;        // along each side of the room
        float faceMetres;
        unsigned seed;
        bool burned;
    };
    const Layout layouts[] = {
        {"rings of 4 m crates in 4 m faces, burned", Crates::Rings, 12, 4.0f, 1, true},
        {"rings of 4 m crates in 4 m faces, movers", Crates::Rings, 12, 4.0f, 5, false},
        {"a gapped ring of 96 crates of 1 m in 32 m faces, burned", Crates::GappedRing, 4, 32.0f, 2, true},
        {"a gapped ring of 96 crates of 1 m in 32 m faces, movers", Crates::GappedRing, 4, 32.0f, 3, false},
    };
    const auto shape = Octagon(20, 40);
    for (const Layout& layout : layouts) {
        const std::int32_t room = static_cast<std::int32_t>(std::lround(layout.faces * layout.faceMetres * 100.0f));
        PathMeshFaces faces;
        faces.AddGrid(0, 0, layout.faces, layout.faces, [](float, float) { return 0.0f; }, {}, 0, layout.faceMetres);
        faces.Connect();
        const auto mesh = Load("xml", PathMesh::WriteFaces(faces.Faces(), 1));
        ASSERT_NE(mesh, nullptr) << layout.name;
        std::mt19937 random(layout.seed);
        std::vector<Nav::Point> centres;
        std::int32_t half = 200;
        // Where the goals of half the queries lie (the whole room for rings that may be anywhere).
        std::int32_t inLow = 300, inHigh = room - 300;
        if (layout.crates == Crates::Rings) {
            // Three rings round, their crates apart by the ring's own gap or now and then by
            // another (the small shape needs 80 units to pass), now and then one left out, and
            // crates strewn about them.
            AddCrateRings(random, room, {40, 40, 120, 120, 160, 120}, centres);
            std::uniform_int_distribution<std::int64_t> anywhere(300, room - 300);
            for (int loose = 0; loose < 20; ++loose) {
                const std::int64_t x = anywhere(random), y = anywhere(random);
                centres.push_back({x, y});
            }
        } else {
            // 24 crates a side round the middle of the room, too close for the shape to pass
            // between, but for one left out.
            half = 50;
            constexpr int kSide = 24;
            constexpr std::int64_t kPitch = 140;
            const std::int64_t low = room / 2 - kSide * kPitch / 2;
            std::uniform_int_distribution<int> gapAt(0, 4 * kSide - 1);
            const int gap = gapAt(random);
            const int dx[4] = {1, 0, -1, 0}, dy[4] = {0, 1, 0, -1};
            std::int64_t x = low, y = low;
            for (int i = 0; i < 4 * kSide; ++i) {
                if (i != gap)
                    centres.push_back({x, y});
                x += dx[i / kSide] * kPitch;
                y += dy[i / kSide] * kPitch;
            }
            inLow = static_cast<std::int32_t>(low + 100);
            inHigh = static_cast<std::int32_t>(low + kSide * kPitch - 100);
        }
        const std::int32_t xy[8] = {-half, half, half, half, half, -half, -half, -half};
        const Owned<iShape> crate(engine->NewShape(4, xy));
        iCollisionContext* context = mesh->NewContext();
        std::vector<iMover*> movers;
        std::vector<std::array<double, 4>> squares;
        for (const Nav::Point& c : centres) {
            iMover* mover = mesh->PlaceMover(crate.get(), mesh->PositionAt3D(std::int32_t(c.x), std::int32_t(c.y), 10));
            ASSERT_NE(mover, nullptr) << layout.name;
            movers.push_back(mover);
            context->Add(mover);
            squares.push_back({double(c.x - half), double(c.y - half), double(c.x + half), double(c.y + half)});
        }
        if (layout.burned) {
            mesh->BurnContext(context);
            context->Release();
            context = nullptr;
        }
        mesh->GenerateCollisionPreprocessing(shape.get());
        mesh->GeneratePathPreprocessing(shape.get());
        const TestSupport::ShortestWays reference(room, 20, 40, squares);
        std::uniform_int_distribution<std::int32_t> anywhere(300, room - 300), inside(inLow, inHigh);
        int asked = 0, joined = 0, stops = 0;
        while (asked < 60) {
            // One draw after another: the order of a call's arguments is the compiler's.
            const std::int32_t x0 = anywhere(random), y0 = anywhere(random);
            const bool in = asked % 2 == 0;
            const std::int32_t x1 = in ? inside(random) : anywhere(random), y1 = in ? inside(random) : anywhere(random);
            const NavPosition from = mesh->PositionAt3D(x0, y0, 10), to = mesh->PositionAt3D(x1, y1, 10);
            if (mesh->CollidesAt(shape.get(), context, from) || mesh->CollidesAt(shape.get(), context, to))
                continue;
            ++asked;
            const std::string query = std::string(layout.name) + ": " + std::to_string(x0) + ", " + std::to_string(y0) +
                                      " to " + std::to_string(x1) + ", " + std::to_string(y1);
            const double shortest = reference.Shortest(x0, y0, x1, y1);
            const Owned<iPath> path(mesh->ShortestPath(shape.get(), context, from, to, nullptr));
            if (!std::isfinite(shortest)) {
                EXPECT_EQ(path, nullptr) << query << ": no way joins them";
                continue;
            }
            ++joined;
            if (path == nullptr) {
                ADD_FAILURE() << query << ": no path, where the shortest way is " << shortest;
                continue;
            }
            EXPECT_GE(path->Length(), shortest - 1.0) << query;
            for (int i = 0; i + 1 < path->Size(); ++i)
                EXPECT_FALSE(mesh->CollidesAlong(shape.get(), context, path->Point(i), path->Point(i + 1))) << query << ", leg " << i;
            // A budget of a quarter of the steps taken (asked every other step) stops the search
            // where it stands, however far the faces it searches over have grown.
            const std::uint64_t steps = static_cast<Nav::GroundMesh&>(*mesh).LastSearchWork().steps;
            if (steps < 64)
                continue;
            CountingBudget budget(static_cast<int>(steps / 8));
            const Owned<iPath> stopped(mesh->ShortestPath(shape.get(), context, from, to, &budget));
            if (budget.stopped) {
                ++stops;
                EXPECT_EQ(stopped, nullptr) << query;
                EXPECT_LE(static_cast<Nav::GroundMesh&>(*mesh).LastSearchWork().steps, steps / 4) << query;
            }
        }
        EXPECT_GT(joined, 20) << layout.name;
        EXPECT_GT(stops, 10) << layout.name;
        if (context != nullptr)
            context->Release();
        for (iMover* mover : movers)
            mover->Release();
    }
}

} // namespace
} // namespace GAME
