// A level's frame reaches its terrain: Update moves the grass and unloads blocks no longer drawn,
// PreLoad reaches the blocks in view, and a device reset releases and remakes the terrain's
// device resources.
#include "world/regions/Level.h"

#include "core/Engine.h"
#include "core/objects/ObjectManager.h"
#include "graphics/scene/Camera.h"
#include "terrain/Terrain.h"
#include "terrain/TerrainBlock.h"

#include "DatabaseBuilder/DatabaseBuilder.h"
#include "support/RunningEngine.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <memory>

namespace GAME {
namespace {

// The same path names the record in the built database and the layer added to the terrain, so
// AddLayer can only succeed while the two agree.
constexpr const char* kLawn = "records/grass/lawn.dbr";

// Builds an in-memory database with one TerrainType record that has a blade texture; the fixture's
// running engine serves it as database.arz.
std::string LawnDatabase()
{
    Tools::DatabaseBuilder builder;
    builder.AddRecord(kLawn).String("Class", {"TerrainType"}).String("BladeTextureFileName", {"blade.tex"});
    return builder.Build();
}

class LevelTerrain : public ::testing::Test {
protected:
    LevelTerrain()
    {
        // The raw pointer is taken before the move into the level, because after the move the
        // unique pointer is empty; the level owns the terrain from then on.
        auto made = std::make_unique<Terrain>(nullptr);
        made->New(32, 32);
        EXPECT_TRUE(made->AddLayer(kLawn));
        terrain = made.get();
        level.NewSpace(Vec2(16.0f, 16.0f));
        level.SetTerrain(std::move(made));
        Camera camera;
        // The camera stands above and in front of the 32 x 32 terrain and looks at its middle (16,
        // 0, 16), with a far plane of 500, so the blocks the tests use fall inside the frustum.
        camera.SetCoords(Coords::LookAt(Vec3(16.0f, 40.0f, -10.0f), Vec3(16.0f, 0.0f, 16.0f), Vec3(0.0f, 1.0f, 0.0f)));
        camera.SetFarPlane(500.0f);
        frustum = camera.GetFrustum(Viewport(0, 0, 64, 48));
    }
    ~LevelTerrain() override
    {
        // Unloading in one call and then flushing pending objects leaves nothing for the engine to
        // hold when the members are destroyed.
        level.Unload(false);
        ObjectManager::Get()->DestroyPendingObjects(UINT_MAX);
    }

    // One frame: the engine's frame count moves on, the blocks given are drawn, the level updates.
    void Frame(std::initializer_list<TerrainBlock*> drawn, int elapsed = 33)
    {
        running.Engine().Update(nullptr, false);
        for (TerrainBlock* block : drawn) {
            block->MarkUsed();
            block->PrepareGrass();
        }
        level.Update(&frustum, 1, elapsed);
    }
    // Returns the largest absolute x or y over the grid, or 0 for an empty grid, so a single bent
    // blade shows up.
    static float Largest(const std::vector<Vec2>& grid)
    {
        float largest = 0.0f;
        for (const Vec2& v : grid)
            largest = std::max({largest, std::fabs(v.x), std::fabs(v.y)});
        return largest;
    }

    // Members are destroyed in reverse order, so the level and its terrain go before the running
    // engine they use.
    TestSupport::RunningEngine running{{{"database.arz", LawnDatabase()}}};
    Level level{nullptr};
    Terrain* terrain = nullptr;
    Frustum frustum;
};

TEST_F(LevelTerrain, TouchedGrassSpringsBackOverFrames)
{
    TerrainBlock* block = terrain->GetBlock(1, 1);
    Frame({block});
    ASSERT_TRUE(block->IsGrassValid());
    // The push at (13, 13) falls on block (1, 1), as the next assertion confirms through the
    // block's velocities.
    terrain->DisplaceGrass(13.0f, 13.0f, 2.0f, 2.0f);
    ASSERT_GT(Largest(block->GetVelocities()), 0.0f) << "the push reaches the block through the terrain";

    float bent = 0.0f;
    for (int i = 0; i < 10; ++i) {
        Frame({block});
        bent = std::max(bent, Largest(block->GetDisplacements()));
    }
    EXPECT_GT(bent, 0.01f) << "the level's frames move the springs";
    // Three hundred more drawn frames give the springs time to settle below 1e-3.
    for (int i = 0; i < 300; ++i)
        Frame({block});
    EXPECT_LT(Largest(block->GetDisplacements()), 1e-3f) << "and they come back to rest";
    EXPECT_TRUE(block->IsGrassValid());
}

TEST_F(LevelTerrain, BlocksNotDrawnForElevenFramesGiveTheirGrassBack)
{
    TerrainBlock* kept = terrain->GetBlock(0, 0);
    TerrainBlock* left = terrain->GetBlock(2, 2);
    Frame({kept, left});
    ASSERT_TRUE(left->IsGrassValid());
    // The pool count is read before the left block ages out, so the unload must add exactly one
    // geometry to it.
    const std::size_t pooled = terrain->GetNumPooledGrassGeometries();
    // For kUnloadAfterFrames - 1 frames without being drawn, the left block keeps its grass, and
    // the next frame takes it.
    for (int i = 1; i < TerrainBase::kUnloadAfterFrames; ++i) {
        Frame({kept});
        EXPECT_TRUE(left->IsGrassValid()) << "frame " << i;
    }
    Frame({kept});
    EXPECT_FALSE(left->IsGrassValid());
    EXPECT_EQ(terrain->GetNumPooledGrassGeometries(), pooled + 1);
    EXPECT_TRUE(kept->IsGrassValid());
}

TEST_F(LevelTerrain, PreLoadAndDeviceResetsReachTheTerrain)
{
    // A forced-off preload over the fixture's frustum still reaches block (1, 1).
    level.PreLoad(&frustum, 1, false);
    EXPECT_TRUE(terrain->GetBlock(1, 1)->IsPreLoaded(true));

    TerrainBlock* block = terrain->GetBlock(1, 1);
    Frame({block});
    ASSERT_NE(terrain->GetVertexBuffer(), nullptr);
    // The reset drops both the grass and the shared vertex buffer; PostDeviceReset brings back
    // only the buffer, and the grass returns after ReloadGenerationDependentData and a drawn
    // frame.
    level.PreDeviceReset();
    EXPECT_FALSE(block->IsGrassValid());
    EXPECT_EQ(terrain->GetVertexBuffer(), nullptr);
    level.PostDeviceReset();
    EXPECT_NE(terrain->GetVertexBuffer(), nullptr);
    level.ReloadGenerationDependentData();
    Frame({block});
    EXPECT_TRUE(block->IsGrassValid());
}

} // namespace
} // namespace GAME
