// Resource loading: how many small resources per second the loader thread reads from a folder,
// a raw archive and a compressed archive, and what a frame costs the main thread (queueing,
// ensuring loaded resources, the loader's Update) while the loader thread works.
#include "data/files/FileSystem.h"
#include "data/resources/ResourceLoader.h"
#include "support/ArchiveBuilder.h"
#include "support/TempFolder.h"
#include "support/TestEngine.h"
#include "support/TestResource.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

using GAME::FileSystem;
using GAME::ResourceLoader;
using GAME::TestSupport::ArchiveBuilder;
using GAME::TestSupport::TempFolder;
using GAME::TestSupport::TestEngine;
using GAME::TestSupport::TestResource;
using GAME::TestSupport::TestResourceManager;

constexpr int kResources = 2000;
constexpr std::size_t kResourceBytes = 4096;

std::string ResourceBytes(int i)
{
    std::string bytes(kResourceBytes, '\0');
    for (std::size_t k = 0; k < bytes.size(); ++k)
        bytes[k] = static_cast<char>('a' + (k * 7 + static_cast<std::size_t>(i)) % 23);
    return bytes;
}

// The same 2000 resources of 4 KiB in a folder ("loose/"), a raw archive ("raw/") and a
// compressed archive ("packed/"), behind one file system, with a running loader.
struct LoaderSetting {
    LoaderSetting()
    {
        ArchiveBuilder raw;
        ArchiveBuilder packed;
        for (int i = 0; i < kResources; ++i) {
            const std::string name = "r" + std::to_string(i) + ".res";
            folder.Write("loose/" + name, ResourceBytes(i));
            raw.Raw(name, ResourceBytes(i));
            packed.Compressed(name, ResourceBytes(i), 6);
        }
        folder.Write("raw.arc", raw.Build());
        folder.Write("packed.arc", packed.Build());
        if (!files.AddSource(folder.Path().string(), false, false, false) ||
            !files.AddSourceArchive(folder.File("raw.arc"), false) ||
            !files.AddSourceArchive(folder.File("packed.arc"), false))
            std::abort();
        engine.SetFileSystem(&files);
        loader.EnableSingleProcessorMode(false);
        loader.StartThread();
    }
    ~LoaderSetting() { loader.StopThread(); }

    std::vector<const TestResource*> Hold(TestResourceManager& manager, const std::string& prefix)
    {
        std::vector<const TestResource*> held;
        for (int i = 0; i < kResources; ++i)
            held.push_back(manager.LoadResource(prefix + "r" + std::to_string(i) + ".res"));
        return held;
    }

    TestEngine engine;
    TempFolder folder;
    FileSystem files;
    ResourceLoader loader;
};

LoaderSetting& Setting()
{
    static LoaderSetting* const setting = new LoaderSetting; // the loader thread outlives the runs
    return *setting;
}

void WaitForMarker(ResourceLoader& loader, unsigned int marker)
{
    while (!loader.GetHasMarkerPast(marker))
        std::this_thread::yield();
}

// Resources per second through the loader thread, from each kind of source.
void BM_LoaderThroughput(benchmark::State& state)
{
    static const char* const kPrefixes[] = {"loose/", "raw/", "packed/"};
    LoaderSetting& setting = Setting();
    TestResourceManager manager(&setting.loader);
    const std::vector<const TestResource*> resources = setting.Hold(manager, kPrefixes[state.range(0)]);
    for (auto _ : state) {
        for (const TestResource* resource : resources)
            setting.loader.EnqueueResource(resource, GAME::RESOURCE_PRIORITY_HIGH, false);
        WaitForMarker(setting.loader, setting.loader.CreateMarker());
        state.PauseTiming();
        if (!resources.back()->GetIsLoaded())
            state.SkipWithError("the marker passed before the last resource was loaded");
        manager.ReloadAllResources();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kResources);
    state.SetBytesProcessed(state.iterations() * kResources * static_cast<std::int64_t>(kResourceBytes));
    state.SetLabel(kPrefixes[state.range(0)]);
    for (const TestResource* resource : resources)
        manager.UnloadResource(resource);
}
BENCHMARK(BM_LoaderThroughput)->DenseRange(0, 2)->Unit(benchmark::kMillisecond)->UseRealTime();

// One frame of the main thread: queue 10 resources, ensure 100 loaded ones, let the loader update.
// With argument 1 the loader thread is busy loading what the frames queue; with 0 it idles and
// the queued resources are loaded already (the cheap path).
void BM_MainThreadFrame(benchmark::State& state)
{
    const bool busy = state.range(0) != 0;
    LoaderSetting& setting = Setting();
    TestResourceManager hotManager(&setting.loader);
    TestResourceManager coldManager(&setting.loader);
    std::vector<const TestResource*> hot = setting.Hold(hotManager, "raw/");
    hot.resize(100);
    for (const TestResource* resource : hot)
        resource->EnsureAvailable();
    const std::vector<const TestResource*> cold = setting.Hold(coldManager, "packed/");
    if (!busy) {
        for (const TestResource* resource : cold)
            resource->EnsureAvailable();
    }

    std::size_t next = 0;
    for (auto _ : state) {
        for (int i = 0; i < 10; ++i)
            setting.loader.EnqueueResource(cold[next++ % cold.size()], GAME::RESOURCE_PRIORITY_LOW, false);
        for (const TestResource* resource : hot)
            resource->EnsureAvailable();
        setting.loader.Update();
        if (busy && next % cold.size() == 0) {
            // Everything was queued once: start over with nothing loaded.
            state.PauseTiming();
            while (setting.loader.GetQueueLength(GAME::RESOURCE_PRIORITY_LOW) > 0)
                std::this_thread::yield();
            coldManager.ReloadAllResources();
            state.ResumeTiming();
        }
    }
    state.SetLabel(busy ? "loader busy" : "loader idle");
    setting.loader.PurgeAllResources();
    for (const TestResource* resource : cold)
        coldManager.UnloadResource(resource);
    for (const TestResource* resource : hot)
        hotManager.UnloadResource(resource);
}
BENCHMARK(BM_MainThreadFrame)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// EnsureAvailable on a loaded resource: what every draw of a resource pays.
void BM_EnsureAvailableLoaded(benchmark::State& state)
{
    LoaderSetting& setting = Setting();
    TestResourceManager manager(&setting.loader);
    const TestResource* resource = manager.LoadResource("raw/r0.res");
    resource->EnsureAvailable();
    for (auto _ : state)
        resource->EnsureAvailable();
    manager.UnloadResource(resource);
}
BENCHMARK(BM_EnsureAvailableLoaded);

} // namespace
