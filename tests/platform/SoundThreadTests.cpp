// Plays asked for on worker threads and end notices sent from another thread, with real threads
// (run under ThreadSanitizer by "tools/test.sh thread").
#include "platform/SoundManagerFixture.h"

#include "world/World.h"
#include "world/regions/Region.h"

#include "support/WorldBuilder.h"

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

namespace GAME {
namespace {

// Fixture for the sound thread tests; it adds one region at the origin so that ears and 3D plays
// have a place in the fixture's world.
class SoundThreadTest : public TestSupport::SoundManagerFixture {
protected:
    Region* region = TestSupport::AddTestRegion(engine.MakeWorld(), "region", IntVec3(0, 0, 0));
};

TEST_F(SoundThreadTest, WorkerPlaysStartInTheUpdatesThatFollow)
{
    sound->SetEarsPosition(WorldVec3(region, Vec3(0.0f, 0.0f, 0.0f)));
    const SoundDescriptor flat = LoadTone("flat.wav", 1000);
    const SoundDescriptor placed = LoadTone("placed.wav", 1000);
    constexpr int kWorkers = 4;
    constexpr int kPlaysEach = 25;

    std::atomic<int> accepted{0};
    std::vector<std::thread> workers;
    for (int w = 0; w < kWorkers; ++w) {
        workers.emplace_back([&, w] {
            for (int i = 0; i < kPlaysEach; ++i) {
                // Even workers (w = 0 and 2) play the 2D tone and odd ones the 3D tone, so each
                // queued path gets 2 x 25 = 50 of the 100 plays.
                const bool ok = w % 2 == 0 ? sound->Play2D(flat, true) : sound->Play3D(placed, true);
                accepted += ok ? 1 : 0;
            }
        });
    }
    // The main thread runs frames meanwhile; every voice is made inside one of them.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // The loop ends when the device holds a record for each of the 4 x 25 = 100 plays, or after 10
    // s. The yield lets the workers run between frames.
    while (device->RecordCount() < std::size_t(kWorkers * kPlaysEach) && std::chrono::steady_clock::now() < deadline) {
        sound->Update();
        std::this_thread::yield();
    }
    // Once the workers are joined no more plays can be queued, so the Update after the joins turns
    // any plays still queued into voices.
    for (std::thread& worker : workers)
        worker.join();
    sound->Update();

    EXPECT_EQ(accepted.load(), kWorkers * kPlaysEach) << "a worker's play is only queued";
    EXPECT_EQ(device->RecordCount(), std::size_t(kWorkers * kPlaysEach));
    EXPECT_EQ(sound->GetNumPlaying(), kWorkers * kPlaysEach);
    EXPECT_EQ(sound->GetResourceManager().GetReferenceCount(flat.resource->GetFileName()), 1)
        << "the queued references were all given back";
}

// Stops the first play so its instance goes back to the pool, then reuses that instance 200 times
// while a second thread keeps resending the first play's end notice. Each new play must still be
// playing after its Update.
TEST_F(SoundThreadTest, EndNoticesFromAnotherThreadNeverFreeAReusedInstance)
{
    const SoundDescriptor first = LoadTone("first.wav", 1000);
    ASSERT_TRUE(sound->Play2D(first, true));
    // Record 0 is the only play so far; its end notice is kept so that it can be sent again after
    // the instance has been reused.
    const audio::EndNotice late = device->GetRecord(0).notice;
    sound->StopPlaying(first);
    sound->Update();

    // Late notices of the first play keep arriving while the instance is reused again and again.
    std::atomic<bool> done{false};
    std::thread notifier([&] {
        while (!done.load())
            late.Send();
    });
    const SoundDescriptor again = LoadTone("again.wav", 1000);
    for (int i = 0; i < 200; ++i) {
        ASSERT_TRUE(sound->Play2D(again, true));
        // The newest record carries the same user as the stale notice, so the pool handed back the
        // very instance that notice names.
        ASSERT_EQ(device->GetRecord(device->RecordCount() - 1).notice.user, late.user);
        sound->Update();
        // The Update after a play is where a stale notice taken as current would end the new play.
        ASSERT_TRUE(sound->IsPlaying(again)) << "play " << i;
        sound->StopPlaying(again);
        sound->Update();
    }
    done = true;
    notifier.join();
    EXPECT_EQ(sound->GetNumPlaying(), 0);
}

// A second thread stands in for the output device and advances it by 1 without pause, so tones 5
// long end on that thread. Only the main thread's Update may free them.
TEST_F(SoundThreadTest, SoundsEndingOnAnotherThreadAreFreedByTheMainThread)
{
    const SoundDescriptor shortTone = LoadTone("short.wav", 5);
    std::atomic<bool> done{false};
    // The output's own thread: time passes and sounds end whenever it likes.
    std::thread output([&] {
        while (!done.load()) {
            device->Advance(1);
            std::this_thread::yield();
        }
    });
    int started = 0;
    for (int i = 0; i < 500; ++i) {
        // A refused play is only left uncounted; the test needs just one play to start.
        started += sound->Play2D(shortTone, true) ? 1 : 0;
        sound->Update();
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // Updating keeps going until every ended sound has been freed, or 10 s have passed.
    while (sound->GetNumPlaying() > 0 && std::chrono::steady_clock::now() < deadline)
        sound->Update();
    done = true;
    output.join();

    EXPECT_GT(started, 0);
    EXPECT_EQ(sound->GetNumPlaying(), 0);
    // The device holds no live voice once everything has ended.
    EXPECT_EQ(device->LiveCount(), 0);
    EXPECT_EQ(sound->GetNumFreeInstances(), 128u) << "every instance came back to the pool";
}

} // namespace
} // namespace GAME
