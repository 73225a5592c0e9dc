// The callbacks through which the online services reach the connection managers: the values a
// hosted game reports, the NAT negotiation progress names, and the server-list events that keep
// the client's Internet list in step.
#include "core/system/TimeSystem.h"
#include "net/managers/NetworkServerBrowser.h"
#include "net/managers/ServerConnectionManager.h"
#include "net/online/NatNegotiationCallbacks.h"
#include "net/online/ReportingCallbacks.h"
#include "net/online/ServerListCallback.h"
#include "online/QueryReportBuffer.h"
#include "online/QueryReportKeyBuffer.h"
#include "online/browser/ServerBrowser.h"
#include "online/browser/ServerRecord.h"

#include "support/FakeOs.h"
#include "support/TestEngine.h"

#include <arpa/inet.h>

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace GAME {
namespace {

// The values the callback appended: each value is its text and a NUL.
std::string Appended(const QueryReportBuffer& buffer)
{
    // Takes exactly Length() bytes instead of stopping at the first NUL. Each value's terminator
    // stays in the string, and an empty buffer gives "", which is how the tests tell no value from
    // an empty one.
    return std::string(reinterpret_cast<const char*>(buffer.Data()), static_cast<std::size_t>(buffer.Length()));
}

std::string Value(const std::string& text)
{
    // The expected bytes for one reported value: its text and the terminating NUL.
    return text + '\0';
}

// A hosted game with settings fixed in SetUp, so each reporting callback can be checked against
// known values. Members are built in declaration order, so the fake OS and engine exist before the
// manager is constructed.
class ReportedGame : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The time system comes first because the game's start time below is read from the machine
        // clock.
        InitializeTimeSystem();
        GameInfo& game = engine.GetGameInfo();
        game.SetGameName(std::string("Evening game"));
        game.SetLevelName(std::string("Levels/Harbour"));
        game.SetModName(std::string("Tides"));
        game.SetNumOfPlayers(2);
        game.SetMaxPlayers(6);
        game.SetDifficulty(3);
        game.SetPlayerLevel(12);
        game.SetLevelRange(4);
        game.SetPvP(true);
        game.AddPlayer(u"Ann");
        game.AddPlayer(u"Bo");
        // Starting 7000 before now makes the elapsed-time key report exactly 7000, as the test
        // expects. That holds only while the fake clock does not move before the query.
        game.SetGameStartTime(static_cast<unsigned int>(GetMachineTime()) - 7000);
    }

    std::string ServerKey(int key)
    {
        // A new buffer per call, so an unanswered key shows as an empty result rather than an
        // earlier value.
        QueryReportBuffer buffer;
        ReportServerKey(key, &buffer, &manager);
        return Appended(buffer);
    }

    TestSupport::FakeOs os;
    TestSupport::TestEngine engine;
    ServerConnectionManager manager;
};

TEST_F(ReportedGame, EachServerKeyGivesItsValueOrNothing)
{
    // The port is not fixed, so the expected text is taken from the manager.
    const std::string port = std::to_string(manager.GetListeningPort());
    // Answered keys give one terminated value each. Key 6 is "P" because PvP is on, key 52 is the
    // elapsed time and key 8 the player count, as the log lines below confirm. Key 0, the gaps 7,
    // 9 and 13, and keys past the highest answered, such as 56 and 253, must append nothing.
    const struct {
        int key;
        std::string value;
    } cases[] = {
        {1, Value("Evening game")},   {2, Value("Evening game")},  {3, Value("1.01")},  {4, Value(port)},
        {5, Value("Levels/Harbour")}, {6, Value("P")},             {8, Value("2")},     {10, Value("6")},
        {11, Value("openplaying")},   {12, Value("0")},            {50, Value("Tides")}, {51, Value("3")},
        {52, Value("7000")},          {53, Value("0")},            {54, Value("12")},   {55, Value("4")},
        {0, ""},                      {7, ""},                     {9, ""},             {13, ""},
        {21, ""},                     {49, ""},                    {56, ""},            {253, ""},
    };
    for (const auto& test : cases)
        EXPECT_EQ(ServerKey(test.key), test.value) << "key " << test.key;
    EXPECT_TRUE(engine.Logged("Got Server key CUSTOM_ELAPSED_TIME_KEY callback (value 7000)"));
    EXPECT_TRUE(engine.Logged("Got Server key NUMPLAYERS_KEY callback (players: 2)"));
}

TEST_F(ReportedGame, GameTypeAndLockedFollowTheGame)
{
    GameInfo& game = engine.GetGameInfo();
    game.SetPvP(false);
    // With PvP off, key 6 switches from "P" to "C".
    EXPECT_EQ(ServerKey(6), Value("C"));
    const struct {
        std::u16string password;
        std::string locked;
    } cases[] = {{u"", Value("0")}, {u"x", Value("1")}, {u"a longer secret", Value("1")}};
    for (const auto& test : cases) {
        game.SetPassword(test.password);
        EXPECT_EQ(ServerKey(53), test.locked);
    }
    // Checks that the password text never reached the log.
    EXPECT_FALSE(engine.Logged("a longer secret")) << "the password itself is never reported or logged";
}

TEST_F(ReportedGame, PlayerAndTeamKeys)
{
    // Key 21 gives the name at the index. An index equal to the count, or a negative one, gives
    // the not-found text instead of reading outside the names. Key 24 gives "0" for player 0, and
    // key 22 is not answered.
    const struct {
        int key;
        int index;
        std::string value;
    } cases[] = {
        {21, 0, Value("Ann")},
        {21, 1, Value("Bo")},
        {21, 2, Value("Player Not Found (Server).")}, // index = count
        {21, -1, Value("Player Not Found (Server).")},
        {24, 0, Value("0")},
        {22, 0, ""},
    };
    for (const auto& test : cases) {
        QueryReportBuffer buffer;
        ReportPlayerKey(test.key, test.index, &buffer, &manager);
        EXPECT_EQ(Appended(buffer), test.value) << "key " << test.key << " index " << test.index;
    }
    // The double underscore in the key name is part of the expected log text.
    EXPECT_TRUE(engine.Logged("Got Player key PLAYER__KEY callback, value (Player Not Found (Server).)"));

    // A count above the names held stays within the names.
    engine.GetGameInfo().SetNumOfPlayers(5);
    QueryReportBuffer beyond;
    // With the count raised to 5 but only two names held, index 3 is below the count yet past the
    // names. It still gets the not-found text, so the bound is the names held.
    ReportPlayerKey(21, 3, &beyond, &manager);
    EXPECT_EQ(Appended(beyond), Value("Player Not Found (Server)."));

    QueryReportBuffer team;
    ReportTeamKey(28, 0, &team, &manager);
    EXPECT_EQ(Appended(team), Value("Test Team Name"));
    QueryReportBuffer otherTeam;
    ReportTeamKey(29, 0, &otherTeam, &manager);
    // Team key 28 gives a fixed team name, and key 29 gives nothing.
    EXPECT_EQ(Appended(otherTeam), "");
}

TEST_F(ReportedGame, KeyListsAndCounts)
{
    // Type 0 lists the server keys, 1 the player keys, 2 the team keys and 3 none. The server list
    // holds every server key answered above except 3, in this order, with 4 first.
    const struct {
        int type;
        std::vector<int> keys;
    } cases[] = {
        {0, {4, 1, 2, 5, 6, 8, 10, 11, 12, 50, 51, 52, 53, 54, 55}},
        {1, {21, 24}},
        {2, {28}},
        {3, {}},
    };
    for (const auto& test : cases) {
        QueryReportKeyBuffer keys;
        ReportKeyList(test.type, &keys, &manager);
        std::vector<int> listed;
        // Keys are read back by index up to Count().
        for (int i = 0; i < keys.Count(); ++i)
            listed.push_back(keys.At(i));
        EXPECT_EQ(listed, test.keys) << "type " << test.type;
    }
    // Type 1 counts the two players. Types 0 and 2 report 0, even though team key 28 answers for
    // index 0.
    EXPECT_EQ(ReportCount(1, &manager), 2);
    EXPECT_EQ(ReportCount(0, &manager), 0);
    EXPECT_EQ(ReportCount(2, &manager), 0);
}

TEST_F(ReportedGame, MasterErrorsAndPublicAddress)
{
    ReportError(5, u"closed\n\x1b[2Jfor repairs", &manager);
    // Control characters in the master server's message are logged as \xNN, so a newline or escape
    // sequence cannot split or restyle the log line.
    EXPECT_TRUE(engine.Logged("Error from online master server: (5) - closed\\x0A\\x1B[2Jfor repairs"));
    ReportError(6, nullptr, &manager);
    // A null message still logs the code, followed by an empty text.
    EXPECT_TRUE(engine.Logged("Error from online master server: (6) - "));

    in_addr address{};
    inet_pton(AF_INET, "203.0.113.9", &address);
    // The address is passed in network order, as inet_pton produced it, and the manager keeps that
    // value unchanged.
    ReportPublicAddress(address.s_addr, htons(27015), &manager);
    EXPECT_EQ(manager.GetPublicIP(), address.s_addr);
}

TEST(NatNegotiationCallbacks, ProgressStateNames)
{
    const struct {
        int state;
        const char* name;
    } cases[] = {{0, "ns_initsent"},   {1, "ns_initack"},      {2, "ns_connectping"}, {3, "ns_finished"},
                 {4, "ns_canceled"},   {5, "Unknown State"},   {-1, "Unknown State"}};
    for (const auto& test : cases)
        EXPECT_STREQ(NatProgressStateName(test.state), test.name) << test.state;
}

// The list callback against a client's browser in Internet mode, with records made by hand.
class ServerListEvents : public ::testing::Test {
protected:
    void SetUp() override
    {
        InitializeTimeSystem();
        // Internet mode is needed because the list callback adds Internet entries, and the browser
        // refuses entries of another kind (see the last test).
        browser.SetBrowsingMode(BROWSING_MODE_INTERNET);
    }

    std::unique_ptr<ServerRecord> Record(const char* address, const char* host, const char* map)
    {
        in_addr parsed{};
        inet_pton(AF_INET, address, &parsed);
        // Every record's query port is 42801 in network order. hostname and mapname are added only
        // when given, so tests can leave them out to see the defaults.
        auto record = ServerRecord::Create(parsed.s_addr, htons(42801));
        record->flags = ServerRecord::kDirectQueries;
        if (host != nullptr)
            record->AddKey("hostname", host);
        if (map != nullptr)
            record->AddKey("mapname", map);
        return record;
    }
    // One list event for the record, with the browser as the last argument. The first argument is
    // null in every call here.
    void Event(int reason, ServerRecord* record) { ServerListCallback(nullptr, reason, record, &browser); }

    TestSupport::FakeOs os;
    TestSupport::TestEngine engine;
    NetworkServerBrowser browser;
};

TEST_F(ServerListEvents, AnAddedServerIsListedWithItsValuesOnlyOnAClient)
{
    // The hostname holds a control character, to check how the key is logged.
    auto record = Record("198.51.100.7", "Evening\x07game", "Levels/Harbour");
    record->AddKey("hostport", "42800");
    record->AddKey("custom_game_key", "Tides");
    record->AddKey("numplayers", "2");
    record->AddKey("maxplayers", "6");
    record->AddKey("custom_locked_key", "1");
    record->AddKey("custom_difficulty_key", "3");
    record->AddKey("custom_elapsed_time_key", "7000");

    Event(SB_SERVER_ADDED, record.get());
    // Before MakeConnectionManagers the engine is not a network client. The record's keys are
    // still logged, with the control character escaped, but no entry is made.
    EXPECT_TRUE(browser.GetServerList().empty()) << "the engine is no network client";
    EXPECT_TRUE(engine.Logged("online-services Key: hostname, value Evening\\x07game"));

    engine.MakeConnectionManagers();
    Event(SB_SERVER_ADDED, record.get());
    ASSERT_EQ(browser.GetServerList().size(), 1u);
    const ServerInfo& info = *browser.GetServerList()[0];
    char text[INET_ADDRSTRLEN];
    EXPECT_STREQ(inet_ntop(AF_INET, &info.address, text, sizeof text), "198.51.100.7");
    // The game port comes from the "hostport" key (42800), while queryPort is the record's own
    // port (42801).
    EXPECT_EQ(info.port, 42800);
    EXPECT_EQ(info.queryPort, 42801);
    // The entry points at the record itself, which is why a deleted record must take its entry
    // with it.
    EXPECT_EQ(info.record, record.get());
    EXPECT_EQ(info.kind, BROWSING_MODE_INTERNET);
    // "custom_locked_key" = "1" marks the server locked.
    EXPECT_TRUE(info.locked);
    std::u16string text16;
    info.gameInfo.GetModName(text16);
    EXPECT_EQ(text16, u"Tides");
    EXPECT_EQ(info.gameInfo.GetNumOfPlayers(), 2u);
    EXPECT_EQ(info.gameInfo.GetMaxPlayers(), 6u);
    EXPECT_EQ(info.gameInfo.GetDifficulty(), 3u);
    EXPECT_EQ(info.gameInfo.GetElapsedGameTime(), 7000u);

    // Added again (the services found it once more): still one entry.
    Event(SB_SERVER_ADDED, record.get());
    // A repeated add for the same record does not make a second entry.
    EXPECT_EQ(browser.GetServerList().size(), 1u);
}

TEST_F(ServerListEvents, MissingValuesTakeTheirDefaults)
{
    engine.MakeConnectionManagers();
    auto record = Record("198.51.100.8", nullptr, nullptr);
    // A negative count must not show up as a huge unsigned number.
    record->AddKey("numplayers", "-4"); // a hostile count
    Event(SB_SERVER_ADDED, record.get());
    ASSERT_EQ(browser.GetServerList().size(), 1u);
    const GameInfo& game = browser.GetServerList()[0]->gameInfo;
    std::u16string text;
    game.GetGameName(text);
    // Without "hostname", "mapname" or "custom_game_key" the entry gets fixed fallback names. The
    // player count clamps to 0, and with no locked key the server is unlocked.
    EXPECT_EQ(text, u"NO_GAME_NAME");
    game.GetLevelName(text);
    EXPECT_EQ(text, u"NO_MAP_NAME");
    game.GetModName(text);
    EXPECT_EQ(text, u"DEFAULT_GAME_NAME");
    EXPECT_EQ(game.GetNumOfPlayers(), 0u);
    EXPECT_FALSE(browser.GetServerList()[0]->locked);
}

TEST_F(ServerListEvents, UpdatesRefreshListedServersOnly)
{
    engine.MakeConnectionManagers();
    auto listed = Record("198.51.100.7", "Evening game", "Levels/Harbour");
    auto unlisted = Record("198.51.100.9", "Other game", "Levels/Cove");
    Event(SB_SERVER_ADDED, listed.get());

    Event(SB_SERVER_UPDATED, unlisted.get());
    // An update for a record never added is logged and ignored, and it is not turned into an add.
    EXPECT_TRUE(engine.Logged("Attempt to update a non-existent server in the server list"));
    EXPECT_EQ(browser.GetServerList().size(), 1u);

    // AddKey on a key that already exists replaces its value. The update re-reads the keys, so the
    // map and count change.
    listed->AddKey("mapname", "Levels/Cove");
    listed->AddKey("numplayers", "5");
    Event(SB_SERVER_UPDATED, listed.get());
    ASSERT_EQ(browser.GetServerList().size(), 1u);
    std::u16string map;
    browser.GetServerList()[0]->gameInfo.GetLevelName(map);
    EXPECT_EQ(map, u"Levels/Cove");
    EXPECT_EQ(browser.GetServerList()[0]->gameInfo.GetNumOfPlayers(), 5u);
    EXPECT_TRUE(engine.Logged("Server 198.51.100.7 updated."));

    // The services drop a record: its entry goes with it, before the record is freed.
    Event(SB_SERVER_DELETED, listed.get());
    // The record outlives this event in the test, but the entry is already gone.
    EXPECT_TRUE(browser.GetServerList().empty());
}

TEST_F(ServerListEvents, CompletionScrubsNamelessServersAndEndsTheUpdate)
{
    engine.MakeConnectionManagers();
    auto named = Record("198.51.100.1", "Evening game", nullptr);
    auto mapOnly = Record("198.51.100.2", nullptr, "Levels/Cove");
    auto nameless = Record("198.51.100.3", nullptr, nullptr);
    for (ServerRecord* record : {named.get(), mapOnly.get(), nameless.get()})
        Event(SB_SERVER_ADDED, record);
    ASSERT_EQ(browser.GetServerList().size(), 3u);

    // Completion removes only servers with neither hostname nor mapname; either key alone keeps a
    // server. It also ends the updating state.
    Event(SB_UPDATE_COMPLETE, nullptr);
    EXPECT_EQ(browser.GetServerList().size(), 2u);
    EXPECT_EQ(browser.GetServer(nameless.get()), nullptr);
    EXPECT_FALSE(browser.IsServerListUpdating());
    EXPECT_TRUE(engine.Logged("Server Browser: Server List update complete"));

    // Events the list does not know, and an error, change nothing.
    for (const int reason : {2, 5, 6, 17, -1})
        Event(reason, named.get());
    EXPECT_EQ(browser.GetServerList().size(), 2u);
    EXPECT_TRUE(engine.Logged("Online server list update error"));
}

TEST(InternetServerBrowser, ModesSizesAndTheMissingServicesBrowser)
{
    TestSupport::FakeOs os;
    TestSupport::TestEngine engine;
    InitializeTimeSystem();
    NetworkServerBrowser browser;
    browser.SetBrowsingMode(BROWSING_MODE_INTERNET);
    auto lan = std::make_unique<ServerInfo>();
    lan->kind = BROWSING_MODE_LAN;
    // In Internet mode a LAN entry is refused.
    EXPECT_FALSE(browser.AddServer(std::move(lan))) << "a LAN server in Internet mode";
    // 300 Internet entries are all accepted: the browser puts no cap on the Internet list.
    for (int i = 0; i < 300; ++i) {
        auto internet = std::make_unique<ServerInfo>();
        internet->kind = BROWSING_MODE_INTERNET;
        ASSERT_TRUE(browser.AddServer(std::move(internet))) << "the services bound the Internet list, not the browser";
    }
    // Size() reports the services' count, which is 0 with no services' browser, while the list
    // itself holds 300.
    EXPECT_EQ(browser.Size(), 0u) << "the size is the services' count, and there are no services";
    EXPECT_EQ(browser.GetServerList().size(), 300u);
    // Without a services' browser the NAT cookie send returns kNoBrowserError, and the public
    // address and pending count stay 0.
    EXPECT_EQ(browser.SendNATNegotiationCookie("198.51.100.7", 42801, 5), NetworkServerBrowser::kNoBrowserError);
    EXPECT_EQ(browser.GetMyPublicIP(), 0u);
    EXPECT_EQ(browser.GetPendingServerCount(), 0);
    browser.UpdateServerList(nullptr);
    EXPECT_FALSE(browser.IsServerListUpdating()) << "no request without the services' browser";
    // UpdateServerList empties the list even though no request can start.
    EXPECT_TRUE(browser.GetServerList().empty());
    // A jump of the largest positive int milliseconds. Update must get through it with nothing to
    // poll and no LAN entries to expire.
    os.AdvanceMilliseconds(0x7FFFFFFF);
    browser.Update(); // no services' browser to poll, and no LAN expiry in Internet mode
}

} // namespace
} // namespace GAME
