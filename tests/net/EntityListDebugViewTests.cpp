// The server's replication debug view: each client's frustum and inflated frustum, and a box in
// the host's colour for every entity it spawns there.
#include "ReplicationTestSupport.h"

#include "core/objects/ObjectManager.h"
#include "graphics/drawing/DebugRenderManager.h"
#include "net/managers/ClientConnectionManager.h"
#include "net/managers/ServerConnectionManager.h"
#include "net/replication/ServerEntityList.h"
#include "world/coords/WorldCoords.h"
#include "world/regions/Region.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace GAME {
namespace {

class SpawnedEntity : public Entity {
public:
    explicit SpawnedEntity(bool spawned) : spawned_(spawned) {}
    bool ShouldServerSpawn() const override { return spawned_; }

private:
    bool spawned_;
};

// Everything within 50 units of the origin on x and z.
Frustum Around()
{
    Frustum frustum;
    frustum.planes = {Plane(Vec3(1, 0, 0), 50.0f), Plane(Vec3(-1, 0, 0), 50.0f), Plane(Vec3(0, 0, 1), 50.0f),
                      Plane(Vec3(0, 0, -1), 50.0f)};
    return frustum;
}

class EntityListDebugViewTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        engine.MakeConnectionManagers();
        debug = DebugRenderManager::Get();
        debug->Enable();
        for (int i = 0; i < 3; ++i) {
            auto entity = std::make_unique<SpawnedEntity>(i != 2);
            ASSERT_TRUE(engine.GetWorld()->AddEntity(entity.get(), engine.At(float(i * 5), 0.0f, 0.0f), true));
            entities.push_back(std::move(entity));
        }
        list.UpdateFrustum(1, WorldFrustum(engine.Arena(), Around()));
        list.UpdateFrustum(6, WorldFrustum(engine.Arena(), Around()));
    }
    void TearDown() override
    {
        for (const auto& entity : entities)
            engine.GetWorld()->RemoveEntity(entity.get());
        DebugRenderManager::Destroy();
    }

    TestSupport::ReplicationEngine engine;
    DebugRenderManager* debug = nullptr;
    std::vector<std::unique_ptr<SpawnedEntity>> entities;
    ServerEntityList list;
};

TEST_F(EntityListDebugViewTest, AServerDrawsEachClientsFrustaAndSpawnedEntities)
{
    engine.SetAsNetworkServer();
    ASSERT_TRUE(engine.IsNetworkServer());
    list.DebugRender();
    // Per client: two frusta and the two entities it spawns (the third is not spawned).
    EXPECT_EQ(debug->GetNumQueuedItems(), 2u * (2u + 2u));
}

TEST_F(EntityListDebugViewTest, AClientDrawsNothing)
{
    list.DebugRender();
    EXPECT_EQ(debug->GetNumQueuedItems(), 0u);
}

} // namespace
} // namespace GAME
