/*
 * Tests ObjectManager, the process-wide manager that hands out object ids, registers objects by
 * id, queues destroyed objects and deletes them later in passes, and creates objects from database
 * records. The test objects write their names into a shared deletion journal from their
 * destructors, so the order and count of real deletions can be checked apart from queuing. The
 * fixture clears the journal before each test, then drains the queue and destroys the manager
 * afterwards, so each test starts with a new manager whose counter begins at 1. Tests that need
 * logging, network modes or record files run a small test engine with a generated database.
 */
#include "core/Engine.h"
#include "core/objects/Object.h"
#include "core/objects/ObjectManager.h"
#include "entities/Entity.h"
#include "net/managers/ConnectionManager.h"

#include "core/text/BasicTextParser.h"
#include "data/database/LoadTable.h"
#include "data/files/FileSystem.h"

#include "support/RecordDatabase.h"
#include "support/TempFolder.h"
#include "support/TestEngine.h"
#include "support/Watchdog.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <barrier>
#include <chrono>
#include <climits>
#include <filesystem>
#include <mutex>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace GAME {
namespace {

using Tools::DatabaseBuilder;
using TestSupport::TempFolder;
using TestSupport::TestEngine;

// Names of objects in the order they were deleted.
std::vector<std::string>& DeletionJournal()
{
    // A function-local static outlives every test, so destructors that run late, during TearDown's
    // drain, still have a journal to write to.
    static std::vector<std::string> journal;
    return journal;
}

class TracedObject : public Object {
public:
    explicit TracedObject(const std::string& name) { SetObjectName(name); }
    // The name is recorded at deletion, not at queuing, so the journal shows when the manager
    // actually deleted the object.
    ~TracedObject() override { DeletionJournal().push_back(GetObjectName()); }
};

class TracedEntity : public Entity {
public:
    explicit TracedEntity(const std::string& name) { SetObjectName(name); }
    ~TracedEntity() override { DeletionJournal().push_back(GetObjectName()); }
    // OnDestroy is counted apart from deletion: the tests expect it when the entity is queued,
    // while the destructor runs only when the queue is worked.
    void OnDestroy() override { ++destroyCalls; }
    int destroyCalls = 0;
};

// Its deletion queues another object, as an object that owns others would.
class OwnerObject : public TracedObject {
public:
    OwnerObject(const std::string& name, Object* owned) : TracedObject(name), owned_(owned) {}
    // This runs while DestroyPendingObjects is working the queue, so the tests check that objects
    // queued from inside a deletion are picked up and not lost.
    ~OwnerObject() override { ObjectManager::Get()->DestroyObjectEx(owned_, __FILE__, __LINE__); }

private:
    // The pointer is only handed to the manager in the destructor; this class never deletes it.
    Object* owned_;
};

class ObjectManagerTest : public ::testing::Test {
protected:
    void SetUp() override { DeletionJournal().clear(); }
    void TearDown() override
    {
        // Deletes everything still queued while the manager exists. UINT_MAX as the count means
        // the pass is not cut short by the count.
        Objects().DestroyPendingObjects(UINT_MAX);
        // Destroying the singleton lets the next test get a new manager whose id counter starts
        // again at 1.
        ObjectManager::Destroy();
    }

    // A registered object with a new id.
    template <class T, class... Args>
    T* Make(Args&&... args)
    {
        T* object = new T(std::forward<Args>(args)...);
        // The id is set before registering because registration files the object under the id it
        // already carries.
        object->SetObjectId(Objects().CreateObjectID());
        Objects().RegisterObject(object);
        return object;
    }

    // Looked up each time: shutting an engine down destroys the manager.
    static ObjectManager& Objects() { return *ObjectManager::Get(); }
};

TEST_F(ObjectManagerTest, IdsCountFromOneWithoutNetworking)
{
    // With no engine the host id is 0, so ids are the bare counter, starting at 1.
    EXPECT_EQ(Objects().CreateObjectID(), 1u);
    EXPECT_EQ(Objects().CreateObjectID(), 2u);
    TestEngine engine; // an engine without networking gives host id 0 as well
    // The counter carries on across the engine's start, so this id is 3, not 1.
    EXPECT_EQ(Objects().CreateObjectID(), 3u);
}

TEST_F(ObjectManagerTest, IdsAfterTheCounterWrapsSkipLiveOnesAndZero)
{
    // The top four bits of an id hold the host id, so the counter spans 28 bits and 0x0FFFFFFF is
    // its last value. The false argument means the counter has not wrapped yet.
    Objects().SetCounterForTest(0x0FFFFFFD, false);
    EXPECT_EQ(Objects().CreateObjectID(), 0x0FFFFFFDu);
    EXPECT_EQ(Objects().CreateObjectID(), 0x0FFFFFFEu);

    // Live objects on ids 1, 2 and 4.
    std::vector<TracedObject*> live;
    // Ids 1, 2 and 4 are registered by hand so that the search after the wrap has live ids to step
    // over.
    for (unsigned int id : {1u, 2u, 4u}) {
        auto* object = new TracedObject("live");
        object->SetObjectId(id);
        Objects().RegisterObject(object);
        live.push_back(object);
    }
    // The counter's last value 0x0FFFFFFF is never used; after it come 0 (never an id), then
    // the ids not in use, also when nothing registers the ids handed out.
    EXPECT_EQ(Objects().CreateObjectID(), 3u);
    EXPECT_EQ(Objects().CreateObjectID(), 5u);
    EXPECT_EQ(Objects().CreateObjectID(), 6u);

    // At the end of the second cycle the search goes round again.
    Objects().SetCounterForTest(0x0FFFFFFE, true);
    // With the wrap already recorded, 0x0FFFFFFE is handed out and the search starts again from
    // the bottom. Since 1 and 2 are live and 3 was never registered, 3 comes again.
    EXPECT_EQ(Objects().CreateObjectID(), 0x0FFFFFFEu);
    EXPECT_EQ(Objects().CreateObjectID(), 3u);

    // The hand-registered objects are queued so that TearDown's drain deletes them.
    for (TracedObject* object : live)
        Objects().DestroyObjectEx(object, __FILE__, __LINE__);
}

// An engine whose client connection manager knows a given local host id.
class NetworkedEngine : public TestEngine {
public:
    class Manager : public ConnectionManager {
    public:
        // SetLocalHostID is the connection manager's own setter. Connect calls it again later, so
        // the host id can change while ids are being made.
        explicit Manager(int hostId) { SetLocalHostID(hostId); }
        // As the link layer does when the server tells this host its id.
        void Connect(int hostId) { SetLocalHostID(hostId); }
    };

    explicit NetworkedEngine(int hostId) : hostId_(hostId) {}

protected:
    // The engine takes its client connection manager from this override, which here starts with
    // the host id given to the constructor.
    std::unique_ptr<ConnectionManager> CreateClientConnectionManager() override
    {
        return std::make_unique<Manager>(hostId_);
    }

private:
    int hostId_;
};

TEST_F(ObjectManagerTest, IdsCarryTheLocalHostIdInTheTopBits)
{
    struct Case {
        int hostId;
        bool networking;
        unsigned int expected;
    };
    // Host 3 with networking gives (3 << 28) | 1, which is 0x30000001: four top bits for the host
    // and 28 for the counter. Host 15 fills the nibble, and 16 would need a fifth bit.
    const Case cases[] = {
        {3, true, (3u << 28) | 1u},
        {15, true, (15u << 28) | 1u},
        {3, false, 1u},   // the host id counts only while networking is on
        {-1, true, 0u},   // not known yet: no id
        {16, true, 0u},   // does not fit four bits: no id
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.hostId);
        TempFolder folder;
        NetworkedEngine engine(c.hostId);
        engine.StartSmall(folder.File("log.html"));
        if (c.networking)
            engine.SetAsNetworkClient();
        // Shutting down the previous case's engine destroyed the manager, so the counter is set
        // again for each case and every expected value ends in 1.
        Objects().SetCounterForTest(1, false);
        EXPECT_EQ(Objects().CreateObjectID(), c.expected);
        // When no id can be made, creation from a record must fail with exactly one error, so the
        // record, which does not exist here, is never reported as missing.
        if (c.expected == 0) {
            engine.ClearMessages();
            EXPECT_EQ(Objects().CreateObjectFromFile("records/any.dbr"), nullptr);
            const auto messages = engine.Messages();
            ASSERT_EQ(messages.size(), 1u);
            EXPECT_EQ(messages[0].priority, LOG_ERROR);
            EXPECT_EQ(messages[0].text, "Unable to spawn object \"records/any.dbr\".");
        }
        engine.Shutdown();
    }
}

// Ids are made on any thread while the main thread changes the network mode and the link layer
// learns the host id (a ThreadSanitizer build checks the reads).
TEST_F(ObjectManagerTest, IdsAreMadeWhileTheNetworkModeChanges)
{
    TempFolder folder;
    // Host id -1 means not yet known, so ids made in client mode are 0 until Connect gives the
    // host id 2.
    NetworkedEngine engine(-1);
    engine.StartSmall(folder.File("log.html"));
    engine.SetAsNetworkClient();
    // The cast holds because CreateClientConnectionManager above always makes a Manager.
    auto* client = static_cast<NetworkedEngine::Manager*>(engine.GetNetworkConnectionManager());

    std::atomic<bool> done{false};
    std::vector<unsigned int> ids;
    // Only the maker thread touches ids until the join, so the vector needs no lock.
    std::thread maker([&] {
        while (!done)
            ids.push_back(Objects().CreateObjectID());
    });
    // The loop alternates the host id between 2 and unknown, and the mode between stub and client,
    // so the maker thread meets every mix of the two.
    for (int i = 0; i < 200; ++i) {
        client->Connect(i % 2 == 0 ? 2 : -1);
        if (i % 3 == 0)
            engine.SetAsNetworkStub();
        else
            engine.SetAsNetworkClient();
        std::this_thread::yield();
    }
    done = true;
    maker.join();
    // Each id must come from one consistent reading: 0 when the host was unknown, a bare counter
    // value when networking was off, or host 2 in the top four bits.
    for (const unsigned int id : ids)
        EXPECT_TRUE(id == 0 || (id >> 28) == 0 || (id >> 28) == 2) << std::hex << id;
    engine.Shutdown();
}

TEST_F(ObjectManagerTest, QueuedObjectsAreFoundNoMoreAndDeletedLater)
{
    TracedObject* object = Make<TracedObject>("plain");
    const unsigned int id = object->GetObjectId();
    EXPECT_EQ(Objects().GetObjectById(id), object);
    EXPECT_EQ(Objects().GetNumObjects(), 1u);

    // A second entry for the same object would delete it twice, so queuing it again must add
    // nothing.
    Objects().DestroyObjectEx(object, __FILE__, __LINE__);
    Objects().DestroyObjectEx(object, __FILE__, __LINE__); // twice: queued once
    Objects().DestroyObjectEx(nullptr, __FILE__, __LINE__);
    // A queued object is unregistered at once, even though it still exists until a pass deletes
    // it.
    EXPECT_EQ(Objects().GetObjectById(id), nullptr);
    EXPECT_EQ(Objects().GetNumObjects(), 0u);
    EXPECT_TRUE(Objects().IsObjectOnDeletedList(object));
    EXPECT_EQ(Objects().GetNumDeletedObjects(), 1u);
    EXPECT_TRUE(DeletionJournal().empty()) << "nothing is deleted before the queue is worked";

    // A pass with room for 20 and only one object queued deletes that object and stops.
    Objects().DestroyPendingObjects(20);
    EXPECT_EQ(DeletionJournal(), std::vector<std::string>{"plain"});
    EXPECT_EQ(Objects().GetNumDeletedObjects(), 0u);
    Objects().DestroyPendingObjects(20); // nothing left: harmless
}

TEST_F(ObjectManagerTest, EachPassDeletesTheMostRecentlyQueued)
{
    // Thirty objects are queued, o1 first and o30 last.
    for (int i = 1; i <= 30; ++i)
        Objects().DestroyObjectEx(Make<TracedObject>("o" + std::to_string(i)), __FILE__, __LINE__);

    // The pass takes the newest 20, o11 to o30, yet the journal lists them in ascending order, so
    // a batch is deleted in the order it was queued.
    Objects().DestroyPendingObjects(20);
    std::vector<std::string> expected;
    for (int i = 11; i <= 30; ++i)
        expected.push_back("o" + std::to_string(i));
    EXPECT_EQ(DeletionJournal(), expected) << "the newest 20, in queue order";
    EXPECT_EQ(Objects().GetNumDeletedObjects(), 10u);

    DeletionJournal().clear();
    // The remaining o1 to o10 go in the next pass, starting with o1.
    Objects().DestroyPendingObjects(UINT_MAX);
    EXPECT_EQ(DeletionJournal().size(), 10u);
    EXPECT_EQ(DeletionJournal().front(), "o1");
    EXPECT_EQ(Objects().GetNumDeletedObjects(), 0u);
}

// Levels unloaded one after another before the queue drains: each reserves room for its own
// objects. The queue must grow by doubling, not to the exact size asked, or every unload copies
// everything still waiting.
TEST_F(ObjectManagerTest, ReservingForBatchAfterBatchGrowsTheQueueGeometrically)
{
    constexpr int kBatches = 300;
    constexpr int kBatch = 10;
    std::size_t capacity = Objects().GetDestroyQueueCapacity();
    int growths = 0;
    for (int batch = 0; batch < kBatches; ++batch) {
        // Each reservation must leave room for everything queued plus the coming batch, which the
        // next check asserts.
        Objects().ReserveDestroyed(kBatch);
        const std::size_t reserved = Objects().GetDestroyQueueCapacity();
        ASSERT_GE(reserved, std::size_t(Objects().GetNumDeletedObjects()) + kBatch) << "batch " << batch;
        // Counts how often the capacity changed across the 300 reservations.
        growths += reserved != capacity ? 1 : 0;
        capacity = reserved;
        for (int i = 0; i < kBatch; ++i)
            Objects().DestroyObjectEx(Make<TracedObject>("o"), __FILE__, __LINE__);
        // Queuing within the reserved room must not reallocate.
        EXPECT_EQ(Objects().GetDestroyQueueCapacity(), capacity) << "the reserved room took the batch";
    }
    EXPECT_EQ(Objects().GetNumDeletedObjects(), unsigned(kBatches * kBatch));
    // 3,000 objects by doubling from room for 10: nine steps, not one a batch.
    EXPECT_LE(growths, 12);

    Objects().DestroyPendingObjects(UINT_MAX);
    EXPECT_EQ(DeletionJournal().size(), std::size_t(kBatches * kBatch));
    EXPECT_EQ(Objects().GetDestroyQueueCapacity(), capacity) << "a drained queue keeps its room";
}

TEST_F(ObjectManagerTest, DeletingMayQueueMoreObjects)
{
    TracedObject* owned = Make<TracedObject>("owned");
    TracedObject* ownedLater = Make<TracedObject>("ownedLater");
    // The queue now holds owner, then ownerLater; each owner's destructor will queue what it owns.
    Objects().DestroyObjectEx(Make<OwnerObject>("owner", owned), __FILE__, __LINE__);
    Objects().DestroyObjectEx(Make<OwnerObject>("ownerLater", ownedLater), __FILE__, __LINE__);

    // A pass of one: the owner's deletion queues what it owns, which waits for the next pass.
    Objects().DestroyPendingObjects(1);
    // A pass of one takes the newest, ownerLater, whose destructor queues ownedLater. That leaves
    // owner and ownedLater waiting, hence the count of 2.
    EXPECT_EQ(DeletionJournal(), std::vector<std::string>{"ownerLater"});
    EXPECT_EQ(Objects().GetNumDeletedObjects(), 2u);
    // A larger count goes on with what deleting queued, within the same call.
    Objects().DestroyPendingObjects(3);
    // Count 3 takes the batch owner and ownedLater in queue order. Deleting owner queues owned,
    // and the same call goes on to delete it as its third object.
    EXPECT_EQ(DeletionJournal(), (std::vector<std::string>{"ownerLater", "owner", "ownedLater", "owned"}));
    EXPECT_EQ(Objects().GetNumDeletedObjects(), 0u);
}

// Asks for an id while it is deleted, as an object that leaves something behind would.
class SpawningObject : public Object {
public:
    // The id is asked for inside the destructor, so it runs while DestroyPendingObjects is
    // deleting.
    ~SpawningObject() override { spawned.push_back(ObjectManager::Get()->CreateObjectID()); }
    // Only the main thread, which runs the deletions, writes this vector.
    static inline std::vector<unsigned int> spawned;
};

TEST_F(ObjectManagerTest, DeletionThatMakesIdsRunsBesideIdCreation)
{
    // After the wrap, making an id reads the id map; deleting holds the map lock and asks for
    // ids: both take the locks in the same order.
    Objects().SetCounterForTest(5, true);
    SpawningObject::spawned.clear();
    constexpr int kObjects = 2000;
    // The creator thread makes ids nonstop while the main thread deletes one object per pass;
    // taking the two locks in opposite orders would hang the test here.
    std::thread creator([] {
        for (int i = 0; i < kObjects; ++i)
            ObjectManager::Get()->CreateObjectID();
    });
    for (int i = 0; i < kObjects; ++i) {
        Objects().DestroyObjectEx(Make<SpawningObject>(), __FILE__, __LINE__);
        Objects().DestroyPendingObjects(1);
    }
    creator.join();
    EXPECT_EQ(SpawningObject::spawned.size(), std::size_t(kObjects));
    // An id of 0 would mean that no id could be made during the deletion.
    EXPECT_EQ(std::count(SpawningObject::spawned.begin(), SpawningObject::spawned.end(), 0u), 0);
}

TEST_F(ObjectManagerTest, AttachedEntitiesGoWithTheirEntity)
{
    auto* parent = Make<TracedEntity>("parent");
    auto* first = Make<TracedEntity>("first");
    auto* detached = Make<TracedEntity>("detached");
    auto* second = Make<TracedEntity>("second");
    auto* grandChild = Make<TracedEntity>("grandChild");
    auto* alreadyQueued = Make<TracedEntity>("alreadyQueued");
    // The parent holds first, detached, second and alreadyQueued; grandChild hangs under second.
    parent->Attach(first, Coords(), "");
    parent->Attach(detached, Coords(), "");
    parent->Attach(second, Coords(), "");
    parent->Attach(alreadyQueued, Coords(), "");
    // Detaching leaves an empty slot among the parent's attachments, which the walk below must
    // step over.
    parent->Detach(detached); // leaves an empty slot
    second->Attach(grandChild, Coords(), "");
    // alreadyQueued is on the queue before its parent is destroyed, so the parent's walk must not
    // queue it again.
    Objects().DestroyObjectEx(alreadyQueued, __FILE__, __LINE__);

    // Destroying the parent queues it together with every entity still attached at any depth;
    // OnDestroy runs once for each.
    Objects().DestroyObjectEx(parent, __FILE__, __LINE__);
    for (TracedEntity* entity : {parent, first, second, grandChild, alreadyQueued}) {
        EXPECT_TRUE(Objects().IsObjectOnDeletedList(entity)) << entity->GetObjectName();
        EXPECT_EQ(entity->destroyCalls, 1) << entity->GetObjectName();
    }
    EXPECT_FALSE(Objects().IsObjectOnDeletedList(detached));
    // The detached entity stays registered under its own id.
    EXPECT_EQ(Objects().GetObjectById(detached->GetObjectId()), detached);
    EXPECT_EQ(Objects().GetNumDeletedObjects(), 5u) << "each once";
    EXPECT_EQ(parent->GetAttachedEntity(0), nullptr) << "attachments are detached first";
    EXPECT_EQ(second->GetAttachedEntity(0), nullptr);

    Objects().DestroyObjectEx(detached, __FILE__, __LINE__);
    Objects().DestroyPendingObjects(UINT_MAX);
    // Six deletions: the five from the parent's tree, plus detached.
    EXPECT_EQ(DeletionJournal().size(), 6u);
}

TEST_F(ObjectManagerTest, ASecondObjectUnderALiveIdIsRefused)
{
    TestEngine engine;
    auto* first = Make<TracedEntity>("first");
    // Built without Make so that it can take the first object's live id.
    auto* second = new TracedEntity("second");
    second->SetObjectId(first->GetObjectId());

    // Registration refuses the clash and logs both names. The id is 1 because the manager is new.
    EXPECT_FALSE(Objects().RegisterObject(second));
    EXPECT_TRUE(engine.Logged("Object id 1 of \"second\" is in use by \"first\"; not registered."));
    EXPECT_TRUE(Objects().RegisterObject(first)) << "registering the holder again is harmless";
    EXPECT_EQ(Objects().GetObjectById(first->GetObjectId()), first);
    EXPECT_EQ(Objects().GetNumObjects(), 1u);
    engine.ClearMessages();
    // The leak log lists every registered object still alive, and the holder is one of them.
    Objects().LogLeakedObjects();
    EXPECT_TRUE(engine.Logged("Object not destroyed \"first\"")) << "the first stays in the leak log";

    // The refused object's id is stale: destroying it leaves the holder registered.
    Objects().DestroyObjectEx(second, __FILE__, __LINE__);
    EXPECT_EQ(Objects().GetObjectById(first->GetObjectId()), first);
    EXPECT_EQ(second->destroyCalls, 0) << "it was never registered";
    Objects().DestroyObjectEx(first, __FILE__, __LINE__);
    EXPECT_EQ(first->destroyCalls, 1) << "the holder still gets its OnDestroy";
    EXPECT_EQ(Objects().GetObjectById(first->GetObjectId()), nullptr);
}

// Owners and what they own, queued one after the other as a level unload queues them: each
// owner's destructor destroys what it owns, which waits in the same batch.
TEST_F(ObjectManagerTest, AnOwnerAndWhatItOwnsInOneBatchAreEachDeletedOnce)
{
    // A 60-second watchdog guards against a pass that never ends.
    TestSupport::Watchdog watchdog(std::chrono::seconds(60), "deleting a batch of owners");
    for (int i = 0; i < 10; ++i) {
        TracedObject* owned = Make<TracedObject>("owned" + std::to_string(i));
        Objects().DestroyObjectEx(Make<OwnerObject>("owner" + std::to_string(i), owned), __FILE__, __LINE__);
        // Owned i waits in the same batch as its owner. When owner i's destructor destroys it
        // again, the manager must see that it is already queued; otherwise it would be queued a
        // second time and deleted twice.
        Objects().DestroyObjectEx(owned, __FILE__, __LINE__);
    }
    ASSERT_EQ(Objects().GetNumDeletedObjects(), 20u);
    Objects().DestroyPendingObjects(20);
    EXPECT_EQ(DeletionJournal().size(), 20u);
    EXPECT_EQ(Objects().GetNumDeletedObjects(), 0u) << "nothing of the batch is queued again";
    Objects().DestroyPendingObjects(UINT_MAX);

    // Counting each name in a multiset shows that every owner and every owned object was deleted
    // exactly once.
    std::multiset<std::string> deleted(DeletionJournal().begin(), DeletionJournal().end());
    for (int i = 0; i < 10; ++i) {
        EXPECT_EQ(deleted.count("owner" + std::to_string(i)), 1u);
        EXPECT_EQ(deleted.count("owned" + std::to_string(i)), 1u);
    }
}

TEST_F(ObjectManagerTest, DumpListsLiveObjectsSortedAndLeaksAreLogged)
{
    TestEngine engine;
    TempFolder folder;
    // Two objects share records/a.dbr and one name starts with a capital. The expected listing
    // keeps the duplicate and puts 'R' (0x52) before 'r' (0x72), so the sort goes by byte value.
    for (const char* name : {"records/b.dbr", "Records/Z.dbr", "records/a.dbr", "records/a.dbr"})
        Make<TracedObject>(name);
    // A queued object is no longer registered, so it appears in neither the listing nor the leak
    // log.
    Objects().DestroyObjectEx(Make<TracedObject>("records/gone.dbr"), __FILE__, __LINE__);

    const std::filesystem::path previous = std::filesystem::current_path();
    // DumpObjectList writes objects.txt into the current directory, so the directory is switched
    // to the temporary folder and then back.
    std::filesystem::current_path(folder.Path());
    Objects().DumpObjectList();
    std::filesystem::current_path(previous);
    EXPECT_EQ(TempFolder::Read(folder.File("objects.txt")),
              "Records/Z.dbr\nrecords/a.dbr\nrecords/a.dbr\nrecords/b.dbr\n");

    engine.ClearMessages();
    Objects().LogLeakedObjects();
    // Leak messages are gathered into a multiset because this test does not fix their order.
    std::multiset<std::string> leaks;
    for (const auto& message : engine.Messages()) {
        EXPECT_EQ(message.priority, LOG_INFO);
        leaks.insert(message.text);
    }
    EXPECT_EQ(leaks, (std::multiset<std::string>{"Object not destroyed \"Records/Z.dbr\"",
                                                 "Object not destroyed \"records/a.dbr\"",
                                                 "Object not destroyed \"records/a.dbr\"",
                                                 "Object not destroyed \"records/b.dbr\""}));

    // Make gave the four live objects ids 1 to 4; the queued one took 5.
    for (unsigned int id = 1; id <= 4; ++id)
        Objects().DestroyObjectEx(Objects().GetObjectById(id), __FILE__, __LINE__);
}

TEST_F(ObjectManagerTest, DebuggingLogsDestruction)
{
    TestEngine engine;
    // With debugging on, each destroy logs the object's name.
    Objects().EnableDebugging(true);
    Objects().DestroyObjectEx(Make<TracedObject>("records/x.dbr"), __FILE__, __LINE__);
    EXPECT_TRUE(engine.Logged("Destroying object 'records/x.dbr'"));
    Objects().EnableDebugging(false);
}

// Registered classes made from records; each remembers what its record said.
class ObjectManagerTestThing : public Object {
    // The class macros let a record's Class field name this class, which the creation tests rely
    // on.
    GAME_DECLARE_CLASS(ObjectManagerTestThing)

public:
    void Load(const LoadTable& table) override
    {
        ++loads;
        // A default of -1 shows when the record lacks the field.
        power = table.GetInt("power", -1);
        title = table.GetValue("title", "");
    }
    ~ObjectManagerTestThing() override { DeletionJournal().push_back(GetObjectName()); }

    int loads = 0;
    int power = 0;
    std::string title;
};
GAME_DEFINE_CLASS(ObjectManagerTestThing, Object)

class ObjectManagerTestCreature : public Entity {
    GAME_DECLARE_CLASS(ObjectManagerTestCreature)

public:
    void Load(const LoadTable& table) override
    {
        ++loads;
        power = table.GetInt("power", -1);
    }
    ~ObjectManagerTestCreature() override { DeletionJournal().push_back(GetObjectName()); }

    int loads = 0;
    int power = 0;
};
GAME_DEFINE_CLASS(ObjectManagerTestCreature, Entity)

constexpr const char* kTextRecord = "Records/Test/Thing.dbr";
// The record names the test Entity subclass, so typed creation can tell it apart from the plain
// Object that kTextRecord makes.
constexpr const char* kDatabaseRecord = "Records/Test/Creature.dbr";
constexpr const char* kUnknownClassRecord = "Records/Test/Unknown.dbr";

// A database with a record written as text, one built field by field and one whose class does
// not exist, in a folder the engine's file system reads.
std::string TestDatabase()
{
    DatabaseBuilder builder;
    // Each text line is a field name, then its value, each followed by a comma.
    builder.AddTextRecord(kTextRecord, "Class,ObjectManagerTestThing,\npower,7,\ntitle,Hello,\n");
    builder.AddRecord(kDatabaseRecord).String("Class", {"ObjectManagerTestCreature"}).Int("power", {9});
    builder.AddRecord(kUnknownClassRecord).String("Class", {"NoSuchClass"});
    return builder.Build();
}

class ObjectCreationTest : public ObjectManagerTest {
protected:
    void SetUp() override
    {
        ObjectManagerTest::SetUp();
        // The database is written into the temporary folder and the folder is added as a file
        // source, so LoadDatabase can find it by name.
        folder.Write("database.arz", TestDatabase());
        ASSERT_TRUE(files.AddSource(folder.Path().string(), false, false, false));
        engine.SetFileSystem(&files);
        ASSERT_TRUE(engine.LoadDatabase("database.arz"));
        // Clearing messages after loading lets each test see only its own log lines.
        engine.ClearMessages();
    }
    void TearDown() override
    {
        ObjectManagerTest::TearDown();
        engine.SetFileSystem(nullptr);
    }

    // Members are destroyed in reverse order, so the engine goes before the file system it was
    // given, and the folder goes last.
    TempFolder folder;
    FileSystem files;
    TestEngine engine;
};

TEST_F(ObjectCreationTest, ObjectsComeFromTextAndDatabaseRecords)
{
    // An id of 0 takes a new id from the counter, and the true argument loads the record into the
    // object.
    auto* thing = dynamic_cast<ObjectManagerTestThing*>(Objects().CreateObjectFromFile(kTextRecord, 0, true));
    ASSERT_NE(thing, nullptr);
    auto* creature = dynamic_cast<ObjectManagerTestCreature*>(Objects().CreateObjectFromFile(kDatabaseRecord, 0, true));
    ASSERT_NE(creature, nullptr);

    EXPECT_EQ(thing->GetObjectId(), 1u);
    EXPECT_EQ(creature->GetObjectId(), 2u);
    EXPECT_STREQ(thing->GetObjectName(), kTextRecord);
    // The name hash is the first word of the record name's MD5, the value Name::Hash gives.
    EXPECT_EQ(thing->GetObjectNameHash(), Name::Create(kTextRecord).Hash());
    EXPECT_EQ(Objects().GetObjectById(1), thing);
    EXPECT_EQ(Objects().GetObjectById(2), creature);
    EXPECT_EQ(thing->loads, 1);
    EXPECT_EQ(thing->power, 7);
    EXPECT_EQ(thing->title, "Hello");
    EXPECT_EQ(creature->loads, 1);
    EXPECT_EQ(creature->power, 9);
    EXPECT_TRUE(engine.Messages().empty());

    // A given id is used as it is; without loading, the record is not read into the object.
    auto* unloaded = dynamic_cast<ObjectManagerTestThing*>(Objects().CreateObjectFromFile(kTextRecord, 1234, false));
    ASSERT_NE(unloaded, nullptr);
    EXPECT_EQ(unloaded->GetObjectId(), 1234u);
    EXPECT_EQ(unloaded->loads, 0);
    // LoadObjectData reads the record into the object later, and refuses a null object.
    EXPECT_TRUE(Objects().LoadObjectData(unloaded));
    EXPECT_EQ(unloaded->power, 7);
    EXPECT_FALSE(Objects().LoadObjectData(nullptr));
    // The first two objects took 1 and 2; the given 1234 took nothing from the counter, so the
    // next id is 3.
    EXPECT_EQ(Objects().CreateObjectID(), 3u) << "a given id takes none from the counter";

    for (Object* object : {static_cast<Object*>(thing), static_cast<Object*>(creature), static_cast<Object*>(unloaded)})
        Objects().DestroyObjectEx(object, __FILE__, __LINE__);
}

TEST_F(ObjectCreationTest, TypedCreationDestroysAnObjectOfAnotherClass)
{
    ObjectManagerTestCreature* creature = Objects().CreateObjectFromFile<ObjectManagerTestCreature>(kDatabaseRecord);
    ASSERT_NE(creature, nullptr);
    // Asking for a base class accepts an object of a subclass.
    Entity* asEntity = Objects().CreateObjectFromFile<Entity>(kDatabaseRecord);
    EXPECT_NE(asEntity, nullptr) << "a subclass is an Entity";

    // The text record makes an ObjectManagerTestThing, not an Entity, so typed creation returns
    // null and queues the object it made.
    EXPECT_EQ(Objects().CreateObjectFromFile<Entity>(kTextRecord), nullptr);
    EXPECT_EQ(Objects().GetNumDeletedObjects(), 1u) << "the wrong object is queued, not leaked";
    // Only the two creatures made from the database record remain registered.
    EXPECT_EQ(Objects().GetNumObjects(), 2u);
    Objects().DestroyPendingObjects(UINT_MAX);
    EXPECT_EQ(DeletionJournal(), std::vector<std::string>{kTextRecord});

    Objects().DestroyObjectEx(creature, __FILE__, __LINE__);
    Objects().DestroyObjectEx(asEntity, __FILE__, __LINE__);
}

TEST_F(ObjectCreationTest, RecordsWithoutAClassGiveNothing)
{
    EXPECT_EQ(Objects().CreateObjectFromFile(kUnknownClassRecord), nullptr);
    EXPECT_TRUE(engine.Messages().empty()) << "an unknown class is not reported";
    // A missing record is reported through the table depot's message.
    EXPECT_EQ(Objects().CreateObjectFromFile("Records/Test/Missing.dbr"), nullptr);
    EXPECT_TRUE(engine.Logged("TableDepot::Unable to open file (Records/Test/Missing.dbr)"));
    EXPECT_EQ(Objects().CreateObjectFromFilePartial(kUnknownClassRecord), nullptr);
    EXPECT_EQ(Objects().GetNumObjects(), 0u);
}

TEST_F(ObjectCreationTest, PartialCreationIsFinishedLater)
{
    // Partial creation constructs and names the object but gives it no id, no load and no
    // registration.
    auto* thing = dynamic_cast<ObjectManagerTestThing*>(Objects().CreateObjectFromFilePartial(kTextRecord));
    ASSERT_NE(thing, nullptr);
    EXPECT_STREQ(thing->GetObjectName(), kTextRecord);
    EXPECT_EQ(thing->GetObjectId(), 0u);
    EXPECT_EQ(thing->loads, 0);
    EXPECT_EQ(Objects().GetNumObjects(), 0u);

    // Finishing needs both an object and an id other than 0, so these two calls change nothing.
    Objects().FinishCreateObjectFromFilePartial(thing, 0); // no id: nothing
    Objects().FinishCreateObjectFromFilePartial(nullptr, 5);
    EXPECT_EQ(thing->GetObjectId(), 0u);
    EXPECT_EQ(thing->loads, 0);

    // With an id, finishing sets the id, registers the object and loads its record.
    Objects().FinishCreateObjectFromFilePartial(thing, 77);
    EXPECT_EQ(thing->GetObjectId(), 77u);
    EXPECT_EQ(Objects().GetObjectById(77), thing);
    EXPECT_EQ(thing->loads, 1);
    EXPECT_EQ(thing->power, 7);
    Objects().DestroyObjectEx(thing, __FILE__, __LINE__);
}

TEST_F(ObjectCreationTest, PartialCreationOfAKindConstructsNothingOfAnotherClass)
{
    DeletionJournal().clear();
    // Asking for an Entity from a record whose class is not one must fail without constructing the
    // object. The empty journal shows it, because a Thing's destructor would have logged it.
    EXPECT_EQ(Objects().CreateObjectFromFilePartial(kTextRecord, Entity::classInfo), nullptr);
    EXPECT_EQ(Objects().CreateObjectFromFilePartial(kUnknownClassRecord, Entity::classInfo), nullptr);
    EXPECT_TRUE(DeletionJournal().empty()) << "nothing is made only to be thrown away";
    Object* creature = Objects().CreateObjectFromFilePartial(kDatabaseRecord, Entity::classInfo);
    ASSERT_NE(dynamic_cast<ObjectManagerTestCreature*>(creature), nullptr);
    EXPECT_STREQ(creature->GetObjectName(), kDatabaseRecord);
    EXPECT_EQ(Objects().GetNumObjects(), 0u);
    // The object was never registered, so it is deleted directly instead of through the manager's
    // queue.
    delete creature;
}

TEST_F(ObjectCreationTest, CreationUnderAnIdInUseIsRefused)
{
    Object* holder = Objects().CreateObjectFromFile(kTextRecord, 500);
    ASSERT_NE(holder, nullptr);
    DeletionJournal().clear();

    // A second object under the live id 500 is refused, and the object made for it is deleted at
    // once instead of queued, as the journal shows without a drain.
    EXPECT_EQ(Objects().CreateObjectFromFile(kDatabaseRecord, 500), nullptr);
    EXPECT_TRUE(engine.Logged("Object id 500 of \"Records/Test/Creature.dbr\" is in use by \"Records/Test/Thing.dbr\""));
    EXPECT_EQ(DeletionJournal(), std::vector<std::string>{kDatabaseRecord}) << "the new object is not leaked";

    auto* partial = dynamic_cast<ObjectManagerTestThing*>(Objects().CreateObjectFromFilePartial(kTextRecord));
    ASSERT_NE(partial, nullptr);
    Objects().FinishCreateObjectFromFilePartial(partial, 500);
    EXPECT_EQ(partial->GetObjectId(), 0u) << "it stays without an id";
    EXPECT_EQ(partial->loads, 0);
    EXPECT_EQ(Objects().GetObjectById(500), holder);
    EXPECT_EQ(Objects().GetNumObjects(), 1u);

    // Never registered, so a plain delete is the only way it goes.
    delete partial;
    Objects().DestroyObjectEx(holder, __FILE__, __LINE__);
}

TEST_F(ObjectCreationTest, TheDepotIsReachedThroughTheManager)
{
    // A record not loaded yet gives an empty table, so the default -1 comes back.
    EXPECT_EQ(Objects().GetLoadTable(kTextRecord).GetInt("power", -1), -1) << "not loaded yet";
    const LoadTable* table = Objects().LoadTableFile(kTextRecord);
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(table->GetInt("power", -1), 7);
    // Once loaded, GetLoadTable returns the same cached table.
    EXPECT_EQ(&Objects().GetLoadTable(kTextRecord), table);
    // ClearCache empties the depot, so the record reads as not loaded again.
    Objects().ClearCache();
    EXPECT_EQ(Objects().GetLoadTable(kTextRecord).GetInt("power", -1), -1);

    Objects().TableDepotDumpStats();
    EXPECT_TRUE(engine.Logged("^gTable Depot Statistics:"));
    // The statistics count a single unique file, the one record this test loaded.
    EXPECT_TRUE(engine.Logged("^g  1 - Unique Files Loaded"));
}

TEST_F(ObjectCreationTest, DebuggingLogsCreation)
{
    Objects().EnableDebugging(true);
    Object* thing = Objects().CreateObjectFromFile(kTextRecord);
    Objects().DestroyObjectEx(thing, __FILE__, __LINE__);
    Objects().EnableDebugging(false);
    // Both messages are checked after both calls, since creation and destruction each log while
    // debugging is on.
    EXPECT_TRUE(engine.Logged("Creating object from file 'Records/Test/Thing.dbr'"));
    EXPECT_TRUE(engine.Logged("Destroying object 'Records/Test/Thing.dbr'"));
}

TEST_F(ObjectCreationTest, ThreadsCreateFindAndDestroyAtOnce)
{
    constexpr int kThreads = 8;
    constexpr int kPerThread = 300;
    std::mutex idsLock;
    std::vector<unsigned int> ids;
    std::atomic<bool> done{false};
    std::atomic<int> foundAlive{0};

    // The frame: deletes queued objects while the others work.
    std::thread frame([&] {
        // The frame thread stands in for the engine's frame, deleting queued objects while the
        // workers create and destroy.
        while (!done) {
            Objects().DestroyPendingObjects(20);
            std::this_thread::yield();
        }
    });
    std::vector<std::thread> workers;
    for (int t = 0; t < kThreads; ++t) {
        workers.emplace_back([&, t] {
            std::vector<Object*> kept;
            std::vector<unsigned int> mine;
            for (int i = 0; i < kPerThread; ++i) {
                // Threads alternate between the two records, so both kinds of creation run at
                // once.
                Object* object = Objects().CreateObjectFromFile((i + t) % 2 == 0 ? kTextRecord : kDatabaseRecord);
                if (object == nullptr)
                    continue;
                mine.push_back(object->GetObjectId());
                // Each new object must be found under its id at once, on the thread that made it.
                if (Objects().GetObjectById(object->GetObjectId()) == object)
                    ++foundAlive;
                // Every third object is kept until the thread's end, so live objects stay in the
                // map while others are destroyed around them.
                if (i % 3 == 0)
                    kept.push_back(object);
                else
                    Objects().DestroyObjectEx(object, __FILE__, __LINE__);
            }
            for (Object* object : kept)
                Objects().DestroyObjectEx(object, __FILE__, __LINE__);
            std::lock_guard lock(idsLock);
            ids.insert(ids.end(), mine.begin(), mine.end());
        });
    }
    for (std::thread& worker : workers)
        worker.join();
    // done is set only after the workers join, so the frame thread keeps draining until every
    // destroy has been queued; the final drain below takes whatever it left.
    done = true;
    frame.join();

    EXPECT_EQ(ids.size(), std::size_t(kThreads * kPerThread));
    EXPECT_EQ(foundAlive, kThreads * kPerThread);
    std::sort(ids.begin(), ids.end());
    // After sorting, two equal neighbours would mean that one id was handed out twice.
    EXPECT_EQ(std::adjacent_find(ids.begin(), ids.end()), ids.end()) << "every id once";
    EXPECT_EQ(Objects().GetNumObjects(), 0u);
    Objects().DestroyPendingObjects(UINT_MAX);
    EXPECT_EQ(DeletionJournal().size(), std::size_t(kThreads * kPerThread));
}

// Look-ups on four threads while another thread creates and destroys objects, frame after
// frame; queued objects are deleted between frames, when no look-up runs, as in the engine.
// Objects that live throughout are always found; any other object found is the one of its id
// and still alive (the sanitizers see a look-up that reads a deleted one).
TEST_F(ObjectManagerTest, LookUpsOnFourThreadsBesideCreationAndDestruction)
{
    constexpr int kReaders = 4;
    constexpr int kFrames = 12;
    constexpr int kPerFrame = 400;
    std::vector<Object*> steady;
    for (int i = 0; i < 200; ++i)
        steady.push_back(Make<Object>());
    const unsigned int lastSteadyId = steady.back()->GetObjectId();
    // Readers look up only ids that have been handed out, bounded by this value.
    std::atomic<unsigned int> lastMadeId{lastSteadyId};
    std::atomic<bool> frameOver{false};
    // The main thread and the readers meet twice per frame: once when the look-ups are over and
    // once after the deletion, so no look-up runs while queued objects are deleted.
    std::barrier frameEnd(kReaders + 1);
    std::atomic<int> misses{0};
    std::atomic<int> wrong{0};

    std::vector<std::thread> readers;
    for (int t = 0; t < kReaders; ++t) {
        readers.emplace_back([&, t] {
            std::mt19937 random(static_cast<unsigned int>(t));
            for (int frame = 0; frame < kFrames; ++frame) {
                while (!frameOver.load()) {
                    Object* const expected = steady[random() % steady.size()];
                    if (Objects().GetObjectById(expected->GetObjectId()) != expected)
                        ++misses;
                    const unsigned int newest = lastMadeId.load();
                    if (newest == lastSteadyId)
                        continue;
                    // Picks among the ids made after the steady objects; with lastSteadyId 200 and
                    // newest 260, the id falls in 201 to 260.
                    const unsigned int id = lastSteadyId + 1 + random() % (newest - lastSteadyId);
                    const Object* const found = Objects().GetObjectById(id);
                    // A found object must carry the id it was found under; any other id means the
                    // look-up gave the wrong object.
                    if (found != nullptr && found->GetObjectId() != id)
                        ++wrong;
                }
                frameEnd.arrive_and_wait(); // the frame's look-ups are over
                frameEnd.arrive_and_wait(); // queued objects deleted
            }
        });
    }
    // Each frame makes objects and destroys half of them at once, the rest in the next frame.
    std::vector<Object*> fromLastFrame;
    for (int frame = 0; frame < kFrames; ++frame) {
        std::vector<Object*> kept;
        for (int i = 0; i < kPerFrame; ++i) {
            Object* const object = Make<Object>();
            lastMadeId = object->GetObjectId();
            if (i % 2 == 0)
                Objects().DestroyObjectEx(object, __FILE__, __LINE__);
            else
                kept.push_back(object);
            // Every fourth step also destroys one object kept from the previous frame, so
            // destruction of older objects mixes with creation.
            if (i % 4 == 0 && !fromLastFrame.empty()) {
                Objects().DestroyObjectEx(fromLastFrame.back(), __FILE__, __LINE__);
                fromLastFrame.pop_back();
            }
        }
        for (Object* object : fromLastFrame)
            Objects().DestroyObjectEx(object, __FILE__, __LINE__);
        // The odd-numbered half made this frame stays live into the next frame.
        fromLastFrame = std::move(kept);
        frameOver = true;
        frameEnd.arrive_and_wait();
        // Deletion runs only between the two barrier waits, while every reader is parked.
        Objects().DestroyPendingObjects(UINT_MAX);
        frameOver = false;
        frameEnd.arrive_and_wait();
    }
    for (std::thread& reader : readers)
        reader.join();

    EXPECT_EQ(misses, 0);
    EXPECT_EQ(wrong, 0);
    // At the end the 200 steady objects and the last frame's 200 kept objects are still live.
    EXPECT_EQ(Objects().GetNumObjects(), steady.size() + fromLastFrame.size());
    for (Object* object : fromLastFrame)
        Objects().DestroyObjectEx(object, __FILE__, __LINE__);
    for (Object* object : steady)
        Objects().DestroyObjectEx(object, __FILE__, __LINE__);
}

// The engine's frame deletes a bounded number of queued objects.
// A frame deletes at least twenty queued objects, and goes on while its time budget lasts, so
// that a large unload is given back in a few frames rather than twenty objects a frame.
TEST_F(ObjectManagerTest, EachFrameDeletesTwentyQueuedObjectsAndMoreWhileItsBudgetLasts)
{
    TempFolder folder;
    folder.Write("database.arz", TestDatabase());
    FileSystem files;
    ASSERT_TRUE(files.AddSource(folder.Path().string(), false, false, false));
    TestEngine engine;
    // The engine starts with the file system that holds the test database, so creation from
    // kDatabaseRecord works.
    engine.StartSmall(folder.File("log.html"), &files);

    for (int i = 0; i < 30; ++i)
        Objects().DestroyObjectEx(Objects().CreateObjectFromFile(kDatabaseRecord), __FILE__, __LINE__);
    EXPECT_EQ(Objects().GetNumDeletedObjects(), 30u);
    // One update deletes at least twenty of the thirty, leaving at most ten; its time budget may
    // let it take more.
    engine.Update(nullptr, false);
    EXPECT_LE(Objects().GetNumDeletedObjects(), 10u);
    engine.Update(nullptr, false);
    EXPECT_EQ(Objects().GetNumDeletedObjects(), 0u);
    EXPECT_EQ(DeletionJournal().size(), 30u);

    // The budget alone decides how far past the count a pass goes.
    for (int i = 0; i < 30; ++i)
        Objects().DestroyObjectEx(Objects().CreateObjectFromFile(kDatabaseRecord), __FILE__, __LINE__);
    // With a zero budget the pass stops at its count: 30 minus 20 leaves 10.
    Objects().DestroyPendingObjects(20, std::chrono::nanoseconds(0));
    EXPECT_EQ(Objects().GetNumDeletedObjects(), 10u) << "no budget: the count only";
    // A count of 0 with an hour's budget still drains the rest, so the budget alone carries the
    // pass.
    Objects().DestroyPendingObjects(0, std::chrono::hours(1));
    EXPECT_EQ(Objects().GetNumDeletedObjects(), 0u) << "budget enough for the rest";
    EXPECT_EQ(DeletionJournal().size(), 60u);
    engine.Shutdown();
}

} // namespace
} // namespace GAME

namespace GAME {
namespace {

TEST_F(ObjectCreationTest, RecordFieldsNameObjectsToMake)
{
    // Two fields: pet names a record, and nothing has an empty value.
    const std::string text = "pet,Records/Test/Creature.dbr,\nnothing,,\n";
    BasicTextParser<char> parser(text.data(), static_cast<unsigned int>(text.size()));
    LoadTable owner;
    owner.Deserialize(parser);

    // The field's value names a record, from which an object is made, loaded and registered.
    auto* pet = dynamic_cast<ObjectManagerTestCreature*>(owner.CreateObjectFromProperty("pet"));
    ASSERT_NE(pet, nullptr);
    EXPECT_EQ(pet->power, 9) << "made and loaded from its record";
    EXPECT_EQ(Objects().GetObjectById(pet->GetObjectId()), pet);
    // An empty field and an absent field both give null.
    EXPECT_EQ(owner.CreateObjectFromProperty("nothing"), nullptr);
    EXPECT_EQ(owner.CreateObjectFromProperty("absent"), nullptr);
    // The static form gives null for a record whose class does not exist.
    EXPECT_EQ(LoadTable::CreateObjectFromFile(kUnknownClassRecord), nullptr);
    Objects().DestroyObjectEx(pet, __FILE__, __LINE__);
}

} // namespace
} // namespace GAME
