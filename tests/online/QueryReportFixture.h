/*
 * Provides a shared fixture for query-and-reporting tests. A FakeGame answers the reporting
 * callbacks from plain containers and records the errors, NAT cookies and public addresses it is
 * told about. QueryReportFixture connects a reporting instance to an in-process master and a
 * querying client over loopback. SetUp points the online config at the master's port, and each
 * test calls Start to launch the instance with the FakeGame callbacks. Pump, Replies, Heartbeats
 * and Received then drive and inspect the traffic, and TearDown stops any instance that was
 * started.
 */
#pragma once

#include "OnlineTestSupport.h"

#include "OnlineServers/QueryClient.h"
#include "OnlineServers/ReportingMaster.h"
#include "OnlineServers/WireReader.h"

#include "online/QueryReport.h"
#include "online/QueryReportInstance.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace GAME::TestSupport {

// A hosted game as reporting sees it: server keys, players and teams, and what reporting told it.
struct FakeGame {
    // Values by key id. A requested id missing from this map adds nothing to the buffer.
    std::map<int, std::string> serverValues = {{1, "Sample Host"}, {5, "Sunken Vault"}, {8, "2"}, {10, "8"}};
    std::vector<int> serverKeys = {1, 5, 8, 10};
    std::vector<std::string> players = {"Ann", "Bo"};
    std::vector<std::string> teams = {"Red"};
    // Every server key id reporting asked for, in order, so tests can see which keys were
    // requested.
    std::vector<int> askedServerIds;
    std::vector<std::pair<int, std::u16string>> errors;
    std::vector<int> cookies;
    std::vector<std::pair<unsigned int, unsigned short>> publicAddresses;

    // Each callback gets the FakeGame back through the user pointer passed to QueryReportStart.
    static FakeGame& Of(void* user) { return *static_cast<FakeGame*>(user); }

    static void ServerKey(int keyId, QueryReportBuffer* buffer, void* user)
    {
        FakeGame& game = Of(user);
        game.askedServerIds.push_back(keyId);
        const auto value = game.serverValues.find(keyId);
        if (value != game.serverValues.end())
            QueryReportAppendText(buffer, value->second.c_str());
    }
    static void PlayerKey(int keyId, int index, QueryReportBuffer* buffer, void* user)
    {
        FakeGame& game = Of(user);
        // Indexes outside the player list leave the buffer untouched.
        if (index < 0 || index >= static_cast<int>(game.players.size()))
            return;
        // Names go out as text and pings as integers of 20 plus the index: Ann pings 20 and Bo
        // pings 21.
        if (keyId == QR_KEY_PLAYER_)
            QueryReportAppendText(buffer, game.players[static_cast<std::size_t>(index)].c_str());
        else if (keyId == QR_KEY_PING_)
            QueryReportAppendInt(buffer, 20 + index);
    }
    static void TeamKey(int keyId, int index, QueryReportBuffer* buffer, void* user)
    {
        FakeGame& game = Of(user);
        // Team names are widened one char to one char16_t, which holds for the ASCII names used
        // here.
        if (keyId == QR_KEY_TEAM_T && index >= 0 && index < static_cast<int>(game.teams.size()))
            QueryReportAppendTextW(buffer, std::u16string(game.teams[static_cast<std::size_t>(index)].begin(),
                                                          game.teams[static_cast<std::size_t>(index)].end())
                                               .c_str());
    }
    static void KeyList(int keyType, QueryReportKeyBuffer* keys, void* user)
    {
        // Any key type other than server or player is answered with the team key.
        if (keyType == QR_KEY_TYPE_SERVER) {
            for (const int id : Of(user).serverKeys)
                QueryReportAddKeyId(keys, id);
        } else if (keyType == QR_KEY_TYPE_PLAYER) {
            QueryReportAddKeyId(keys, QR_KEY_PLAYER_);
            QueryReportAddKeyId(keys, QR_KEY_PING_);
        } else {
            QueryReportAddKeyId(keys, QR_KEY_TEAM_T);
        }
    }
    static int Count(int keyType, void* user)
    {
        // Any type other than player counts teams.
        return static_cast<int>(keyType == QR_KEY_TYPE_PLAYER ? Of(user).players.size() : Of(user).teams.size());
    }
    static void Error(int code, const char16_t* text, void* user) { Of(user).errors.emplace_back(code, text); }
    static void Nat(int cookie, void* user) { Of(user).cookies.push_back(cookie); }
    static void PublicAddress(unsigned int address, unsigned short port, void* user)
    {
        Of(user).publicAddresses.emplace_back(address, port);
    }
};

// A reporting instance on 127.0.0.1, the project's master and a querying client, polled in turn
// under the test clock.
class QueryReportFixture : public ::testing::Test {
protected:
    static constexpr const char* kGame = "kerravelon";
    static constexpr const char* kSecret = "gT4qZp";
    static constexpr std::uint32_t kQueryKey = 0x11223344;

    // The master takes the table and its settings at construction. table is declared before
    // master, so it already exists when master is built.
    QueryReportFixture() : master(table, MasterSettings()) {}

    static Tools::ReportingMaster::Settings MasterSettings()
    {
        Tools::ReportingMaster::Settings settings;
        // Registers the test game with its secret in the master's settings.
        settings.games[kGame] = kSecret;
        return settings;
    }

    void SetUp() override
    {
        // The master must have opened its socket. Its port then goes into the online config so the
        // instance reports to it.
        ASSERT_TRUE(master.IsOpen());
        OnlineConfig& settings = config.Edit();
        settings.masterHost = "127.0.0.1";
        settings.masterPort = master.Port();
        config.Apply(settings);
    }

    void TearDown() override
    {
        // Start may not have run or may have failed its assertion, so only an instance that exists
        // is stopped.
        if (instance != nullptr)
            QueryReportStop(instance);
    }

    // Must run before Pump or Replies, which use instance. The master's mode and options are set
    // first so the instance's first exchange already meets them, and server then targets the
    // instance's query port.
    void Start(Tools::ReportingMaster::Mode mode = Tools::ReportingMaster::Mode::Normal, unsigned char options = 0x80)
    {
        master.SetMode(mode);
        master.SetOptions(options);
        ASSERT_EQ(QueryReportStart(&instance, "127.0.0.1", 0, kGame, kSecret, true, true, &FakeGame::ServerKey,
                                   &FakeGame::PlayerKey, &FakeGame::TeamKey, &FakeGame::KeyList, &FakeGame::Count,
                                   &FakeGame::Error, &game),
                  QR_START_OK);
        QueryReportSetNatNegotiationCallback(instance, &FakeGame::Nat);
        QueryReportSetPublicAddressCallback(instance, &FakeGame::PublicAddress);
        server = Loopback(instance->GetQueryPort());
    }

    // One frame: reporting and the master in turn until the exchange settles (on loopback a
    // datagram is there as soon as it was sent).
    void Pump()
    {
        QueryReportPoll(instance);
        master.Poll();
        QueryReportPoll(instance);
        master.Poll();
    }

    // The state-change values of the heartbeats the master received, in order (0 for periodic).
    std::vector<int> Heartbeats() const
    {
        // Only messages whose first byte is 3 are read. The first five bytes are skipped, and the
        // rest alternates NUL-terminated names and values.
        std::vector<int> values;
        for (const auto& received : master.Log()) {
            if (received.bytes.empty() || received.bytes[0] != 3)
                continue;
            Tools::WireReader reader(std::string_view(received.bytes).substr(5));
            int value = 0;
            std::string name;
            std::string text;
            // Stops at an empty name or when the data runs out. A heartbeat without statechanged
            // counts as 0.
            while (reader.CString(name) && !name.empty() && reader.CString(text)) {
                if (name == "statechanged")
                    value = std::stoi(text);
            }
            values.push_back(value);
        }
        return values;
    }
    int Received(unsigned char type) const
    {
        // Counts logged messages whose first byte equals type.
        int count = 0;
        for (const auto& received : master.Log())
            count += !received.bytes.empty() && static_cast<unsigned char>(received.bytes[0]) == type ? 1 : 0;
        return count;
    }

    // The client's replies after the instance polled.
    std::vector<std::string> Replies()
    {
        // Polls first so the instance answers whatever the client has already sent before the
        // replies are collected.
        QueryReportPoll(instance);
        std::vector<std::string> replies;
        for (auto& datagram : client.Receive())
            replies.push_back(std::move(datagram.bytes));
        return replies;
    }

    static std::string Key(std::uint32_t key)
    {
        // Big-endian, so 0x01020304 gives the bytes 1, 2, 3, 4.
        return Bytes({int(key >> 24), int((key >> 16) & 0xFF), int((key >> 8) & 0xFF), int(key & 0xFF)});
    }

    // Members are built in declaration order: clock and config first, then the table the master
    // reads, the master and the client.
    OnlineClock clock;
    ScopedOnlineConfig config;
    Tools::ReportedServerTable table;
    Tools::ReportingMaster master;
    Tools::QueryClient client;
    FakeGame game;
    // Null until Start succeeds; TearDown checks it.
    QueryReportInstance* instance = nullptr;
    // The instance's query port on loopback, set by Start as the client's destination.
    sockaddr_in server{};
};

} // namespace GAME::TestSupport
