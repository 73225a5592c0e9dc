// Internet play end to end under the test clock: a server connection manager hosts and reports
// to the project's masters, a client connection manager lists it, picks the path to it and joins
// through NAT negotiation with the project's negotiation servers, all in one process.
#include "LanTestSupport.h"
#include "online/OnlineTestSupport.h"

#include "OnlineServers/AvailabilityServer.h"
#include "OnlineServers/ListMaster.h"
#include "OnlineServers/NatNegotiationServers.h"
#include "OnlineServers/ReportedServerTable.h"
#include "OnlineServers/ReportingMaster.h"

#include "net/online/ReportingCallbacks.h"
#include "net/resolvers/ServerAddressResolver.h"
#include "online/AvailabilityCheck.h"
#include "online/OnlineConfig.h"
#include "online/SocketHandle.h"
#include "online/browser/ServerRecord.h"
#include "online/nat/NatNegotiationList.h"

#include <poll.h>
#include <sys/socket.h>

#include <functional>
#include <vector>

namespace GAME {
namespace {

using namespace TestSupport;

// Game name keyed in both masters' settings below. Servers reported under it are accepted by the
// reporting master and returned by the list master.
constexpr const char* kGame = "kerravelon";
// Secret key for the client side. The masters' per-game entries below hold the same characters as
// a narrow string, so both ends agree.
constexpr const char16_t* kSecret = u"gT4qZp";

// Returns the address in network byte order, the form kept in `s_addr` and compared against
// GetMyPublicIP and record addresses.
std::uint32_t Address(const char* text)
{
    in_addr address{};
    inet_pton(AF_INET, text, &address);
    return address.s_addr;
}

class InternetGame : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The time system is started before the managers exist. The controller is registered
        // before MakeConnectionManagers, so both managers report to it.
        InitializeTimeSystem();
        engine.SetNetworkController(&controller);
        GameInfo& game = engine.GetGameInfo();
        game.SetGameName(std::string("Internet test"));
        game.SetLevelName(std::string("Levels/Start"));
        game.SetModName(std::string("Tides"));
        // Level 10 with range 5 is what the listing carries. The player-level query test expects
        // other values when no keys arrive.
        game.SetPlayerLevel(10);
        game.SetLevelRange(5);
        game.SetMaxPlayers(6);
        // The game info is filled in first, so both managers start with it.
        std::tie(client, server) = engine.MakeConnectionManagers();
    }

    void TearDown() override
    {
        // Only failed tests print the log, keeping passing runs quiet.
        if (HasFailure()) { // what the managers logged, to see where the game went wrong
            for (const auto& message : engine.Messages())
                std::printf("log: %s\n", message.text.c_str());
        }
        // The managers shut down before the negotiations are freed and the availability check is
        // reset. The configuration saved when the fixture was built is restored last, so no test's
        // settings reach the next test.
        client->Shutdown();
        server->Shutdown();
        NatNegotiationFreeAll();
        AvailabilityCheckReset();
        SetOnlineConfig(savedConfig);
    }

    // The project's servers; `behindNat` lists every server as one behind a NAT.
    void StartServices(bool behindNat)
    {
        Tools::ReportingMaster::Settings reportingSettings;
        reportingSettings.games[kGame] = "gT4qZp";
        // The reporting and list masters share `table`, so a server reported to one is listed by
        // the other. The list master also gets the reporting master itself.
        reporting = std::make_unique<Tools::ReportingMaster>(table, reportingSettings);
        Tools::ListMaster::Settings listSettings;
        listSettings.games[kGame] = "gT4qZp";
        listSettings.behindNat = behindNat;
        lister = std::make_unique<Tools::ListMaster>(table, reporting.get(), listSettings);
        // All four services must have opened their sockets before their ports are copied into the
        // configuration below.
        ASSERT_TRUE(availability.IsOpen() && reporting->IsOpen() && lister->IsOpen() && nat.IsOpen());
        OnlineConfig settings = GetOnlineConfig();
        settings.availabilityHost = "127.0.0.1";
        settings.availabilityPort = availability.Port();
        settings.masterHost = "127.0.0.1";
        settings.masterPort = reporting->Port();
        settings.listMasterHost = "127.0.0.1";
        settings.listMasterPort = lister->Port();
        settings.natServer1Host = "127.0.0.1";
        // Two negotiation server hosts on different loopback addresses share one port.
        settings.natServer2Host = "127.0.0.2";
        settings.natServerPort = nat.Port();
        settings.secretKey = kSecret;
        // This short deadline is what ends the player-name query in the silent-server test
        // quickly.
        settings.blockingRequestTimeoutMs = 100;
        SetOnlineConfig(settings);
        // Clears any earlier availability result before the managers ask under the new settings.
        AvailabilityCheckReset();
    }

    // Both managers on loopback, asked to start Internet play.
    void StartManagers()
    {
        NetworkSettings serverSettings = LoopbackSettings(0);
        // Port 0 for both listening and reporting, so the system picks free ports. The server's
        // real listening port is read back only after GlobalEnableNetwork has opened it.
        serverSettings.reportingBasePort = 0;
        serverSettings.reportingAddress = "127.0.0.1";
        server->SetSettings(serverSettings);
        server->Initialize();
        server->GlobalEnableNetwork();
        serverPort = static_cast<std::uint16_t>(server->GetListeningPort());
        // The client's settings point at the port the server was actually given.
        client->SetSettings(LoopbackSettings(serverPort));
        client->Initialize();
        client->GlobalEnableNetwork();
        // Internet browsing mode is set before InitializeForInternet.
        client->GetServerBrowser().SetBrowsingMode(BROWSING_MODE_INTERNET);
        ASSERT_TRUE(server->InitializeForInternet());
        ASSERT_TRUE(client->InitializeForInternet());
    }

    void Frame(int ms = 10)
    {
        // The shared test clock moves first. Then every service is polled, so the managers'
        // updates in the same frame can already see the services' replies. `serverRuns` and
        // `clientRuns` let a test silence one side.
        clock.Advance(static_cast<std::uint32_t>(ms));
        availability.Poll();
        reporting->Poll();
        lister->Poll();
        nat.Poll();
        if (serverRuns)
            server->Update(0);
        if (clientRuns)
            client->Update(0);
    }
    bool RunUntil(const std::function<bool()>& done, int maxMs, int stepMs = 10)
    {
        // The condition is checked before each frame and once more after the loop. With maxMs 5000
        // and step 10, `passed` takes the values 0 to 5000, so at most 501 frames run (5010 ms of
        // test clock) before the final check.
        for (int passed = 0; passed <= maxMs; passed += stepMs) {
            if (done())
                return true;
            Frame(stepMs);
        }
        return done();
    }

    // Internet play started on both sides, the server reported and verified, and the client's
    // list holding it.
    void HostAndList(bool behindNat)
    {
        StartServices(behindNat);
        StartManagers();
        // Both managers must finish Internet initialization before anything is asked of the
        // masters.
        ASSERT_TRUE(RunUntil([&] { return server->IsInternetInitialized() && client->IsInternetInitialized(); }, 5000));
        // Waits up to 30 s in 100 ms frames until exactly one server is in the table and verified.
        // Listing before that could return an empty list.
        ASSERT_TRUE(RunUntil(
            [&] { return table.Servers().size() == 1 && table.Servers()[0].verified; }, 30000, 100));
        NetworkServerBrowser& browser = client->GetServerBrowser();
        // The update is only started here. It is reported as running at once and finishes across
        // later frames.
        browser.UpdateServerList(nullptr);
        EXPECT_TRUE(browser.IsServerListUpdating());
        ASSERT_TRUE(RunUntil([&] { return !browser.IsServerListUpdating(); }, 5000));
        ASSERT_EQ(browser.GetServerList().size(), 1u);
    }

    // The first listed server. Valid only after HostAndList asserted a list of one; the reference
    // goes stale when the list changes, for example on ShutdownInternet.
    const ServerInfo& Listed() const { return *client->GetServerBrowser().GetServerList()[0]; }

    OnlineClock clock;
    TestEngine engine;
    RecordingController controller;
    EventRecorder events;
    // Initialized when the fixture is built, before SetUp, so it holds the configuration as it was
    // before the test.
    OnlineConfig savedConfig = GetOnlineConfig();
    Tools::ReportedServerTable table;
    Tools::AvailabilityServer availability;
    Tools::NatNegotiationServers nat{Tools::NatNegotiationServers::Settings{}};
    std::unique_ptr<Tools::ReportingMaster> reporting;
    std::unique_ptr<Tools::ListMaster> lister;
    // Raw pointers from MakeConnectionManagers; TearDown shuts both down.
    ClientConnectionManager* client = nullptr;
    ServerConnectionManager* server = nullptr;
    std::uint16_t serverPort = 0;
    bool serverRuns = true;
    bool clientRuns = true;
};

TEST_F(InternetGame, AHostedGameIsListedAndJoinedThroughNatNegotiation)
{
    // Behind NAT, the listed record is not directly reachable, so joining must go through
    // negotiation.
    HostAndList(true);
    const ServerInfo& listed = Listed();
    std::u16string text;
    listed.gameInfo.GetGameName(text);
    EXPECT_EQ(text, u"Internet test");
    listed.gameInfo.GetModName(text);
    EXPECT_EQ(text, u"Tides");
    EXPECT_EQ(listed.gameInfo.GetMaxPlayers(), 6u);
    EXPECT_EQ(listed.port, serverPort) << "hostport is the server's control port";
    EXPECT_EQ(listed.kind, BROWSING_MODE_INTERNET);
    ASSERT_NE(listed.record, nullptr);
    EXPECT_FALSE(ServerRecordIsDirectlyReachable(listed.record));
    // The list master saw the client on loopback and reports that as its public address.
    EXPECT_EQ(client->GetServerBrowser().GetMyPublicIP(), Address("127.0.0.1"));

    // With this record the client starts a NAT attempt instead of a resolver.
    ASSERT_TRUE(client->InitiateConnectToInternetHost("127.0.0.1", listed.port, listed.queryPort, listed.record));
    EXPECT_EQ(client->GetNatAttemptCount(), 1u);
    EXPECT_EQ(client->GetResolver(), nullptr) << "the attempt waits for the negotiation";
    ASSERT_TRUE(RunUntil(
        [&] {
            // The host id is checked to be positive before the lookup, since the client has no id
            // until the server acknowledges it.
            const NetworkHostEntry* host =
                client->GetLocalHostID() > 0 ? server->GetHostTable().Find(client->GetLocalHostID()) : nullptr;
            return client->IsConnectedToServer() && host != nullptr && host->IsVerified();
        },
        20000));
    // Both log lines show the server and the client each ran their side of the negotiation.
    EXPECT_TRUE(engine.Logged("Got Server Side NAT Negotiation callback using cookie"));
    EXPECT_TRUE(engine.Logged("Online NAT negotiation completed with:"));
    // Each attempt count drops back to zero once its negotiation finishes.
    EXPECT_EQ(client->GetNatAttemptCount(), 0u);
    EXPECT_EQ(server->GetNatAttemptCount(), 0u);
    const int hostId = client->GetLocalHostID();
    EXPECT_TRUE(server->GetHostTable().Find(hostId)->IsNegotiated());
    // A negotiated host still waits in the connecting state until the client says it is ready.
    EXPECT_EQ(server->GetHostTable().GetLinkState(hostId), LINK_STATE_CONNECTING);

    ClientReadyPacket ready;
    // The ready packet moves the link from connecting to enabled, which game packets need.
    ASSERT_TRUE(client->SendPacketToServer(ready));
    ASSERT_TRUE(RunUntil([&] { return server->GetHostTable().GetLinkState(hostId) == LINK_STATE_ENABLED; }, 1000));

    // The negotiated link carries the game both ways under the session key.
    auto chat = LanGame::Chat(77);
    ASSERT_TRUE(client->SendPacketToServer(*chat));
    auto answer = LanGame::Chat(78);
    ASSERT_TRUE(server->SendPacketToHost(*answer, hostId));
    // The two chats may arrive in either order, so every received packet is scanned for both
    // values.
    ASSERT_TRUE(RunUntil(
        [&] {
            bool toServer = false;
            bool toClient = false;
            for (const auto& received : controller.received) {
                toServer |= received.type == PACKET_CHAT && received.value == 77;
                toClient |= received.type == PACKET_CHAT && received.value == 78;
            }
            return toServer && toClient;
        },
        1000));
    EXPECT_TRUE(events.aborts.empty());
    EXPECT_TRUE(events.exits.empty());
}

TEST_F(InternetGame, TheClientPicksThePathFromTheRecord)
{
    // No NAT here, so each record's flags alone decide the path.
    HostAndList(false);
    ASSERT_EQ(client->GetServerBrowser().GetMyPublicIP(), Address("127.0.0.1"));
    // Every address stays on loopback: 127.0.0.1 is this machine's public address, 127.0.0.5
    // another one, 127.0.0.6 a LAN address.
    const struct {
        const char* name;
        const char* publicAddress;
        bool lanAddress;
        bool direct;
        int resolverType; // -1: NAT negotiation
    } cases[] = {
        {"same LAN segment", "127.0.0.1", true, true, ADDRESS_RESOLVER_LAN},
        {"same LAN segment, not directly reachable", "127.0.0.1", true, false, ADDRESS_RESOLVER_LAN},
        {"directly reachable", "127.0.0.5", false, true, ADDRESS_RESOLVER_INTERNET},
        {"a LAN address elsewhere, though directly reachable", "127.0.0.5", true, true, -1},
        {"neither", "127.0.0.5", false, false, -1},
    };
    // All cases run on the same client. The attempt count is compared with its value before each
    // case, so NAT attempts from earlier cases do not count.
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        // The port is in network order, as a record holds it. The private address is set in every
        // case but matters only with kPrivateAddress. Per the table: a public address equal to the
        // client's own with the LAN flag gives the LAN resolver even without direct queries; a LAN
        // flag elsewhere gives NAT even with direct queries.
        auto record = ServerRecord::Create(Address(test.publicAddress), htons(42801));
        record->flags = static_cast<unsigned char>((test.direct ? ServerRecord::kDirectQueries : 0) |
                                                   (test.lanAddress ? ServerRecord::kPrivateAddress : 0));
        record->privateAddress = Address("127.0.0.6");
        const std::size_t attempts = client->GetNatAttemptCount();
        ASSERT_TRUE(client->InitiateConnectToInternetHost(test.publicAddress, 42900, 42801, record.get()));
        const NetworkAddressResolver* resolver = client->GetResolver();
        // For NAT cases, only the rise of one in the attempt count is checked, not the resolver.
        if (test.resolverType < 0) {
            EXPECT_EQ(client->GetNatAttemptCount(), attempts + 1);
            continue;
        }
        ASSERT_NE(resolver, nullptr);
        EXPECT_EQ(resolver->GetType(), test.resolverType);
        EXPECT_EQ(client->GetNatAttemptCount(), attempts);
    }
}

TEST_F(InternetGame, RefusalAndMaintenanceReachTheGame)
{
    const struct {
        std::uint32_t status;
        const char* reason;
        const char* log;
    } cases[] = {
        {1, "InternetUnavailable", "Internet service unavailable, initialization failed"},
        {2, "InternetTempUnavailable", "Internet service temporarily unavailable due to scheduled maintenance."},
    };
    // Only the services start; each round below sets up the client by hand on a free port.
    StartServices(false);
    for (const auto& test : cases) {
        SCOPED_TRACE(test.reason);
        events.aborts.clear();
        // Status 1 and 2 are matched to their reasons and log lines by the table above.
        availability.SetStatus(test.status);
        // The availability server's status changed for this round, so the client's earlier check
        // must not carry over.
        AvailabilityCheckReset();
        client->SetSettings(LoopbackSettings(0));
        client->Initialize();
        client->GlobalEnableNetwork();
        ASSERT_TRUE(client->InitializeForInternet());
        // The server was never set up in this test, so it is kept out of the frames.
        serverRuns = false;
        ASSERT_TRUE(RunUntil([&] { return client->IsInternetInitializeFailed(); }, 5000));
        EXPECT_FALSE(client->IsInternetInitialized());
        // Each round clears the aborts first, so exactly one reason is expected.
        EXPECT_EQ(events.aborts, std::vector<std::string>{test.reason});
        EXPECT_TRUE(engine.Logged(test.log));
        // One more second of frames must not raise the failure a second time.
        Frame(1000);
        EXPECT_EQ(events.aborts.size(), 1u) << "reported once";
        // Shutting down lets the next round initialize the same client again.
        client->Shutdown();
    }
}

TEST_F(InternetGame, ANegotiatedHostThatSendsNoRequestGoes)
{
    HostAndList(true);
    const ServerInfo& listed = Listed();
    ASSERT_TRUE(client->InitiateConnectToInternetHost("127.0.0.1", listed.port, listed.queryPort, listed.record));
    // The client falls silent once the server's side made its host.
    ASSERT_TRUE(RunUntil(
        [&] {
            // The condition itself stops the client. The live count includes the server's own
            // entry, so reaching 2 means the negotiated host exists; from then on the client never
            // updates and never sends its connect request.
            clientRuns = server->GetHostTable().GetLiveCount() < 2;
            return !clientRuns;
        },
        20000));
    int hostId = -1;
    // Looks at ids 1 to 14. The negotiated host must not be verified yet.
    for (int id = 1; id < 15; ++id) {
        if (const NetworkHostEntry* host = server->GetHostTable().Find(id)) {
            EXPECT_TRUE(host->IsNegotiated());
            EXPECT_FALSE(host->IsVerified());
            hostId = id;
        }
    }
    ASSERT_GT(hostId, 0);
    // Just under the expiry the host is still kept. After 2000 ms more plus one 10 ms frame,
    // kExpiryMs + 1010 ms have passed since the wait ended, and it is gone.
    Frame(ServerAddressResolver::kExpiryMs - 1000);
    EXPECT_NE(server->GetHostTable().Find(hostId), nullptr);
    Frame(2000);
    Frame();
    EXPECT_EQ(server->GetHostTable().Find(hostId), nullptr);
    EXPECT_TRUE(engine.Logged("made by NAT negotiation sent no acceptable connect request"));
}

TEST_F(InternetGame, NatRequestsCountAgainstTheAttemptLimit)
{
    HostAndList(false);
    server->SetMaxHosts(1); // two attempts at a time for each place of the table
    // Three requests with cookies 1 to 3. With one table place the limit is two, so cookie 3 is
    // ignored and logged.
    for (int cookie = 1; cookie <= 3; ++cookie)
        ReportNatNegotiationRequest(cookie, server);
    EXPECT_EQ(server->GetNatAttemptCount(), 2u);
    EXPECT_TRUE(engine.Logged("NAT negotiation request with cookie 3 ignored"));
}

TEST_F(InternetGame, APlayerNameQueryToASilentServerEndsAtTheDeadline)
{
    HostAndList(true);
    // Preset text, so the overwrite by the fallback is visible.
    std::u16string name = u"unchanged";
    // The query blocks the only thread, so the server cannot answer it.
    client->GetServerBrowser().GetPlayerName(Listed().record, 0, name);
    // The fallback name written when the query fails.
    EXPECT_EQ(name, u"Player Not Found (Client)");
    int level = 0;
    int range = 0;
    client->GetServerBrowser().GetPlayerLevel(Listed().record, level, range);
    // Level 1 and range 65 are what the query leaves when no level keys arrive.
    EXPECT_EQ(level, 1) << "the level keys never came";
    EXPECT_EQ(range, 65);
    EXPECT_TRUE(engine.Logged("Error querying server 0."));
}

// A list master whose queue of connections is full never answers: the update runs in the frames
// without holding one up, and ends with the list's error once the connect time has passed.
TEST_F(InternetGame, AnUnreachableListMasterEndsTheUpdateWithoutHoldingUpAFrame)
{
    HostAndList(false);
    SocketHandle full = SocketHandle::OpenTcp();
    ASSERT_TRUE(full.Bind(Address("127.0.0.1"), 0));
    // The server socket never accepts. The two connects below fill its backlog, so a further
    // connect from the browser gets no answer.
    ASSERT_EQ(listen(full.Get(), 0), 0); // one connection queued; the next one's first packet is dropped
    std::vector<SocketHandle> queued;
    for (int i = 0; i < 2; ++i) {
        queued.push_back(SocketHandle::OpenTcp());
        const sockaddr_in to = MakeSocketAddress(Address("127.0.0.1"), full.GetLocalPort());
        connect(queued.back().Get(), reinterpret_cast<const sockaddr*>(&to), sizeof to);
    }
    // Polling no descriptors just sleeps 50 ms of real time, letting both connects settle before
    // the list master port is switched to this socket.
    poll(nullptr, 0, 50);
    OnlineConfig settings = GetOnlineConfig();
    settings.listMasterPort = full.GetLocalPort();
    // The 3 s connect time lies within the 3.5 s that RunUntil allows, counted on the test clock.
    settings.listConnectTimeoutMs = 3000;
    SetOnlineConfig(settings);
    NetworkServerBrowser& browser = client->GetServerBrowser();
    browser.UpdateServerList(nullptr);
    EXPECT_TRUE(browser.IsServerListUpdating()) << "the request went without waiting for the connection";
    EXPECT_TRUE(RunUntil([&] { return !browser.IsServerListUpdating(); }, 3500));
    EXPECT_TRUE(engine.Logged("Online server list update error"));
}

TEST_F(InternetGame, ShutdownFreesTheNegotiationsAndStopsReporting)
{
    HostAndList(true);
    const ServerInfo& listed = Listed();
    ASSERT_TRUE(client->InitiateConnectToInternetHost("127.0.0.1", listed.port, listed.queryPort, listed.record));
    // The server counts one attempt once the negotiation request reaches it.
    ASSERT_TRUE(RunUntil([&] { return server->GetNatAttemptCount() == 1; }, 5000));
    // Two negotiations run in the one process list: the client's and the server's.
    EXPECT_EQ(NatNegotiationList::Process().RunningCount(), 2);
    client->ShutdownInternet();
    server->ShutdownInternet();
    // Both shutdowns together free every running negotiation.
    EXPECT_EQ(NatNegotiationList::Process().RunningCount(), 0);
    EXPECT_FALSE(client->IsInternetInitialized());
    EXPECT_FALSE(server->IsInternetInitialized());
    EXPECT_TRUE(client->GetServerBrowser().GetServerList().empty());
    // 20 s of frames after shutdown must pass without any abort from the freed negotiations.
    for (int i = 0; i < 20; ++i)
        Frame(1000);
    EXPECT_TRUE(events.aborts.empty()) << "negotiations freed at shut-down report nothing";
}

} // namespace
} // namespace GAME
