// Terrain blocks and their grass on the software back end: where blades grow (read back from the
// blade buffers), how the spring grid moves and settles, and when the grass buffers go back to
// the terrain's pool. Also the surface a ray reports from the layers at the hit cell.
#include "terrain/TerrainBlock.h"

#include "core/Engine.h"
#include "core/math/MathUtil.h"
#include "core/objects/ObjectManager.h"
#include "core/text/Options.h"
#include "entities/PhysicsGrassWind.h"
#include "graphics/GraphicsEngine.h"
#include "graphics/device/RenderVertexBuffer.h"
#include "terrain/Terrain.h"
#include "terrain/TerrainType.h"

#include "DatabaseBuilder/DatabaseBuilder.h"
#include "support/RunningEngine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <set>
#include <string>
#include <vector>

namespace GAME {
namespace {

// Terrain types for grass: every lattice point accepted (spacing 0, one variation) unless a
// record says otherwise.
constexpr const char* kLawn = "records/grass/lawn.dbr";         // blades 2.0 high, 0.5 wide
constexpr const char* kShort = "records/grass/short.dbr";       // blades 1.5 high
constexpr const char* kBare = "records/grass/bare.dbr";         // no blade texture, surface stone
constexpr const char* kNoVariety = "records/grass/novariety.dbr"; // no blade variations
constexpr const char* kPicky = "records/grass/picky.dbr";       // blades from opacity 25 up
constexpr const char* kSparse = "records/grass/sparse.dbr";     // spacing 3, 2 variations

std::string GrassDatabase()
{
    Tools::DatabaseBuilder builder;
    const auto type = [&](const char* name) -> Tools::DatabaseBuilder::Record& {
        return builder.AddRecord(name).String("Class", {"TerrainType"});
    };
    type(kLawn).String("BladeTextureFileName", {"blade.tex"}).Float("BladeHeight", {2.0f}).Float("BladeWidth", {0.5f})
        .String("surfaceType", {"Grass"});
    type(kShort).String("BladeTextureFileName", {"blade.tex"}).Float("BladeHeight", {1.5f});
    type(kBare).String("surfaceType", {"Stone"});
    type(kNoVariety).String("BladeTextureFileName", {"blade.tex"}).Int("BladeVariations", {0});
    type(kPicky).String("BladeTextureFileName", {"blade.tex"}).Int("MinimumBladeOpacity", {10})
        .String("surfaceType", {"Dirt"});
    type(kSparse).String("BladeTextureFileName", {"blade.tex"}).Int("BladeSpacing", {3}).Int("BladeVariations", {2});
    return builder.Build();
}

struct BladeVertex {
    float position[3];
    float normal[3];
    float uv[2];
};
static_assert(sizeof(BladeVertex) == TerrainBlock::kBladeVertexBytes);

class TerrainGrass : public ::testing::Test {
protected:
    ~TerrainGrass() override
    {
        terrain.Unload();
        ObjectManager::Get()->DestroyPendingObjects(UINT_MAX);
    }

    // A terrain of the given cells with the layers given, bottom first; each layer above the
    // first fully opaque over the cells x0 <= x < x1 when asked.
    void Make(unsigned int cells, std::initializer_list<const char*> layers)
    {
        terrain.New(cells, cells);
        for (const char* layer : layers)
            ASSERT_TRUE(terrain.AddLayer(layer)) << layer;
    }
    void Paint(unsigned int layer, unsigned int x0, unsigned int x1, std::uint8_t value)
    {
        for (unsigned int z = 0; z + 1 < terrain.GetNumYSamples(); ++z) {
            for (unsigned int x = x0; x < x1; ++x)
                terrain.SetLayerOpacity(layer, x, z, value);
        }
        terrain.AddOpacityDirtyRect(DirtyRect(0, 0, int(terrain.GetNumXSamples()), int(terrain.GetNumYSamples())));
        terrain.ProcessDirtyOpacityRects();
    }

    // The blades of a layer of a block, as written into its blade buffer.
    std::vector<BladeVertex> Blades(const TerrainBlock& block, unsigned int layer)
    {
        const TerrainBlock::GrassRecord* record = block.GetGrassRecord(layer);
        if (record == nullptr || record->numBlades == 0)
            return {};
        const unsigned int bytes = record->numBlades * 4 * TerrainBlock::kBladeVertexBytes;
        const void* data = record->geometry.blades->Lock(0, bytes, RENDER_LOCK_NONE);
        EXPECT_NE(data, nullptr);
        std::vector<BladeVertex> vertices(record->numBlades * 4);
        if (data != nullptr)
            std::memcpy(vertices.data(), data, bytes);
        record->geometry.blades->Unlock();
        return vertices;
    }
    unsigned int NumBlades(const TerrainBlock& block, unsigned int layer)
    {
        const TerrainBlock::GrassRecord* record = block.GetGrassRecord(layer);
        return record != nullptr ? record->numBlades : 0;
    }

    void SetLowQuality(bool low)
    {
        running.Engine().GetOptions()->SetQuality(Options::DETAIL_LEVEL, low ? Options::QUALITY_LOW : Options::QUALITY_HIGH);
        running.Graphics().UpdateFromOptions();
        terrain.GetRenderInterface()->Update(IntVec3(), Frustum(), {});
        ASSERT_EQ(terrain.LowQuality(), low);
    }

    TestSupport::RunningEngine running{{{"database.arz", GrassDatabase()}}};
    Terrain terrain{nullptr};
};

TEST_F(TerrainGrass, BladesStandOnTheLatticeOfTheirBlock)
{
    const struct {
        unsigned int cells, bx, by;
        int perRow; // lattice points from 9 bx to 9 bx + samples - 1
    } cases[] = {
        {4, 0, 0, 7},   // 5 samples: 0, 0.58, ... 3.48
        {16, 1, 1, 13}, // 8 samples: 9 .. 15.96
        {16, 0, 1, 16}, // 10 along X: 0 .. 8.7
    };
    for (const auto& c : cases) {
        Make(c.cells, {kLawn});
        TerrainBlock& block = *terrain.GetBlock(c.bx, c.by);
        block.PrepareGrass();
        const std::vector<BladeVertex> blades = Blades(block, 0);
        const int perColumn = c.bx == c.by ? c.perRow : (c.by == 1 ? 13 : 16);
        ASSERT_EQ(int(blades.size()), 4 * c.perRow * perColumn) << c.cells << " " << c.bx;
        EXPECT_LE(blades.size() / 4, TerrainBlock::kMaxBlades);
        std::set<int> columns;
        std::set<int> rows;
        for (std::size_t b = 0; b < blades.size(); b += 4) {
            // The foot's middle is the lattice point; the blade stands 2.0 high on flat ground.
            const float x = (blades[b + 2].position[0] + blades[b + 3].position[0]) * 0.5f;
            const float z = (blades[b + 2].position[2] + blades[b + 3].position[2]) * 0.5f;
            const float steps = (x - 9.0f * float(c.bx)) / 0.58f;
            const float rowSteps = (z - 9.0f * float(c.by)) / 0.58f;
            EXPECT_NEAR(steps, std::round(steps), 1e-3f);
            EXPECT_NEAR(rowSteps, std::round(rowSteps), 1e-3f);
            columns.insert(int(std::lround(steps)));
            rows.insert(int(std::lround(rowSteps)));
            EXPECT_FLOAT_EQ(blades[b].position[1] - blades[b + 3].position[1], 2.0f);
            EXPECT_FLOAT_EQ(blades[b + 3].position[1], 0.0f);
            const float width = std::hypot(blades[b + 1].position[0] - blades[b].position[0],
                                           blades[b + 1].position[2] - blades[b].position[2]);
            EXPECT_NEAR(width, 1.0f, 1e-4f) << "twice the blade width";
            EXPECT_EQ(blades[b].uv[1], 0.0f);
            EXPECT_EQ(blades[b + 2].uv[1], 1.0f);
        }
        EXPECT_EQ(int(columns.size()), c.perRow);
        EXPECT_EQ(*columns.begin(), 0);
        EXPECT_EQ(int(rows.size()), perColumn);
        terrain.Unload();
    }
}

TEST_F(TerrainGrass, TypesDecideWhatGrows)
{
    // Spacing 3 with 2 variations keeps about 2 of 5 lattice points, each with a variation's
    // half of the texture.
    Make(16, {kSparse});
    TerrainBlock& block = *terrain.GetBlock(0, 0);
    block.PrepareGrass();
    const std::vector<BladeVertex> blades = Blades(block, 0);
    EXPECT_GT(blades.size() / 4, 256u / 5);
    EXPECT_LT(blades.size() / 4, 256u * 3 / 5);
    for (std::size_t b = 0; b < blades.size(); b += 4) {
        EXPECT_TRUE(blades[b].uv[0] == 0.0f || blades[b].uv[0] == 0.5f);
        EXPECT_FLOAT_EQ(blades[b + 1].uv[0] - blades[b].uv[0], 0.5f);
    }

    // A type without variations, or without a blade texture, grows nothing.
    for (const char* type : {kNoVariety, kBare}) {
        Make(4, {type});
        terrain.GetBlock(0, 0)->PrepareGrass();
        EXPECT_EQ(NumBlades(*terrain.GetBlock(0, 0), 0), 0u) << type;
        EXPECT_TRUE(terrain.GetBlock(0, 0)->IsGrassValid());
    }
}

TEST_F(TerrainGrass, AnOpaqueLayerAboveLeavesNoBladesUnlessItsMinimumIsZero)
{
    // Layer 1 is opaque over the left half; on the right it is clear.
    for (const char* below : {kLawn, kPicky}) {
        Make(16, {below, kBare});
        Paint(1, 0, 8, 255);
        TerrainBlock& block = *terrain.GetBlock(0, 0);
        block.PrepareGrass();
        const std::vector<BladeVertex> blades = Blades(block, 0);
        int left = 0;
        for (std::size_t b = 0; b < blades.size(); b += 4) {
            const float x = (blades[b + 2].position[0] + blades[b + 3].position[0]) * 0.5f;
            if (x < 7.0f) {
                ++left;
                EXPECT_EQ(blades[b].position[1], blades[b + 3].position[1]) << "o = 0 gives a blade of no height";
            }
        }
        if (below == kLawn)
            EXPECT_GT(left, 0) << "a minimum of 0 keeps the flat blades";
        else
            EXPECT_EQ(left, 0) << "a minimum above 0 leaves the covered part bare";
        EXPECT_GT(blades.size(), 0u);
        terrain.Unload();
    }
}

TEST_F(TerrainGrass, LowQualityDropsShortTypesAndHalvesTheRest)
{
    Make(4, {kShort, kLawn});
    Paint(1, 0, 2, 255); // lawn on the left, the short type on the right
    SetLowQuality(true);
    TerrainBlock& block = *terrain.GetBlock(0, 0);
    block.PrepareGrass();
    EXPECT_EQ(NumBlades(block, 0), 0u) << "blade height 1.5 is below the low-quality limit";
    const std::vector<BladeVertex> blades = Blades(block, 1);
    ASSERT_FALSE(blades.empty());
    float tallest = 0.0f;
    for (std::size_t b = 0; b < blades.size(); b += 4)
        tallest = std::max(tallest, blades[b].position[1] - blades[b + 3].position[1]);
    EXPECT_FLOAT_EQ(tallest, 1.0f);

    // Back in standard quality the next preparation builds the grass anew.
    SetLowQuality(false);
    block.PrepareGrass();
    EXPECT_GT(NumBlades(block, 0), 0u);
}

TEST_F(TerrainGrass, SpringsStayBoundedAndComeToRest)
{
    Make(16, {kLawn});
    TerrainBlock& block = *terrain.GetBlock(0, 0);
    block.PrepareGrass();
    const auto maxVelocity = [&] {
        float v = 0.0f;
        for (const Vec2& p : block.GetVelocities())
            v = std::max({v, std::fabs(p.x), std::fabs(p.y)});
        return v;
    };
    // Pushes inside, on the edge and far beyond the block, and wind from outside it: the grid
    // area stays inside 0..16 (ASan checks the arrays).
    const struct {
        float x, z, radius, strength;
    } pushes[] = {{4, 4, 2, 50}, {4, 4, 2, 50}, {0, 0, 3, -7}, {9, 9, 4, 9}, {-20, 4, 30, 1}, {40, 40, 50, 3}};
    for (const auto& p : pushes) {
        block.DisplaceGrass(p.x, p.z, p.radius, p.strength);
        const TerrainBlock::GridArea& area = block.GetDirtyArea();
        EXPECT_GE(area.minX, 0);
        EXPECT_LE(area.maxX, 16);
        EXPECT_GE(area.minZ, 0);
        EXPECT_LE(area.maxZ, 16);
        EXPECT_LE(maxVelocity(), TerrainBlock::kMaxVelocity);
    }
    PhysicsGrassWind wind;
    wind.strength = 100.0f;
    wind.radius = 40.0f;
    wind.centerX = -10.0f;
    wind.centerZ = 4.0f;
    wind.directionX = 1.0f;
    block.CreateGrassWind(wind);
    EXPECT_LE(maxVelocity(), TerrainBlock::kMaxVelocity);
    EXPECT_EQ(maxVelocity(), TerrainBlock::kMaxVelocity) << "a strong wind reaches the limit";

    float moved = 0.0f;
    for (int frame = 0; frame < 400; ++frame) {
        block.Update(&terrain, 33);
        for (const Vec2& d : block.GetDisplacements())
            moved = std::max(moved, std::fabs(d.x));
    }
    EXPECT_GT(moved, 0.01f);
    EXPECT_LT(maxVelocity(), 1e-3f);
    for (const Vec2& d : block.GetDisplacements())
        EXPECT_LT(std::hypot(d.x, d.y), 1e-3f);

    // Each frame first writes the grid's displacement, scaled by the blade height, into the
    // displacement buffer.
    block.DisplaceGrass(4, 4, 2, 2);
    block.Update(&terrain, 50);
    const std::vector<Vec2> written = block.GetDisplacements();
    block.Update(&terrain, 50);
    const TerrainBlock::GrassRecord* record = block.GetGrassRecord(0);
    ASSERT_NE(record, nullptr);
    const auto* offsets = static_cast<const float*>(
        record->geometry.displacements->Lock(0, record->numBlades * 4 * 8, RENDER_LOCK_NONE));
    ASSERT_NE(offsets, nullptr);
    float largest = 0.0f;
    for (unsigned int k = 0; k < record->numBlades * 4; ++k) {
        const Vec2& d = written[record->gridIndices[k]];
        EXPECT_FLOAT_EQ(offsets[2 * k], 2.0f * d.x);
        EXPECT_FLOAT_EQ(offsets[2 * k + 1], 2.0f * d.y);
        largest = std::max(largest, std::fabs(offsets[2 * k]));
    }
    record->geometry.displacements->Unlock();
    EXPECT_GT(largest, 0.0f);
}

TEST_F(TerrainGrass, GrassBuffersGoBackToThePool)
{
    Make(16, {kLawn, kShort});
    Paint(1, 4, 12, 128);
    TerrainBlock& block = *terrain.GetBlock(0, 0);
    const std::size_t pooled = terrain.GetNumPooledGrassGeometries();
    const auto build = [&] {
        block.PrepareGrass();
        ASSERT_TRUE(block.IsGrassValid());
        ASSERT_NE(block.GetGrassRecord(0), nullptr);
        ASSERT_NE(block.GetGrassRecord(1), nullptr);
        EXPECT_TRUE(terrain.IsLoadedObject(&block));
    };
    const auto releasedTo = [&](std::size_t expected, const char* what) {
        EXPECT_FALSE(block.IsGrassValid()) << what;
        EXPECT_EQ(block.GetGrassRecord(0), nullptr) << what;
        EXPECT_TRUE(block.GetDisplacements().empty()) << what;
        EXPECT_EQ(terrain.GetNumPooledGrassGeometries(), expected) << what;
    };
    build();
    const std::size_t inUse = pooled + 2 - terrain.GetNumPooledGrassGeometries();
    EXPECT_EQ(inUse, 2u) << "both layers have blades";

    block.Unload();
    releasedTo(pooled + 2, "unload");
    build();
    terrain.SetBaseHeight(3, 3, 1.0f);
    terrain.AddDirtyRect(DirtyRect(3, 3, 1, 1));
    terrain.Update(nullptr, 0, 0);
    releasedTo(pooled + 2, "a height edit");
    build();
    SetLowQuality(true);
    block.PrepareGrass();
    EXPECT_GT(NumBlades(block, 0), 0u);
    EXPECT_EQ(NumBlades(block, 1), 0u);
    EXPECT_EQ(terrain.GetNumPooledGrassGeometries(), pooled + 1) << "the quality change gave both back, one came again";
    SetLowQuality(false);
    build();
    terrain.SetLayerTerrainType(1, kLawn);
    releasedTo(pooled + 2, "a layer change");
    build();

    // A device reset gives the buffers back and then destroys the pool.
    const int before = running.Control().GetLiveResourceCount(SoftResourceKind::VertexBuffer);
    terrain.PreDeviceReset();
    EXPECT_FALSE(block.IsGrassValid());
    EXPECT_EQ(terrain.GetNumPooledGrassGeometries(), 0u);
    EXPECT_LT(running.Control().GetLiveResourceCount(SoftResourceKind::VertexBuffer), before);
    terrain.PostDeviceReset();
    build();
}

TEST_F(TerrainGrass, BuffersThatCannotBeMadeLeaveTheLayerBare)
{
    Make(4, {kLawn});
    TerrainBlock& block = *terrain.GetBlock(0, 0);
    running.Control().FailNextCreate(SoftResourceKind::VertexBuffer, false);
    running.Engine().ClearMessages();
    block.PrepareGrass();
    EXPECT_TRUE(block.IsGrassValid());
    EXPECT_EQ(NumBlades(block, 0), 0u);
    EXPECT_TRUE(running.Engine().Logged("Couldn't create grass buffers"));
    EXPECT_EQ(terrain.GetNumPooledGrassGeometries(), 0u) << "no half pair is pooled";
    // Displacement and animation still work on the grid.
    block.DisplaceGrass(2, 2, 1, 1);
    block.Update(&terrain, 20);
}

TEST_F(TerrainGrass, RaysReportTheSurfaceOfTheLayerThatShows)
{
    const auto surfaceAt = [&](float x, float z) {
        Intersection hit;
        terrain.GetIntersection(Ray(Vec3(x, 10.0f, z), Vec3(0.0f, -1.0f, 0.0f)), hit, PHYSICS_SURFACE_OTHER);
        EXPECT_FLOAT_EQ(hit.distance, 10.0f);
        return hit.surface;
    };
    // Grass at the bottom; dirt opaque over x < 4; over 8 <= x < 12 stone at 100 and dirt at 60,
    // where what the two leave of the grass beats stone's share; over 12 <= x dirt at 200 under
    // stone at 40, where dirt's share wins and the walk stops above the grass.
    Make(16, {kLawn, kPicky, kBare});
    Paint(1, 0, 4, 255);
    Paint(1, 8, 12, 60);
    Paint(2, 8, 12, 100);
    Paint(1, 12, 16, 200);
    Paint(2, 12, 16, 40);
    const struct {
        float x;
        PhysicsSurface surface;
    } cases[] = {
        {1.5f, TerrainType::SurfaceFromName("Dirt")},
        {5.5f, TerrainType::SurfaceFromName("Grass")},
        {9.5f, TerrainType::SurfaceFromName("Grass")},
        {13.5f, TerrainType::SurfaceFromName("Dirt")},
    };
    for (const auto& c : cases)
        EXPECT_EQ(surfaceAt(c.x, 2.5f), c.surface) << c.x;
}

} // namespace
} // namespace GAME
