// The terrain's editor drawing through the primitive drawer on the software back end: the border
// lines and the impassable cells, what reaches the device's draw calls, and long drawings that
// would overrun one run of the drawer.
#include "terrain/Terrain.h"

#include "graphics/GraphicsCanvas.h"
#include "graphics/GraphicsEngine.h"
#include "graphics/device/RenderDynamicVertexBuffer.h"
#include "graphics/drawing/GraphicsPrimitiveDrawer.h"
#include "graphics/shaders/GraphicsShader2.h"

#include "GraphicsBuilder/SampleShaders.h"
#include "GraphicsBuilder/ShaderFileWriter.h"
#include "support/DynamicVertices.h"
#include "support/RunningEngine.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace GAME {
namespace {

using Drawer = GraphicsPrimitiveDrawer;
using Tools::ShaderFileWriter;

// Files for the running engine: the basic shader always, and the overlay shader under
// Terrain::kImpassableShaderFile only when asked, so that the fixture without it can check that
// impassable cells then draw nothing.
std::vector<std::pair<std::string, std::string>> ShaderFiles(bool withImpassable)
{
    std::vector<std::pair<std::string, std::string>> files = {
        {"Shaders/Basic.ssh", ShaderFileWriter::WriteForAllGenerations(Tools::MakeBasicShader())}};
    if (withImpassable)
        files.emplace_back(Terrain::kImpassableShaderFile,
                           ShaderFileWriter::WriteForAllGenerations(Tools::MakeOverlayShader()));
    return files;
}

class TerrainDebugDrawTest : public ::testing::Test {
protected:
    explicit TerrainDebugDrawTest(bool withImpassable = true) : running(ShaderFiles(withImpassable))
    {
        // The drawer in Draw uses the basic shader, so it is made available before any test draws.
        running.Graphics().GetBasicShader()->EnsureAvailable();
        // The terrain takes its own count of the same shader; it must be loaded before drawing.
        impassable = running.Graphics().LoadShader2(Terrain::kImpassableShaderFile);
        // Without the shader file the load can give null, as in the fixture without it; the guard
        // skips EnsureAvailable then.
        if (impassable != nullptr)
            impassable->EnsureAvailable();
    }
    // Releases the count on the shader that this fixture's constructor took.
    ~TerrainDebugDrawTest() override { running.Graphics().UnloadShader2(impassable); }

    // Draws with a fresh drawer (flushed when it goes) after clearing the recorded calls.
    template <class F>
    void Draw(F draw)
    {
        // Clearing first keeps calls from the constructor or from an earlier Draw out of Draws;
        // the calls are all recorded once this scope ends and the drawer goes.
        running.Control().ClearCalls();
        Drawer drawer(*running.Graphics().GetCanvas());
        drawer.SetShader(running.Graphics().GetBasicShader());
        draw(drawer);
    }

    // The tests read each recorded DrawDynamic call's primitive type as Int(1) and its vertex
    // count as Int(2).
    std::vector<SoftRenderCall> Draws() { return running.Control().GetCalls("DrawDynamic"); }

    unsigned int DrawnVertices()
    {
        unsigned int total = 0;
        // Sums the vertex counts over every call, so a drawing split over several runs is counted
        // whole.
        for (const SoftRenderCall& call : Draws())
            total += static_cast<unsigned int>(call.Int(2));
        return total;
    }

    // The first vertex records of the canvas's dynamic vertex buffer (the last batch drawn).
    std::vector<Drawer::Vertex> Vertices(unsigned int count)
    {
        // Only the last batch is left in the buffer, so this suits drawings that make a single
        // call.
        return TestSupport::ReadDynamicVertices<Drawer::Vertex>(*running.Graphics().GetCanvas(), count);
    }

    TestSupport::RunningEngine running;
    GraphicsShader2* impassable = nullptr;
};

class TerrainDebugDrawWithoutShaderTest : public TerrainDebugDrawTest {
protected:
    TerrainDebugDrawWithoutShaderTest() : TerrainDebugDrawTest(false) {}
};

TEST_F(TerrainDebugDrawTest, BorderFollowsTheFourEdgesAtTheSampleHeights)
{
    Terrain terrain(nullptr);
    // 4 x 2 cells give 5 x 3 samples; the far corner sample (4, 2) is raised to 3.
    terrain.New(4, 2);
    terrain.SetBaseHeight(4, 2, 3.0f);
    Draw([&](Drawer& drawer) { terrain.RenderBorder(drawer); });

    // Four segments along each row edge and two along each column edge.
    const std::vector<SoftRenderCall> draws = Draws();
    ASSERT_EQ(draws.size(), 1u);
    EXPECT_EQ(draws[0].Int(1), RENDER_PRIMITIVE_LINE_LIST);
    // A line list takes two vertices per segment: 4 + 4 + 2 + 2 = 12 segments make 24 vertices.
    ASSERT_EQ(draws[0].Int(2), 24);
    const std::vector<Drawer::Vertex> vertices = Vertices(24);
    bool cornerRaised = false;
    for (const Drawer::Vertex& v : vertices) {
        const float x = v.position[0];
        const float z = v.position[2];
        EXPECT_TRUE(x == 0.0f || x == 4.0f || z == 0.0f || z == 2.0f) << x << ", " << z << " is not on an edge";
        // Only vertices at the raised corner (4, 2) sit at height 3; every other vertex lies on
        // the flat base.
        EXPECT_EQ(v.position[1], x == 4.0f && z == 2.0f ? 3.0f : 0.0f);
        cornerRaised |= x == 4.0f && z == 2.0f;
        EXPECT_EQ((std::array<std::uint8_t, 4>{v.colour[0], v.colour[1], v.colour[2], v.colour[3]}),
                  (std::array<std::uint8_t, 4>{255, 255, 255, 255}));
    }
    EXPECT_TRUE(cornerRaised);
}

TEST_F(TerrainDebugDrawTest, ImpassableCellsAreAChequerMappedThroughTheCoords)
{
    Terrain terrain(nullptr);
    terrain.New(4, 4);
    terrain.SetBaseHeight(1, 0, 2.0f);
    // Only cells (0, 0) and (1, 0) are given 2, and those are the two cells expected in the
    // drawing.
    terrain.SetPassable(0, 0, 2);
    terrain.SetPassable(1, 0, 2);
    const Coords moved = Coords::Translation(Vec3(10.0f, 0.0f, 20.0f));
    // The cells are drawn through the translation (10, 0, 20), which the checks below subtract
    // again.
    Draw([&](Drawer& drawer) { terrain.RenderImpassableAreas(drawer, moved); });

    const std::vector<SoftRenderCall> draws = Draws();
    ASSERT_EQ(draws.size(), 1u);
    EXPECT_EQ(draws[0].Int(1), RENDER_PRIMITIVE_TRIANGLE_LIST);
    ASSERT_EQ(draws[0].Int(2), 12) << "two triangles for each of the two impassable cells";
    const std::vector<Drawer::Vertex> vertices = Vertices(12);
    const auto red = Drawer::EncodeColor(Color(1.0f, 0.0f, 0.0f, 0.25f));
    const auto dark = Drawer::EncodeColor(Color(0.0f, 0.0f, 0.0f, 0.25f));
    for (int i = 0; i < 12; ++i) {
        const Drawer::Vertex& v = vertices[std::size_t(i)];
        // Vertices come six per cell, two triangles sharing no vertex, with cell (0, 0) first, so
        // vertex i belongs to cell i / 6.
        const int cell = i / 6;
        EXPECT_EQ((std::array<std::uint8_t, 4>{v.colour[0], v.colour[1], v.colour[2], v.colour[3]}),
                  cell == 0 ? red : dark)
            << "cell (0, 0) has both coordinates even, cell (1, 0) not";
        const float x = v.position[0] - 10.0f;
        const float z = v.position[2] - 20.0f;
        EXPECT_GE(x, float(cell));
        EXPECT_LE(x, float(cell + 1));
        EXPECT_GE(z, 0.0f);
        EXPECT_LE(z, 1.0f);
        // The raised sample (1, 0) is a corner of both cells, so vertices there sit at height 2 in
        // each cell.
        EXPECT_EQ(v.position[1], x == 1.0f && z == 0.0f ? 2.0f : 0.0f);
    }
}

// One run of the drawer holds 1,000 vertices and drops the rest: long drawings restart their run.
TEST_F(TerrainDebugDrawTest, LongDrawingsLoseNoVertex)
{
    Terrain terrain(nullptr);
    terrain.New(128, 64);
    // Every one of the 128 x 64 cells is impassable: 6 * 8192 = 49152 vertices, far more than one
    // run holds.
    for (int z = 0; z < 64; ++z) {
        for (int x = 0; x < 128; ++x)
            terrain.SetPassable(x, z, 2);
    }
    Draw([&](Drawer& drawer) { terrain.RenderBorder(drawer); });
    // The border has 128 + 64 + 128 + 64 = 384 segments of two vertices each, 768 vertices in all.
    EXPECT_EQ(DrawnVertices(), 2u * 2u * (128u + 64u));
    Draw([&](Drawer& drawer) { terrain.RenderImpassableAreas(drawer, Coords()); });
    EXPECT_EQ(DrawnVertices(), 6u * 128u * 64u);
    // No call may pass kMaxVertices, so at 1,000 per run the cells need at least 50 calls.
    for (const SoftRenderCall& call : Draws())
        EXPECT_LE(call.Int(2), std::int64_t(Drawer::kMaxVertices));
}

TEST_F(TerrainDebugDrawWithoutShaderTest, ImpassableCellsNeedTheirShader)
{
    Terrain terrain(nullptr);
    terrain.New(4, 4);
    terrain.SetPassable(0, 0, 2);
    Draw([&](Drawer& drawer) {
        // With no impassable shader loaded the cells add nothing, checked while the drawer still
        // holds its pending vertices.
        terrain.RenderImpassableAreas(drawer, Coords());
        EXPECT_EQ(drawer.GetNumPendingVertices(), 0u);
        terrain.RenderBorder(drawer);
    });
    const std::vector<SoftRenderCall> draws = Draws();
    ASSERT_EQ(draws.size(), 1u) << "the border still draws with the drawer's own shader";
    EXPECT_EQ(draws[0].Int(1), RENDER_PRIMITIVE_LINE_LIST);
}

} // namespace
} // namespace GAME
