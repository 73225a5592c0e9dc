// The server browser end to end: the project's list master and reporting master, real reporting
// instances and scripted game servers, under the test clock.
#include "QueryReportFixture.h"

#include "OnlineServers/ListMaster.h"
#include "OnlineServers/ListStreamWriter.h"

#include "online/AvailabilityCheck.h"
#include "online/browser/ServerBrowser.h"
#include "online/browser/ServerRecord.h"
#include "online/browser/ServerRecordList.h"

#include <poll.h>

#include <algorithm>
#include <functional>
#include <cstring>
#include <optional>

namespace GAME {
namespace {

using TestSupport::Bytes;
using TestSupport::FakeGame;
using TestSupport::Loopback;
using Tools::ListStreamWriter;

// This must match the game name the reporting and list masters are configured with in SetUp.
constexpr const char* kGame = "kerravelon";
constexpr const char* kSecret = "gT4qZp";

// A game server played by the test: it reads queries and answers what it is told to.
class ScriptedServer {
public:
    // Port 0 lets the system pick a free port on the given loopback address.
    explicit ScriptedServer(const char* address = "127.0.0.1") : socket_(SocketHandle::OpenUdp())
    {
        socket_.Bind(Loopback(0, address).sin_addr.s_addr, 0);
    }
    // The port is returned in network order, as list entries and sockaddr fields expect.
    std::uint16_t Port() const { return htons(static_cast<std::uint16_t>(socket_.GetLocalPort())); }
    // Returns one waiting datagram, or nullopt when the read fails, as it does when nothing has
    // arrived (the third server's check relies on this). It also records the sender for Answer.
    std::optional<std::string> Query()
    {
        char buffer[2048];
        const int length = socket_.ReceiveFrom(buffer, sizeof buffer, from_);
        if (length < 0)
            return std::nullopt;
        return std::string(buffer, static_cast<std::size_t>(length));
    }
    // Answers the last query with its type, its key and the body.
    void Answer(const std::string& query, const std::string& body, const SocketHandle* via = nullptr)
    {
        // The reply skips the query's two leading magic bytes and copies its type byte and 4-byte
        // key, so the reply matches the query.
        const std::string reply = query.substr(2, 5) + body;
        (via != nullptr ? *via : socket_).SendTo(reply.data(), reply.size(), from_);
    }
    const sockaddr_in& From() const { return from_; }

private:
    SocketHandle socket_;
    sockaddr_in from_{};
};

class BrowserTest : public ::testing::Test {
protected:
    // Both masters share one server table, and the list master gets the reporting master so it can
    // relay to reported servers.
    void SetUp() override
    {
        Tools::ReportingMaster::Settings reportingSettings;
        reportingSettings.games[kGame] = kSecret;
        reporting = std::make_unique<Tools::ReportingMaster>(table, reportingSettings);
        Tools::ListMaster::Settings listSettings;
        listSettings.games[kGame] = kSecret;
        // backendOptions and behindNat are read here, so derived fixtures set them in their
        // constructors, which run before SetUp.
        listSettings.backendOptions = backendOptions;
        listSettings.behindNat = behindNat;
        lister = std::make_unique<Tools::ListMaster>(table, reporting.get(), listSettings);
        // The configuration points both the browser and the instances at the two local masters.
        OnlineConfig& settings = config.Edit();
        settings.masterHost = "127.0.0.1";
        settings.masterPort = reporting->Port();
        settings.listMasterHost = "127.0.0.1";
        settings.listMasterPort = lister->Port();
        config.Apply(settings);
        AvailabilityCheckReset();
        ASSERT_EQ(AvailabilityCheckPoll(), AVAILABILITY_AVAILABLE); // no check ran: the gate is open
    }

    void TearDown() override
    {
        // The browser is destroyed before the instances are stopped, and the availability gate is
        // reset for the next test.
        browser.reset();
        for (QueryReportInstance* instance : instances)
            QueryReportStop(instance);
        AvailabilityCheckReset();
    }

    void MakeBrowser(int maxQueries, std::unique_ptr<Pinger> pinger = nullptr)
    {
        // The fourth argument caps simultaneous queries; the reason callback receives this fixture
        // as its owner.
        browser = ServerBrowser::Create(kGame, kGame, kSecret, 1, maxQueries, 1, false, &OnReason, this,
                                        std::move(pinger));
        ASSERT_NE(browser, nullptr);
    }

    static void OnReason(ServerBrowser*, int reason, ServerRecord* server, void* owner)
    {
        // Each callback is stored with its record pointer, in arrival order.
        static_cast<BrowserTest*>(owner)->reasons.emplace_back(reason, server);
    }

    std::vector<int> Reasons() const
    {
        std::vector<int> list;
        for (const auto& [reason, server] : reasons)
            list.push_back(reason);
        return list;
    }
    int Count(int reason) const
    {
        const std::vector<int> all = Reasons();
        return static_cast<int>(std::count(all.begin(), all.end(), reason));
    }

    // Everything polled in turn.
    void Pump(int rounds = 4)
    {
        for (int i = 0; i < rounds; ++i) {
            for (QueryReportInstance* instance : instances)
                QueryReportPoll(instance);
            reporting->Poll();
            lister->Poll();
            if (browser != nullptr)
                browser->Poll();
        }
    }

    void RequestScripted(const std::string& plain, const std::vector<unsigned char>& keys = {1})
    {
        // The script ignores the request and returns the same list bytes for every request.
        lister->SetScript([plain](const Tools::ListMaster::Request&) { return plain; });
        ASSERT_EQ(browser->RequestList(true, false, keys.data(), static_cast<int>(keys.size()), "", 0, 0), ML_OK);
        // Polls at most 50 rounds while the list is still arriving, then requires it to have ended
        // connected.
        for (int i = 0; i < 50 && browser->List().GetState() == MasterList::kReceiving; ++i)
            Pump(1);
        ASSERT_EQ(browser->List().GetState(), MasterList::kConnected);
    }

    // A reporting game server, verified by the master.
    QueryReportInstance* StartInstance(FakeGame& game)
    {
        QueryReportInstance* instance = nullptr;
        // EXPECT instead of ASSERT because ASSERT cannot be used in a function that returns a
        // value; a failed start is still recorded and stopped later.
        EXPECT_EQ(QueryReportStart(&instance, "127.0.0.1", 0, kGame, kSecret, true, true, &FakeGame::ServerKey,
                                   &FakeGame::PlayerKey, &FakeGame::TeamKey, &FakeGame::KeyList, &FakeGame::Count,
                                   &FakeGame::Error, &game),
                  QR_START_OK);
        QueryReportSetNatNegotiationCallback(instance, &FakeGame::Nat);
        // Registered so that Pump polls the instance and TearDown stops it.
        instances.push_back(instance);
        return instance;
    }

    std::uint16_t backendOptions = 0;
    bool behindNat = false;
    TestSupport::OnlineClock clock;
    TestSupport::ScopedOnlineConfig config;
    Tools::ReportedServerTable table;
    std::unique_ptr<Tools::ReportingMaster> reporting;
    std::unique_ptr<Tools::ListMaster> lister;
    std::unique_ptr<ServerBrowser> browser;
    std::vector<QueryReportInstance*> instances;
    std::vector<std::pair<int, ServerRecord*>> reasons;
};

std::string ListOf(const std::vector<ListStreamWriter::Entry>& entries)
{
    ListStreamWriter stream;
    stream.OwnAddress(Loopback(0).sin_addr.s_addr, 0).KeyList({{0, "hostname"}}).FrequentValues({});
    for (const auto& entry : entries)
        stream.Server(entry);
    return stream.End().Bytes();
}

ListStreamWriter::Entry DirectEntry(std::uint16_t port, const char* address = "127.0.0.1")
{
    ListStreamWriter::Entry entry;
    // Every entry built here shares these flags.
    entry.flags = 0x11;
    entry.address = Loopback(0, address).sin_addr.s_addr;
    entry.port = port;
    return entry;
}

TEST_F(BrowserTest, TwoInFlightWithFiveServersAndTimeOuts)
{
    MakeBrowser(2);
    std::vector<std::unique_ptr<ScriptedServer>> servers;
    std::vector<ListStreamWriter::Entry> entries;
    for (int i = 0; i < 5; ++i) {
        servers.push_back(std::make_unique<ScriptedServer>());
        entries.push_back(DirectEntry(servers.back()->Port()));
    }
    // No keys are named, so the browser falls back to full queries.
    RequestScripted(ListOf(entries), {});
    EXPECT_EQ(Count(SB_SERVER_ADDED), 5);
    // With maxQueries 2, two of the five servers are queried at once and three wait.
    EXPECT_EQ(browser->Engine().InFlight(), 2);
    EXPECT_EQ(browser->Engine().Pending(), 3);
    EXPECT_EQ(browser->QueuedServerCount(), 5);
    // The first answers with a full reply; its place goes to the third.
    const std::optional<std::string> query = servers[0]->Query();
    ASSERT_TRUE(query);
    EXPECT_EQ(query->substr(7), std::string("\xFF\xFF\xFF\x01", 4)) << "a full query: all keys, splits allowed";
    EXPECT_FALSE(servers[2]->Query()) << "the third waits";
    // Replying 30 ms after the query makes the recorded ping exactly 30.
    clock.Advance(30);
    servers[0]->Answer(*query, "hostname" + std::string(1, '\0') + "First" + std::string(2, '\0'));
    Pump(1);
    EXPECT_EQ(Count(SB_SERVER_UPDATED), 1);
    ServerRecord* first = browser->List().Server(0);
    EXPECT_STREQ(first->GetValue("hostname"), "First");
    EXPECT_EQ(first->ping, 30u);
    EXPECT_TRUE(ServerRecordHasAllKeys(first));
    // The freed slot goes to the third server, whose query is now waiting.
    EXPECT_TRUE(servers[2]->Query());
    EXPECT_EQ(browser->Engine().InFlight(), 2);
    // The rest never answer: each times out after 2500 ms with reason 2.
    for (int round = 0; round < 3; ++round) {
        clock.Advance(2501);
        Pump(1);
    }
    EXPECT_EQ(Count(SB_UPDATE_FAILED), 4);
    EXPECT_EQ(Count(SB_UPDATE_COMPLETE), 1);
    const ServerRecord* late = browser->List().Server(4);
    // A timed-out server records the 2500 ms limit as its ping.
    EXPECT_EQ(late->ping, 2500u);
    EXPECT_EQ(late->state & ServerRecord::kTimedOut, ServerRecord::kTimedOut);
    EXPECT_EQ(late->state & 0x2C, 0);
}

// Malformed masters and lying game servers: each row ends with nothing wrong stored, and the
// list keeps what it had before the bad element.
TEST_F(BrowserTest, HostileMastersAndGameServers)
{
    MakeBrowser(4);
    const std::uint32_t here = Loopback(0).sin_addr.s_addr;
    // The list start gives this host's address and port 6500.
    const std::string start = ListStreamWriter().OwnAddress(here, htons(6500)).Bytes();
    const std::string keys = ListStreamWriter().KeyList({{0, "hostname"}}).FrequentValues({"one"}).Bytes();
    ListStreamWriter::Entry good = DirectEntry(htons(7001), "10.1.1.1");
    // This flag marks an entry whose values follow in the list; its only value is frequent value
    // 0, "one".
    good.flags |= 0x40;
    good.values = {{0, ListStreamWriter::Value::Frequent(0)}};
    ListStreamWriter::Entry badIndex = good;
    badIndex.address = Loopback(0, "10.1.1.2").sin_addr.s_addr;
    // Index 1 equals the count of frequent values, one past the last valid index.
    badIndex.values = {{0, ListStreamWriter::Value::Frequent(1)}};
    ListStreamWriter::Entry huge = good;
    huge.address = Loopback(0, "10.1.1.3").sin_addr.s_addr;
    // 5000 bytes of text, larger than the element buffer named by its row.
    huge.values = {{0, ListStreamWriter::Value::Text(std::string(5000, 'h'))}};
    const std::string listed = start + keys + ListStreamWriter::EntryBytes(good, false);
    const std::string done = ListStreamWriter().End().Bytes();
    std::string million = start + ListStreamWriter().KeyList({}).FrequentValues({}).Bytes();
    // Each entry below is a flag byte and a 4-byte address, so 5,000,000 bytes are reserved.
    million.reserve(million.size() + 5000000);
    for (std::uint32_t i = 0; i < 1000000; ++i) {
        million += '\x01';
        // The low bits count upward, so every one of the million addresses is distinct.
        const std::uint32_t address = htonl(0x0B000000u + i);
        million.append(reinterpret_cast<const char*>(&address), 4);
    }

    // A malformed master: its list ends with error 4 (reason 5), keeping what was stored.
    const auto master = [&](const std::string& plain, int stored) {
        return [&, plain, stored] {
            browser->EmptyList();
            lister->DropClients();
            reasons.clear();
            lister->SetScript([plain](const Tools::ListMaster::Request&) { return plain; });
            ASSERT_EQ(browser->RequestList(true, false, nullptr, 0, "", 0, 0), ML_OK);
            int result = ML_OK;
            // The list master and the browser's list are polled directly, up to 2000 rounds, until
            // an error or idle. The million-entry row needs many rounds.
            for (int i = 0; i < 2000 && result == ML_OK && browser->List().GetState() != MasterList::kIdle; ++i) {
                lister->Poll();
                result = browser->List().Poll();
            }
            EXPECT_EQ(result, ML_MALFORMED);
            EXPECT_EQ(browser->List().GetState(), MasterList::kIdle);
            EXPECT_EQ(browser->ServerCount(), stored) << "what was stored stays";
            EXPECT_EQ(Count(SB_ERROR), 1);
            // Stopping the update resets the list for the next row.
            browser->StopListUpdate();
        };
    };
    // A lying game server: its answer never counts, the honest one afterwards does.
    ScriptedServer server;
    SocketHandle other = SocketHandle::OpenUdp();
    other.Bind(here, 0);
    const std::string body = "hostname" + std::string(1, '\0') + "Fake" + std::string(2, '\0');
    // This closure's own by-value lie is kept; the server, socket and body are taken by reference
    // from this scope.
    const auto gameServer = [&](std::function<void(const std::string& query)> lie) {
        return [&, lie] {
            browser->EmptyList();
            lister->DropClients();
            reasons.clear();
            // Each row starts from an empty list that holds one entry for the scripted server.
            RequestScripted(ListOf({DirectEntry(server.Port())}), {});
            const std::optional<std::string> query = server.Query();
            ASSERT_TRUE(query);
            lie(*query);
            // Two rounds give the false reply every chance to be taken before the check.
            Pump(2);
            EXPECT_EQ(Count(SB_SERVER_UPDATED), 0);
            EXPECT_EQ(browser->List().Server(0)->GetValue("hostname"), nullptr);
            // The honest reply to the same query must still be accepted afterwards.
            server.Answer(*query, body);
            Pump(1);
            EXPECT_EQ(Count(SB_SERVER_UPDATED), 1);
        };
    };

    struct Case {
        const char* name;
        std::function<void()> run;
    };
    const Case cases[] = {
        {"a frequent-value index at the count", master(listed + ListStreamWriter::EntryBytes(badIndex, false), 1)},
        {"a message length of 2", master(listed + done + std::string("\x00\x02\x03", 3), 1)},
        {"a message length of 4097", master(listed + done + std::string("\x10\x01\x03", 3) + std::string(4200, 'x'), 1)},
        {"an element larger than the buffer", master(listed + ListStreamWriter::EntryBytes(huge, false), 1)},
        {"an unknown key type", master(start + ListStreamWriter().KeyList({{3, "hostname"}}).Bytes(), 0)},
        {"an endless error text", master(ListStreamWriter().Error(std::string(6000, 'e'), false).Bytes(), 0)},
        {"a million servers against a maximum of 2000",
         [&] {
             // The limit is raised to 2000 only for this row and then set back to the default of a
             // fresh OnlineConfig.
             OnlineConfig settings = GetOnlineConfig();
             settings.maxListServers = 2000;
             config.Apply(settings);
             master(million, 2000)();
             settings.maxListServers = OnlineConfig().maxListServers;
             config.Apply(settings);
         }},
        {"a reply from another port", gameServer([&](const std::string& query) { server.Answer(query, body, &other); })},
        {"a reply with another key",
         gameServer([&](std::string query) {
             // Byte 6 is the last of the key bytes (after two magic bytes and the type), so the
             // reply's key differs by one bit.
             query[6] = static_cast<char>(query[6] ^ 1);
             server.Answer(query, body);
         })},
        {"split number 8",
         gameServer([&](const std::string& query) {
             // The top bit marks this as the last datagram, with index 8, one past the eight
             // datagrams a reply may use.
             server.Answer(query, "splitnum" + std::string(1, '\0') + "\x88" + std::string(1, '\0'));
         })},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        test.run();
    }
}

TEST_F(BrowserTest, ServersBehindThisHostsAddressAreQueriedAtTheirPrivateAddress)
{
    MakeBrowser(4);
    ScriptedServer inside("127.0.0.2");
    ListStreamWriter::Entry entry = DirectEntry(htons(9));
    // These added flags mark the entry as carrying a private address and port.
    entry.flags |= 0x22;
    // The entry's public address equals the host's own, as announced by ListOf, so the browser
    // queries the private one instead.
    entry.privateAddress = Loopback(0, "127.0.0.2").sin_addr.s_addr;
    entry.privatePort = inside.Port();
    RequestScripted(ListOf({entry}), {});
    const std::optional<std::string> query = inside.Query();
    ASSERT_TRUE(query) << "sent to 127.0.0.2, not to the public port 9";
    inside.Answer(*query, "hostname" + std::string(1, '\0') + "Inside" + std::string(2, '\0'));
    Pump(1);
    EXPECT_STREQ(browser->List().Server(0)->GetValue("hostname"), "Inside");
}

TEST_F(BrowserTest, TwentyOneKeysAreNamedButTwentyAreQueried)
{
    MakeBrowser(4);
    ScriptedServer server;
    std::vector<unsigned char> keys;
    // Ids 1 through 21 are requested from the list master, one over what a game-server query
    // takes.
    for (unsigned char id = 1; id <= 21; ++id)
        keys.push_back(id);
    RequestScripted(ListOf({DirectEntry(server.Port())}), keys);
    ASSERT_EQ(lister->Requests().size(), 1u);
    const std::string& keyList = lister->Requests()[0].keyList;
    // Each of the 21 key names is preceded by a backslash in the list request.
    EXPECT_EQ(std::count(keyList.begin(), keyList.end(), '\\'), 21);
    EXPECT_NE(keyList.find("\\player_"), std::string::npos);
    const std::optional<std::string> query = server.Query();
    ASSERT_TRUE(query);
    // The query is 7 header bytes, a count byte, 20 ids and two more bytes, so only the first 20
    // ids go to the server.
    ASSERT_EQ(query->size(), 7u + 1 + 20 + 2);
    EXPECT_EQ(static_cast<unsigned char>((*query)[7]), 20);
    // The basic reply's values go under the asked keys' names.
    std::string values;
    for (int i = 1; i <= 20; ++i)
        values += "v" + std::to_string(i) + std::string(1, '\0');
    // The reply holds values only, in asked order; the browser pairs the i-th value with the i-th
    // asked key's name.
    server.Answer(*query, values);
    Pump(1);
    const ServerRecord* record = browser->List().Server(0);
    EXPECT_STREQ(record->GetValue("mapname"), "v5");
    EXPECT_STREQ(record->GetValue("groupid"), "v20");
    EXPECT_EQ(record->state & 0x43, 0x41);
}

class VerifiedBrowserTest : public BrowserTest {
protected:
    // This is set in the constructor so that BrowserTest::SetUp passes it to the list master.
    VerifiedBrowserTest() { backendOptions = 0x80; }
};

TEST_F(VerifiedBrowserTest, VerificationAgainstARealReportingInstance)
{
    FakeGame game;
    StartInstance(game);
    // The instance must be verified by the master before the browser lists it.
    Pump();
    ASSERT_EQ(table.Servers().size(), 1u);
    ASSERT_TRUE(table.Servers()[0].verified);
    MakeBrowser(4);
    const unsigned char keys[] = {QR_KEY_HOSTNAME, QR_KEY_NUMPLAYERS};
    // The second argument asks for verification, which produces the SB_VERIFICATION reason before
    // the update.
    ASSERT_EQ(browser->RequestList(true, true, keys, 2, "", 0, 0), ML_OK);
    Pump(6);
    EXPECT_EQ(Reasons(), (std::vector<int>{SB_SERVER_ADDED, SB_VERIFICATION, SB_SERVER_UPDATED, SB_UPDATE_COMPLETE}));
    const ServerRecord* record = browser->List().Server(0);
    EXPECT_STREQ(record->GetValue("hostname"), "Sample Host");
    EXPECT_NE(record->verificationValue, 0u);
    EXPECT_EQ(browser->List().GetState(), MasterList::kIdle) << "disconnected after the list";
}

TEST_F(VerifiedBrowserTest, ThreeReportingInstancesEndToEnd)
{
    FakeGame games[3];
    for (int i = 0; i < 3; ++i) {
        // Each instance gets its own hostname and i+1 players; key 8 is set to i+1 as well. The
        // check below ties numplayers to the digit in the hostname.
        games[i].serverValues[1] = "Host " + std::to_string(i);
        games[i].players.resize(static_cast<std::size_t>(i + 1), "P");
        games[i].serverValues[8] = std::to_string(i + 1);
        StartInstance(games[i]);
    }
    Pump();
    MakeBrowser(10);
    const unsigned char keys[] = {QR_KEY_HOSTNAME, QR_KEY_NUMPLAYERS, QR_KEY_HOSTPORT};
    // The filter passes all three, since each has at least one player.
    ASSERT_EQ(browser->RequestList(true, false, keys, 3, "numplayers >= 1", 0, 0), ML_OK);
    Pump(6);
    EXPECT_EQ(Count(SB_SERVER_ADDED), 3);
    EXPECT_EQ(Count(SB_VERIFICATION), 3) << "the master turned verification on for both sides";
    EXPECT_EQ(Count(SB_SERVER_UPDATED), 3);
    EXPECT_EQ(Reasons().back(), SB_UPDATE_COMPLETE);
    ASSERT_EQ(browser->ServerCount(), 3);
    std::vector<std::string> hosts;
    for (int i = 0; i < 3; ++i) {
        const ServerRecord* record = browser->List().Server(i);
        hosts.push_back(record->GetValue("hostname"));
        // substr(5) drops "Host " and leaves the instance number, so numplayers must be that
        // number plus one.
        EXPECT_EQ(record->GetValueInt("numplayers", 0), std::stoi(hosts.back().substr(5)) + 1);
        EXPECT_EQ(ServerRecordGetPublicPort(record), instances[static_cast<std::size_t>(i)]->GetQueryPort());
    }
    // The list order need not follow start order, so names are compared sorted.
    std::sort(hosts.begin(), hosts.end());
    EXPECT_EQ(hosts, (std::vector<std::string>{"Host 0", "Host 1", "Host 2"}));

    // A change on one server reaches the browser as a pushed update.
    games[1].serverValues[1] = "Renamed";
    QueryReportAnnounceStateChange(instances[1]);
    // The announcement comes less than 10 s after the last heartbeat, so the change only leaves on
    // a pump once this advance has passed.
    clock.Advance(10001); // the state change waits out the heartbeat spacing
    // Older reasons are cleared so that only the pushed update is counted.
    reasons.clear();
    Pump(3);
    EXPECT_EQ(Count(SB_SERVER_UPDATED), 1);
    bool renamed = false;
    for (int i = 0; i < 3; ++i)
        renamed = renamed || std::string(browser->List().Server(i)->GetValue("hostname")) == "Renamed";
    EXPECT_TRUE(renamed);

    // A NAT cookie relayed by the masters reaches the instance's callback once.
    const ServerRecord* target = nullptr;
    // The record for instance 2 is found by its public port, since list order is not fixed.
    for (int i = 0; i < 3; ++i) {
        if (ServerRecordGetPublicPort(browser->List().Server(i)) == instances[2]->GetQueryPort())
            target = browser->List().Server(i);
    }
    ASSERT_NE(target, nullptr);
    char dotted[16];
    ServerRecordGetPublicAddressText(target, dotted, sizeof dotted);
    // The dotted address is ASCII, so widening each byte gives the UTF-16 text the wide entry
    // point takes.
    const std::u16string wide(dotted, dotted + std::strlen(dotted));
    ASSERT_EQ(ServerBrowserSendNatCookieW(browser.get(), wide.c_str(), ServerRecordGetPublicPort(target), 0x0BADCAFE),
              ML_OK);
    Pump(3);
    EXPECT_EQ(games[2].cookies, std::vector<int>{0x0BADCAFE});
    // Only the addressed instance receives the cookie.
    EXPECT_TRUE(games[0].cookies.empty());
}

TEST_F(BrowserTest, BlockingRequestsStopAtTheDeadline)
{
    OnlineConfig settings = GetOnlineConfig();
    // A 100 ms deadline keeps the blocking calls short.
    settings.blockingRequestTimeoutMs = 100;
    config.Apply(settings);
    MakeBrowser(4);
    // The master is never polled while the browser blocks: no list ever comes.
    EXPECT_EQ(browser->RequestList(false, false, nullptr, 0, "", 0, 0), ML_CONNECTION_FAILED);
    ListStreamWriter::Entry entry = DirectEntry(htons(9));
    entry.flags = 0x10; // not directly reachable: the master is asked for its keys
    RequestScripted(ListOf({entry}), {});
    // The blocking request to the master for this server's keys also ends at the deadline, since
    // nothing polls the master meanwhile.
    EXPECT_EQ(browser->AuxUpdateServer(browser->List().Server(0), false, true), ML_CONNECTION_FAILED);
}

// A browser's own count of what its callback heard.
struct Listener {
    int reasons[7] = {};
    // Counts reasons 0 to 6; any other value is ignored.
    static void OnReason(ServerBrowser*, int reason, ServerRecord*, void* self)
    {
        if (reason >= 0 && reason < 7)
            ++static_cast<Listener*>(self)->reasons[reason];
    }
};

// Servers listed as behind a NAT: the browser takes their values from the list and pings them.
class NatListedBrowserTest : public BrowserTest {
protected:
    // 200 servers are enough to need many rounds of pings.
    static constexpr int kServers = 200;

    NatListedBrowserTest() { behindNat = true; }

    void SetUp() override
    {
        BrowserTest::SetUp();
        for (int i = 0; i < kServers; ++i) {
            sockaddr_in address{};
            address.sin_family = AF_INET;
            address.sin_addr.s_addr = htonl(0x7F000100u + static_cast<std::uint32_t>(i));
            address.sin_port = htons(42801);
            Tools::ReportedServer& server = table.Add(address);
            server.gameName = kGame;
            server.verified = true;
            server.lastHeard = clock.Now();
            server.pairs = {{"hostname", "Server " + std::to_string(i)}, {"numplayers", std::to_string(i % 6)}};
            // The servers are written straight into the table as verified and just heard, with no
            // instance running.
            table.Touch(server);
        }
    }

    // One list update of the browser, polled with the masters (and never the clock) until it
    // completes or the rounds run out.
    void Refresh(ServerBrowser* other, Listener& listener)
    {
        // The listener is reset so that each refresh counts only its own reasons.
        listener = Listener();
        const unsigned char keys[] = {QR_KEY_HOSTNAME, QR_KEY_NUMPLAYERS};
        ServerBrowserEmptyList(other);
        ASSERT_EQ(ServerBrowserRequestList(other, true, true, keys, 2, "", 0, 0), ML_OK);
        // Stops once the update completes or after 2000 rounds; the clock is never advanced here.
        for (int round = 0; round < 2000 && listener.reasons[SB_UPDATE_COMPLETE] == 0; ++round) {
            reporting->Poll();
            lister->Poll();
            ServerBrowserPoll(other);
            if (round % 50 == 49)
                poll(nullptr, 0, 1); // echo replies come through the system's loopback
        }
    }
};

TEST_F(NatListedBrowserTest, TwoBrowsersRefreshInTurnWithoutWaitingOutPings)
{
    // Tests skip when ICMP sockets cannot be opened, since the browsers' pings would then all
    // fail.
    if (Pinger::Open() == nullptr)
        GTEST_SKIP() << "no ICMP socket may be opened here";
    Listener listeners[2];
    ServerBrowser* browsers[2];
    for (int i = 0; i < 2; ++i) {
        browsers[i] = ServerBrowserCreate(kGame, kGame, kSecret, 1, 10, 1, false, &Listener::OnReason, &listeners[i]);
        ASSERT_NE(browsers[i], nullptr);
    }
    // Each browser's socket hears the other's echo requests and replies while it is not polled.
    for (int refresh = 0; refresh < 6; ++refresh) {
        SCOPED_TRACE("refresh " + std::to_string(refresh));
        // Five milliseconds between refreshes make each refresh's send times differ from the
        // previous one's.
        clock.Advance(5); // the frames between: no echo of an earlier refresh can pass for a new one
        // The two browsers alternate, so each lies idle through the other's refresh while its
        // socket keeps receiving.
        Listener& listener = listeners[refresh % 2];
        Refresh(browsers[refresh % 2], listener);
        EXPECT_EQ(listener.reasons[SB_UPDATE_COMPLETE], 1) << "finished without the clock moving";
        EXPECT_EQ(listener.reasons[SB_SERVER_ADDED], kServers);
        EXPECT_EQ(listener.reasons[SB_SERVER_UPDATED], kServers) << "every ping answered";
        EXPECT_EQ(listener.reasons[SB_UPDATE_FAILED], 0);
    }
    for (ServerBrowser* browser : browsers)
        ServerBrowserDestroy(browser);
}

TEST_F(NatListedBrowserTest, PingsThatCannotBeSentFailAtOnce)
{
    // No pinger: as a process without the right to open ICMP sockets.
    Listener listener;
    ServerBrowser* unprivileged =
        ServerBrowser::Create(kGame, kGame, kSecret, 1, 10, 1, false, &Listener::OnReason, &listener, nullptr).release();
    Refresh(unprivileged, listener);
    EXPECT_EQ(listener.reasons[SB_UPDATE_COMPLETE], 1) << "finished without the clock moving";
    EXPECT_EQ(listener.reasons[SB_UPDATE_FAILED], kServers);
    EXPECT_EQ(listener.reasons[SB_SERVER_UPDATED], 0);
    // Nothing stays queued: every ping fails at once.
    EXPECT_EQ(ServerBrowserQueuedServerCount(unprivileged), 0);
    const ServerRecord* record = unprivileged->List().Server(0);
    // The record is timed out and not left waiting for a ping.
    EXPECT_EQ(record->state & (ServerRecord::kTimedOut | ServerRecord::kPingQueued), ServerRecord::kTimedOut);
    EXPECT_EQ(ServerRecordGetPingTime(record), QueryEngine::kTimeoutMs);
    EXPECT_STREQ(record->GetValue("hostname"), "Server 0") << "the list's values stay";
    ServerBrowserDestroy(unprivileged);
}

TEST_F(BrowserTest, NarrowAndWideEntryPointsAskTheSame)
{
    ServerBrowser* narrow = ServerBrowserCreate(kGame, kGame, kSecret, 1, 4, 1, false, &OnReason, this);
    ServerBrowser* wide = ServerBrowserCreateW(u"kerravelon", u"kerravelon", u"gT4qZp", 1, 4, 1, false, &OnReason, this);
    ASSERT_NE(narrow, nullptr);
    ASSERT_NE(wide, nullptr);
    EXPECT_EQ(ServerBrowserGetOwnPublicIPv4(narrow), 0u) << "unknown before the master says";
    const unsigned char keys[] = {QR_KEY_HOSTNAME};
    // The narrow filter is given as UTF-8 bytes, with a server limit of 25.
    ASSERT_EQ(ServerBrowserRequestList(narrow, true, false, keys, 1, "hostname = 'Caf\xC3\xA9'",
                                       MasterList::kServerLimit, 25),
              ML_OK);
    ASSERT_EQ(ServerBrowserRequestListW(wide, true, false, keys, 1, u"hostname = 'Caf\u00E9'"), ML_OK);
    // No reporting master is polled; only the list master answers these requests.
    for (int i = 0; i < 20; ++i) {
        lister->Poll();
        ServerBrowserPoll(narrow);
        ServerBrowserPoll(wide);
    }
    ASSERT_EQ(lister->Requests().size(), 2u);
    const Tools::ListMaster::Request& first = lister->Requests()[0];
    const Tools::ListMaster::Request& second = lister->Requests()[1];
    EXPECT_EQ(first.queryGame, second.queryGame);
    EXPECT_EQ(first.keyList, "\\hostname");
    EXPECT_EQ(first.filter, second.filter) << "the wide filter goes as UTF-8";
    EXPECT_EQ(first.options, MasterList::kServerLimit);
    EXPECT_EQ(first.limit, 25u);
    EXPECT_EQ(second.options, 0u) << "the wide form asks with no options";
    // Once the lists arrive, both browsers know the host's public address from the list start.
    EXPECT_EQ(ServerBrowserGetOwnPublicIPv4(narrow), Loopback(0).sin_addr.s_addr);
    EXPECT_EQ(ServerBrowserGetOwnPublicIPv4(wide), Loopback(0).sin_addr.s_addr);
    EXPECT_EQ(ServerBrowserGetOwnPublicIPv4(nullptr), 0u);
    ServerBrowserDestroy(narrow);
    ServerBrowserDestroy(wide);
}

TEST(ServerRecordList, RecordsGoInAndOutAnywhere)
{
    std::vector<std::unique_ptr<ServerRecord>> records;
    // Each record's address ends in 1 through 5, which the order helper reads back.
    for (std::uint32_t i = 1; i <= 5; ++i)
        records.push_back(ServerRecord::Create(htonl(0x0A000000u + i), htons(1)));
    const auto order = [](const ServerRecordList& list) {
        std::vector<std::uint32_t> hosts;
        for (const ServerRecord* record = list.Front(); record != nullptr; record = ServerRecordList::Next(*record))
            hosts.push_back(ntohl(record->publicAddress) & 0xFF);
        return hosts;
    };
    ServerRecordList pending;
    ServerRecordList inFlight;
    for (const auto& record : records)
        pending.PushBack(*record);
    EXPECT_TRUE(pending.Remove(*records[2])) << "from the middle";
    EXPECT_FALSE(pending.Remove(*records[2])) << "already out";
    EXPECT_FALSE(inFlight.Remove(*records[1])) << "in the other list";
    // A removed record can be put back at the front.
    pending.PushFront(*records[2]);
    EXPECT_EQ(order(pending), (std::vector<std::uint32_t>{3, 1, 2, 4, 5}));
    // PopFront takes record 3 out of pending; PushBack links it into inFlight.
    inFlight.PushBack(*pending.PopFront());
    EXPECT_TRUE(inFlight.Contains(*records[2]));
    // Records 5 and 1 are freed while still in pending, which leaves 2 and 4.
    records[4].reset(); // freed while listed: it takes itself out
    records[0].reset();
    EXPECT_EQ(order(pending), (std::vector<std::uint32_t>{2, 4}));
    EXPECT_EQ(pending.Size(), 2);
    pending.Clear();
    EXPECT_TRUE(pending.Empty());
    // Clear unlinks every record; record 2 is no longer contained in either list.
    EXPECT_FALSE(pending.Contains(*records[1]));
    EXPECT_EQ(order(inFlight), std::vector<std::uint32_t>{3});
    inFlight.Clear();
}

TEST(Pinger, EchoRequestsAndReplies)
{
    unsigned char request[Pinger::kEchoBytes];
    // The send time and the server's address and port are packed into the echo request.
    Pinger::WriteEchoRequest(request, 0x01020304, 0x0100007F, htons(27015));
    // A correct checksum makes the checksum over the whole packet come out 0.
    EXPECT_EQ(Pinger::Checksum(request, sizeof request), 0);
    request[0] = 0; // as the echo comes back
    // Lowering the type byte by 8 takes 8 from the high byte of the first 16-bit word, so adding 8
    // to the checksum's high byte keeps the sum valid.
    request[2] = static_cast<unsigned char>(request[2] + 8); // the checksum follows the type
    Pinger::Reply reply;
    EXPECT_TRUE(Pinger::ReadEchoReply(request, sizeof request, false, reply));
    EXPECT_EQ(reply.sendTime, 0x01020304u);
    EXPECT_EQ(reply.serverPort, htons(27015));
    // One flipped bit breaks the checksum.
    request[9] ^= 1;
    EXPECT_FALSE(Pinger::ReadEchoReply(request, sizeof request, false, reply)) << "a bad checksum";
    // 13 bytes is less than the reply needs.
    EXPECT_FALSE(Pinger::ReadEchoReply(request, 13, false, reply)) << "too short";
}

TEST(Pinger, LoopbackPing)
{
    std::unique_ptr<Pinger> pinger = Pinger::Open();
    if (pinger == nullptr)
        GTEST_SKIP() << "no ICMP socket may be opened here";
    const std::uint32_t loopback = Loopback(0).sin_addr.s_addr;
    // The server port is carried in the request, and the reply must bring it back.
    ASSERT_TRUE(pinger->Send(loopback, 0x00C0FFEE, loopback, htons(1234)));
    // A raw ICMP socket hears every echo reply on the machine: other programs' pings are passed
    // over until this one's comes back.
    Pinger::Reply reply;
    bool received = false;
    for (int i = 0; i < 200 && !received; ++i) {
        // Only the low 16 bits of the send time are compared, since some replies keep only those;
        // the port has to match as well.
        received = pinger->Receive(reply) && reply.serverPort == htons(1234) &&
                   (reply.sendTime & 0xFFFFu) == 0xFFEEu;
        if (!received)
            poll(nullptr, 0, 5);
    }
    ASSERT_TRUE(received);
    EXPECT_EQ(reply.from, loopback);
    // The full send time comes back unless the reply is marked as low bits only.
    EXPECT_EQ(reply.sendTime, reply.lowBitsOnly ? 0xFFEEu : 0x00C0FFEEu);
    EXPECT_EQ(reply.serverPort, htons(1234));
}

} // namespace
} // namespace GAME
