/*
 * Brings the sample data in before the first frame. It blocks on the start region's level load,
 * then on the resource loader until its high-priority queue has drained.
 */
#include "SampleLoading.h"

#include "core/Engine.h"
#include "data/resources/ResourceLoader.h"
#include "world/regions/Region.h"

#include <chrono>
#include <thread>

void WaitForQueuedLoads(GAME::Engine& engine)
{
    GAME::ResourceLoader* loader = engine.GetResourceLoader();
    if (loader == nullptr || !loader->IsThreadRunning())
        return;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // A marker is passed once every request queued before it is done. The loop repeats while
    // high-priority work remains, which catches loads queued by earlier loads. The single deadline
    // covers all rounds.
    do {
        const unsigned int marker = loader->CreateMarker();
        while (!loader->GetHasMarkerPast(marker)) {
            if (std::chrono::steady_clock::now() > deadline)
                return;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    } while (loader->GetQueueLength(GAME::RESOURCE_PRIORITY_HIGH) > 0);
}

void LoadStartRegion(GAME::Engine& engine, GAME::Region& start)
{
    start.BackgroundLoadLevel(true, true);
    start.WaitForLoadingToFinish();
    start.PostLoadLevel(false);
    start.PreLoad(true);
    WaitForQueuedLoads(engine);
}
