// A LAN server under a flood of forged connect requests from another process, on the real clock
// and real sockets: requests that name a group of the forger's choosing, from the client's own
// address, and requests in the engine's group from another machine that never finish their
// handshake. A real client still gets in within two seconds (its first or second request), and
// the forged attempts hold at most one host and cost at most one key exchange. The server's frame
// time under the same flood is measured by BM_ServerFrameUnderConnectFlood.
#include "LanTestSupport.h"

#include "support/ConnectFlood.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace GAME {
namespace {

using TestSupport::kLoopback;
using TestSupport::LoopbackSettings;

TEST(ConnectFloodTest, ARealClientGetsInWhileAnotherProcessFloodsTheServer)
{
    using Clock = std::chrono::steady_clock;
    InitializeTimeSystem();
    TestSupport::TestEngine engine;
    GameInfo& game = engine.GetGameInfo();
    game.SetGameName(std::string("Flooded"));
    game.SetLevelName(std::string("Levels/Start"));
    game.SetPlayerLevel(10);
    game.SetLevelRange(5);

    ServerConnectionManager server;
    server.SetSettings(LoopbackSettings(0));
    server.Initialize();
    server.InitializeForLAN();
    server.GlobalEnableNetwork();
    const auto serverPort = static_cast<std::uint16_t>(server.GetListeningPort());
    ClientConnectionManager client;
    client.SetSettings(LoopbackSettings(serverPort));
    client.Initialize();
    client.InitializeForLAN();
    client.GlobalEnableNetwork();

    const std::uint32_t elsewhere = htonl(INADDR_LOOPBACK + 1);
    // Requests alternate between the two kinds and the two sources: groups of the forger's
    // choosing come from the client's address, the engine's group from elsewhere.
    const TestSupport::ConnectFlood flood(TestSupport::ConnectFlood::ForgedRequests(20), {kLoopback, elsewhere},
                                          serverPort, 30, 8);
    ASSERT_TRUE(flood.IsRunning());

    auto frame = [&] {
        server.Update(0);
        client.Update(0);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    };
    for (Clock::time_point until = Clock::now() + std::chrono::milliseconds(1500); Clock::now() < until;)
        frame(); // the flood is on

    ASSERT_TRUE(client.ConnectToLANServer(kLoopback, serverPort, ADDRESS_RESOLVER_LAN));
    const Clock::time_point asked = Clock::now();
    bool connected = false;
    while (!connected && Clock::now() - asked < std::chrono::seconds(4)) {
        frame();
        const NetworkHostEntry* host =
            client.GetLocalHostID() > 0 ? server.GetHostTable().Find(client.GetLocalHostID()) : nullptr;
        connected = client.IsConnectedToServer() && host != nullptr && host->IsVerified();
    }
    const double connectMs = std::chrono::duration<double, std::milli>(Clock::now() - asked).count();
    RecordProperty("ConnectMs", static_cast<int>(connectMs));
    ASSERT_TRUE(connected);
    EXPECT_LT(connectMs, 2000.0);

    // The client's host, host 0 and one forged attempt at most; one key exchange for the forger.
    EXPECT_LE(server.GetHostTable().GetLiveCount(), 3u);
    EXPECT_LE(server.GetKeyExchangeBudget().GetTaken(), 2u);
    EXPECT_TRUE(engine.Logged("unusable key exchange values"));
    client.Shutdown();
    server.Shutdown();
}

} // namespace
} // namespace GAME
