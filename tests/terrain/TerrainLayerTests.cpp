/*
 * Tests of texture layers: how painted opacity becomes per-cell visibility states, which layers a
 * box reaches, how layers move, get deleted or replaced, and how the opacity textures follow on
 * the software back end. The fixture builds a 4 by 4 terrain of three layers and gives helpers
 * that paint a layer, print its states as digits, list the layers' surface numbers and query a
 * box. Writing opacity changes no state by itself; a visibility update over a rectangle, or a
 * terrain update after a dirty rectangle is queued, must follow, and the tests keep that order.
 * One test checks that recomputing only a rectangle gives the same states as recomputing
 * everything.
 */
#include "terrain/Terrain.h"

#include "core/objects/ObjectManager.h"
#include "terrain/TerrainBlock.h"
#include "terrain/TerrainType.h"

#include "support/RunningEngine.h"
#include "support/TerrainFixture.h"

#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <string>
#include <vector>

namespace GAME {
namespace {

using namespace TestSupport::WorldRecords;

// A terrain of 4 by 4 cells with three layers: grass at the bottom, dirt, stone on top.
class TerrainLayers : public TestSupport::TerrainFixture {
protected:
    void SetUp() override
    {
        // New runs before any AddLayer, since the layers are sized to the grid it makes.
        terrain.New(4, 4);
        for (const char* record : {kGrassType, kDirtType, kStoneType})
            ASSERT_TRUE(terrain.AddLayer(record));
    }

    // Sets every cell of a layer from a function of (x, z).
    void Paint(unsigned int layer, const std::function<int(int, int)>& opacity)
    {
        // Only the opacity is written; states stay as they were until a visibility update runs.
        for (int z = 0; z < 4; ++z) {
            for (int x = 0; x < 4; ++x)
                terrain.SetLayerOpacity(layer, x, z, std::uint8_t(opacity(x, z)));
        }
    }
    // A layer's states, one row of four digits per z, rows joined by '/'.
    std::string States(unsigned int layer) const
    {
        std::string text;
        // Each row is one z, each digit one cell's state, so "2211/..." means cells 0 and 1 of row
        // 0 are in state 2. The tables read 0 as hidden by an opaque layer above, 1 as clear, 2 as
        // blended and 3 as opaque or showing.
        for (unsigned z = 0; z < 4; ++z) {
            if (z > 0)
                text += '/';
            for (unsigned x = 0; x < 4; ++x)
                text += char('0' + terrain.GetLayerVisibility(layer, x, z));
        }
        return text;
    }
    std::string Surfaces() const
    {
        // One number per layer, bottom first, each followed by a space: the fixture's grass, dirt
        // and stone give "1 2 5 ".
        std::string text;
        for (unsigned i = 0; i < terrain.GetNumTextureLayers(); ++i)
            text += std::to_string(int(terrain.GetLayerTerrainType(i)->GetSurface())) + ' ';
        return text;
    }
    std::vector<unsigned int> LayersIn(float x0, float z0, float x1, float z1) const
    {
        std::vector<unsigned int> layers;
        // The corners become a centre and half extents, with a half height of 10 so height never
        // limits the box; corners 0,1 and 0.4,3 give centre 0.2,0,2 and half 0.2,10,1.
        const Vec3 half((x1 - x0) * 0.5f, 10.0f, (z1 - z0) * 0.5f);
        terrain.GetLayersInBox(layers, ABBox(Vec3(x0 + half.x, 0.0f, z0 + half.z), half));
        return layers;
    }
};

TEST_F(TerrainLayers, NewLayersAndTheirStates)
{
    EXPECT_EQ(Surfaces(), "1 2 5 ");
    // Only layers 1 and 2 start at opacity 0; the bottom layer starts at 255.
    for (unsigned i = 1; i < 3; ++i)
        EXPECT_EQ(terrain.GetLayerOpacity(i, 2, 2), 0u) << "later layers start clear";
    EXPECT_EQ(terrain.GetLayerOpacity(0, 2, 2), 255u);
    EXPECT_EQ(States(2), "1111/1111/1111/1111");
    EXPECT_EQ(States(1), "1111/1111/1111/1111");
    EXPECT_EQ(States(0), "3333/3333/3333/3333") << "the bottom layer shows wherever the layers above are clear";
}

TEST_F(TerrainLayers, VisibilityTable)
{
    const struct {
        const char* name;
        std::function<int(int, int)> dirt, stone;
        const char* stoneStates;
        const char* dirtStates;
        const char* grassStates;
    } cases[] = {
        {"255 hides the layers below", [](int, int) { return 255; }, [](int, int) { return 0; },
         "1111/1111/1111/1111", "3333/3333/3333/3333", "0000/0000/0000/0000"},
        {"5 everywhere is clear", [](int, int) { return 5; }, [](int, int) { return 5; },
         "1111/1111/1111/1111", "1111/1111/1111/1111", "3333/3333/3333/3333"},
        {"6 somewhere is partial", [](int, int) { return 0; }, [](int x, int z) { return x == 0 && z == 0 ? 6 : 5; },
         "2211/2211/1111/1111", "1111/1111/1111/1111", "3333/3333/3333/3333"},
        {"250 is opaque, 249 is not", [](int, int) { return 0; },
         [](int x, int z) { return x == 3 && z == 3 ? 249 : 250; }, "3333/3333/3322/3322", "0000/0000/0011/0011",
         "0000/0000/0033/0033"},
        {"one cell changes its neighbours", [](int, int) { return 128; },
         [](int x, int z) { return x == 3 && z == 0 ? 0 : 255; }, "3322/3322/3333/3333", "0022/0022/0000/0000",
         "0033/0033/0000/0000"},
        {"a hidden layer hides the ones below", [](int x, int) { return x < 2 ? 255 : 0; },
         [](int, int) { return 255; }, "3333/3333/3333/3333", "0000/0000/0000/0000", "0000/0000/0000/0000"},
    };
    // Each case paints every cell of both upper layers, so nothing from an earlier case is left
    // over.
    for (const auto& c : cases) {
        Paint(1, c.dirt);
        Paint(2, c.stone);
        // The tables show a cell's state depends on the samples in the 3 by 3 cells around it,
        // clipped to the grid: stone 6 at 0,0 makes cells 0..1 on both axes partial. Values up to
        // 5 count as clear and from 250 as opaque.
        terrain.UpdateVisibilityMap(DirtyRect(0, 0, 4, 4));
        EXPECT_EQ(States(2), c.stoneStates) << c.name;
        EXPECT_EQ(States(1), c.dirtStates) << c.name;
        EXPECT_EQ(States(0), c.grassStates) << c.name;
    }
}

TEST_F(TerrainLayers, PaintedRectanglesReachTheStatesAndTheBlocksOnUpdate)
{
    const TerrainBlock* block = terrain.GetBlock(0, 0);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(block->GetLayers(), (std::vector<unsigned>{0}));

    terrain.SetLayerOpacity(2, 1, 1, 255);
    EXPECT_EQ(States(2), "1111/1111/1111/1111") << "painting alone changes no state";
    // Only the rectangle is recomputed: it takes the painted cell and its neighbours.
    terrain.AddOpacityDirtyRect(DirtyRect(0, 0, 3, 3));
    // The update consumes the queued rectangle; states change only now.
    terrain.Update(nullptr, 0, 0);
    // The sample at 1,1 reaches cells 0 to 2 on each axis, giving a 3 by 3 patch of partial stone.
    EXPECT_EQ(States(2), "2221/2221/2221/1111");
    // Stone is blended over part of the block, so grass below still shows and both are listed.
    EXPECT_EQ(block->GetLayers(), (std::vector<unsigned>{0, 2}));

    // A rectangle past the grid is held to it.
    Paint(2, [](int, int) { return 255; });
    terrain.AddOpacityDirtyRect(DirtyRect(-5, -5, 100, 100));
    terrain.Update(nullptr, 0, 0);
    EXPECT_EQ(States(2), "3333/3333/3333/3333");
    // Stone is opaque over every cell, so the block lists stone alone.
    EXPECT_EQ(block->GetLayers(), (std::vector<unsigned>{2}));
}

TEST_F(TerrainLayers, LayersInBoxRunBottomToTopAndStopUnderAnOpaqueLayer)
{
    // Stone covers the two left columns, dirt is blended over the top row.
    Paint(2, [](int x, int) { return x < 2 ? 255 : 0; });
    Paint(1, [](int, int z) { return z == 0 ? 100 : 0; });
    // States must be up to date before the box queries, which read them.
    terrain.UpdateVisibilityMap(DirtyRect(0, 0, 4, 4));

    const struct {
        float x0, z0, x1, z1;
        std::vector<unsigned int> layers;
    } cases[] = {
        {0, 1, 0.4f, 3, {2}},        // all under the opaque stone: nothing below it
        {0, 0, 2.0f, 3, {0, 1, 2}},  // reaches where stone is blended
        {3, 2, 3.2f, 3, {0}},        // dirt and stone clear
        {3, 0, 3.2f, 0.2f, {0, 1}},  // dirt blended, stone clear
        {-9, -9, 99, 99, {0, 1, 2}}, // held to the grid
        {-3, 1, -1.6f, 2, {}},       // wholly beside the grid
        {7, 1, 9, 2, {}},
        {-2, 1, -1.4f, 2, {2}},      // its far edge rounds into column 0
    };
    // Each expected list runs bottom to top and starts at the highest layer that is opaque over
    // the whole box.
    for (const auto& c : cases)
        EXPECT_EQ(LayersIn(c.x0, c.z0, c.x1, c.z1), c.layers) << c.x0 << "," << c.z0 << " .. " << c.x1 << "," << c.z1;

    std::vector<unsigned int> none;
    // A terrain never given New has no grid and no layers, so the query leaves the list empty.
    Terrain empty(nullptr);
    empty.GetLayersInBox(none, ABBox(Vec3(1, 0, 1), Vec3(1, 1, 1)));
    EXPECT_TRUE(none.empty());
}

TEST_F(TerrainLayers, RectanglesAgreeWithTheWholeTerrain)
{
    // Two terrains of 16 by 16 cells and four layers painted alike: one recomputes only around
    // what was painted, the other everything.
    Terrain whole(nullptr);
    terrain.New(16, 16);
    whole.New(16, 16);
    for (const char* record : {kGrassType, kDirtType, kStoneType, kDirtType}) {
        ASSERT_TRUE(terrain.AddLayer(record));
        ASSERT_TRUE(whole.AddLayer(record));
    }
    // A fixed seed makes every round, and any failing one, repeat exactly.
    std::mt19937 random(26);
    const int values[] = {0, 5, 6, 128, 249, 250, 255};
    for (int round = 0; round < 60; ++round) {
        const int x = int(random() % 16);
        const int z = int(random() % 16);
        // The size is drawn so the rectangle stays inside the grid: from x 10 the width is 1 to 6.
        const int w = 1 + int(random() % (16 - x));
        const int h = 1 + int(random() % (16 - z));
        const unsigned layer = 1 + random() % 3;
        const std::uint8_t value = std::uint8_t(values[random() % 7]);
        for (int cz = z; cz < z + h; ++cz) {
            for (int cx = x; cx < x + w; ++cx) {
                terrain.SetLayerOpacity(layer, cx, cz, value);
                whole.SetLayerOpacity(layer, cx, cz, value);
            }
        }
        // The rectangle is grown by one cell each side because a sample also changes the states of
        // its neighbouring cells.
        terrain.UpdateVisibilityMap(DirtyRect(x - 1, z - 1, w + 2, h + 2));
        whole.UpdateVisibilityMap(DirtyRect(0, 0, 16, 16));
        for (unsigned l = 0; l < 4; ++l) {
            for (unsigned cz = 0; cz < 16; ++cz) {
                for (unsigned cx = 0; cx < 16; ++cx)
                    ASSERT_EQ(terrain.GetLayerVisibility(l, cx, cz), whole.GetLayerVisibility(l, cx, cz))
                        << "round " << round << " layer " << l << " cell " << cx << "," << cz;
            }
        }
    }
}

TEST_F(TerrainLayers, DeletingAndMoving)
{
    // Dirt rises by 60 per column and stone by 60 per row, so column or row 3 holds 180.
    Paint(1, [](int x, int) { return x * 60; });
    Paint(2, [](int, int z) { return z * 60; });

    // At the ends nothing moves.
    terrain.MoveUpLayer(0);
    terrain.MoveDownLayer(2);
    terrain.MoveDownLayer(7);
    EXPECT_EQ(Surfaces(), "1 2 5 ");

    // Moving up lowers the index: stone goes from 2 to 1.
    terrain.MoveUpLayer(2);
    EXPECT_EQ(Surfaces(), "1 5 2 ");
    // Layer 1 is now stone, whose row 3 holds 180.
    EXPECT_EQ(terrain.GetLayerOpacity(1, 0, 3), 180u) << "the opacity moves with its layer";
    terrain.MoveDownLayer(1);
    EXPECT_EQ(Surfaces(), "1 2 5 ");

    // Deleting the bottom layer makes the next one the bottom, fully opaque.
    terrain.DeleteLayer(0);
    EXPECT_EQ(Surfaces(), "2 5 ");
    for (unsigned z = 0; z < 4; ++z) {
        for (unsigned x = 0; x < 4; ++x)
            EXPECT_EQ(terrain.GetLayerOpacity(0, x, z), 255u) << x << "," << z;
    }
    EXPECT_EQ(terrain.GetLayerOpacity(1, 0, 3), 180u);
    // Row 0 of stone holds 0 yet shows state 2, since row 1's 60 reaches it through the
    // neighbourhood.
    EXPECT_EQ(States(1), "2222/2222/2222/2222");
    EXPECT_EQ(States(0), "3333/3333/3333/3333");
    // An index past the layers deletes nothing.
    terrain.DeleteLayer(5);
    EXPECT_EQ(terrain.GetNumTextureLayers(), 2u);
    terrain.DeleteLayer(1);
    terrain.DeleteLayer(0);
    EXPECT_EQ(terrain.GetNumTextureLayers(), 0u);
    // With no layers left the block lists none.
    EXPECT_TRUE(terrain.GetBlock(0, 0)->GetLayers().empty());
}

TEST_F(TerrainLayers, RecordsThatAreNotTerrainTypes)
{
    // Objects are counted so a rejected record can be seen not to leave an object behind.
    const unsigned int objects = ObjectManager::Get()->GetNumObjects();
    EXPECT_FALSE(terrain.AddLayer(kNotAnEntity)) << "a record of another class";
    EXPECT_FALSE(terrain.AddLayer("records/terrain/missing.dbr"));
    EXPECT_FALSE(terrain.AddLayer(""));
    EXPECT_EQ(terrain.GetNumTextureLayers(), 3u);
    // Objects made for a rejected record are only pending; destroying the pending ones lets the
    // count return.
    ObjectManager::Get()->DestroyPendingObjects(UINT_MAX);
    EXPECT_EQ(ObjectManager::Get()->GetNumObjects(), objects) << "the stray object is destroyed";

    // Neither record is a terrain type, so layer 1 keeps dirt, as the next check shows.
    terrain.SetLayerTerrainType(1, kNotAnEntity);
    terrain.SetLayerTerrainType(1, "records/terrain/missing.dbr");
    EXPECT_EQ(Surfaces(), "1 2 5 ");
    terrain.SetLayerTerrainType(1, kStoneType);
    EXPECT_EQ(Surfaces(), "1 5 5 ");
    // Index 9 is past the layers; the count below shows it leaves no object behind.
    terrain.SetLayerTerrainType(9, kGrassType);
    ObjectManager::Get()->DestroyPendingObjects(UINT_MAX);
    EXPECT_EQ(ObjectManager::Get()->GetNumObjects(), objects) << "the replaced type is destroyed";
}

// The opacity textures through the software back end: made with the layer, rewritten on request,
// released with it and made again after a device reset.
TEST(TerrainLayerTextures, FollowTheOpacity)
{
    // A fresh engine on its own database, so the count of live textures starts from a known
    // baseline.
    TestSupport::RunningEngine running({{"database.arz", TestSupport::WorldTestData::BuildDatabase()}});
    SoftRenderControl& control = running.Control();
    const int before = control.GetLiveResourceCount(SoftResourceKind::Texture);
    {
        Terrain terrain(nullptr);
        terrain.New(8, 4);
        ASSERT_TRUE(terrain.AddLayer(kGrassType));
        ASSERT_TRUE(terrain.AddLayer(kDirtType));
        // Each added layer makes one opacity texture.
        EXPECT_EQ(control.GetLiveResourceCount(SoftResourceKind::Texture), before + 2);

        const auto texel = [&](unsigned layer, int x, int z) {
            std::vector<Pixel> pixels;
            int width = 0;
            int height = 0;
            EXPECT_TRUE(control.ReadTexture(terrain.GetLayerOpacityTexture(layer), 0, pixels, width, height));
            EXPECT_EQ(width, 8);
            EXPECT_EQ(height, 4);
            // Pixels run row by row, 8 to a row; the lowest byte of a texel holds the opacity, and
            // -1 stands for a failed read.
            return pixels.empty() ? -1 : int(pixels[std::size_t(z) * 8 + x] & 0xFF);
        };
        EXPECT_EQ(texel(0, 7, 3), 255);
        EXPECT_EQ(texel(1, 7, 3), 0);
        terrain.SetLayerOpacity(1, 7, 3, 90);
        EXPECT_EQ(texel(1, 7, 3), 0) << "painting alone leaves the texture";
        // Only this call writes layer 1's painted opacity into its texture.
        terrain.UpdateLayerOpacity(1);
        EXPECT_EQ(texel(1, 7, 3), 90);

        terrain.PreDeviceReset();
        // Before a reset every layer texture is released and its pointer cleared.
        EXPECT_EQ(control.GetLiveResourceCount(SoftResourceKind::Texture), before);
        EXPECT_EQ(terrain.GetLayerOpacityTexture(1), nullptr);
        terrain.PostDeviceReset();
        EXPECT_EQ(texel(1, 7, 3), 90) << "made again from the opacity";

        // The new bottom layer's texture shows it fully opaque.
        terrain.DeleteLayer(0);
        // Deleting a layer releases its texture, leaving one.
        EXPECT_EQ(control.GetLiveResourceCount(SoftResourceKind::Texture), before + 1);
        EXPECT_EQ(texel(0, 7, 3), 255);
    }
    // The terrain is gone at the brace above; destroying pending objects brings the texture count
    // back to the baseline.
    ObjectManager::Get()->DestroyPendingObjects(UINT_MAX);
    EXPECT_EQ(control.GetLiveResourceCount(SoftResourceKind::Texture), before);
}

} // namespace
} // namespace GAME
