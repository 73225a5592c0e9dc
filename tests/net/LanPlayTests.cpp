// LAN play end to end: a server manager and two client managers on loopback find each other,
// connect through the handshake, exchange game packets, and part by disconnect, ban or a lost
// link; and every reason a server rejects a connect request.
#include "LanTestSupport.h"

#include "net/packets/control/ClientDisconnectPacket.h"
#include "net/packets/control/ServerConnectAckPacket.h"
#include "net/packets/control/ServerConnectRejectPacket.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace GAME {
namespace {

using TestSupport::kLoopback;
using TestSupport::LanGame;
using TestSupport::MakeRequest;
using TestSupport::RawPeer;

TEST_F(LanGame, ClientsFindTheServerConnectAndExchangeGamePackets)
{
    a.FindLANServer();
    Frames(3);
    const auto& servers = a.GetServerBrowser().GetServerList();
    ASSERT_EQ(servers.size(), 1u);
    EXPECT_EQ(servers[0]->address.s_addr, kLoopback);
    EXPECT_EQ(servers[0]->port, serverPort);
    EXPECT_STREQ(servers[0]->gameInfo.GetGameName(), "LAN test");
    EXPECT_EQ(servers[0]->gameInfo.GetLevelName(), "Levels/Start");
    a.FindLANServer();
    Frames(3);
    EXPECT_EQ(a.GetServerBrowser().GetServerList().size(), 1u); // refreshed, not added again

    ASSERT_TRUE(Connect(a));
    ASSERT_TRUE(Connect(b));
    EXPECT_EQ(a.GetLocalHostID(), 1);
    EXPECT_EQ(b.GetLocalHostID(), 2);
    EXPECT_TRUE(a.GetServerBrowser().GetServerList().empty()); // an attempt clears the list
    EXPECT_EQ(server.GetHostTable().GetLiveCount(), 3u);
    EXPECT_EQ(server.GetHostTable().GetLinkState(1), LINK_STATE_CONNECTING);

    // Connecting: game packets do not pass yet, in either direction.
    a.SendPacketToServer(*Chat(1));
    EXPECT_FALSE(server.SendPacketToHost(*Chat(2), 1));
    Frames(3);
    EXPECT_TRUE(controller.Of("server", PACKET_CHAT).empty());

    Ready(a);
    Ready(b);
    EXPECT_EQ(server.GetHostTable().GetLinkState(1), LINK_STATE_ENABLED);
    EXPECT_EQ(server.GetHostTable().GetLinkState(2), LINK_STATE_ENABLED);

    // The server takes the sender from the link, whatever the header says.
    auto claimsTwo = Chat(3);
    a.SendPacketToServer(*claimsTwo);
    Frames(3);
    const auto atServer = controller.Of("server", PACKET_CHAT);
    ASSERT_EQ(atServer.size(), 1u);
    EXPECT_EQ(atServer[0].value, 3u);
    EXPECT_EQ(atServer[0].hostId, 1);

    EXPECT_TRUE(server.SendPacket(*Chat(4)));
    EXPECT_TRUE(server.SendPacketToHost(*Chat(5), 2));
    Frames(3);
    auto values = [this](const char* manager) {
        std::vector<std::uint32_t> v;
        for (const auto& r : controller.Of(manager, PACKET_CHAT))
            v.push_back(r.value);
        return v;
    };
    EXPECT_EQ(values("a"), std::vector<std::uint32_t>{4});
    EXPECT_EQ(values("b"), (std::vector<std::uint32_t>{4, 5}));

    // Heartbeats every 5 s measure the round trip on both sides.
    Frames(60, 100);
    EXPECT_LT(a.GetPing(), NetworkConnection::kUnansweredPing);
    EXPECT_LT(server.GetHostTable().Find(1)->GetConnection().GetPing(), NetworkConnection::kUnansweredPing);
    EXPECT_TRUE(events.aborts.empty());
    EXPECT_TRUE(events.exits.empty());
}

TEST_F(LanGame, SilentLinksAreLostAfterTheirPingHistory)
{
    ASSERT_TRUE(Connect(a));
    ASSERT_TRUE(Connect(b));
    Ready(a);
    Ready(b); // the server shortens b's history to 6 heartbeats

    bRuns = false;
    Frames(28 * 2, 500);
    EXPECT_NE(server.GetHostTable().Find(2), nullptr);
    Frames(6 * 2, 500);
    EXPECT_EQ(server.GetHostTable().Find(2), nullptr);
    EXPECT_TRUE(engine.Logged("Lost Connection to Host    2.  Disconnecting Host."));
    ASSERT_EQ(controller.gone.size(), 1u);
    EXPECT_EQ(controller.gone[0].hostId, 2);
    // The other client hears that host 2 left.
    EXPECT_EQ(controller.Of("a", PACKET_REMOVE_CLIENT).size(), 1u);

    // The client's own history has 24 heartbeats: 120 s of a silent server.
    serverRuns = false;
    Frames(100 * 2, 500);
    EXPECT_TRUE(a.IsConnectedToServer());
    Frames(25 * 2, 500);
    EXPECT_FALSE(a.IsConnectedToServer());
    EXPECT_EQ(events.exits, std::vector<std::string>{"tagMenuError15"});
}

// A whole session without loss: two clients join and play, one leaves, and the server outlives
// the time-out of every attempt's resolver. Nothing in it is an error, and nothing is logged at
// error priority.
TEST_F(LanGame, ACleanSessionLogsNoErrors)
{
    ASSERT_TRUE(Connect(a));
    Ready(a);
    ASSERT_TRUE(Connect(b));
    Ready(b);
    for (std::uint32_t i = 0; i < 300; ++i) {
        a.SendPacketToServer(*Chat(i));
        b.SendPacketToServer(*Chat(i));
        server.SendPacket(*Chat(i));
        Frame();
    }
    a.DisconnectFromServer();
    aRuns = false;
    Frames(70, 1000);
    EXPECT_EQ(server.GetHostTable().GetLiveCount(), 2u);
    EXPECT_EQ(server.GetResolverCount(), 0u);
    EXPECT_EQ(controller.Of("server", PACKET_CHAT).size(), 600u);
    EXPECT_EQ(controller.Of("b", PACKET_CHAT).size(), 300u);
    for (const TestSupport::TestEngine::Message& message : engine.Messages())
        EXPECT_NE(message.priority, LOG_ERROR) << message.text;
}

TEST_F(LanGame, ClientsLeaveAndBannedAddressesStayOut)
{
    ASSERT_TRUE(Connect(a));
    ASSERT_TRUE(Connect(b));
    Ready(a);
    Ready(b);

    a.DisconnectFromServer();
    Frames(3);
    EXPECT_EQ(server.GetHostTable().Find(1), nullptr);
    ASSERT_EQ(controller.gone.size(), 1u);
    EXPECT_EQ(controller.gone[0].hostId, 1);
    EXPECT_EQ(controller.Of("b", PACKET_REMOVE_CLIENT).size(), 1u);
    EXPECT_FALSE(a.IsConnectedToServer());

    server.DisconnectHost(2, "ban");
    Frames(3);
    EXPECT_EQ(server.GetHostTable().Find(2), nullptr);
    EXPECT_EQ(events.exits, std::vector<std::string>{"tagMenuError16"});
    // A ban names the address: every client of it is refused now.
    EXPECT_FALSE(Connect(a));
    EXPECT_EQ(events.aborts, std::vector<std::string>{"Banned"});
    EXPECT_TRUE(engine.Logged("attempted to connect.  Connection dropped."));
}

TEST_F(LanGame, AClientThatHearsNothingAsksEverySecondAndGivesUpAfterFifteen)
{
    RawPeer silent;
    ASSERT_TRUE(a.ConnectToLANServer(kLoopback, silent.GetPort(), ADDRESS_RESOLVER_LAN));
    std::vector<int> requestTimes;
    for (int now = 100; now <= 17000; now += 100) {
        Frame(100);
        for (const auto& packet : silent.Read()) {
            if (packet->GetPacketType() == PACKET_SERVER_CONNECT_REQUEST)
                requestTimes.push_back(now);
        }
    }
    ASSERT_FALSE(requestTimes.empty());
    EXPECT_EQ(requestTimes.front(), 1100);
    EXPECT_EQ(requestTimes.size(), 14u); // at 1.1 s, 2.2 s ... 15.4 s; the attempt ends at 16.1 s
    EXPECT_EQ(events.aborts, std::vector<std::string>{""});
    EXPECT_TRUE(engine.Logged("Timeout while attempting to connect to server, aborting."));
    EXPECT_EQ(a.GetResolver(), nullptr);
}

TEST_F(LanGame, TheSameRequestThriceMakesOneHostAndThreeAcknowledgements)
{
    RawPeer client;
    auto request = MakeRequest(1234);
    std::vector<std::uint32_t> hostIds;
    for (int i = 0; i < 3; ++i) {
        client.SendTo(serverPort, *request);
        Frames(3);
        for (const auto& packet : client.Read()) {
            ASSERT_EQ(packet->GetPacketType(), PACKET_SERVER_CONNECT_ACK);
            const auto& ack = static_cast<const ServerConnectAckPacket&>(*packet);
            EXPECT_EQ(ack.clientTag, 1234);
            hostIds.push_back(ack.clientHostId);
        }
    }
    EXPECT_EQ(hostIds, (std::vector<std::uint32_t>{1, 1, 1}));
    EXPECT_EQ(server.GetHostTable().GetLiveCount(), 2u);
    EXPECT_EQ(server.GetResolverCount(), 1u);
}

// Each request comes from a client of its own (a socket at an address of its own); the answer is
// an acknowledgement or a rejection with the request's tag and the reason.
TEST_F(LanGame, RequestsAreAdmittedOrRejectedWithTheirReason)
{
    server.SetMaxHosts(15);
    struct Case {
        const char* name;
        std::function<void(ServerConnectRequestPacket&)> change;
        const char16_t* serverPassword;
        bool banned;
        const char* reason; // null: admitted
    };
    const Case cases[] = {
        {"lowest level", [](auto& r) { r.playerLevel = 5; }, u"", false, nullptr},
        {"highest level", [](auto& r) { r.playerLevel = 15; }, u"", false, nullptr},
        {"level above", [](auto& r) { r.playerLevel = 16; }, u"", false, ""},
        {"level below", [](auto& r) { r.playerLevel = 4; }, u"", false, ""},
        {"another mod", [](auto& r) { r.modName = u"Mod"; }, u"", false, ""},
        {"another map", [](auto& r) { r.mapName = u"Levels/Other"; }, u"", false, ""},
        {"another version", [](auto& r) { r.version = u"0.9"; }, u"", false, "Version"},
        {"another database", [](auto& r) { r.databaseChecksum ^= 1; }, u"", false, "Version"},
        {"banned address", [](auto&) {}, u"", true, "Banned"},
        {"no password for a locked game", [](auto& r) { r.password.clear(); }, u"secret", false, "Password"},
        {"wrong password", [](auto& r) { r.password = u"secreT"; }, u"secret", false, "Password"},
        {"right password", [](auto& r) { r.password = u"secret"; }, u"secret", false, nullptr},
        {"any password for an open game", [](auto& r) { r.password = u"whatever"; }, u"", false, nullptr},
    };
    int tag = 100;
    for (const Case& c : cases) {
        engine.GetGameInfo().SetPassword(c.serverPassword);
        const std::uint32_t address = htonl(INADDR_LOOPBACK + 10 + static_cast<std::uint32_t>(tag - 100));
        if (c.banned)
            server.GetHostTable().Ban(address);
        RawPeer client(address);
        auto request = MakeRequest(++tag);
        c.change(*request);
        client.SendTo(serverPort, *request);
        Frames(3);
        const auto answers = client.Read();
        ASSERT_EQ(answers.size(), 1u) << c.name;
        if (c.reason == nullptr) {
            ASSERT_EQ(answers[0]->GetPacketType(), PACKET_SERVER_CONNECT_ACK) << c.name;
            EXPECT_EQ(static_cast<const ServerConnectAckPacket&>(*answers[0]).clientTag, tag) << c.name;
        } else {
            ASSERT_EQ(answers[0]->GetPacketType(), PACKET_SERVER_CONNECT_REJECT) << c.name;
            const auto& reject = static_cast<const ServerConnectRejectPacket&>(*answers[0]);
            EXPECT_EQ(reject.clientTag, tag) << c.name;
            EXPECT_EQ(reject.reason, c.reason) << c.name;
        }
        if (c.banned)
            server.GetHostTable().Clear();
    }
}

TEST_F(LanGame, AClientLearnsWhyItWasRejected)
{
    clientGame = std::make_unique<GameInfo>(engine.GetGameInfo());
    clientGame->SetPassword(u"guess");
    engine.GetGameInfo().SetPassword(u"secret");
    ASSERT_TRUE(a.ConnectToLANServer(kLoopback, serverPort, ADDRESS_RESOLVER_LAN));
    Frames(150);
    EXPECT_FALSE(a.IsConnectedToServer());
    EXPECT_EQ(events.aborts, std::vector<std::string>{"Password"});
    EXPECT_EQ(a.GetResolver(), nullptr);
    EXPECT_EQ(server.GetHostTable().GetLiveCount(), 1u);
}

TEST_F(LanGame, ANewAttemptReplacesTheClientsHostOnlyWhileItIsConnecting)
{
    ASSERT_TRUE(Connect(a));
    const int firstTag = server.GetHostTable().Find(1)->GetTag();
    // The client starts over before it is ready: its old host goes, a new one takes the attempt.
    ASSERT_TRUE(Connect(a));
    EXPECT_EQ(server.GetHostTable().GetLiveCount(), 2u);
    const NetworkHostEntry* host = server.GetHostTable().Find(a.GetLocalHostID());
    ASSERT_NE(host, nullptr);
    EXPECT_NE(host->GetTag(), firstTag);
    EXPECT_EQ(controller.gone.size(), 1u);

    // Once ready, another attempt from the same address and port does not unseat it.
    Ready(a);
    RawPeer impostor;
    impostor.socket.Disconnect();
    impostor.socket.Create();
    impostor.socket.SetReuseAddress(true);
    ASSERT_TRUE(impostor.socket.Bind(a.GetListeningPort(), kLoopback));
    impostor.SendTo(serverPort, *MakeRequest(777));
    Frames(3);
    EXPECT_EQ(server.GetHostTable().GetLiveCount(), 2u);
    EXPECT_EQ(server.GetHostTable().Find(a.GetLocalHostID()), host);
    EXPECT_EQ(server.GetHostTable().GetLinkState(a.GetLocalHostID()), LINK_STATE_ENABLED);
}

} // namespace
} // namespace GAME
