/*
 * Tests the resource manager: reference counts per name, delayed deletion of released resources,
 * the memory budget, failed and retried loads, reloads, shut-down reports, dependents, preloading
 * and the resource logs. Most tests use the fixture's test manager on the main thread without
 * starting the worker. AdvanceTime moves the clock that release delays are measured by, and
 * AdvanceFrames moves the frame count that budget and retry rules use. AskingResource checks that
 * destroying a manager waits for the worker's load in progress, even when that load asks the same
 * manager for more.
 */
#include "ResourceFixture.h"

#include "core/Engine.h"
#include "core/threads/Event.h"
#include "support/Watchdog.h"

#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>

namespace GAME {
namespace {

using TestSupport::ResourceFixture;
using TestSupport::TestResource;

using ResourceManagerTest = ResourceFixture;

// Asks its manager for another resource in the middle of its load, as a mesh asks for its
// textures, after the test has started destroying that manager.
class AskingResource : public Resource {
public:
    // The statics are shared by the test thread and the worker. They live past a single test,
    // which is why the test resets the events first.
    static inline Event loading;
    static inline Event destroying;
    static inline std::atomic<bool> asked{false};

    using Resource::Resource;
    // Calling Destroy here returns the reference to the asked resource if the object is deleted
    // while it still holds one.
    ~AskingResource() override { Destroy(); }

    // Only asking.res blocks; the asked resource it loads initializes at once. The steps signal
    // the test, wait until destruction has begun, then ask the manager for another resource.
    InitResult Initialize(const void*, int) override
    {
        if (GetFileName() != "asking.res")
            return INIT_SUCCESS;
        loading.SetSignaled();
        destroying.Wait();
        // The destruction has begun on the main thread; its first step must wait for us.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        dependency_ = GetResourceManager()->LoadResource("asked.res");
        asked = true;
        return INIT_SUCCESS;
    }
    // The pointer is cleared, so a second call to Destroy gives nothing back twice.
    void Destroy() override
    {
        if (dependency_ != nullptr)
            GetResourceManager()->UnloadResource(dependency_);
        dependency_ = nullptr;
    }

private:
    const Resource* dependency_ = nullptr;
};

TEST_F(ResourceManagerTest, DestroyingAManagerWaitsForTheLoadInProgress)
{
    // The watchdog bounds the test at 60 seconds in case the destruction and the load wait on each
    // other.
    TestSupport::Watchdog watchdog(std::chrono::seconds(60), "destroying a manager during a load");
    AskingResource::loading.Reset();
    AskingResource::destroying.Reset();
    WriteFile("asking.res", "x");
    WriteFile("asked.res", "y");
    auto asking = std::make_unique<ResourceManager<AskingResource>>(&loader);
    loader.StartThread();
    loader.EnqueueResource(asking->LoadResource("asking.res"), RESOURCE_PRIORITY_HIGH, false);
    AskingResource::loading.Wait();

    AskingResource::destroying.SetSignaled();
    // reset returns only after Initialize has finished, so the flag is already set when checked.
    // asking.res still holds the one reference taken at enqueue time.
    asking.reset();
    EXPECT_TRUE(AskingResource::asked) << "the load finished before the manager went";
    EXPECT_TRUE(engine.Logged("Resource not unloaded 'asking.res' (1 references)"));
}

TEST_F(ResourceManagerTest, CountsReferencesPerName)
{
    // Two loads of one name give one object with a count of 2. No data is read until the resource
    // is made available.
    const TestResource* first = Load("a.res");
    const TestResource* second = Load("a.res");
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first, second);
    EXPECT_EQ(manager.GetReferenceCount("a.res"), 2);
    EXPECT_EQ(first->GetLoadedState(), Resource::NOT_LOADED) << "no data is read by LoadResource";
    EXPECT_EQ(first->GetResourceLoader(), &loader);

    // Names compare byte for byte.
    EXPECT_NE(Load("A.res"), first);

    // Two unloads bring the count to 0. Further unloads, and a null one, leave it at 0. Both a.res
    // and A.res stay in the manager, because a released resource is not deleted at once.
    manager.UnloadResource(first);
    manager.UnloadResource(first);
    EXPECT_EQ(manager.GetReferenceCount("a.res"), 0);
    manager.UnloadResource(first);
    manager.UnloadResource(nullptr);
    EXPECT_EQ(manager.GetReferenceCount("a.res"), 0) << "a count at 0 stays there";
    EXPECT_EQ(manager.GetNumResources(), 2u);
}

TEST_F(ResourceManagerTest, ReleasedResourcesWaitOutTheDelay)
{
    WriteFile("a.res", "alpha");
    const TestResource* a = Load("a.res");
    a->EnsureAvailable();
    ASSERT_EQ(a->GetContent(), "alpha");
    manager.UnloadResource(a);

    // Found again within the delay: the same object, with its data.
    AdvanceTime(BaseResourceManager::kReleaseDelayMs);
    manager.UnloadUnreferencedResources();
    EXPECT_EQ(Load("a.res"), a);
    EXPECT_TRUE(a->GetIsLoaded());
    EXPECT_EQ(a->GetContent(), "alpha");
    EXPECT_EQ(a->GetInitializeCount(), 1);

    // Released again and left alone for longer than the delay: deleted.
    manager.UnloadResource(a);
    AdvanceTime(BaseResourceManager::kReleaseDelayMs + 1);
    manager.UnloadUnreferencedResources();
    EXPECT_EQ(manager.statistics.deletes.load(), 1);
    EXPECT_EQ(manager.GetNumResources(), 0u);
    // After deletion the name gets a new object, unloaded and with a count of 1.
    const TestResource* again = Load("a.res");
    EXPECT_EQ(again->GetLoadedState(), Resource::NOT_LOADED);
    EXPECT_EQ(manager.GetReferenceCount("a.res"), 1);
}

TEST_F(ResourceManagerTest, ReleasesAreDeletedOldestFirst)
{
    // old.res is released at 0 ms and young.res at 3000 ms. At 5001 ms, old has waited 5001 ms and
    // young 2001 ms, so only old goes, and the delay falls between those two. A count of -1 means
    // the name is gone.
    manager.UnloadResource(Load("old.res"));
    AdvanceTime(3000);
    manager.UnloadResource(Load("young.res"));
    const TestResource* kept = Load("kept.res");

    AdvanceTime(2001);
    manager.UnloadUnreferencedResources();
    EXPECT_EQ(manager.GetReferenceCount("old.res"), -1);
    EXPECT_EQ(manager.GetReferenceCount("young.res"), 0);

    AdvanceTime(3000);
    manager.UnloadUnreferencedResources();
    EXPECT_EQ(manager.GetReferenceCount("young.res"), -1);
    EXPECT_EQ(manager.GetReferenceCount("kept.res"), 1) << "referenced resources are never deleted";
    EXPECT_EQ(Load("kept.res"), kept);
}

TEST_F(ResourceManagerTest, ReleasingTakesAResourceOutOfTheQueues)
{
    const TestResource* a = Load("a.res");
    loader.EnqueueResource(a, RESOURCE_PRIORITY_HIGH, false);
    ASSERT_TRUE(a->GetInLoadingQueue());
    // A release also takes the resource's queue entry out.
    manager.UnloadResource(a);
    EXPECT_FALSE(a->GetInLoadingQueue());
    EXPECT_EQ(loader.GetQueueLength(RESOURCE_PRIORITY_HIGH), 0);
}

TEST_F(ResourceManagerTest, BudgetDropsDataOfResourcesNotUsedLately)
{
    // Each file is 10 bytes. old is used in frame 0 and recent in frame 1, and the checks run in
    // frame 2.
    WriteFile("old.res", "0123456789");
    WriteFile("recent.res", "abcdefghij");
    const TestResource* old = Load("old.res");
    const TestResource* recent = Load("recent.res");
    old->EnsureAvailable();
    AdvanceFrames(1);
    recent->EnsureAvailable();
    AdvanceFrames(1);
    ASSERT_EQ(manager.GetMemoryUsage(), 20u);

    // At the budget nothing happens.
    manager.SetMemoryBudget(20);
    manager.MaintainBudget();
    EXPECT_TRUE(old->GetIsLoaded());

    // One byte over: whatever was not used in this or the last frame goes.
    manager.SetMemoryBudget(19);
    manager.MaintainBudget();
    EXPECT_EQ(old->GetLoadedState(), Resource::NOT_LOADED);
    EXPECT_TRUE(recent->GetIsLoaded());
    EXPECT_EQ(manager.GetMemoryUsage(), 10u);
    EXPECT_EQ(manager.GetReferenceCount("old.res"), 1) << "the object and its count stay";

    // The next use reads the file again.
    old->EnsureAvailable();
    EXPECT_EQ(old->GetContent(), "0123456789");
    EXPECT_EQ(old->GetInitializeCount(), 2);
}

TEST_F(ResourceManagerTest, MemoryUsageStopsAtZero)
{
    // 5 - 8 would go below zero, so usage is clamped to 0 and the clamp is logged.
    manager.IncrementMemoryUsage(5);
    manager.DecrementMemoryUsage(8);
    EXPECT_EQ(manager.GetMemoryUsage(), 0u);
    EXPECT_TRUE(engine.Logged("kept at 0"));
    manager.SetMemoryBudget(0);
    WriteFile("a.res", "x");
    const TestResource* a = Load("a.res");
    a->EnsureAvailable();
    AdvanceFrames(5);
    // The decrement brings usage back to 0. That is within a budget of 0, so the resource unused
    // for five frames keeps its data.
    manager.DecrementMemoryUsage(1);
    manager.MaintainBudget();
    EXPECT_TRUE(a->GetIsLoaded()) << "a usage of 0 is within any budget";
}

// Loads that fail still end loaded, with the default content and the reason in the init result.
TEST_F(ResourceManagerTest, FailedLoadsEndLoadedWithDefaultContent)
{
    struct Case {
        const char* name;
        const char* file; // nullptr: no file
        Resource::InitResult result;
        const char* logged; // nullptr: nothing
    };
    // A missing file is logged but keeps INIT_SUCCESS with the default content. A lost device logs
    // nothing, and an empty file counts as invalid data. The logged texts contain two spaces
    // before the reason.
    const Case cases[] = {
        {"good.res", "content", Resource::INIT_SUCCESS, nullptr},
        {"missing.res", nullptr, Resource::INIT_SUCCESS, "Couldn't load resource 'missing.res' (file not found)"},
        {"memory.res", "result=1;x", Resource::INIT_OUT_OF_MEMORY,
         "Couldn't initialize resource 'memory.res'  (out of memory)"},
        {"lost.res", "result=2;x", Resource::INIT_DEVICE_LOST, nullptr},
        {"invalid.res", "result=3;x", Resource::INIT_INVALID_DATA,
         "Couldn't initialize resource 'invalid.res'  (invalid data)"},
        {"empty.res", "", Resource::INIT_INVALID_DATA, "Couldn't initialize resource 'empty.res'  (invalid data)"},
    };
    for (const Case& c : cases) {
        if (c.file != nullptr)
            WriteFile(c.name, c.file);
        engine.ClearMessages();
        const TestResource* resource = Load(c.name);
        resource->EnsureAvailable();
        EXPECT_EQ(resource->GetLoadedState(), Resource::LOADED) << c.name;
        EXPECT_TRUE(resource->GetIsTouched()) << c.name;
        EXPECT_EQ(resource->GetInitResult(), c.result) << c.name;
        const bool failed = c.result != Resource::INIT_SUCCESS || c.file == nullptr;
        EXPECT_EQ(resource->GetContent(), failed ? "default" : "content") << c.name;
        if (c.logged != nullptr) {
            EXPECT_TRUE(engine.Logged(c.logged)) << c.name;
        } else {
            EXPECT_TRUE(engine.Messages().empty()) << c.name;
        }
    }
}

// Failures for want of memory or a device are retried at most once every 61 frames; invalid data
// never is.
struct RetryCase {
    const char* file;
    int loadsAtFrame60;
    int loadsAtFrame61;
    int loadsAtFrame121;
    int loadsAtFrame122;
};

class ResourceRetryTest : public ResourceFixture, public ::testing::WithParamInterface<RetryCase> {};

TEST_P(ResourceRetryTest, EnsureAvailableRetriesOnlyPassingFailures)
{
    const RetryCase& c = GetParam();
    WriteFile("r.res", c.file);
    const TestResource* resource = Load("r.res");
    ASSERT_EQ(engine.GetFrameCount(), 0u);
    resource->EnsureAvailable();
    ASSERT_EQ(resource->GetInitializeCount(), 1);

    // The first retry is counted from frame 0, later ones from the previous retry.
    const struct {
        unsigned int frame;
        int loads;
    } steps[] = {{60, c.loadsAtFrame60}, {61, c.loadsAtFrame61}, {121, c.loadsAtFrame121}, {122, c.loadsAtFrame122}};
    for (const auto& step : steps) {
        // Frames advance by the difference, so each step lands on its exact frame.
        AdvanceFrames(static_cast<int>(step.frame - engine.GetFrameCount()));
        resource->EnsureAvailable();
        EXPECT_EQ(resource->GetInitializeCount(), step.loads) << "frame " << step.frame;
        EXPECT_EQ(resource->GetLoadedState(), Resource::LOADED);
    }
}

// Results 1 and 2 are retried at frame 61, 61 frames after the first load, and again at 122, not
// at 60 or 121. Results 0 and 3 are initialized once.
INSTANTIATE_TEST_SUITE_P(Results, ResourceRetryTest,
                         ::testing::Values(RetryCase{"result=0;x", 1, 1, 1, 1}, RetryCase{"result=1;x", 1, 2, 2, 3},
                                           RetryCase{"result=2;x", 1, 2, 2, 3}, RetryCase{"result=3;x", 1, 1, 1, 1}));

TEST_F(ResourceManagerTest, ReloadDropsDataSoTheNextUseReadsTheFileAgain)
{
    WriteFile("a.res", "first");
    const TestResource* a = Load("a.res");
    a->EnsureAvailable();
    // An unknown name reports false. A known one loses its data and its touched flag, so the next
    // use reads the changed file.
    EXPECT_FALSE(manager.ReloadResource("unknown.res"));

    WriteFile("a.res", "second");
    EXPECT_TRUE(manager.ReloadResource("a.res"));
    EXPECT_EQ(a->GetLoadedState(), Resource::NOT_LOADED);
    EXPECT_FALSE(a->GetIsTouched());
    a->EnsureAvailable();
    EXPECT_EQ(a->GetContent(), "second");

    // Reloading everything also empties the queues.
    const TestResource* queued = Load("queued.res");
    loader.EnqueueResource(queued, RESOURCE_PRIORITY_LOW, false);
    // Reloading everything also empties the queues, but keeps every reference count.
    manager.ReloadAllResources();
    EXPECT_EQ(a->GetLoadedState(), Resource::NOT_LOADED);
    EXPECT_FALSE(queued->GetInLoadingQueue());
    EXPECT_EQ(manager.GetReferenceCount("a.res"), 1);
}

TEST_F(ResourceManagerTest, UnloadAllReportsResourcesStillReferenced)
{
    WriteFile("held.res", "x");
    const TestResource* held = Load("held.res");
    Load("held.res");
    held->EnsureAvailable();
    // free.res is loaded and released twice; both times it is the same object, and its count ends
    // at 0.
    manager.UnloadResource(Load("free.res"));
    manager.UnloadResource(Load("free.res"));

    // Both held.res and free.res are deleted and usage returns to 0. The result is true here,
    // where a referenced resource remained, and false below, where only a released one does.
    EXPECT_TRUE(manager.UnloadAllResources());
    EXPECT_TRUE(engine.Logged("Resource not unloaded 'held.res' (2 references)"));
    EXPECT_FALSE(engine.Logged("'free.res'"));
    EXPECT_EQ(manager.GetNumResources(), 0u);
    EXPECT_EQ(manager.statistics.deletes.load(), 2);
    EXPECT_EQ(manager.GetMemoryUsage(), 0u);

    manager.UnloadResource(Load("c.res"));
    EXPECT_FALSE(manager.UnloadAllResources());
}

// A resource's data may hold references to other resources of its own manager.
TEST_F(ResourceManagerTest, DependentsAreReferencedByTheDataThatNamesThem)
{
    // The comma-separated dependents each get one reference from the mesh's data, even bones.res,
    // which has no file. Reloading the mesh drops its data and with it those references.
    WriteFile("mesh.res", "deps=skin.res,bones.res;mesh");
    WriteFile("skin.res", "skin");
    const TestResource* mesh = Load("mesh.res");
    mesh->EnsureAvailable();
    EXPECT_EQ(manager.GetReferenceCount("skin.res"), 1);
    EXPECT_EQ(manager.GetReferenceCount("bones.res"), 1);

    EXPECT_TRUE(manager.ReloadResource("mesh.res"));
    EXPECT_EQ(manager.GetReferenceCount("skin.res"), 0);

    // Shut-down with the data still loaded: nothing is used after it was deleted (ASan).
    mesh->EnsureAvailable();
    EXPECT_TRUE(manager.UnloadAllResources());
}

TEST_F(ResourceManagerTest, PreloadingQueuesHighWithDependents)
{
    WriteFile("loaded.res", "x");
    const TestResource* loaded = Load("loaded.res");
    loaded->EnsureAvailable();
    const TestResource* waiting = Load("waiting.res");

    // A loaded resource is not queued, and null is ignored. With preloading off, nothing is
    // queued; with it on, the resource goes into the high queue.
    manager.PreLoadResource(loaded);
    manager.PreLoadResource(nullptr);
    EXPECT_FALSE(loaded->GetInLoadingQueue());

    manager.EnablePreLoading(false);
    manager.PreLoadResource(waiting);
    EXPECT_FALSE(waiting->GetInLoadingQueue());

    manager.EnablePreLoading(true);
    manager.PreLoadResource(waiting);
    EXPECT_TRUE(waiting->GetInLoadingQueue());
    EXPECT_EQ(loader.GetQueueLength(RESOURCE_PRIORITY_HIGH), 1);
}

TEST_F(ResourceManagerTest, ResourceLogIsSortedWithoutRegardToCase)
{
    WriteFile("B.tex", "bee");
    Load("c.tex");
    Load("B.tex")->EnsureAvailable();
    Load("a.tex");
    Load("a.tex");

    // The log is written to a temporary file and read back after a rewind.
    FILE* file = std::tmpfile();
    ASSERT_NE(file, nullptr);
    manager.WriteResourceLog("Textures", file);
    std::rewind(file);
    std::string text;
    char buffer[256];
    while (std::fgets(buffer, sizeof buffer, file) != nullptr)
        text += buffer;
    std::fclose(file);

    // The expected log has a 59-character rule, the category with the count of resources, and one
    // row per name. Rows are sorted ignoring case (a, B, c) and show the reference count and, for
    // loaded resources, their content. Lines end in CRLF.
    const std::string rule(59, '=');
    EXPECT_EQ(text, rule + "\r\nTextures - 3 \r\n" + rule +
                        "\r\n"
                        " 2 references - 'a.tex'  \r\n"
                        " 1 references - 'B.tex'  bee\r\n"
                        " 1 references - 'c.tex'  \r\n"
                        "\r\n\r\n");
}

TEST_F(ResourceManagerTest, ResourceLinesAreLogged)
{
    WriteFile("a.res", "info");
    const TestResource* a = Load("a.res");
    a->EnsureAvailable();
    AdvanceFrames(3);
    a->MarkAsUsed();
    engine.ClearMessages();
    manager.ListLoadedResources();
    a->LogInfo();
    const auto messages = engine.Messages();
    // The four messages are the resource's heading and three fields. lastFrameUsed shows the frame
    // of the MarkAsUsed call made after three frames.
    ASSERT_EQ(messages.size(), 4u);
    EXPECT_EQ(messages[0].text, "Resource 'a.res' info");
    EXPECT_EQ(messages[1].text, "   fileName: a.res");
    EXPECT_EQ(messages[2].text, "   loaded: 2");
    EXPECT_EQ(messages[3].text, "   lastFrameUsed: " + std::to_string(engine.GetFrameCount()));
}

} // namespace
} // namespace GAME
