// A LAN server's frame while another process floods it with forged connect requests (30 a
// second: groups of the forger's choosing from the client's address, the engine's group with
// made-up values from another machine), and the time a real client takes to get in meanwhile.
// Real clock, real sockets on loopback, a frame every 5 ms. Counters:
//   max_frame_ms, p99_frame_ms   the server's update, wall time
//   max_frame_cpu_ms             the same in the thread's processor time
//   worst_cpu_ms, worst_key_steps, worst_switches
//                                the longest frame's processor time, its steps of key work and
//                                the times the thread was switched out during it (a frame whose
//                                wall time is far above its processor time waited for the CPU)
//   bare_max_frame_ms            the longest of a bare frame in the same loop that only spins
//                                for 0.3 ms of processor time: what the machine alone does to a
//                                frame (on a loaded shared machine it can exceed 5 ms)
//   connect_ms                   from the client's attempt to its verified link
//   key_exchanges                key exchanges the server started (the client's among them)
// The row fails when the client does not get in.
#include "core/system/TimeSystem.h"
#include "net/managers/ClientConnectionManager.h"
#include "net/managers/ServerConnectionManager.h"

#include "support/ConnectFlood.h"
#include "support/LoopbackSettings.h"
#include "support/TestEngine.h"

#include <arpa/inet.h>
#include <sys/resource.h>
#include <time.h>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

double ThreadCpuMs()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) * 1000.0 + static_cast<double>(now.tv_nsec) / 1e6;
}

long ThreadSwitches()
{
    rusage usage{};
    getrusage(RUSAGE_THREAD, &usage);
    return usage.ru_nvcsw + usage.ru_nivcsw;
}

void BM_ServerFrameUnderConnectFlood(benchmark::State& state)
{
    GAME::InitializeTimeSystem();
    GAME::TestSupport::TestEngine engine;
    GAME::GameInfo& game = engine.GetGameInfo();
    game.SetGameName(std::string("Flooded"));
    game.SetLevelName(std::string("Levels/Start"));
    game.SetPlayerLevel(10);
    game.SetLevelRange(5);
    std::vector<double> frameMs;
    double maxCpuMs = 0;
    double connectMs = -1;
    unsigned int keyExchanges = 0;
    double worstMs = -1;
    double worstCpuMs = 0;
    unsigned int worstKeySteps = 0;
    long worstSwitches = 0;
    double bareMaxMs = 0;
    for (auto _ : state) {
        GAME::ServerConnectionManager server;
        server.SetSettings(GAME::TestSupport::LoopbackSettings(0));
        server.Initialize();
        server.InitializeForLAN();
        server.GlobalEnableNetwork();
        const auto port = static_cast<std::uint16_t>(server.GetListeningPort());
        GAME::ClientConnectionManager client;
        client.SetSettings(GAME::TestSupport::LoopbackSettings(port));
        client.Initialize();
        client.InitializeForLAN();
        client.GlobalEnableNetwork();
        const std::uint32_t loopback = htonl(INADDR_LOOPBACK);
        const GAME::TestSupport::ConnectFlood flood(GAME::TestSupport::ConnectFlood::ForgedRequests(20),
                                                    {loopback, htonl(INADDR_LOOPBACK + 1)}, port, 30, 8);
        const Clock::time_point start = Clock::now();
        Clock::time_point asked{};
        while (Clock::now() - start < std::chrono::seconds(5)) {
            const Clock::time_point before = Clock::now();
            const double cpuBefore = ThreadCpuMs();
            const long switchesBefore = ThreadSwitches();
            server.Update(0);
            const double cpuMs = ThreadCpuMs() - cpuBefore;
            const double wallMs = std::chrono::duration<double, std::milli>(Clock::now() - before).count();
            maxCpuMs = std::max(maxCpuMs, cpuMs);
            frameMs.push_back(wallMs);
            if (wallMs > worstMs) {
                worstMs = wallMs;
                worstCpuMs = cpuMs;
                worstKeySteps = server.GetKeyExchangeBudget().GetTakenThisFrame();
                worstSwitches = ThreadSwitches() - switchesBefore;
            }
            client.Update(0);
            const Clock::time_point bareStart = Clock::now();
            for (const double spinFrom = ThreadCpuMs(); ThreadCpuMs() - spinFrom < 0.3;) {
            }
            bareMaxMs = std::max(bareMaxMs, std::chrono::duration<double, std::milli>(Clock::now() - bareStart).count());
            if (asked == Clock::time_point{} && Clock::now() - start > std::chrono::seconds(1)) {
                client.ConnectToLANServer(loopback, port, GAME::ADDRESS_RESOLVER_LAN);
                asked = Clock::now();
            }
            const int id = client.GetLocalHostID();
            const GAME::NetworkHostEntry* host = id > 0 ? server.GetHostTable().Find(id) : nullptr;
            if (connectMs < 0 && client.IsConnectedToServer() && host != nullptr && host->IsVerified())
                connectMs = std::chrono::duration<double, std::milli>(Clock::now() - asked).count();
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        keyExchanges = server.GetKeyExchangeBudget().GetTaken();
        client.Shutdown();
        server.Shutdown();
    }
    if (connectMs < 0) {
        state.SkipWithError("the client did not get in during the flood");
        return;
    }
    std::sort(frameMs.begin(), frameMs.end());
    state.counters["max_frame_ms"] = frameMs.back();
    state.counters["p99_frame_ms"] = frameMs[static_cast<std::size_t>(0.99 * (frameMs.size() - 1))];
    state.counters["max_frame_cpu_ms"] = maxCpuMs;
    state.counters["connect_ms"] = connectMs;
    state.counters["key_exchanges"] = keyExchanges;
    state.counters["worst_cpu_ms"] = worstCpuMs;
    state.counters["worst_key_steps"] = worstKeySteps;
    state.counters["worst_switches"] = static_cast<double>(worstSwitches);
    state.counters["bare_max_frame_ms"] = bareMaxMs;
}
BENCHMARK(BM_ServerFrameUnderConnectFlood)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
