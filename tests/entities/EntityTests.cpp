/*
 * Tests how entities attach, update, get destroyed, save and replicate, using Probe entities that
 * record their updates and destroy calls. Each test creates probes through the fixture's Make,
 * which registers them with the object manager and records each one's id and pointer. TearDown
 * destroys the probes that are still registered, first clearing the coordinates of any that are
 * placed. It then flushes the pending deletions and destroys the object manager and unique-id map
 * singletons, so every test starts with fresh ones. Several tests loop over tables of cases and
 * tag each failure with the case's name or number.
 */
#include "core/objects/ObjectManager.h"
#include "core/objects/UniqueIdMap.h"
#include "data/streams/BinaryReader.h"
#include "data/streams/BinaryWriter.h"
#include "entities/Entity.h"
#include "net/packets/NetPacket.h"
#include "net/packets/NetPacketInBuffer.h"
#include "net/packets/NetPacketOutBuffer.h"
#include "world/regions/Region.h"

#include "support/NullPhysicsObject.h"
#include "support/TestEngine.h"
#include "support/WorldTestData.h"
#include "support/WorldTestEntity.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace GAME {
namespace {

using TestSupport::TestEngine;

// Used only for a quarter turn about y.
constexpr float kPi = 3.14159265f;

// An entity with named points at fixed frames relative to its own, that counts its updates and
// may run a step of the test inside one.
class Probe : public Entity {
public:
    // Composes the entity's own frame with the named point's frame. An unknown name falls back to
    // the entity's own coords, which is why the grandchild below can attach at "anything".
    WorldCoords GetAttachedCoords(const Name& point) const override
    {
        const auto found = points.find(point);
        return found == points.end() ? GetCoords() : GetCoords() * found->second;
    }
    void OnDestroy() override { ++destroyCalls; }
    // Combines the probe's own flag with the base result, so setting `ready` false on a child is
    // enough to make its parent report not ready.
    bool GetIsReadyToRender() const override { return ready && Entity::GetIsReadyToRender(); }

    // Point name to offset from the entity's frame, read by GetAttachedCoords.
    std::map<Name, Coords> points;
    // An optional step of the test, run inside UpdateSelf after the counters change.
    std::function<void(Probe&)> duringUpdate;
    int updates = 0;
    // Stays -1 until the first update, so a value of 0 shows the update that comes on attaching.
    int lastElapsed = -1;
    int destroyCalls = 0;
    bool ready = true;

protected:
    // Counts the update and records its time before running the hook, so the hook sees this update
    // already counted.
    void UpdateSelf(int elapsedMilliseconds) override
    {
        ++updates;
        lastElapsed = elapsedMilliseconds;
        if (duringUpdate)
            duringUpdate(*this);
    }
};

// Reports its lifetime through a bool owned by the caller: true from construction, false once
// destroyed. The bool must outlive the object.
class PhysicsProbe : public TestSupport::NullPhysicsObject {
public:
    explicit PhysicsProbe(bool& alive) : alive_(alive) { alive_ = true; }
    ~PhysicsProbe() override { alive_ = false; }

private:
    bool& alive_;
};

class EntityTest : public ::testing::Test {
protected:
    void TearDown() override
    {
        // The ones still registered, out of the region first: deleting a placed entity is logged
        // as a fault. The rest are queued or gone already.
        for (const auto& [id, probe] : made_) {
            // Asks the manager by id and compares pointers without dereferencing the probe,
            // because a probe that was destroyed during the test may already be freed.
            if (Objects().GetObjectById(id) != probe)
                continue;
            probe->SetCoords(WorldCoords());
            Objects().DestroyObjectEx(probe, __FILE__, __LINE__);
        }
        // Runs every queued deletion before the manager itself goes, then drops both singletons.
        Objects().DestroyPendingObjects(UINT_MAX);
        ObjectManager::Destroy();
        UniqueIdMap::Destroy();
    }

    static ObjectManager& Objects() { return *ObjectManager::Get(); }

    // A registered entity, placed in the test region when asked.
    Probe* Make(bool placed = false, const Vec3& at = Vec3())
    {
        // Once registered, the probe's deletion goes through the manager. The name comes from
        // made_.size(), so the first probe of each test is "probe0", which the logging test
        // depends on.
        auto* probe = new Probe;
        probe->SetObjectName("probe" + std::to_string(made_.size()));
        probe->SetObjectId(Objects().CreateObjectID());
        Objects().RegisterObject(probe);
        if (placed)
            probe->SetCoords(WorldCoords(&region, Coords::Translation(at)));
        // Recorded after placement, so TearDown knows to clear the coordinates of placed probes
        // before destroying them.
        made_.emplace_back(probe->GetObjectId(), probe);
        return probe;
    }

    // The children in slot order, as indexes into `among` (-1 for an empty slot).
    static std::vector<int> Slots(const Entity& parent, const std::vector<Probe*>& among)
    {
        // A child that is missing from `among` also maps to -1, just like an empty slot.
        std::vector<int> slots;
        for (int i = 0; i < parent.GetNumAttachedEntities(); ++i) {
            const Entity* child = parent.GetAttachedEntity(i);
            int index = -1;
            for (std::size_t k = 0; k < among.size(); ++k) {
                if (among[k] == child)
                    index = static_cast<int>(k);
            }
            slots.push_back(index);
        }
        return slots;
    }

    // Declared before the region, so by C++ member order it is built first and destroyed last.
    TestEngine engine;
    Region region{ABBox(Vec3(), Vec3(100, 100, 100))};

private:
    // Stores the id with the pointer so that TearDown can test registration without touching a
    // probe that may already be freed.
    std::vector<std::pair<unsigned int, Probe*>> made_;
};

// Compares each component to within 1e-5 to absorb float error from rotations.
void ExpectNear(const Vec3& actual, const Vec3& expected)
{
    EXPECT_NEAR(actual.x, expected.x, 1e-5f);
    EXPECT_NEAR(actual.y, expected.y, 1e-5f);
    EXPECT_NEAR(actual.z, expected.z, 1e-5f);
}

// Detached and destroyed children leave empty slots that count until the parent's next update,
// which fills each hole with the last live slot.
TEST_F(EntityTest, EmptiedSlotsCountUntilTheNextUpdateFillsThemFromTheEnd)
{
    // `detached` and `destroyed` hold child indexes. `after` holds the slots expected after one
    // update, given as child indexes.
    struct Case {
        const char* name;
        int children;
        std::vector<int> detached;
        std::vector<int> destroyed;
        std::vector<int> after;
    };
    // For example, "middle" has slots [0,-1,2,3] after the detach, and the update moves 3 into the
    // hole, giving [0,3,2]. "first and last" has [-1,1,2,-1]: the trailing hole is dropped and 2
    // fills slot 0, giving [2,1].
    const Case cases[] = {
        {"middle", 4, {1}, {}, {0, 3, 2}},
        {"first and last", 4, {0, 3}, {}, {2, 1}},
        {"last", 3, {2}, {}, {0, 1}},
        {"every one", 3, {0, 1}, {2}, {}},
        {"destroyed", 4, {}, {0}, {3, 1, 2}},
        {"none", 2, {}, {}, {0, 1}},
    };
    for (const Case& c : cases) {
        // Each case builds a new placed parent. Probes from earlier cases stay registered until
        // TearDown.
        Probe* parent = Make(true);
        std::vector<Probe*> children;
        for (int i = 0; i < c.children; ++i) {
            children.push_back(Make());
            parent->Attach(children.back(), Coords(), "");
        }
        for (const int i : c.detached)
            parent->Detach(children[i]);
        for (const int i : c.destroyed)
            Objects().DestroyObjectEx(children[i], __FILE__, __LINE__);

        // Emptied slots still count, so the size matches the original number of children.
        std::vector<int> before = Slots(*parent, children);
        ASSERT_EQ(before.size(), std::size_t(c.children)) << c.name;
        for (const int i : c.detached)
            EXPECT_EQ(before[i], -1) << c.name;
        for (const int i : c.destroyed)
            EXPECT_EQ(before[i], -1) << c.name;

        // The update compacts the list and passes 16 ms to every survivor.
        parent->Update(16);
        EXPECT_EQ(Slots(*parent, children), c.after) << c.name;
        for (const int i : c.after)
            EXPECT_EQ(children[i]->lastElapsed, 16) << c.name;
        for (const int i : c.detached) {
            EXPECT_EQ(children[i]->GetParent(), nullptr) << c.name;
            // A detached child keeps only the elapsed-0 update it got on attaching, so the walk no
            // longer reaches it.
            EXPECT_EQ(children[i]->updates, 1) << c.name << ": only the update on attaching";
        }
    }
}

TEST_F(EntityTest, AnAttachedEntityTakesItsFrameAndRegionFromItsParentEachTimeItIsAsked)
{
    // The parent sits at (10,0,0) and its hand point is at (0,2,0). A child offset of (1,0,0)
    // gives (11,2,0), and the grandchild's (0,0,3) on top of that gives (11,2,3).
    Probe* parent = Make(true, Vec3(10, 0, 0));
    parent->points[Name::Create("hand")] = Coords::Translation(Vec3(0, 2, 0));
    Probe* child = Make();
    parent->Attach(child, Coords::Translation(Vec3(1, 0, 0)), "hand");
    Probe* grandChild = Make();
    child->Attach(grandChild, Coords::Translation(Vec3(0, 0, 3)), "anything");

    // IsInWorld is false for the attached child, even though GetRegion reports the root's region.
    EXPECT_FALSE(child->IsInWorld());
    EXPECT_TRUE(parent->IsInWorld());
    EXPECT_EQ(child->GetRegion(), &region);
    EXPECT_EQ(grandChild->GetRegion(), &region) << "the root's region";
    ExpectNear(child->GetCoords().GetOrigin().GetRegionPosition(), Vec3(11, 2, 0));
    ExpectNear(grandChild->GetCoords().GetOrigin().GetRegionPosition(), Vec3(11, 2, 3));

    // The offset is applied in the point's frame: turn the parent a quarter about y.
    parent->SetCoords(WorldCoords(&region, Coords::Translation(Vec3(20, 0, 0)) * Coords::Rotation(Vec3(0, 1, 0), kPi / 2)));
    ExpectNear(child->GetCoords().GetOrigin().GetRegionPosition(), Vec3(20, 2, -1));
    ExpectNear(child->GetCoords().GetXAxis(), Vec3(0, 0, -1));

    // The parent is a root, so its own attach offset changes nothing. The child's new offset
    // (0,5,0) is unaffected by the y turn and adds to (0,2,0), giving (20,7,0).
    parent->SetAttachOffset(Coords::Identity());
    child->SetAttachOffset(Coords::Translation(Vec3(0, 5, 0)));
    ExpectNear(child->GetCoords().GetOrigin().GetRegionPosition(), Vec3(20, 7, 0));

    parent->Detach(child);
    EXPECT_EQ(child->GetRegion(), nullptr) << "its own frame was never placed";
    EXPECT_FALSE(child->IsInWorld());
    EXPECT_EQ(grandChild->GetRegion(), nullptr);
}

TEST_F(EntityTest, ANewChildIsUpdatedAtOnceOnlyUnderAParentInARegion)
{
    // The parent is neither placed nor attached, so attaching only stores the link.
    Probe* loose = Make();
    Probe* child = Make();
    loose->Attach(child, Coords(), "");
    EXPECT_EQ(child->GetParent(), loose) << "the link is stored";
    EXPECT_EQ(child->updates, 0);
    loose->Update(16);
    EXPECT_EQ(child->updates, 0) << "a parent neither placed nor attached does not update its children";

    Probe* placed = Make(true);
    Probe* second = Make();
    // Under a placed root, attaching runs one update at once with 0 ms elapsed.
    placed->Attach(second, Coords(), "");
    EXPECT_EQ(second->updates, 1);
    EXPECT_EQ(second->lastElapsed, 0);
    Probe* third = Make();
    second->Attach(third, Coords(), "");
    EXPECT_EQ(third->updates, 1) << "the region is the root's";

    // Advances the engine's frame count, so the walk below can stamp the grandchild with the
    // current frame.
    engine.Update(nullptr, false);
    placed->Update(33);
    EXPECT_EQ(second->updates, 2);
    EXPECT_EQ(third->updates, 2) << "attached entities update theirs too";
    EXPECT_EQ(third->lastElapsed, 33);
    EXPECT_EQ(third->GetLastFrameUpdated(), engine.GetFrameCount());
    EXPECT_TRUE(third->HasDoneInitialUpdate());
}

TEST_F(EntityTest, RefusedAttachmentsChangeNothing)
{
    // This builds the chain a→b→c with a placed. `unregistered` never receives an object id.
    Probe* a = Make(true);
    Probe* b = Make();
    Probe* c = Make();
    a->Attach(b, Coords(), "");
    b->Attach(c, Coords(), "");
    Probe* unregistered = new Probe;

    struct Case {
        const char* name;
        Entity* parent;
        Entity* child;
        const char* logged; // null: refused silently
    };
    // A cycle is detected through ancestors at any depth. Taking a child that already has another
    // parent is refused without any log message.
    const Case cases[] = {
        {"null", a, nullptr, "NULL entity attachment detected."},
        {"itself", a, a, "would form a cycle"},
        {"its parent", b, a, "would form a cycle"},
        {"its grandparent", c, a, "would form a cycle"},
        {"a child of another", c, b, nullptr},
        {"no object id", a, unregistered, "has no object id"},
    };
    // Clearing the messages first makes each check see only this attach call. The checks that
    // follow confirm the a→b→c chain is unchanged.
    for (const Case& test : cases) {
        engine.ClearMessages();
        test.parent->Attach(test.child, Coords(), "");
        if (test.logged != nullptr)
            EXPECT_TRUE(engine.Logged(test.logged)) << test.name;
        else
            EXPECT_TRUE(engine.Messages().empty()) << test.name;
        EXPECT_EQ(a->GetNumAttachedEntities(), 1) << test.name;
        EXPECT_EQ(b->GetNumAttachedEntities(), 1) << test.name;
        EXPECT_EQ(c->GetNumAttachedEntities(), 0) << test.name;
        EXPECT_EQ(a->GetParent(), nullptr) << test.name;
        EXPECT_EQ(b->GetParent(), a) << test.name;
        EXPECT_EQ(c->GetParent(), b) << test.name;
        EXPECT_EQ(unregistered->GetParent(), nullptr) << test.name;
    }
    // Only the parent detaches.
    c->Detach(b);
    EXPECT_EQ(b->GetParent(), a);
    EXPECT_EQ(a->GetAttachedEntity(0), b);
    // Never registered with the manager, so it is deleted directly.
    delete unregistered;
}

// A child's update may detach or destroy itself or attach others; the walk reaches every child
// once and the list ends with exactly the survivors.
TEST_F(EntityTest, ChildrenChangingTheListDuringTheWalk)
{
    Probe* parent = Make(true);
    Probe* leaving = Make();
    Probe* dying = Make();
    Probe* staying = Make();
    Probe* arriving = Make();
    for (Probe* child : {leaving, dying, staying})
        parent->Attach(child, Coords(), "");
    // Detaches itself in the middle of the walk and attaches a newcomer to the same parent.
    leaving->duringUpdate = [&](Probe& self) {
        parent->Detach(&self);
        parent->Attach(arriving, Coords(), "");
    };
    dying->duringUpdate = [&](Probe& self) { Objects().DestroyObjectEx(&self, __FILE__, __LINE__); };

    parent->Update(10);
    for (Probe* child : {leaving, dying, staying})
        EXPECT_EQ(child->updates, 2) << child->GetObjectName() << ": once on attaching, once in the walk";
    // At least the update on attaching. Whether the walk also reaches the newcomer is not pinned
    // down.
    EXPECT_GE(arriving->updates, 1);
    std::vector<int> slots = Slots(*parent, {leaving, dying, staying, arriving});
    // Sorted because the test fixes only which children survive, staying and arriving, not their
    // slots.
    std::sort(slots.begin(), slots.end());
    EXPECT_EQ(slots, (std::vector<int>{2, 3}));
    EXPECT_EQ(dying->GetParent(), nullptr) << "a destroyed entity leaves its parent";
}

TEST_F(EntityTest, DestroyingAnEntityDestroysEachOfItsChildrenOnce)
{
    Probe* parent = Make(true);
    Probe* first = Make();
    Probe* second = Make();
    Probe* grandChild = Make();
    Probe* destroyedFirst = Make();
    parent->Attach(first, Coords(), "hand");
    parent->Attach(second, Coords(), "");
    parent->Attach(destroyedFirst, Coords(), "");
    second->Attach(grandChild, Coords(), "");
    // Destroyed before its parent, and it leaves the parent at once, as the next check shows.
    Objects().DestroyObjectEx(destroyedFirst, __FILE__, __LINE__);
    EXPECT_EQ(destroyedFirst->GetParent(), nullptr);

    // Cleared first so that deleting the parent does not log the placed-entity fault.
    parent->SetCoords(WorldCoords());
    Objects().DestroyObjectEx(parent, __FILE__, __LINE__);
    // Five entries are queued: the parent, its three remaining descendants and the child destroyed
    // earlier. Each one is queued once and each OnDestroy runs once.
    EXPECT_EQ(Objects().GetNumDeletedObjects(), 5u);
    for (Probe* probe : {parent, first, second, grandChild, destroyedFirst}) {
        EXPECT_TRUE(Objects().IsObjectOnDeletedList(probe)) << probe->GetObjectName();
        EXPECT_EQ(probe->destroyCalls, 1) << probe->GetObjectName();
    }
    // Deleting them queues nothing again.
    Objects().DestroyPendingObjects(UINT_MAX);
    EXPECT_EQ(Objects().GetNumDeletedObjects(), 0u);
}

TEST_F(EntityTest, AnEntityDeletedWithoutTheManagerStillTakesItsChildren)
{
    Probe* child = Make();
    // Has an id but is never registered, so the test deletes it with plain delete.
    auto* parent = new Probe;
    parent->SetObjectId(Objects().CreateObjectID());
    parent->Attach(child, Coords(), "");
    delete parent;
    EXPECT_TRUE(Objects().IsObjectOnDeletedList(child));
    EXPECT_EQ(child->GetParent(), nullptr);
    EXPECT_EQ(child->destroyCalls, 1);
}

TEST_F(EntityTest, AnEntityLeftInARegionIsLoggedWhenDeleted)
{
    // Left placed on purpose, so the deletion is logged under the name "probe0".
    Probe* placed = Make(true);
    Objects().DestroyObjectEx(placed, __FILE__, __LINE__);
    Objects().DestroyPendingObjects(UINT_MAX);
    EXPECT_TRUE(engine.Logged("Entity (probe0) is being deleted before it is removed from the world!"));
}

TEST_F(EntityTest, CreatedAttachmentsComeFromRecordsThatMakeEntities)
{
    // Supplies the records: kRock creates a WorldTestEntity, kNotAnEntity creates no entity.
    TestSupport::WorldTestData data(engine);
    Probe* parent = Make(true);
    Entity* rock = parent->CreateAttachedEntity(TestSupport::WorldRecords::kRock, "hand");
    ASSERT_NE(rock, nullptr);
    EXPECT_TRUE(rock->IsA(TestSupport::WorldTestEntity::classInfo));
    EXPECT_EQ(rock->GetParent(), parent);
    EXPECT_EQ(parent->GetAttachedEntity(0), rock);
    const unsigned int objects = Objects().GetNumObjects();
    EXPECT_EQ(parent->CreateAttachedEntity(TestSupport::WorldRecords::kNotAnEntity, "hand"), nullptr);
    EXPECT_EQ(parent->CreateAttachedEntity("records/test/missing.dbr", "hand"), nullptr);
    // A record that fails to give an entity must not leave an object registered.
    EXPECT_EQ(Objects().GetNumObjects(), objects) << "nothing left behind";
    EXPECT_EQ(parent->GetNumAttachedEntities(), 1);
    // The rock did not come from Make, so TearDown does not know about it. It is detached and
    // destroyed here.
    parent->Detach(rock);
    Objects().DestroyObjectEx(rock, __FILE__, __LINE__);
}

TEST_F(EntityTest, ReadinessAndPreLoadMarksReachTheChildren)
{
    Probe* parent = Make(true);
    Probe* child = Make();
    parent->Attach(child, Coords(), "");
    EXPECT_TRUE(parent->GetIsReadyToRender());
    child->ready = false;
    EXPECT_FALSE(parent->GetIsReadyToRender());

    // Moves to a new frame before marking, so the mark can be seen expiring on the following
    // frame.
    engine.Update(nullptr, false);
    EXPECT_FALSE(child->InRenderPreLoadFrustum());
    parent->SetInRenderPreLoadFrustum();
    EXPECT_TRUE(child->InRenderPreLoadFrustum());
    engine.Update(nullptr, false);
    EXPECT_FALSE(child->InRenderPreLoadFrustum()) << "only for the frame it was marked in";
}

TEST_F(EntityTest, TheAlternateBoxStandsInOnlyOnceSet)
{
    Probe* entity = Make();
    const ABBox box(Vec3(1, 2, 3), Vec3(4, 5, 6));
    const ABBox alternate(Vec3(7, 8, 9), Vec3(1, 1, 1));
    // Until an alternate box is set, asking for it returns the main box.
    entity->SetRegionBoundingBox(box);
    EXPECT_EQ(entity->GetRegionBoundingBox(true), box);
    entity->SetRegionBoundingBox(alternate, true);
    EXPECT_EQ(entity->GetRegionBoundingBox(true), alternate);
    EXPECT_EQ(entity->GetRegionBoundingBox(false), box);
}

TEST_F(EntityTest, ADestroyedPhysicsObjectLivesUntilTheNextUpdateEnds)
{
    // Creates its physics object only when it has none, passing the caller's flag through to
    // PhysicsProbe.
    class Simulated : public Probe {
    public:
        explicit Simulated(bool& alive) : alive_(alive) {}
        void CreatePhysicsObject() override
        {
            if (GetPhysicsObject() == nullptr)
                SetPhysicsObject(std::make_unique<PhysicsProbe>(alive_));
        }

    private:
        bool& alive_;
    };
    bool alive = false;
    // Lives on the stack and is never registered, so it stays outside TearDown's list.
    Simulated entity(alive);
    entity.CreatePhysicsObject();
    EXPECT_TRUE(entity.IsSimulationEnabled());
    bool seenDuringUpdate = false;
    entity.duringUpdate = [&](Probe&) { seenDuringUpdate = alive; };

    // Simulation turns off at once, but the physics object stays alive through the next update and
    // is gone once that update returns.
    entity.DestroyPhysicsObject();
    EXPECT_FALSE(entity.IsSimulationEnabled());
    EXPECT_TRUE(alive);
    entity.Update(0);
    EXPECT_TRUE(seenDuringUpdate);
    EXPECT_FALSE(alive);

    // The physics type can still be set after the object is destroyed, and a rigid body reports
    // gravity as enabled.
    entity.SetPhysicsType(PHYSICS_TYPE_RIGID_BODY);
    EXPECT_EQ(entity.GetPhysicsType(), PHYSICS_TYPE_RIGID_BODY);
    EXPECT_TRUE(entity.GetGravityEnabled());
}

std::vector<std::uint32_t> Words(const BinaryWriter& writer)
{
    // Reads GetSize()/4 whole words; any bytes past the last whole word are ignored.
    std::vector<std::uint32_t> words(writer.GetSize() / 4);
    BinaryReader reader(writer.GetBuffer(), writer.GetSize());
    for (std::uint32_t& word : words)
        word = reader.ReadUInt32();
    return words;
}

// The first word is 1 when there is a unique id. Then come the id's four parts in reverse order,
// so (10,11,12,13) is stored as 13,12,11,10. The last word is visibility.
TEST_F(EntityTest, SavedStateIsTheIdWordsThenTheVisibleWord)
{
    Probe* plain = Make();
    BinaryWriter without;
    plain->SaveState(without);
    EXPECT_EQ(Words(without), (std::vector<std::uint32_t>{0, 1}));

    Probe* named = Make();
    named->SetUniqueID(UniqueId(10, 11, 12, 13));
    named->SetVisibility(false);
    BinaryWriter with;
    named->SaveState(with);
    EXPECT_EQ(Words(with), (std::vector<std::uint32_t>{1, 13, 12, 11, 10, 0}));

    Probe* restored = Make();
    BinaryReader reader(with.GetBuffer(), with.GetSize());
    restored->RestoreState(reader);
    EXPECT_FALSE(reader.HasFailed());
    ASSERT_TRUE(restored->HasUniqueID());
    EXPECT_EQ(restored->GetUniqueID(), UniqueId(10, 11, 12, 13));
    EXPECT_FALSE(restored->GetVisibility());
}

TEST_F(EntityTest, AStateCutShortRestoresNothingThatWasCutOff)
{
    Probe* source = Make();
    source->SetUniqueID(UniqueId(1, 2, 3, 4));
    source->SetVisibility(false);
    BinaryWriter state;
    source->SaveState(state);
    // Tries every length shorter than the full state: 24 bytes, or 6 words, with an id.
    for (std::size_t length = 0; length < state.GetSize(); ++length) {
        Probe* target = Make();
        BinaryReader reader(state.GetBuffer(), length);
        target->RestoreState(reader);
        EXPECT_TRUE(reader.HasFailed()) << length;
        // The flag word plus the four id words take 20 bytes, so only lengths of 20 or more
        // restore the id.
        EXPECT_EQ(target->HasUniqueID(), length >= 20) << length;
        // The visibility word is always the one cut off, so the default of visible stays.
        EXPECT_TRUE(target->GetVisibility()) << length;
    }
}

// A packet carrying one entity's replication data.
class ReplicationPacket : public NetPacket {
public:
    // Packet type 100 is used as given. Out-bound data comes from `from`, in-bound data goes into
    // `to`.
    ReplicationPacket(Entity& from, Entity& to) : NetPacket(static_cast<PACKET_TYPE>(100)), from_(from), to_(to) {}
    unsigned int PrepareOutBuffer() override
    {
        NetPacketOutBuffer out(this);
        from_.WriteReplicationData(out);
        return out.Done();
    }
    bool CopyInbound(const unsigned char* data, unsigned int size) override
    {
        NetPacketInBuffer in(&GetHeader(), data, size);
        to_.ReadReplicationData(in);
        // Success means the in-bound buffer stayed valid after the whole read.
        return in.IsValid();
    }

private:
    Entity& from_;
    Entity& to_;
};

TEST_F(EntityTest, ReplicatedVisibilityTakesEffectWhenApplied)
{
    Probe* server = Make();
    Probe* client = Make();
    server->SetVisibility(false);
    ReplicationPacket packet(*server, *client);
    // The same packet is written and then read back into the client without any network.
    const unsigned int size = packet.PrepareOutBuffer();
    ASSERT_TRUE(packet.CopyInbound(packet.GetOutBuffer(), size));
    EXPECT_TRUE(client->GetVisibility()) << "not applied yet";
    // Reading only stores the data; applying it is what changes visibility.
    client->ApplyReplicationData();
    EXPECT_FALSE(client->GetVisibility());
}

TEST_F(EntityTest, LogInfoDescribesTheEntity)
{
    Probe* parent = Make(true, Vec3(1, 2, 3));
    Probe* child = Make();
    parent->Attach(child, Coords(), "");
    // Cleared after the attach, so only LogInfo's own lines are counted.
    engine.ClearMessages();
    parent->LogInfo();
    std::vector<std::string> lines;
    for (const TestEngine::Message& message : engine.Messages())
        lines.push_back(message.text);
    ASSERT_EQ(lines.size(), 11u);
    EXPECT_EQ(lines[0], "   region: (0)");
    EXPECT_EQ(lines[1], "   coords position: (1.000000, 2.000000, 3.000000)");
    EXPECT_EQ(lines[4], "   visible: 1");
    EXPECT_EQ(lines[9], "   attached entities:");
    // The attached entities are listed by object id, one per line, indented further.
    EXPECT_EQ(lines[10], "       " + std::to_string(child->GetObjectId()));
}

} // namespace
} // namespace GAME
