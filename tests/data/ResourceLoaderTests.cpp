/*
 * Tests the resource loader: its high and low queues, the worker thread, the work level, markers,
 * stopping and restarting, and loading from folders and archives. Resources come from the
 * fixture's test manager, and their file contents steer each load. "gate;" holds a load until the
 * test opens the gate, "deps=" names dependents, and "result=N;" picks the init result. The worker
 * runs only once a test calls StartThread, so queues can be built and measured first, and the
 * fixture stops it at the end. Gates let a test catch the worker mid-load to check what other
 * threads see at that moment.
 */
#include "ResourceFixture.h"

#include "core/threads/Thread.h"
#include "support/ArchiveBuilder.h"

#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace GAME {
namespace {

using TestSupport::ArchiveBuilder;
using TestSupport::ResourceFixture;
using TestSupport::TestResource;

class ResourceLoaderTest : public ResourceFixture {
protected:
    // With single-processor mode off, Update does not hand time to the loader. Only the
    // one-processor test turns it on.
    ResourceLoaderTest() { loader.EnableSingleProcessorMode(false); }

    // Load takes a reference and creates the object without reading data; the entry then goes into
    // the chosen queue.
    const TestResource* Queue(const std::string& name, ResourcePriority priority, bool preload = false)
    {
        const TestResource* resource = Load(name);
        loader.EnqueueResource(resource, priority, preload);
        return resource;
    }

    // A resource whose load stops at its gate until the test opens it.
    const TestResource* QueueGated(const std::string& name, ResourcePriority priority = RESOURCE_PRIORITY_HIGH)
    {
        // The content starts with "gate;", so the worker's load of this file stops at its gate.
        WriteFile(name, "gate;" + name);
        return Queue(name, priority);
    }
};

TEST_F(ResourceLoaderTest, TheHighQueueIsServedFirstAndEachQueueInOrder)
{
    for (const char* name : {"low1.res", "low2.res", "high1.res", "high2.res", "high3.res"})
        WriteFile(name, name);
    Queue("low1.res", RESOURCE_PRIORITY_LOW);
    Queue("high1.res", RESOURCE_PRIORITY_HIGH);
    Queue("low2.res", RESOURCE_PRIORITY_LOW);
    Queue("high2.res", RESOURCE_PRIORITY_HIGH);
    const TestResource* last = Queue("high3.res", RESOURCE_PRIORITY_HIGH);
    // Asking again never moves an entry.
    loader.EnqueueResource(last, RESOURCE_PRIORITY_LOW, false);
    EXPECT_EQ(loader.GetQueueLength(RESOURCE_PRIORITY_HIGH), 3);
    EXPECT_EQ(loader.GetQueueLength(RESOURCE_PRIORITY_LOW), 2);

    // The thread starts only after all five are queued, so the order depends only on the queues:
    // high entries in order, then low ones.
    loader.StartThread();
    ASSERT_TRUE(Eventually([&] { return manager.LoadOrder().size() == 5; }));
    EXPECT_EQ(manager.LoadOrder(),
              (std::vector<std::string>{"high1.res", "high2.res", "high3.res", "low1.res", "low2.res"}));
    ASSERT_TRUE(Eventually([&] { return loader.GetWorkLevel() == ResourceLoader::WORK_NONE; }));
    // The name already has an object, so Load returns it with the content the worker read.
    EXPECT_EQ(Load("low2.res")->GetContent(), "low2.res");
}

// Enqueueing a queued resource again keeps its place; a wish for its dependents is added, never
// taken back.
TEST_F(ResourceLoaderTest, RequeueingOnlyAddsThePreloadWish)
{
    struct Case {
        bool firstPreload;
        bool secondPreload;
        bool dependentLoaded;
    };
    // Each case is first preload, second preload, and whether the dependent ends loaded. The
    // dependent loads when either request asks for preloading.
    const Case cases[] = {{false, false, false}, {false, true, true}, {true, false, true}};
    loader.StartThread();
    int index = 0;
    for (const Case& c : cases) {
        const std::string mesh = "mesh" + std::to_string(index) + ".res";
        const std::string skin = "skin" + std::to_string(index++) + ".res";
        WriteFile(mesh, "deps=" + skin + ";mesh");
        WriteFile(skin, "skin");
        // Held at a gate so that both requests find the first entry still queued.
        const TestResource* blocker = QueueGated("blocker" + mesh);
        ASSERT_TRUE(manager.WaitUntilAtGate(blocker->GetFileName()));
        const TestResource* resource = Queue(mesh, RESOURCE_PRIORITY_LOW, c.firstPreload);
        // The HIGH request neither moves the LOW entry nor adds a second one, as the counts 1 and
        // 0 show.
        loader.EnqueueResource(resource, RESOURCE_PRIORITY_HIGH, c.secondPreload);
        EXPECT_EQ(loader.GetQueueLength(RESOURCE_PRIORITY_LOW), 1);
        EXPECT_EQ(loader.GetQueueLength(RESOURCE_PRIORITY_HIGH), 0);
        manager.OpenGate(blocker->GetFileName());

        // Waiting for no work covers both the mesh and any dependent its load queued, so the
        // checks below see the finished state.
        ASSERT_TRUE(Eventually([&] { return loader.GetWorkLevel() == ResourceLoader::WORK_NONE; }));
        const TestResource* dependent = Load(skin);
        EXPECT_TRUE(resource->GetIsLoaded());
        EXPECT_EQ(dependent->GetIsLoaded(), c.dependentLoaded) << mesh;
    }
}

// A resource that is already loaded is not queued. The request marks it used in the current frame
// and queues its dependents right away on the calling thread.
TEST_F(ResourceLoaderTest, EnqueueingALoadedResourcePreloadsItsDependentsAtOnce)
{
    WriteFile("mesh.res", "deps=skin.res;mesh");
    const TestResource* mesh = Load("mesh.res");
    mesh->EnsureAvailable();
    // Moving two frames puts the frame count ahead of the frame the mesh was loaded in, so the
    // mark made by the request can be told apart.
    AdvanceFrames(2);
    loader.EnqueueResource(mesh, RESOURCE_PRIORITY_HIGH, true);
    EXPECT_FALSE(mesh->GetInLoadingQueue());
    EXPECT_EQ(mesh->GetLastFrameUsed(), engine.GetFrameCount()) << "marked used";
    EXPECT_TRUE(Load("skin.res")->GetInLoadingQueue()) << "the dependent was queued on this thread";
    EXPECT_EQ(loader.GetQueueLength(RESOURCE_PRIORITY_HIGH), 1);
}

// High work needs more than 20 high entries: 20 still read as WORK_LOW and 21 as WORK_HIGH. Any
// waiting entry, even a low one, is at least WORK_LOW.
TEST_F(ResourceLoaderTest, WorkLevelFollowsTheQueues)
{
    EXPECT_EQ(loader.GetWorkLevel(), ResourceLoader::WORK_NONE);
    Queue("low.res", RESOURCE_PRIORITY_LOW);
    EXPECT_EQ(loader.GetWorkLevel(), ResourceLoader::WORK_LOW);
    for (int i = 0; i < 20; ++i)
        Queue("high" + std::to_string(i) + ".res", RESOURCE_PRIORITY_HIGH);
    EXPECT_EQ(loader.GetWorkLevel(), ResourceLoader::WORK_LOW) << "20 high entries";
    Queue("high20.res", RESOURCE_PRIORITY_HIGH);
    EXPECT_EQ(loader.GetWorkLevel(), ResourceLoader::WORK_HIGH) << "21 high entries";
}

// The work level tells what waits after every change of the queues, by whichever thread: "none"
// with an entry waiting keeps a single-processor main thread from handing the loader any time,
// and a level left high makes it sleep for nothing.
TEST_F(ResourceLoaderTest, WorkLevelAlwaysTellsWhatWaits)
{
    std::vector<const TestResource*> high;
    for (int i = 0; i < 21; ++i)
        high.push_back(Queue("high" + std::to_string(i) + ".res", RESOURCE_PRIORITY_HIGH));
    ASSERT_EQ(loader.GetWorkLevel(), ResourceLoader::WORK_HIGH);
    // 21 high entries minus the one loaded synchronously leaves 20, one below the high threshold.
    high[0]->EnsureAvailable(); // a synchronous load takes its entry out
    EXPECT_EQ(loader.GetWorkLevel(), ResourceLoader::WORK_LOW) << "20 high entries left";
    loader.PurgeAllResources();
    EXPECT_EQ(loader.GetWorkLevel(), ResourceLoader::WORK_NONE) << "nothing waits";
    const TestResource* low = Queue("low.res", RESOURCE_PRIORITY_LOW);
    EXPECT_EQ(loader.GetWorkLevel(), ResourceLoader::WORK_LOW);
    loader.ForgetResource(low);
    EXPECT_EQ(loader.GetWorkLevel(), ResourceLoader::WORK_NONE);

    // The worker takes the last entry: its load counts until it is done, and a purge meanwhile
    // does not hide it.
    loader.StartThread();
    // Once the worker holds gated.res at its gate, the queues are empty. The level still reads
    // WORK_LOW because the load in progress counts, and PurgeAllResources cannot take it out.
    const TestResource* gated = QueueGated("gated.res", RESOURCE_PRIORITY_LOW);
    ASSERT_TRUE(manager.WaitUntilAtGate("gated.res"));
    EXPECT_EQ(loader.GetWorkLevel(), ResourceLoader::WORK_LOW);
    loader.PurgeAllResources();
    EXPECT_EQ(loader.GetWorkLevel(), ResourceLoader::WORK_LOW);
    const TestResource* next = Queue("next.res", RESOURCE_PRIORITY_LOW);
    EXPECT_EQ(loader.GetWorkLevel(), ResourceLoader::WORK_LOW);
    manager.OpenAllGates();
    ASSERT_TRUE(Eventually([&] { return loader.GetWorkLevel() == ResourceLoader::WORK_NONE; }));
    EXPECT_TRUE(gated->GetIsLoaded());
    EXPECT_TRUE(next->GetIsLoaded()) << "none only once the last load is over";
}

// Every resource is gated. first.res is held by the worker, so the 21 queued after it cannot
// drain, and the level stays high while Update is measured.
TEST_F(ResourceLoaderTest, OnOneProcessorTheMainThreadSleepsWhileTheLoaderWorks)
{
    loader.EnableSingleProcessorMode(true);
    loader.StartThread();
    std::vector<const TestResource*> gated;
    gated.push_back(QueueGated("first.res"));
    ASSERT_TRUE(manager.WaitUntilAtGate("first.res"));
    for (int i = 0; i < 21; ++i)
        gated.push_back(QueueGated("more" + std::to_string(i) + ".res"));
    ASSERT_EQ(loader.GetWorkLevel(), ResourceLoader::WORK_HIGH);

    // In single-processor mode the main thread hands the processor to the loader each frame.
    const auto before = std::chrono::steady_clock::now();
    loader.Update();
    // The 20 ms floor is what the test can see of the processor being handed over while the level
    // is high.
    EXPECT_GE(std::chrono::steady_clock::now() - before, std::chrono::milliseconds(20));

    manager.OpenAllGates();
    ASSERT_TRUE(Eventually([&] { return gated.back()->GetIsLoaded(); }));
}

// A synchronous load of a queued resource takes its entry out. The worker, started later, must not
// initialize it a second time.
TEST_F(ResourceLoaderTest, ASynchronousLoadTakesTheResourceOutOfTheQueue)
{
    WriteFile("a.res", "alpha");
    const TestResource* a = Queue("a.res", RESOURCE_PRIORITY_HIGH);
    ASSERT_EQ(loader.GetQueueLength(RESOURCE_PRIORITY_HIGH), 1);
    a->EnsureAvailable();
    EXPECT_FALSE(a->GetInLoadingQueue());
    EXPECT_EQ(loader.GetQueueLength(RESOURCE_PRIORITY_HIGH), 0);
    EXPECT_EQ(a->GetContent(), "alpha");

    // The worker never sees it.
    loader.StartThread();
    // after.res has no file; it is used only to know that the worker has gone past the point where
    // a.res would have been.
    const TestResource* after = Queue("after.res", RESOURCE_PRIORITY_HIGH);
    ASSERT_TRUE(Eventually([&] { return after->GetIsLoaded(); }));
    EXPECT_EQ(a->GetInitializeCount(), 1);
}

TEST_F(ResourceLoaderTest, DebuggingLogsLoadsFromTheMainThread)
{
    // Skipped unless the test runs on the main thread.
    if (!IsMainThread())
        GTEST_SKIP() << "the tests do not run on the thread that loaded the library";
    loader.EnableDebugging(true);
    // The test drives the clock and it does not move during the load, so both times in the log
    // read 0 ms.
    AdvanceTime(5);
    WriteFile("a.res", "alpha");
    const TestResource* a = Queue("a.res", RESOURCE_PRIORITY_HIGH);
    a->EnsureAvailable();
    EXPECT_TRUE(engine.Logged("Resource 'a.res' loaded in main thread while in queue 1"));
    EXPECT_TRUE(engine.Logged("Resource 'a.res' loaded from the main thread"));
    EXPECT_TRUE(engine.Logged("Resource 'a.res' took 0 ms to load and initialize (0 ms since entering queue)"));
    loader.UnloadResource(const_cast<TestResource*>(a));
    EXPECT_TRUE(engine.Logged("Unloading resource 'a.res'"));
}

// Two high gated entries and one low. The worker takes current.res first and holds it, which
// leaves one entry in each queue behind it.
TEST_F(ResourceLoaderTest, StoppingLeavesTheRestQueued)
{
    const TestResource* current = QueueGated("current.res");
    const TestResource* next = QueueGated("next.res");
    const TestResource* last = QueueGated("last.res", RESOURCE_PRIORITY_LOW);
    loader.StartThread();
    ASSERT_TRUE(manager.WaitUntilAtGate("current.res"));

    // StopThread blocks, so it runs on its own thread until the entry in progress ends.
    std::thread stopper([&] { loader.StopThread(); });
    // Gives StopThread time to raise its flag before the entry in progress ends.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    manager.OpenGate("current.res");
    stopper.join();

    EXPECT_FALSE(loader.IsThreadRunning());
    EXPECT_TRUE(current->GetIsLoaded()) << "the entry in progress is finished";
    EXPECT_EQ(next->GetLoadedState(), Resource::NOT_LOADED);
    EXPECT_EQ(last->GetLoadedState(), Resource::NOT_LOADED);
    EXPECT_EQ(loader.GetQueueLength(RESOURCE_PRIORITY_HIGH), 1);
    EXPECT_EQ(loader.GetQueueLength(RESOURCE_PRIORITY_LOW), 1);

    // Started again, it carries on.
    manager.OpenAllGates();
    loader.StartThread();
    ASSERT_TRUE(Eventually([&] { return last->GetIsLoaded(); }));
}

// A marker counts only the high entries waiting when it is made. With none waiting, it is past at
// once. Markers are numbered up by one, and a number never handed out, such as 12345, also reads
// as past.
TEST_F(ResourceLoaderTest, MarkerMadeWithAnEmptyHighQueueIsPastAtOnce)
{
    Queue("low.res", RESOURCE_PRIORITY_LOW);
    const unsigned int marker = loader.CreateMarker();
    EXPECT_TRUE(loader.GetHasMarkerPast(marker)) << "low entries are not counted";
    EXPECT_EQ(loader.CreateMarker(), marker + 1);
    EXPECT_TRUE(loader.GetHasMarkerPast(12345));
}

// The marker counts the high entries queued when it was made; it passes with the step that
// finishes the last of them, not before.
TEST_F(ResourceLoaderTest, MarkerPassesWhenItsEntriesAreLoaded)
{
    // progress.res is already held by the worker when the marker is made, so only a, b and c
    // count. later.res and the low entry are outside the marker too.
    const TestResource* inProgress = QueueGated("progress.res");
    loader.StartThread();
    ASSERT_TRUE(manager.WaitUntilAtGate("progress.res"));
    const std::vector<const TestResource*> counted = {QueueGated("a.res"), QueueGated("b.res"), QueueGated("c.res")};
    Queue("low.res", RESOURCE_PRIORITY_LOW);
    const unsigned int marker = loader.CreateMarker();
    QueueGated("later.res");

    // The entry that was already being loaded is not one of the marker's.
    manager.OpenGate("progress.res");
    for (const TestResource* resource : counted) {
        ASSERT_TRUE(manager.WaitUntilAtGate(resource->GetFileName()));
        EXPECT_FALSE(loader.GetHasMarkerPast(marker)) << resource->GetFileName();
        manager.OpenGate(resource->GetFileName());
    }
    // The worker reaching later.res's gate means c.res has finished, so the marker must be past by
    // now.
    ASSERT_TRUE(manager.WaitUntilAtGate("later.res"));
    EXPECT_TRUE(loader.GetHasMarkerPast(marker));
    EXPECT_TRUE(counted.back()->GetIsLoaded());
    EXPECT_TRUE(inProgress->GetIsLoaded());
}

// Level streaming waits on markers: entries taken out of the queues must not hold one back.
TEST_F(ResourceLoaderTest, MarkerPassesWhenItsEntriesWerePurged)
{
    struct Case {
        const char* label;
        void (*takeOut)(ResourceLoader&, const std::vector<const TestResource*>&);
    };
    // The same marker must pass whichever way its four entries leave the queues: purged one by
    // one, purged all at once, or loaded synchronously on this thread.
    const Case cases[] = {
        {"purged one by one",
         [](ResourceLoader& loader, const std::vector<const TestResource*>& queued) {
             for (const TestResource* resource : queued)
                 loader.PurgeResource(resource);
         }},
        {"all purged", [](ResourceLoader& loader, const std::vector<const TestResource*>&) { loader.PurgeAllResources(); }},
        {"loaded synchronously",
         [](ResourceLoader&, const std::vector<const TestResource*>& queued) {
             for (const TestResource* resource : queued)
                 resource->EnsureAvailable();
         }},
    };
    loader.StartThread();
    int round = 0;
    for (const Case& c : cases) {
        // Each round uses a new gate, so the worker is held again while four high entries are
        // queued and the marker is made.
        const std::string gate = "gate" + std::to_string(round++) + ".res";
        QueueGated(gate);
        ASSERT_TRUE(manager.WaitUntilAtGate(gate)) << c.label;
        std::vector<const TestResource*> queued;
        for (int i = 0; i < 4; ++i)
            queued.push_back(Queue(gate + std::to_string(i), RESOURCE_PRIORITY_HIGH));
        const unsigned int marker = loader.CreateMarker();
        ASSERT_FALSE(loader.GetHasMarkerPast(marker)) << c.label;
        c.takeOut(loader, queued);
        manager.OpenGate(gate);
        EXPECT_TRUE(Eventually([&] { return loader.GetHasMarkerPast(marker); })) << c.label;
    }
}

// The same resources come from a folder and from an archive mounted beside it.
TEST_F(ResourceLoaderTest, LoadsFromFoldersAndArchives)
{
    // The archive's entries appear under "pack/", named after the archive file. The lookups show
    // that case and the direction of the slash do not matter, for archive and folder names alike.
    // bad.res fails with invalid data and keeps the default content.
    folder.Write("pack.arc", ArchiveBuilder()
                                 .Raw("raw.res", "raw bytes")
                                 .Compressed("packed.res", std::string(3000, 'p'))
                                 .Raw("bad.res", "result=3;")
                                 .Build());
    ASSERT_TRUE(files.AddSourceArchive(folder.File("pack.arc"), false));
    WriteFile("loose/file.res", "loose bytes");

    const TestResource* raw = Queue("pack/raw.res", RESOURCE_PRIORITY_LOW);
    const TestResource* packed = Queue("Pack\\Packed.res", RESOURCE_PRIORITY_HIGH);
    const TestResource* bad = Queue("pack/bad.res", RESOURCE_PRIORITY_HIGH);
    const TestResource* loose = Queue("loose/FILE.res", RESOURCE_PRIORITY_LOW);
    const unsigned int marker = loader.CreateMarker();
    loader.StartThread();
    // The marker covers only the two high entries. The low ones are awaited separately, and
    // raw.res, queued ahead of loose in the low queue, is loaded before it.
    ASSERT_TRUE(Eventually([&] { return loader.GetHasMarkerPast(marker); }));
    EXPECT_EQ(packed->GetContent(), std::string(3000, 'p'));
    EXPECT_EQ(bad->GetContent(), "default");
    EXPECT_EQ(bad->GetInitResult(), Resource::INIT_INVALID_DATA);
    ASSERT_TRUE(Eventually([&] { return loose->GetIsLoaded(); }));
    EXPECT_EQ(raw->GetContent(), "raw bytes");
    EXPECT_EQ(loose->GetContent(), "loose bytes");
}

} // namespace
} // namespace GAME
