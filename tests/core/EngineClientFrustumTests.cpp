// The server's choice of which entities each client is sent, from what the client sees.
#include "core/Engine.h"
#include "entities/Entity.h"
#include "graphics/GraphicsEngineSettings.h"
#include "net/NetworkControllerBase.h"
#include "net/NetworkEntityList.h"
#include "net/managers/ConnectionManager.h"
#include "world/World.h"
#include "world/regions/Region.h"

#include "support/TestEngine.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace GAME {
namespace {

// Entity whose ShouldServerSpawn answer is fixed when it is built, so each test decides which seen
// entities the server may send.
class SpawnableEntity : public Entity {
public:
    explicit SpawnableEntity(bool spawn) : spawn_(spawn) {}
    bool ShouldServerSpawn() const override { return spawn_; }

private:
    bool spawn_;
};

// One client whose entry the test fills.
class OneClientList : public NetworkEntityList {
public:
    // Every client number maps to the one entry, so only UpdateFrustum shows which client the
    // engine meant.
    FrustumEntry* GetClient(int) override { return &entry; }
    void GetClientFrustumList(std::vector<WorldFrustum>& frustums) override { frustums.push_back(entry.frustum); }
    void UpdateFrustum(int client, const WorldFrustum& frustum) override
    {
        // The initial -1 means UpdateFrustum was never reached, which is how the stub-mode check
        // tells it was skipped.
        updatedClient = client;
        entry.frustum = frustum;
    }

    // The constructor argument 2 is the same number the first test passes to UpdateFrustum as the
    // client.
    FrustumEntry entry{2};
    int updatedClient = -1;
};

// Hands out a list it does not own; the ServerEngine fields it points at live as long as the
// engine.
class ListManager : public ConnectionManager {
public:
    explicit ListManager(OneClientList* list) : list_(list) {}
    NetworkEntityList* GetNetworkEntityList() override { return list_; }

private:
    OneClientList* list_;
};

// A world whose every frustum sees the same entities.
class SeeingWorld : public World {
public:
    // Both pointers lead to ServerEngine fields, so a test sets what is seen and reads back what
    // was asked.
    explicit SeeingWorld(std::vector<Entity*>* seen, WorldFrustum* asked) : seen_(seen), asked_(asked) {}
    void GetEntitiesInFrustum(std::vector<Entity*>& entities, const WorldFrustum& frustum, bool, EntityListType,
                              bool) const override
    {
        *asked_ = frustum;
        // Appends rather than replaces, and ignores the frustum's planes, so every query yields
        // the same entities.
        entities.insert(entities.end(), seen_->begin(), seen_->end());
    }

private:
    std::vector<Entity*>* seen_;
    WorldFrustum* asked_;
};

// Records each per-client add and remove call in the order the engine makes them, instead of
// sending anything.
class RecordingController : public NetworkControllerBase {
public:
    void ProcessPacket(NetPacket*) override {}
    void HostDisconnected(int) override {}
    void AddEntity(int client, Entity* entity) override { added.emplace_back(client, entity); }
    void RemoveEntities(int client, const std::vector<Entity*>& entities) override
    {
        removed.emplace_back(client, entities);
    }

    std::vector<std::pair<int, Entity*>> added;
    std::vector<std::pair<int, std::vector<Entity*>>> removed;
};

// Server and stub managers get separate lists, so a test can tell which mode the engine consulted.
class ServerEngine : public TestSupport::TestEngine {
public:
    OneClientList serverList;
    OneClientList stubList;
    std::vector<Entity*> seen;
    WorldFrustum asked;

protected:
    std::unique_ptr<ConnectionManager> CreateServerConnectionManager() override
    {
        return std::make_unique<ListManager>(&serverList);
    }
    std::unique_ptr<ConnectionManager> CreateStubConnectionManager() override
    {
        return std::make_unique<ListManager>(&stubList);
    }
    std::unique_ptr<World> CreateWorld() override { return std::make_unique<SeeingWorld>(&seen, &asked); }
};

class ClientFrustums : public ::testing::Test {
protected:
    void SetUp() override
    {
        GraphicsEngineSettings settings;
        settings.width = 64;
        settings.height = 64;
        engine.Initialize(nullptr, settings, true, false, nullptr);
        // Must be set before any UpdateFrustum call so that adds and removes reach the recorder.
        engine.SetNetworkController(&controller);
    }

    ServerEngine engine;
    RecordingController controller;
    Region region{nullptr, 3, "client region", ABBox(), IntVec3(), RegionId(), 0, 0};
    SpawnableEntity knownAndSeen{true};
    SpawnableEntity knownGone{true};
    SpawnableEntity knownByOtherMeans{true};
    SpawnableEntity newSpawnable{true};
    SpawnableEntity newLocalOnly{false};
};

// The engine starts in stub mode, as the next test shows, so it must be made a server before a
// client's frustum leads to any entity being sent.
TEST_F(ClientFrustums, ServerSendsNewSpawnableEntitiesAndForgetsThoseOutOfView)
{
    engine.SetAsNetworkServer();
    OneClientList& list = engine.serverList;
    list.entry.active = true;
    // Entries marked -1 may be dropped once unseen, while the entry marked 5 must be kept even
    // though the world never reports it.
    list.entry.entities = {{&knownAndSeen, -1}, {&knownGone, -1}, {&knownByOtherMeans, 5}};
    // newLocalOnly is seen but answers false to ShouldServerSpawn, so it must not be added even
    // though the client does not know it.
    engine.seen = {&knownAndSeen, &newSpawnable, &newLocalOnly};

    Frustum view;
    // One plane with d 0; the test expects the world to be asked with d 30, so the engine must
    // widen the client frustum before querying.
    view.planes.push_back(Plane(Vec3(0, 0, 1), 0.0f));
    engine.UpdateFrustum(2, WorldFrustum(&region, view));

    EXPECT_EQ(list.updatedClient, 2);
    EXPECT_EQ(engine.asked.GetRegion(), &region);
    ASSERT_EQ(engine.asked.GetRegionFrustum().planes.size(), 1u);
    EXPECT_FLOAT_EQ(engine.asked.GetRegionFrustum().planes[0].d, 30.0f) << "widened by the client inflation";

    // knownAndSeen stays, knownGone (-1, unseen) goes, and knownByOtherMeans (5, unseen) stays,
    // which leaves one remove batch holding one entity.
    ASSERT_EQ(controller.removed.size(), 1u);
    EXPECT_EQ(controller.removed[0].first, 2);
    EXPECT_EQ(controller.removed[0].second, std::vector<Entity*>{&knownGone})
        << "only entries marked -1 that are no longer seen";
    // Of the three seen entities, knownAndSeen is already known and newLocalOnly cannot be
    // spawned, which leaves only newSpawnable.
    ASSERT_EQ(controller.added.size(), 1u);
    EXPECT_EQ(controller.added[0], std::make_pair(2, static_cast<Entity*>(&newSpawnable)));
    EXPECT_TRUE(engine.Logged("Calling RemoveEntities from Engine::UpdateClientEntities (host 2)."));
    EXPECT_TRUE(engine.Logged("RemoveEntity call complete."));
    EXPECT_TRUE(engine.Logged("to client 2"));
}

TEST_F(ClientFrustums, NothingHappensUnlessTheServerIsCurrentAndTheClientActive)
{
    // No mode has been set yet, so the stub manager's list is the one consulted; even an active
    // stub entry must not have its frustum stored.
    engine.seen = {&newSpawnable};
    engine.stubList.entry.active = true;
    engine.UpdateFrustum(1, WorldFrustum(&region, Frustum()));
    EXPECT_EQ(engine.stubList.updatedClient, -1) << "stub mode";

    engine.SetAsNetworkServer();
    // An inactive server client still has its frustum stored, but no add or remove must be made
    // for it.
    engine.serverList.entry.active = false;
    engine.UpdateFrustum(1, WorldFrustum(&region, Frustum()));
    EXPECT_EQ(engine.serverList.updatedClient, 1) << "the frustum is stored";
    EXPECT_TRUE(controller.added.empty()) << "but an inactive client gets nothing";
    EXPECT_TRUE(controller.removed.empty());
}

TEST_F(ClientFrustums, PriorFrameFrustumAsksTheWorld)
{
    engine.seen = {&newSpawnable};
    // The stored frustum is what GetEntitiesInPriorFrameFrustum passes to the world, and the
    // world's recorded region shows it arrived unchanged.
    engine.SetPriorFrameFrustum(WorldFrustum(&region, Frustum()));
    std::vector<Entity*> entities;
    EXPECT_TRUE(engine.GetEntitiesInPriorFrameFrustum(entities));
    EXPECT_EQ(entities, std::vector<Entity*>{&newSpawnable});
    EXPECT_EQ(engine.asked.GetRegion(), &region);
}

} // namespace
} // namespace GAME
