// The per-host entity lists: time-outs and acknowledgements, the server's join pad, the views
// the world keeps alive for clients, the client's mirror of the world's network list, and the
// removal of a deleted entity from every list.
#include "ReplicationTestSupport.h"

#include "core/system/TimeSystem.h"
#include "net/managers/ClientConnectionManager.h"
#include "net/managers/ServerConnectionManager.h"
#include "net/replication/ClientEntityList.h"
#include "net/replication/ServerEntityList.h"
#include "world/regions/Level.h"
#include "world/regions/Region.h"

#include "support/FakeOs.h"

#include <gtest/gtest.h>

namespace GAME {
namespace {

// The FakeOs drives the clock the time system reads, and a and b are plain entities used only as
// list keys.
class EntityListTest : public ::testing::Test {
protected:
    void SetUp() override { InitializeTimeSystem(); }

    // Moves the clocks the server's timer reads.
    void Advance(int ms)
    {
        // UpdateTime after moving the fake clock is what lets the time system, and so the server's
        // timer, see the new time.
        os.AdvanceMilliseconds(ms);
        UpdateTime();
    }

    TestSupport::FakeOs os;
    TestSupport::ReplicationEngine engine;
    Entity a;
    Entity b;
};

// a runs down from 1000 by 400, 400 and 200 and is gone at 0 in the third step; had the duplicate
// add set 50, it would have gone in the first. b is acknowledged before the second step and
// outlasts the 5000 ms step.
TEST_F(EntityListTest, TimeOutsRunDownPerUpdateAndAcknowledgedEntitiesStay)
{
    ServerEntityList list;
    list.CreateNewClient(1);
    list.AddEntity(1, &a, 1000);
    list.AddEntity(1, &b, 1000);
    list.AddEntity(1, &a, 50); // a duplicate keeps its time-out
    EXPECT_TRUE(engine.Logged("attempt to add duplicate entity"));

    struct Step {
        int elapsed;
        bool acknowledgeB;
        bool aListed;
    };
    const Step steps[] = {{400, false, true}, {400, true, true}, {200, false, false}, {5000, false, false}};
    for (const Step& step : steps) {
        if (step.acknowledgeB)
            list.RemoveTimeout(1, &b);
        list.Update(step.elapsed);
        EXPECT_EQ(list.IsEntityExistOnClient(1, &a), step.aListed) << step.elapsed;
        EXPECT_TRUE(list.IsEntityExistOnClient(1, &b));
    }
    EXPECT_EQ(list.GetClient(1)->entities.at(&b), FrustumEntry::kAcknowledged);
    EXPECT_TRUE(engine.Logged("Removing entity () from client 1 due to timeout."));

    // Acknowledging what is not listed changes and logs nothing.
    engine.ClearMessages();
    // Acknowledging a is silent both for client 1, which no longer lists it, and for client 7,
    // which does not exist.
    list.RemoveTimeout(1, &a);
    list.RemoveTimeout(7, &a);
    EXPECT_TRUE(engine.Messages().empty());
    EXPECT_FALSE(list.IsEntityExistOnClient(1, &a));
}

// The pad is 15000 ms against the usual 1000 and lasts 20 seconds from the latest join: restarted
// at 15000 ms, it holds at 30000 and is gone at 35000. Update(0) lets the list see the clock after
// each Advance.
TEST_F(EntityListTest, AJoinPadsTheTimeOutForTwentySecondsAndEveryJoinRestartsIt)
{
    ServerEntityList list;
    EXPECT_EQ(list.GetLocalOperationTimeout(), 1000);
    list.CreateNewClient(1);
    EXPECT_EQ(list.GetLocalOperationTimeout(), 15000);
    list.HandleCreatedEntity(&a);
    EXPECT_EQ(list.GetClient(1)->entities.at(&a), 15000);

    Advance(15000);
    list.Update(0);
    list.CreateNewClient(1); // the same host again: no second entry, but the pad starts over
    EXPECT_EQ(list.GetEntries().size(), 1u);
    Advance(15000);
    list.Update(0);
    EXPECT_TRUE(list.IsTimeoutPadded());
    Advance(5000);
    list.Update(0);
    EXPECT_FALSE(list.IsTimeoutPadded());
    EXPECT_EQ(list.GetLocalOperationTimeout(), 1000);
    // A new client pads the time-out again, and a created entity goes to every client, here
    // clients 1 and 2, with the padded 15000.
    list.CreateNewClient(2);
    list.Update(0);
    list.HandleCreatedEntity(&b);
    EXPECT_EQ(list.GetClient(2)->entities.at(&b), 15000);
    EXPECT_EQ(list.GetClient(1)->entities.at(&b), 15000);
}

// Only client 1 is both active and in a region: client 2 was never activated and client 3's view
// has no region, so one view is appended after the vector's existing element.
TEST_F(EntityListTest, TheWorldKeepsAliveOnlyActiveClientsViewsThatLieInARegion)
{
    ServerEntityList list;
    Region* arena = engine.Arena();
    list.UpdateFrustum(1, WorldFrustum(arena, Frustum())); // makes the entry
    list.UpdateFrustum(2, WorldFrustum(arena, Frustum()));
    list.UpdateFrustum(3, WorldFrustum(nullptr, Frustum()));
    list.ActivateClient(1);
    list.ActivateClient(3);
    EXPECT_FALSE(list.IsClientActive(2));
    std::vector<WorldFrustum> frustums(1);
    list.GetClientFrustumList(frustums);
    ASSERT_EQ(frustums.size(), 2u); // what was there, and client 1's
    EXPECT_EQ(frustums[1].GetRegion(), arena);

    // An entry taken out and given back is the same entry.
    std::unique_ptr<FrustumEntry> stolen = list.StealFrustumEntryOfHost(1);
    ASSERT_NE(stolen, nullptr);
    EXPECT_EQ(list.GetClient(1), nullptr);
    list.ReturnFrustumEntry(std::move(stolen));
    EXPECT_TRUE(list.IsClientActive(1));
    EXPECT_EQ(list.StealFrustumEntryOfHost(9), nullptr);
}

// Handing the client list a created actor lists it under client 1 as acknowledged and puts it in
// the level's network list; removing it from all clients takes it out of both.
TEST_F(EntityListTest, TheClientListFollowsTheWorldsNetworkList)
{
    Level* level = engine.Arena()->GetLevelPtr();
    ASSERT_NE(level, nullptr);
    ClientEntityList list;
    TestSupport::PeerWorld world;
    TestSupport::ReplicaActor* actor = world.Spawn(0x10000003u, engine.At(0.0f, 0.0f, 0.0f));
    list.HandleCreatedEntity(actor);
    ASSERT_NE(list.GetClient(1), nullptr);
    EXPECT_EQ(list.GetClient(1)->entities.at(actor), FrustumEntry::kAcknowledged);
    EXPECT_TRUE(level->IsInNetworkList(actor));
    list.RemoveEntityFromAllClients(actor);
    EXPECT_FALSE(list.DoesEntityExistOnAnyClient(actor));
    EXPECT_FALSE(level->IsInNetworkList(actor));
}

// On the server the engine's list is the server manager's. Destroying doomed takes it off clients
// 1 and 2 whatever its time-out, while a, listed beside it, stays.
TEST_F(EntityListTest, ADeletedEntityLeavesEveryList)
{
    const auto [client, server] = engine.MakeConnectionManagers();
    engine.SetAsNetworkServer();
    NetworkEntityList* list = engine.GetNetworkEntityList();
    ASSERT_EQ(list, server->GetNetworkEntityList());
    list->CreateNewClient(1);
    list->CreateNewClient(2);
    auto doomed = std::make_unique<Entity>();
    list->AddEntity(1, doomed.get(), 1000);
    list->AddEntity(2, doomed.get(), FrustumEntry::kAcknowledged);
    list->AddEntity(2, &a, FrustumEntry::kAcknowledged);
    // gone keeps the address only for the lookups after the reset.
    const Entity* gone = doomed.get();
    doomed.reset();
    EXPECT_FALSE(list->DoesEntityExistOnAnyClient(gone));
    EXPECT_TRUE(list->IsEntityExistOnClient(2, &a));

}

} // namespace
} // namespace GAME
