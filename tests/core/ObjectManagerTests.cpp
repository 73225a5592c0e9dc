#include "core/Engine.h"
#include "core/Object.h"
#include "core/ObjectManager.h"
#include "entities/Entity.h"
#include "graphics/GraphicsEngineSettings.h"
#include "net/ConnectionManager.h"

#include "support/TempFolder.h"
#include "support/TestEngine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <filesystem>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace GAME {
namespace {

using TestSupport::TempFolder;
using TestSupport::TestEngine;

// Names of objects in the order they were deleted.
std::vector<std::string>& DeletionJournal()
{
    static std::vector<std::string> journal;
    return journal;
}

class TracedObject : public Object {
public:
    explicit TracedObject(const std::string& name) { SetObjectName(name); }
    ~TracedObject() override { DeletionJournal().push_back(GetObjectName()); }
};

class TracedEntity : public Entity {
public:
    explicit TracedEntity(const std::string& name) { SetObjectName(name); }
    ~TracedEntity() override { DeletionJournal().push_back(GetObjectName()); }
    void OnDestroy() override { ++destroyCalls; }
    int destroyCalls = 0;
};

// Its deletion queues another object, as an object that owns others would.
class OwnerObject : public TracedObject {
public:
    OwnerObject(const std::string& name, Object* owned) : TracedObject(name), owned_(owned) {}
    ~OwnerObject() override { ObjectManager::Get()->DestroyObjectEx(owned_, __FILE__, __LINE__); }

private:
    Object* owned_;
};

class ObjectManagerTest : public ::testing::Test {
protected:
    void SetUp() override { DeletionJournal().clear(); }
    void TearDown() override
    {
        Objects().DestroyPendingObjects(UINT_MAX);
        ObjectManager::Destroy();
    }

    // A registered object with a new id.
    template <class T, class... Args>
    T* Make(Args&&... args)
    {
        T* object = new T(std::forward<Args>(args)...);
        object->SetObjectId(Objects().CreateObjectID());
        Objects().RegisterObject(object);
        return object;
    }

    // Looked up each time: shutting an engine down destroys the manager.
    static ObjectManager& Objects() { return *ObjectManager::Get(); }
};

TEST_F(ObjectManagerTest, IdsCountFromOneWithoutNetworking)
{
    EXPECT_EQ(Objects().CreateObjectID(), 1u);
    EXPECT_EQ(Objects().CreateObjectID(), 2u);
    TestEngine engine; // an engine without networking gives host id 0 as well
    EXPECT_EQ(Objects().CreateObjectID(), 3u);
}

TEST_F(ObjectManagerTest, IdsAfterTheCounterWrapsSkipLiveOnesAndZero)
{
    Objects().SetCounterForTest(0x0FFFFFFD, false);
    EXPECT_EQ(Objects().CreateObjectID(), 0x0FFFFFFDu);
    EXPECT_EQ(Objects().CreateObjectID(), 0x0FFFFFFEu);

    // Live objects on ids 1, 2 and 4.
    std::vector<TracedObject*> live;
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
    EXPECT_EQ(Objects().CreateObjectID(), 0x0FFFFFFEu);
    EXPECT_EQ(Objects().CreateObjectID(), 3u);

    for (TracedObject* object : live)
        Objects().DestroyObjectEx(object, __FILE__, __LINE__);
}

// An engine whose client connection manager knows a given local host id.
class NetworkedEngine : public TestEngine {
public:
    explicit NetworkedEngine(int hostId) : hostId_(hostId) {}

protected:
    class Manager : public ConnectionManager {
    public:
        explicit Manager(int hostId) { SetLocalHostID(hostId); }
    };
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
        engine.SetLogPath(folder.File("log.html"));
        GraphicsEngineSettings settings;
        settings.width = 64;
        settings.height = 64;
        engine.Initialize(nullptr, settings, true, false, nullptr);
        if (c.networking)
            engine.SetAsNetworkClient();
        Objects().SetCounterForTest(1, false);
        EXPECT_EQ(Objects().CreateObjectID(), c.expected);
        engine.Shutdown();
    }
}

TEST_F(ObjectManagerTest, QueuedObjectsAreFoundNoMoreAndDeletedLater)
{
    TracedObject* object = Make<TracedObject>("plain");
    const unsigned int id = object->GetObjectId();
    EXPECT_EQ(Objects().GetObjectById(id), object);
    EXPECT_EQ(Objects().GetNumObjects(), 1u);

    Objects().DestroyObjectEx(object, __FILE__, __LINE__);
    Objects().DestroyObjectEx(object, __FILE__, __LINE__); // twice: queued once
    Objects().DestroyObjectEx(nullptr, __FILE__, __LINE__);
    EXPECT_EQ(Objects().GetObjectById(id), nullptr);
    EXPECT_EQ(Objects().GetNumObjects(), 0u);
    EXPECT_TRUE(Objects().IsObjectOnDeletedList(object));
    EXPECT_EQ(Objects().GetNumDeletedObjects(), 1u);
    EXPECT_TRUE(DeletionJournal().empty()) << "nothing is deleted before the queue is worked";

    Objects().DestroyPendingObjects(20);
    EXPECT_EQ(DeletionJournal(), std::vector<std::string>{"plain"});
    EXPECT_EQ(Objects().GetNumDeletedObjects(), 0u);
    Objects().DestroyPendingObjects(20); // nothing left: harmless
}

TEST_F(ObjectManagerTest, EachPassDeletesTheMostRecentlyQueued)
{
    for (int i = 1; i <= 30; ++i)
        Objects().DestroyObjectEx(Make<TracedObject>("o" + std::to_string(i)), __FILE__, __LINE__);

    Objects().DestroyPendingObjects(20);
    std::vector<std::string> expected;
    for (int i = 11; i <= 30; ++i)
        expected.push_back("o" + std::to_string(i));
    EXPECT_EQ(DeletionJournal(), expected) << "the newest 20, in queue order";
    EXPECT_EQ(Objects().GetNumDeletedObjects(), 10u);

    DeletionJournal().clear();
    Objects().DestroyPendingObjects(UINT_MAX);
    EXPECT_EQ(DeletionJournal().size(), 10u);
    EXPECT_EQ(DeletionJournal().front(), "o1");
    EXPECT_EQ(Objects().GetNumDeletedObjects(), 0u);
}

TEST_F(ObjectManagerTest, DeletingMayQueueMoreObjects)
{
    TracedObject* owned = Make<TracedObject>("owned");
    TracedObject* ownedLater = Make<TracedObject>("ownedLater");
    Objects().DestroyObjectEx(Make<OwnerObject>("owner", owned), __FILE__, __LINE__);
    Objects().DestroyObjectEx(Make<OwnerObject>("ownerLater", ownedLater), __FILE__, __LINE__);

    // A pass of one: the owner's deletion queues what it owns, which waits for the next pass.
    Objects().DestroyPendingObjects(1);
    EXPECT_EQ(DeletionJournal(), std::vector<std::string>{"ownerLater"});
    EXPECT_EQ(Objects().GetNumDeletedObjects(), 2u);
    // A larger count goes on with what deleting queued, within the same call.
    Objects().DestroyPendingObjects(3);
    EXPECT_EQ(DeletionJournal(), (std::vector<std::string>{"ownerLater", "owner", "ownedLater", "owned"}));
    EXPECT_EQ(Objects().GetNumDeletedObjects(), 0u);
}

TEST_F(ObjectManagerTest, AttachedEntitiesGoWithTheirEntity)
{
    auto* parent = Make<TracedEntity>("parent");
    auto* first = Make<TracedEntity>("first");
    auto* detached = Make<TracedEntity>("detached");
    auto* second = Make<TracedEntity>("second");
    auto* grandChild = Make<TracedEntity>("grandChild");
    auto* alreadyQueued = Make<TracedEntity>("alreadyQueued");
    parent->Attach(first);
    parent->Attach(detached);
    parent->Attach(second);
    parent->Attach(alreadyQueued);
    parent->Detach(detached); // leaves an empty slot
    second->Attach(grandChild);
    Objects().DestroyObjectEx(alreadyQueued, __FILE__, __LINE__);

    Objects().DestroyObjectEx(parent, __FILE__, __LINE__);
    for (TracedEntity* entity : {parent, first, second, grandChild, alreadyQueued}) {
        EXPECT_TRUE(Objects().IsObjectOnDeletedList(entity)) << entity->GetObjectName();
        EXPECT_EQ(entity->destroyCalls, 1) << entity->GetObjectName();
    }
    EXPECT_FALSE(Objects().IsObjectOnDeletedList(detached));
    EXPECT_EQ(Objects().GetObjectById(detached->GetObjectId()), detached);
    EXPECT_EQ(Objects().GetNumDeletedObjects(), 5u) << "each once";
    EXPECT_EQ(parent->GetAttachedEntity(0), nullptr) << "attachments are detached first";
    EXPECT_EQ(second->GetAttachedEntity(0), nullptr);

    Objects().DestroyObjectEx(detached, __FILE__, __LINE__);
    Objects().DestroyPendingObjects(UINT_MAX);
    EXPECT_EQ(DeletionJournal().size(), 6u);
}

TEST_F(ObjectManagerTest, AStaleIdDoesNotUnregisterItsNewOwner)
{
    auto* old = Make<TracedObject>("old");
    auto* current = new TracedObject("current");
    current->SetObjectId(old->GetObjectId());
    Objects().RegisterObject(current); // the id now names the current object
    Objects().DestroyObjectEx(old, __FILE__, __LINE__);
    EXPECT_EQ(Objects().GetObjectById(current->GetObjectId()), current);
    Objects().DestroyObjectEx(current, __FILE__, __LINE__);
    EXPECT_EQ(Objects().GetObjectById(current->GetObjectId()), nullptr);
}

TEST_F(ObjectManagerTest, DumpListsLiveObjectsSortedAndLeaksAreLogged)
{
    TestEngine engine;
    TempFolder folder;
    for (const char* name : {"records/b.dbr", "Records/Z.dbr", "records/a.dbr", "records/a.dbr"})
        Make<TracedObject>(name);
    Objects().DestroyObjectEx(Make<TracedObject>("records/gone.dbr"), __FILE__, __LINE__);

    const std::filesystem::path previous = std::filesystem::current_path();
    std::filesystem::current_path(folder.Path());
    Objects().DumpObjectList();
    std::filesystem::current_path(previous);
    EXPECT_EQ(TempFolder::Read(folder.File("objects.txt")),
              "Records/Z.dbr\nrecords/a.dbr\nrecords/a.dbr\nrecords/b.dbr\n");

    engine.ClearMessages();
    Objects().LogLeakedObjects();
    std::multiset<std::string> leaks;
    for (const auto& message : engine.Messages()) {
        EXPECT_EQ(message.priority, LOG_INFO);
        leaks.insert(message.text);
    }
    EXPECT_EQ(leaks, (std::multiset<std::string>{"Object not destroyed \"Records/Z.dbr\"",
                                                 "Object not destroyed \"records/a.dbr\"",
                                                 "Object not destroyed \"records/a.dbr\"",
                                                 "Object not destroyed \"records/b.dbr\""}));

    for (unsigned int id = 1; id <= 4; ++id)
        Objects().DestroyObjectEx(Objects().GetObjectById(id), __FILE__, __LINE__);
}

TEST_F(ObjectManagerTest, DebuggingLogsDestruction)
{
    TestEngine engine;
    Objects().EnableDebugging(true);
    Objects().DestroyObjectEx(Make<TracedObject>("records/x.dbr"), __FILE__, __LINE__);
    EXPECT_TRUE(engine.Logged("Destroying object 'records/x.dbr'"));
    Objects().EnableDebugging(false);
}

} // namespace
} // namespace GAME
