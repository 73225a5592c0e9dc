// The editor's drawing of sector layers through the primitive drawer on the software back end:
// the cells of each sector in its checkerboard just above the terrain, the white borders between
// cells of different values, long drawings cut into runs the drawer can hold, and, in pixels, a
// painted area across two regions seen from above.
#include "world/sectors/SectorLayers.h"

#include "data/streams/BinaryReader.h"
#include "data/streams/BinaryWriter.h"
#include "graphics/GraphicsCanvas.h"
#include "graphics/GraphicsEngine.h"
#include "graphics/RenderDevice.h"
#include "graphics/device/RenderDynamicVertexBuffer.h"
#include "graphics/drawing/GraphicsPrimitiveDrawer.h"
#include "graphics/scene/Camera.h"
#include "graphics/shaders/GraphicsShader2.h"
#include "terrain/Terrain.h"
#include "world/World.h"
#include "world/regions/Level.h"
#include "world/regions/Region.h"
#include "world/sectors/SectorDataManager.h"

#include "GraphicsBuilder/SampleShaders.h"
#include "GraphicsBuilder/ShaderFileWriter.h"
#include "support/DynamicVertices.h"
#include "support/MathTestUtil.h"
#include "support/RunningEngine.h"
#include "support/WorldBuilder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace GAME {
namespace {

using Drawer = GraphicsPrimitiveDrawer;
using TestSupport::RunningEngine;

std::array<std::uint8_t, 4> ColourOf(const Drawer::Vertex& v)
{
    return {v.colour[0], v.colour[1], v.colour[2], v.colour[3]};
}

class SectorLayersDrawingTest : public ::testing::Test {
protected:
    static constexpr int kWidth = 192;
    static constexpr int kHeight = 192;

    SectorLayersDrawingTest()
        : running({{"Shaders/Basic.ssh", Tools::ShaderFileWriter::WriteForAllGenerations(Tools::MakeBasicShader())}},
                  RunningEngine::Setup::Sized(kWidth, kHeight)),
          records(running.Engine().GetSectorDataManager())
    {
        running.Graphics().GetBasicShader()->EnsureAvailable();
    }

    // A region of the engine's world at the offset with a flat terrain of cells x cells.
    Region* AddRegion(const char* name, const IntVec3& offset, std::unique_ptr<Terrain>& terrain, unsigned int cells)
    {
        Region* region = TestSupport::AddTestRegion(*running.Engine().GetWorld(), name, offset);
        terrain = std::make_unique<Terrain>(region);
        terrain->New(cells, cells);
        return region;
    }

    // A name record of the two colours, read from a sector-data stream as a world brings it.
    UniqueId AddRecord(const Color& alpha, const Color& omega)
    {
        const UniqueId id = UniqueId::Generate();
        BinaryWriter writer;
        writer.WriteUInt32(1);
        writer.WriteUInt32(4);
        writer.WriteUInt32(1); // fog
        writer.WriteUInt32(0);
        writer.WriteUInt32(2); // name
        writer.WriteUInt32(1);
        writer.WriteUInt32(1);
        writer.WriteString("painted");
        id.Write(writer);
        for (const Color& c : {alpha, omega})
            for (const float channel : {c.r, c.g, c.b, c.a})
                writer.WriteFloat(channel);
        writer.WriteString("tagPainted");
        writer.WriteBool(false);
        writer.WriteBool(true);
        writer.WriteUInt32(2); // ambient
        writer.WriteUInt32(0);
        writer.WriteUInt32(1); // boss
        writer.WriteUInt32(0);
        BinaryReader reader(writer.GetBuffer(), writer.GetSize());
        EXPECT_TRUE(records.Load(reader));
        return id;
    }

    static void Paint(SectorLayers& layers, const UniqueId& id, int x0, int z0, int x1, int z1)
    {
        ASSERT_TRUE(layers.PrimeForEdit(SECTOR_NAME, id));
        for (int z = z0; z <= z1; ++z)
            for (int x = x0; x <= x1; ++x)
                layers.Edit(x, z, true);
    }

    // Draws with a fresh drawer (flushed when it goes) after clearing the recorded calls.
    template <class F>
    void Draw(F draw)
    {
        running.Control().ClearCalls();
        Drawer drawer(*running.Graphics().GetCanvas());
        draw(drawer);
    }

    std::vector<SoftRenderCall> Draws() { return running.Control().GetCalls("DrawDynamic"); }

    // The first vertex records of the canvas's dynamic vertex buffer (the last batch drawn).
    std::vector<Drawer::Vertex> Vertices(unsigned int count)
    {
        return TestSupport::ReadDynamicVertices<Drawer::Vertex>(*running.Graphics().GetCanvas(), count);
    }

    RunningEngine running;
    SectorDataManager& records;
};

// Three painted cells of two sectors on a 4 x 3 grid over a terrain with one raised sample, in a
// region 4 units along x and 5 along z from the world origin:
//     z = 0:  A A . .
//     z = 1:  . B . .
// Squares of the checkerboard count from the world origin: cell (0, 0) lies at (4, 5) of the
// world (squares 0 and 1: the second colour), (1, 0) at (5, 5) (squares 1 and 1: the first).
TEST_F(SectorLayersDrawingTest, CellsInTheirCheckerboardAndBordersWhereValuesChange)
{
    std::unique_ptr<Terrain> terrain;
    AddRegion("r", IntVec3(4, 0, 5), terrain, 4);
    terrain->SetBaseHeight(1, 1, 2.0f);
    const UniqueId a = AddRecord(Color(1, 0, 0, 0.5f), Color(0, 1, 0, 0.5f));
    const UniqueId b = AddRecord(Color(0, 0, 1, 0.5f), Color(1, 1, 0, 0.5f));
    records.SetCurrentLayer(SECTOR_NAME);
    SectorLayers layers;
    layers.Initialize(4, 3);
    layers.SetHeightCallbacks(terrain.get(), nullptr);
    Paint(layers, a, 0, 0, 1, 0);
    Paint(layers, b, 1, 1, 1, 1);
    Draw([&](Drawer& drawer) { layers.Render(drawer); });

    // The drawer has no camera: the vertices stay in the region's coordinates.
    const std::vector<SoftRenderCall> draws = Draws();
    ASSERT_EQ(draws.size(), 2u);
    EXPECT_EQ(draws[0].Int(1), RENDER_PRIMITIVE_TRIANGLE_LIST);
    EXPECT_EQ(draws[0].Int(2), 18) << "two triangles a cell";
    EXPECT_EQ(draws[1].Int(1), RENDER_PRIMITIVE_LINE_LIST);
    ASSERT_EQ(draws[1].Int(2), 12) << "six edges between cells of different values";

    // The lines were drawn last: their vertices are in the buffer.
    const auto white = Drawer::EncodeColor(Color(1, 1, 1, 1));
    std::vector<std::pair<Vec3, Vec3>> lines;
    const std::vector<Drawer::Vertex> lineVertices = Vertices(12);
    for (std::size_t i = 0; i < 12; i += 2) {
        const Drawer::Vertex& from = lineVertices[i];
        const Drawer::Vertex& to = lineVertices[i + 1];
        EXPECT_EQ(ColourOf(from), white);
        lines.emplace_back(Vec3(from.position[0], from.position[1], from.position[2]),
                           Vec3(to.position[0], to.position[1], to.position[2]));
    }
    const float lift = 0.755f;
    const std::vector<std::pair<Vec3, Vec3>> expected = {
        {{0, lift, 1}, {1, lift + 2.0f, 1}},     // (0, 0) above (0, 1), ending at the raised sample
        {{2, lift, 0}, {2, lift, 1}},            // (1, 0) beside (2, 0)
        {{1, lift + 2.0f, 1}, {2, lift, 1}},     // (1, 0) above (1, 1)
        {{1, lift + 2.0f, 1}, {1, lift, 2}},     // (0, 1) beside (1, 1)
        {{2, lift, 1}, {2, lift, 2}},            // (1, 1) beside (2, 1)
        {{1, lift, 2}, {2, lift, 2}},            // (1, 1) above (1, 2)
    };
    for (const auto& line : expected) {
        const bool found = std::any_of(lines.begin(), lines.end(), [&](const auto& drawn) {
            const auto near = [](const Vec3& p, const Vec3& q) { return (p - q).Length() < 1e-5f; };
            return (near(drawn.first, line.first) && near(drawn.second, line.second)) ||
                   (near(drawn.first, line.second) && near(drawn.second, line.first));
        });
        EXPECT_TRUE(found) << "no line from " << line.first << " to " << line.second;
    }

    // One sector everywhere has no borders: its cells are the last batch drawn.
    SectorLayers full;
    full.Initialize(4, 3);
    full.SetHeightCallbacks(terrain.get(), nullptr);
    ASSERT_TRUE(full.PrimeForEdit(SECTOR_NAME, b));
    full.Fill();
    Draw([&](Drawer& drawer) { full.Render(drawer); });
    const std::vector<SoftRenderCall> filled = Draws();
    ASSERT_EQ(filled.size(), 1u);
    ASSERT_EQ(filled[0].Int(2), 6 * 12);
    const std::vector<Drawer::Vertex> cells = Vertices(6 * 12);
    const auto first = Drawer::EncodeColor(Color(0, 0, 1, 0.5f));
    const auto second = Drawer::EncodeColor(Color(1, 1, 0, 0.5f));
    for (int z = 0, i = 0; z < 3; ++z) {
        for (int x = 0; x < 4; ++x, i += 6) {
            // Squares from the world origin: x + 4 and z + 5, five cells a side.
            const bool same = ((x + 4) / 5) % 2 == ((z + 5) / 5) % 2;
            for (int k = 0; k < 6; ++k) {
                const Drawer::Vertex& v = cells[std::size_t(i + k)];
                EXPECT_EQ(ColourOf(v), same ? first : second) << x << ", " << z;
                const float vx = v.position[0];
                const float vz = v.position[2];
                EXPECT_TRUE(vx == float(x) || vx == float(x + 1));
                EXPECT_TRUE(vz == float(z) || vz == float(z + 1));
                EXPECT_FLOAT_EQ(v.position[1], (vx == 1.0f && vz == 1.0f ? 2.0f : 0.0f) + 0.75f);
            }
        }
    }
}

// A terrain level's layers take one cell per terrain cell: made anew, zeroed, when their size is
// another, the mappings kept; left alone when it already fits.
TEST_F(SectorLayersDrawingTest, ATerrainLevelSizesItsLayersToTheTerrain)
{
    std::unique_ptr<Terrain> terrain;
    Region* region = AddRegion("r", IntVec3(), terrain, 6);
    const UniqueId a = AddRecord(Color(1, 0, 0, 1), Color(0, 1, 0, 1));
    Level level(region);
    SectorLayers& layers = level.GetSectorLayers();
    layers.Initialize(3, 3);
    Paint(layers, a, 1, 1, 1, 1);
    level.SetTerrain(std::move(terrain));

    level.ResizeSectorLayers();
    EXPECT_EQ(layers.GetWidth(), 6u);
    EXPECT_EQ(layers.GetHeight(), 6u);
    EXPECT_EQ(layers.GetValue(SECTOR_NAME, 1, 1), 0);
    ASSERT_EQ(layers.GetMappings(SECTOR_NAME).size(), 1u);

    Paint(layers, a, 5, 5, 5, 5);
    level.ResizeSectorLayers();
    EXPECT_EQ(layers.GetTargetId(SECTOR_NAME, 5, 5), a) << "the right size already: kept";
}

// One run of the drawer holds 1,000 vertices: a large layer is drawn in runs of at most 906,
// every cell and border kept.
TEST_F(SectorLayersDrawingTest, LongDrawingsLoseNoVertex)
{
    std::unique_ptr<Terrain> terrain;
    AddRegion("r", IntVec3(), terrain, 64);
    const UniqueId a = AddRecord(Color(1, 0, 0, 1), Color(0, 1, 0, 1));
    const UniqueId b = AddRecord(Color(0, 0, 1, 1), Color(1, 1, 0, 1));
    records.SetCurrentLayer(SECTOR_NAME);
    SectorLayers layers;
    layers.Initialize(40, 40);
    layers.SetHeightCallbacks(terrain.get(), nullptr);
    // A checkerboard of single cells: every inner edge is a border.
    for (int z = 0; z < 40; ++z) {
        for (int x = 0; x < 40; ++x) {
            ASSERT_TRUE(layers.PrimeForEdit(SECTOR_NAME, (x + z) % 2 ? a : b));
            layers.Edit(x, z, true);
        }
    }
    Draw([&](Drawer& drawer) { layers.Render(drawer); });
    std::int64_t triangles = 0;
    std::int64_t lines = 0;
    for (const SoftRenderCall& call : Draws()) {
        EXPECT_LE(call.Int(2), 906);
        (call.Int(1) == RENDER_PRIMITIVE_TRIANGLE_LIST ? triangles : lines) += call.Int(2);
    }
    EXPECT_EQ(triangles, 6 * 40 * 40);
    EXPECT_EQ(lines, 2 * 2 * 39 * 39) << "right and lower edges of the cells short of the last row and column";
}

// Seen from above: a 10 x 10 area painted across two regions (world x 10 to 19, z 5 to 14; the
// second region starts at world x 16) shows the four 5 x 5 squares of the checkerboard, red and
// blue, the square at world x 15 to 19 one colour on both sides of the regions' seam, with white
// lines round the area and nothing drawn outside it.
TEST_F(SectorLayersDrawingTest, ScreenshotFromAboveAcrossTwoRegions)
{
    std::unique_ptr<Terrain> terrainA;
    std::unique_ptr<Terrain> terrainB;
    Region* a = AddRegion("a", IntVec3(0, 0, 0), terrainA, 16);
    AddRegion("b", IntVec3(16, 0, 0), terrainB, 16);
    const UniqueId id = AddRecord(Color(1, 0, 0, 1), Color(0, 0, 1, 1));
    records.SetCurrentLayer(SECTOR_NAME);
    SectorLayers layersA;
    SectorLayers layersB;
    for (auto [layers, terrain] : {std::pair{&layersA, terrainA.get()}, std::pair{&layersB, terrainB.get()}}) {
        layers->Initialize(16, 16);
        layers->SetHeightCallbacks(terrain, nullptr);
    }
    Paint(layersA, id, 10, 5, 15, 14);
    Paint(layersB, id, 0, 5, 3, 14);

    Camera camera;
    camera.SetCoords(Coords::LookInDirection(Vec3(15, 21, 10), Vec3(0, -1, 0), Vec3(0, 0, 1)));
    camera.SetNearPlane(0.1f);
    camera.SetFarPlane(100.0f);
    const Viewport viewport(0, 0, kWidth, kHeight);
    RenderDevice& device = running.Device();
    ASSERT_TRUE(device.BeginFrame());
    device.SetViewport(viewport);
    device.SetClearColor(Color(0, 0.25f, 0, 1));
    device.Clear(RENDER_CLEAR_COLOR | RENDER_CLEAR_DEPTH);
    {
        Drawer drawer(*running.Graphics().GetCanvas());
        drawer.SetCamera(a, camera, viewport);
        layersA.Render(drawer);
        layersB.Render(drawer);
    }
    device.EndFrame();
    ASSERT_TRUE(running.Graphics().SaveScreenShot("sector-layers.tga"));
    std::vector<Pixel> frame(kWidth * kHeight);
    ASSERT_TRUE(device.ReadFrameBuffer(frame.data(), kWidth, kHeight));

    // The colour (0xRRGGBB) at a point of the world on the painted surface.
    const auto at = [&](float x, float z, int dx = 0, int dy = 0) {
        const Vec2 p = camera.Project(Vec3(x, 0.75f, z), viewport);
        const int px = std::clamp(static_cast<int>(p.x) + dx, 0, kWidth - 1);
        const int py = std::clamp(static_cast<int>(p.y) + dy, 0, kHeight - 1);
        return frame[std::size_t(py) * kWidth + std::size_t(px)] & 0xFFFFFFu;
    };
    constexpr Pixel kRed = 0xFF0000u;
    constexpr Pixel kBlue = 0x0000FFu;
    constexpr Pixel kWhite = 0xFFFFFFu;
    constexpr Pixel kBackground = 0x004000u;
    // Squares (x / 5, z / 5): (2, 1) and (3, 2) have parities that differ (blue), (2, 2) and
    // (3, 1) equal ones (red).
    const struct {
        float x, z;
        Pixel colour;
        const char* what;
    } points[] = {
        {12.5f, 7.5f, kBlue, "square (2, 1)"},
        {12.5f, 12.5f, kRed, "square (2, 2)"},
        {15.5f, 7.5f, kRed, "square (3, 1), in a"},
        {18.0f, 7.5f, kRed, "square (3, 1), in b"},
        {15.5f, 12.5f, kBlue, "square (3, 2), in a"},
        {18.0f, 12.5f, kBlue, "square (3, 2), in b"},
        {14.5f, 7.5f, kBlue, "square (2, 1) at the edge of square (3, 1)"},
        {7.0f, 10.0f, kBackground, "left of the area"},
        {22.0f, 10.0f, kBackground, "right of the area, in b"},
        {15.0f, 3.0f, kBackground, "below the area"},
        {15.0f, 17.0f, kBackground, "above the area"},
    };
    for (const auto& p : points)
        EXPECT_EQ(at(p.x, p.z), p.colour) << p.what << std::hex << ": " << at(p.x, p.z);

    // The border lines: some pixel next to each edge's middle is white.
    const auto whiteNear = [&](float x, float z) {
        for (int dy = -1; dy <= 1; ++dy)
            for (int dx = -1; dx <= 1; ++dx)
                if (at(x, z, dx, dy) == kWhite)
                    return true;
        return false;
    };
    const struct {
        float x, z;
        const char* what;
    } edges[] = {
        {10.0f, 10.5f, "left edge, in a"},
        {20.0f, 10.5f, "right edge, in b"},
        {12.5f, 5.0f, "lower edge, in a"},
        {18.5f, 15.0f, "upper edge, in b"},
    };
    for (const auto& e : edges)
        EXPECT_TRUE(whiteNear(e.x, e.z)) << e.what;
    EXPECT_FALSE(whiteNear(16.0f, 10.5f)) << "no line along the seam of the regions";
}

} // namespace
} // namespace GAME
