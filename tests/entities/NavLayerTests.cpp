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
#include "entities/pathing/library/iShape.h"

#include "FaceLandmarks.h"
#include "GroundMesh.h"
#include "NavCollider.h"
#include "NavEngine.h"
#include "NavShape.h"
#include "ObstacleGrid.h"
#include "ObstacleSet.h"
#include "WallCache.h"
#include "support/PathMeshFaces.h"

#include <gtest/gtest.h>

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

struct Released {
    template <class T>
    void operator()(T* object) const
    {
        if (object != nullptr)
            object->Release();
    }
};
template <class T>
using Owned = std::unique_ptr<T, Released>;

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
}

TEST(NavObstacleIndex, FindsExactlyTheObstaclesWhoseBoxesMeetTheQueryInEveryRange)
{
    // Boxes of every size, some far out, as burned obstacles and as many or few movers.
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
        const Nav::ObstacleSet set(burned, grid, placed);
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
        }
    }
}

// The shortest ways of an octagon among square obstacles in a square room, by a visibility
// graph over the corners of the regions its centre must keep out of, in floating point: what a
// path search must come close to.
class FieldReference {
public:
    FieldReference(double roomSize, double a, double b, const std::vector<std::array<double, 4>>& squares)
        : low_(b), high_(roomSize - b)
    {
        for (const auto& [x0, y0, x1, y1] : squares)
            regions_.push_back({{x0 - b, y1 + a}, {x0 - a, y1 + b}, {x1 + a, y1 + b}, {x1 + b, y1 + a},
                                {x1 + b, y0 - a}, {x1 + a, y0 - b}, {x0 - a, y0 - b}, {x0 - b, y0 - a}});
        for (const Region& region : regions_)
            for (const Corner& c : region)
                if (c.x >= low_ && c.x <= high_ && c.y >= low_ && c.y <= high_ && !Inside(c))
                    corners_.push_back(c);
        const std::size_t n = corners_.size();
        sees_.assign(n * n, 0);
        for (std::size_t i = 0; i < n; ++i)
            for (std::size_t j = i + 1; j < n; ++j)
                sees_[i * n + j] = sees_[j * n + i] = Clear(corners_[i], corners_[j]);
    }

    // Infinite when there is no way.
    double Shortest(double x0, double y0, double x1, double y1) const
    {
        const Corner s{x0, y0}, g{x1, y1};
        if (Clear(s, g))
            return Length(s, g);
        const std::size_t n = corners_.size();
        std::vector<double> best(n, INFINITY);
        std::vector<char> done(n, 0);
        for (std::size_t i = 0; i < n; ++i)
            if (Clear(s, corners_[i]))
                best[i] = Length(s, corners_[i]);
        double answer = INFINITY;
        for (;;) {
            std::size_t u = n;
            for (std::size_t i = 0; i < n; ++i)
                if (!done[i] && best[i] < INFINITY && (u == n || best[i] < best[u]))
                    u = i;
            if (u == n || best[u] >= answer)
                return answer;
            done[u] = 1;
            if (Clear(corners_[u], g))
                answer = std::min(answer, best[u] + Length(corners_[u], g));
            for (std::size_t v = 0; v < n; ++v)
                if (!done[v] && sees_[u * n + v])
                    best[v] = std::min(best[v], best[u] + Length(corners_[u], corners_[v]));
        }
    }

private:
    struct Corner {
        double x, y;
    };
    using Region = std::vector<Corner>;

    static double Length(const Corner& a, const Corner& b) { return std::hypot(a.x - b.x, a.y - b.y); }
    // Clockwise regions: inside is right of every edge.
    static double Side(const Corner& p, const Corner& q, const Corner& r)
    {
        return (q.x - p.x) * (r.y - p.y) - (q.y - p.y) * (r.x - p.x);
    }
    bool Inside(const Corner& c) const
    {
        for (const Region& region : regions_) {
            bool inside = true;
            for (std::size_t i = 0; i < region.size() && inside; ++i)
                inside = Side(region[i], region[(i + 1) % region.size()], c) < -1e-6;
            if (inside)
                return true;
        }
        return false;
    }
    // Whether the segment stays out of every region's interior (touching is free).
    bool Clear(const Corner& a, const Corner& b) const
    {
        for (const Region& region : regions_) {
            double t0 = 0.0, t1 = 1.0;
            for (std::size_t i = 0; i < region.size() && t0 < t1; ++i) {
                const Corner& p = region[i];
                const Corner& q = region[(i + 1) % region.size()];
                // Inside: Side(p, q, point) < 0; linear along the segment.
                const double sa = Side(p, q, a), sb = Side(p, q, b);
                const double scale = std::hypot(q.x - p.x, q.y - p.y);
                const double da = sa / scale, db = sb / scale;
                constexpr double kTouch = 1e-6;
                if (da >= -kTouch && db >= -kTouch)
                    t1 = -1.0;
                else if (da < -kTouch && db < -kTouch)
                    continue;
                else if (da >= -kTouch)
                    t0 = std::max(t0, (da + kTouch) / (da - db));
                else
                    t1 = std::min(t1, (da + kTouch) / (da - db));
            }
            if (t1 - t0 > 1e-9)
                return false;
        }
        return true;
    }

    double low_, high_;
    std::vector<Region> regions_;
    std::vector<Corner> corners_;
    std::vector<char> sees_;
};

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
    const FieldReference reference(kRoom, 20, 40, squares);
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

} // namespace
} // namespace GAME
