// Reporting to the master under the test clock: heartbeats, keep-alives, the challenge and stop.
#include "QueryReportFixture.h"

#include "online/QueryReportChallenge.h"

#include <fstream>
#include <sstream>

namespace GAME {
namespace {

using Mode = Tools::ReportingMaster::Mode;
using Timeline = TestSupport::QueryReportFixture;
using TestSupport::Bytes;

TEST_F(Timeline, WithoutAChallengeThreeHeartbeatsThenErrorFive)
{
    // Silent mode means the challenge never comes, so the instance keeps repeating its first
    // heartbeat.
    Start(Mode::Silent);
    Pump();
    // Heartbeats() lists the type of each heartbeat the master received; the first one is type 3.
    EXPECT_EQ(Heartbeats(), (std::vector<int>{3}));
    clock.Advance(10000);
    Pump();
    // A heartbeat repeats only after more than 10000 ms. Exactly 10000 ms after the first, none
    // goes out.
    EXPECT_EQ(Heartbeats().size(), 1u) << "10 s exactly is not more than 10 s";
    clock.Advance(1);
    Pump();
    // With heartbeats at 0, 10001 and 20002 ms, that makes three of type 3.
    clock.Advance(10001);
    Pump();
    EXPECT_EQ(Heartbeats(), (std::vector<int>{3, 3, 3}));
    // At 30002 ms no error yet; the limit is strictly more than 10 s after the third heartbeat.
    clock.Advance(10000);
    Pump();
    EXPECT_TRUE(game.errors.empty());
    clock.Advance(1);
    Pump();
    // At 30003 ms the single error 5 arrives, and no fourth heartbeat is sent.
    ASSERT_EQ(game.errors.size(), 1u);
    EXPECT_EQ(game.errors[0].first, 5);
    EXPECT_EQ(game.errors[0].second, u"No challenge value was received from the master server.");
    EXPECT_EQ(Heartbeats().size(), 3u);
    EXPECT_EQ(Received(8), 0) << "heartbeats every 10 s leave no silence to fill";
    // After the error the instance stays quiet for good: 100 s later there are still no new
    // errors.
    clock.Advance(100000);
    Pump();
    EXPECT_EQ(game.errors.size(), 1u);
}

TEST_F(Timeline, AfterTheChallengePeriodicHeartbeatsAndKeepAlives)
{
    // Start() uses the master's default mode, which sends a challenge.
    Start();
    Pump();
    ASSERT_EQ(table.Servers().size(), 1u);
    EXPECT_TRUE(table.Servers()[0].verified) << "the master checked the answer with the game's key";
    // A challenge wait of 0 shows the instance no longer waits for the master.
    EXPECT_EQ(instance->GetChallengeWait(), 0);
    EXPECT_EQ(instance->GetOptions(), 0x80);
    // The master saw us at 127.0.0.1 and our port, once.
    ASSERT_EQ(game.publicAddresses.size(), 1u);
    EXPECT_EQ(game.publicAddresses[0].first, TestSupport::Loopback(0).sin_addr.s_addr);
    EXPECT_EQ(game.publicAddresses[0].second, instance->GetQueryPort());

    clock.Advance(20000);
    Pump();
    // Keep-alives (type 8) go out only after strictly more than 20000 ms without sending.
    EXPECT_EQ(Received(8), 0);
    clock.Advance(1);
    Pump();
    EXPECT_EQ(Received(8), 1) << "a keep-alive after 20 s of silence";
    clock.Advance(20001);
    Pump();
    EXPECT_EQ(Received(8), 2);
    // The total is now 60001 ms, past 60 s since the first heartbeat, so a periodic type-0
    // heartbeat goes out instead of a third keep-alive.
    clock.Advance(19999);
    Pump();
    EXPECT_EQ(Heartbeats(), (std::vector<int>{3, 0})) << "the periodic heartbeat 60 s after the last";
    EXPECT_EQ(Received(8), 2);
    EXPECT_EQ(game.publicAddresses.size(), 1u) << "the same address is not reported again";
    // A later challenge from the master changes the address the callback hears.
    master.SendChallenge(table.Servers()[0], "ABCDEF800A0000020101");
    Pump();
    ASSERT_EQ(game.publicAddresses.size(), 2u);
    EXPECT_EQ(game.publicAddresses[1].first, TestSupport::Loopback(0, "10.0.0.2").sin_addr.s_addr);
    EXPECT_EQ(game.publicAddresses[1].second, 0x0101);
}

TEST_F(Timeline, StateChangesGoAtOnceOrWaitForTheSpacing)
{
    Start();
    Pump();
    clock.Advance(3000);
    // The announcement comes 3000 ms after the first heartbeat, inside the 10 s spacing, so it is
    // held back.
    QueryReportAnnounceStateChange(instance);
    Pump();
    EXPECT_EQ(Heartbeats(), (std::vector<int>{3})) << "under 10 s after a heartbeat it waits";
    clock.Advance(7000);
    Pump();
    EXPECT_EQ(Heartbeats().size(), 1u);
    // At 10001 ms the held state change goes out as a type-1 heartbeat.
    clock.Advance(1);
    Pump();
    EXPECT_EQ(Heartbeats(), (std::vector<int>{3, 1}));
    clock.Advance(15000);
    // Now 15000 ms have passed since the last heartbeat, so the announcement sends at once,
    // without any instance poll.
    QueryReportAnnounceStateChange(instance);
    // The master has not read its socket yet, so the count is still two.
    EXPECT_EQ(Heartbeats().size(), 2u);
    // Polling only the master is enough to pick up the datagram sent directly by the announcement.
    master.Poll();
    EXPECT_EQ(Heartbeats(), (std::vector<int>{3, 1, 1})) << "after 10 s it goes at once";
}

TEST_F(Timeline, HeartbeatsCarryTheAddressesAndEveryKey)
{
    Start();
    Pump();
    const Tools::ReportedServer& reported = table.Servers()[0];
    ASSERT_NE(reported.Find("localip0"), nullptr);
    EXPECT_EQ(*reported.Find("localip0"), "127.0.0.1") << "a server bound to one address reports that one";
    EXPECT_EQ(*reported.Find("localport"), std::to_string(instance->GetQueryPort()));
    EXPECT_EQ(*reported.Find("natneg"), "1");
    EXPECT_EQ(*reported.Find("gamename"), "kerravelon");
    EXPECT_EQ(*reported.Find("publicip"), "0") << "the public address is not known before the challenge";
    EXPECT_EQ(*reported.Find("hostname"), "Sample Host");
    EXPECT_EQ(*reported.Find("numplayers"), "2");
    // Player and team sections are reported by key name and then one row of values per player or
    // team.
    EXPECT_EQ(reported.players.keys, (std::vector<std::string>{"player_", "ping_"}));
    EXPECT_EQ(reported.players.rows, (std::vector<std::vector<std::string>>{{"Ann", "20"}, {"Bo", "21"}}));
    EXPECT_EQ(reported.teams.rows, (std::vector<std::vector<std::string>>{{"Red"}}));
}

TEST_F(Timeline, HeartbeatsThatOverflowKeepTheServerKeysOnly)
{
    // 200 names of 40 bytes come to 8000 bytes, far past one 1400-byte heartbeat, so the player
    // and team sections are dropped.
    game.players.assign(200, std::string(40, 'p'));
    Start();
    Pump();
    const Tools::ReportedServer& reported = table.Servers()[0];
    EXPECT_EQ(*reported.Find("hostname"), "Sample Host");
    EXPECT_TRUE(reported.players.rows.empty());
    // After SetUp the first log entry is this server's heartbeat, and it must still fit one
    // datagram.
    EXPECT_LE(master.Log()[0].bytes.size(), 1400u);
}

TEST_F(Timeline, StopSaysGoodbyeWithASingleNul)
{
    Start();
    Pump();
    // The log is cleared so that the goodbye is entry 0.
    master.ClearLog();
    QueryReportStop(instance);
    // The fixture must not stop an instance that has already been stopped, so the pointer is
    // cleared.
    instance = nullptr;
    master.Poll();
    // A goodbye is heartbeat type 2.
    ASSERT_EQ(Heartbeats(), (std::vector<int>{2}));
    const std::string& goodbye = master.Log()[0].bytes;
    // sin_port is in network order; a zero port stays 0.
    const std::string port = std::to_string(server.sin_port == 0 ? 0 : ntohs(server.sin_port));
    // The 13 extra bytes are the 10 letters of "publicport", its NUL and two NULs after the port.
    // For port 5 the suffix is 14 bytes.
    EXPECT_EQ(goodbye.substr(goodbye.size() - port.size() - 13), "publicport" + std::string(1, '\0') + port +
                                                                     std::string(2, '\0'))
        << "the last pair's NUL, then one NUL ends the list";
    EXPECT_EQ(goodbye.back(), '\0');
    EXPECT_EQ(goodbye.find("hostname"), std::string::npos) << "no keys in a goodbye";
    // The master removes the server on receiving a goodbye.
    EXPECT_TRUE(table.Servers().empty());
}

// --- The challenge answer --------------------------------------------------------------------

struct Vector {
    // These are the three whitespace-separated fields of one line of the vector file.
    std::string secret;
    std::string challenge;
    std::string answer;
};

// Reads the vector file line by line. A missing file yields an empty vector, which the callers'
// size check and index access then depend on.
std::vector<Vector> ReadVectors()
{
    std::ifstream file(ONLINE_TEST_DATA "/ChallengeVectors.txt");
    std::vector<Vector> vectors;
    std::string line;
    while (std::getline(file, line)) {
        std::istringstream fields(line);
        Vector vector;
        // The stream extraction splits at whitespace, so none of the three fields may contain
        // spaces.
        fields >> vector.secret >> vector.challenge >> vector.answer;
        vectors.push_back(vector);
    }
    return vectors;
}

TEST(QueryReportChallenge, AnswersMatchTheIndependentScript)
{
    const std::vector<Vector> vectors = ReadVectors();
    // At least five vectors must be present, so an absent or truncated file fails here instead of
    // passing with nothing checked.
    ASSERT_GE(vectors.size(), 5u);
    for (const Vector& vector : vectors) {
        // The answer is written as NUL-terminated text; 128 bytes bounds it.
        char answer[128];
        const std::size_t length = QueryReportChallengeResponse(
            vector.secret.c_str(), reinterpret_cast<const unsigned char*>(vector.challenge.data()),
            vector.challenge.size(), answer, sizeof answer);
        EXPECT_EQ(std::string(answer), vector.answer) << vector.secret << " " << vector.challenge;
        // The returned length must match the text length, with the NUL excluded.
        EXPECT_EQ(length, vector.answer.size());
    }
}

TEST_F(Timeline, TheInstanceAnswersTheMastersChallengeAsTheScriptDoes)
{
    Start(Mode::Silent);
    Pump();
    // Entry 0 must be this game's secret; the ASSERT below guards that.
    const Vector vector = ReadVectors()[0]; // the secret of this game, the master's sort of text
    ASSERT_EQ(vector.secret, kSecret);
    master.ClearLog();
    master.SendChallenge(table.Servers()[0], vector.challenge);
    Pump();
    ASSERT_EQ(Received(1), 1);
    // substr(5) skips the reply type byte and the 4-byte instance key; the answer ends with its
    // NUL.
    EXPECT_EQ(master.Log()[0].bytes.substr(5), vector.answer + '\0');
}

TEST_F(Timeline, ChallengesThatAreTooLongOrUnterminatedGetTheHeaderOnly)
{
    Start(Mode::Silent);
    Pump();
    const Tools::ReportedServer& reported = table.Servers()[0];
    // This is the type byte and instance key that open every answer, with nothing after them.
    const std::string header = Bytes({1}) + std::string(reinterpret_cast<const char*>(reported.instanceKey), 4);
    master.ClearLog();
    // 65 bytes with the NUL is the longest answered; 66 is not.
    master.SendChallenge(reported, std::string(64, 'C'));
    master.SendChallenge(reported, std::string(65, 'C'));
    // The master's prefix and a challenge with no NUL, sent raw so that no terminator is added.
    std::string unterminated = Bytes({0xFE, 0xFD, 1}) + header.substr(1) + "ABCDEF";
    master.SendRaw(server, unterminated);
    Pump();
    ASSERT_EQ(Received(1), 3);
    // A real answer is longer than the 5-byte header plus one byte.
    EXPECT_GT(master.Log()[0].bytes.size(), 6u);
    EXPECT_EQ(master.Log()[1].bytes, header);
    EXPECT_EQ(master.Log()[2].bytes, header);
}

} // namespace
} // namespace GAME
