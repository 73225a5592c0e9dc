// Many threads asking for, queueing, loading and letting go of the same resources while the main
// thread unloads, reloads and deletes them. Meant for the ThreadSanitizer and AddressSanitizer
// builds: every load must run alone, no data may be built twice without an unload between, and
// nothing may deadlock.
#include "ResourceFixture.h"

#include "support/ArchiveBuilder.h"

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace GAME {
namespace {

using TestSupport::ArchiveBuilder;
using TestSupport::ResourceFixture;
using TestSupport::TestResource;

// Ends the process when the guarded scope takes longer than its limit: a deadlock would
// otherwise only show as a time-out of the whole test program.
class Watchdog {
public:
    // The thread is started in the initializer list and uses mutex_, done_ and finished_ at once;
    // it may do so only because those members are declared before thread_ and so are built first.
    explicit Watchdog(int seconds)
        : thread_([this, seconds] {
              std::unique_lock lock(mutex_);
              // With its predicate, wait_for returns false only when the time ran out while
              // finished_ was still false, so spurious wake-ups do not abort.
              if (!done_.wait_for(lock, std::chrono::seconds(seconds), [this] { return finished_; })) {
                  std::fprintf(stderr, "Watchdog: no progress after %d s, probably a deadlock\n", seconds);
                  std::abort();
              }
          })
    {
    }
    // finished_ is set under the lock so the waiter cannot check it and then sleep past the
    // notify; the join keeps the thread from outliving the members it uses.
    ~Watchdog()
    {
        {
            std::lock_guard lock(mutex_);
            finished_ = true;
        }
        done_.notify_all();
        thread_.join();
    }

private:
    std::mutex mutex_;
    std::condition_variable done_;
    bool finished_ = false;
    // Must stay the last member so that it starts only after the members it waits on exist.
    std::thread thread_;
};

class ResourceStressTest : public ResourceFixture {
protected:
    // 40 resources per source gives 80 names: loose/r0..r39 and pack/r0..r39.
    static constexpr int kPerSource = 40;

    void SetUp() override
    {
        ResourceFixture::SetUp();
        loader.EnableSingleProcessorMode(false);
        ArchiveBuilder archive;
        for (int i = 0; i < kPerSource; ++i) {
            AddResource("loose/r" + std::to_string(i) + ".res", i, [&](const std::string& name, const std::string& file) {
                WriteFile(name, file);
            });
            AddResource("pack/r" + std::to_string(i) + ".res", i, [&](const std::string& name, const std::string& file) {
                // substr(5) drops the five-character "pack/" prefix, so pack/r2.res is stored in
                // the archive as r2.res.
                const std::string entry = name.substr(5);
                // Even entries are stored compressed and odd ones raw, so both archive read paths
                // are loaded under stress.
                if (i % 2 == 0)
                    archive.Compressed(entry, file);
                else
                    archive.Raw(entry, file);
            });
        }
        // The archive is written once, after every entry has been added, and is only then added as
        // a source.
        folder.Write("pack.arc", archive.Build());
        ASSERT_TRUE(files.AddSourceArchive(folder.File("pack.arc"), false));
    }

    // Every seventh resource has no file, every fifth fails to initialise; some refer to others.
    template <class Write>
    void AddResource(const std::string& name, int i, Write write)
    {
        names.push_back(name);
        // For i = 3, 10, 17, 24, 31 and 38 no file is written, and the expected content is
        // "default".
        if (i % 7 == 3) {
            expected[name] = "default";
            return;
        }
        std::string file;
        std::string content = name + " data";
        // For i = 1, 11 and 21 the file carries "result=1;", and for i = 6, 16, 26 and 36 it
        // carries "result=3;"; both expect "default". i = 31 and 38 already returned above.
        if (i % 5 == 1) {
            file = (i % 10 == 1 ? "result=1;" : "result=3;") + content;
            content = "default";
        } else {
            // Multiples of four depend on the next loose and the one-after-next pack resource; for
            // i = 36 that is loose/r37 and pack/r38, and pack/r38 has no file.
            if (i % 4 == 0)
                file += "deps=loose/r" + std::to_string((i + 1) % kPerSource) + ".res,pack/r" +
                        std::to_string((i + 2) % kPerSource) + ".res;";
            // The spin value is 0, 20 or 40: for i = 5 the file reads "spin=40;loose/r5.res data".
            file += "spin=" + std::to_string(i % 3 * 20) + ";" + content;
        }
        expected[name] = content;
        write(name, file);
    }

    std::vector<std::string> names;
    std::map<std::string, std::string> expected;
};

TEST_F(ResourceStressTest, ManyThreadsShareTheSameResources)
{
    constexpr int kThreads = 8;
    constexpr int kOperations = 4000;
    // Counts reads that showed non-empty data other than the resource's expected content.
    std::atomic<int> wrongContent{0};
    // Each worker counts this down after giving back all it holds; the main loop runs until it
    // reaches zero.
    std::atomic<int> running{kThreads};
    loader.StartThread();
    Watchdog watchdog(120);

    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            // A fixed seed per thread repeats each thread's choice of operations, though not how
            // the threads interleave.
            std::mt19937 random(1000 + t);
            std::vector<const TestResource*> held;
            const auto pickName = [&] { return names[random() % names.size()]; };
            const auto pickHeld = [&] { return held[random() % held.size()]; };
            for (int op = 0; op < kOperations; ++op) {
                const unsigned int choice = random() % 10;
                // The split is about 30% load, 20% enqueue, 20% read, 20% unload and 10% purge or
                // marker. An empty list forces a load, so pickHeld never indexes an empty vector.
                if (held.empty() || choice < 3) {
                    held.push_back(manager.LoadResource(pickName()));
                } else if (choice < 5) {
                    const ResourcePriority priority = random() % 2 ? RESOURCE_PRIORITY_HIGH : RESOURCE_PRIORITY_LOW;
                    loader.EnqueueResource(pickHeld(), priority, random() % 2 == 0);
                } else if (choice < 7) {
                    const TestResource* resource = pickHeld();
                    resource->EnsureAvailable();
                    // The main thread may drop the data at any moment, but never shows other data.
                    const std::string content = resource->GetContent();
                    if (!content.empty() && content != expected.at(resource->GetFileName()))
                        wrongContent.fetch_add(1);
                } else if (choice < 9) {
                    // The same index picks the pointer to unload and the one to erase, so each
                    // load is matched by exactly one unload.
                    const std::size_t index = random() % held.size();
                    manager.UnloadResource(held[index]);
                    held.erase(held.begin() + static_cast<std::ptrdiff_t>(index));
                } else if (random() % 2 == 0) {
                    loader.PurgeResource(pickHeld());
                } else {
                    loader.GetHasMarkerPast(loader.CreateMarker());
                }
            }
            // The references still held are given back before running drops, so the checks after
            // the join find none left.
            for (const TestResource* resource : held)
                manager.UnloadResource(resource);
            running.fetch_sub(1);
        });
    }

    std::mt19937 random(7);
    while (running.load() > 0) {
        AdvanceTime(static_cast<int>(random() % 2000));
        manager.UnloadUnreferencedResources();
        manager.ReloadResource(names[random() % names.size()]);
        // The budget switches between 0 and the default while workers keep loading.
        manager.SetMemoryBudget(random() % 2 ? 0 : BaseResourceManager::kDefaultMemoryBudget);
        manager.MaintainBudget();
        if (random() % 50 == 0)
            manager.ReloadAllResources();
        std::this_thread::yield();
    }
    for (std::thread& thread : threads)
        thread.join();

    EXPECT_EQ(manager.statistics.concurrentLoads.load(), 0);
    EXPECT_EQ(manager.statistics.doubleLoads.load(), 0);
    EXPECT_EQ(wrongContent.load(), 0);
    // At least one initialise must have happened, so the zero counts above are not just from an
    // idle run.
    EXPECT_GT(manager.statistics.initializes.load(), 0);

    // With every reference given back and the data dropped, everything is deleted in the end.
    loader.StopThread();
    // Each round moves time past kReleaseDelayMs before unloading; there are at most five rounds,
    // and the loop stops as soon as no resources remain.
    for (int round = 0; round < 5 && manager.GetNumResources() > 0; ++round) {
        manager.ReloadAllResources();
        AdvanceTime(BaseResourceManager::kReleaseDelayMs + 1);
        manager.UnloadUnreferencedResources();
    }
    EXPECT_EQ(manager.GetNumResources(), 0u);
    EXPECT_EQ(manager.GetMemoryUsage(), 0u);
}

} // namespace
} // namespace GAME
