/*
 * Micro-benchmarks of the core threading and time primitives: an uncontended lock, an event round
 * trip between two threads, and reading the machine time.
 */
#include "core/system/TimeSystem.h"
#include "core/threads/CriticalSection.h"
#include "core/threads/Event.h"

#include <benchmark/benchmark.h>

#include <thread>

namespace {

void BM_CriticalSectionUncontended(benchmark::State& state)
{
    GAME::CriticalSection section;
    for (auto _ : state) {
        GAME::CriticalSectionLock lock(section);
        // Keeps the compiler from dropping the otherwise empty locked section.
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_CriticalSectionUncontended);

// One round trip: the main thread signals, the partner answers.
void BM_EventPingPong(benchmark::State& state)
{
    GAME::Event ping;
    GAME::Event pong;
    bool stop = false;
    std::thread partner([&] {
        for (;;) {
            ping.Wait();
            ping.Reset();
            if (stop)
                break;
            pong.SetSignaled();
        }
    });
    for (auto _ : state) {
        ping.SetSignaled();
        pong.Wait();
        pong.Reset();
    }
    // Set before the last signal, so the partner, woken by it, breaks out instead of answering.
    stop = true;
    ping.SetSignaled();
    partner.join();
}
// Wall time, since most of each round trip is spent waiting on the other thread.
BENCHMARK(BM_EventPingPong)->UseRealTime();

void BM_GetMachineTime(benchmark::State& state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(GAME::GetMachineTime());
}
BENCHMARK(BM_GetMachineTime);

} // namespace
