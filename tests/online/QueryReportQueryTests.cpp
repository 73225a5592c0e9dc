// Clients' queries of a reporting server: echoes, verification, single and split replies,
// client messages relayed by the master, and hostile clients and masters.
#include "QueryReportFixture.h"

#include <algorithm>
#include <functional>

namespace GAME {
namespace {

using Mode = Tools::ReportingMaster::Mode;
using Keys = Tools::QueryClient::KeyList;
using TestSupport::Bytes;

class Queries : public TestSupport::QueryReportFixture {
protected:
    // Verification stays off: the master never sends its challenge.
    void SetUp() override
    {
        // The base SetUp runs first and must finish before Start, which binds the instance against
        // the masters it prepared.
        QueryReportFixture::SetUp();
        Start(Mode::Silent);
        // One pump lets the instance send its first heartbeat so the master's table holds this
        // server before any test reads table.Servers()[0].
        Pump();
    }
    // Every query reply starts with these 5 bytes: type byte 0, matching the query's type, then
    // the 4-byte query key echoed back.
    std::string ReplyHeader() const { return Bytes({0}) + Key(kQueryKey); }
};

// Each row sends one query and expects exactly one datagram. Rows run in order against the same
// instance, and the first failed ASSERT stops the rest.
TEST_F(Queries, ReplyTable)
{
    using std::string;
    // Appending a const char* to a std::string stops at the first NUL, so every separator is built
    // as this one-character string.
    const string nul(1, '\0');
    struct Case {
        const char* name;
        Keys server;
        Keys players;
        Keys teams;
        string body; // after the 5-byte header
    };
    // Listed server ids bring back values only, in the order asked. {10, 1} yields "8" before
    // "Sample Host", the same values the all-keys row shows under maxplayers and hostname. An id
    // with no host value still takes its place as a bare NUL.
    const Case cases[] = {
        {"nothing asked", Keys::None(), Keys::None(), Keys::None(), ""},
        {"all server keys", Keys::All(), Keys::None(), Keys::None(),
         "hostname" + nul + "Sample Host" + nul + "mapname" + nul + "Sunken Vault" + nul + "numplayers" + nul + "2" +
             nul + "maxplayers" + nul + "8" + nul + nul},
        {"listed server ids, values only in the asked order", Keys::Listed({10, 1}), Keys::None(), Keys::None(),
         "8" + nul + "Sample Host" + nul},
        {"a key the host has no value for", Keys::Listed({2}), Keys::None(), Keys::None(), nul},
        {"all player keys", Keys::None(), Keys::All(), Keys::None(),
         Bytes({0, 2}) + "player_" + nul + "ping_" + nul + nul + "Ann" + nul + "20" + nul + "Bo" + nul + "21" + nul},
        {"listed player ids", Keys::None(), Keys::Listed({24}), Keys::None(), Bytes({0, 2}) + "20" + nul + "21" + nul},
        {"all team keys", Keys::None(), Keys::None(), Keys::All(), Bytes({0, 1}) + "team_t" + nul + nul + "Red" + nul},
    };
    for (const Case& test : cases) {
        // Each query carries no verification token (nullopt), which the Silent master leaves
        // acceptable.
        client.SendQuery(server, kQueryKey, std::nullopt, test.server, test.players, test.teams);
        const std::vector<string> replies = Replies();
        // The case name is streamed into the failure message because the loop itself gives no
        // other clue which row broke.
        ASSERT_EQ(replies.size(), 1u) << test.name;
        EXPECT_EQ(replies[0], ReplyHeader() + test.body) << test.name;
    }
}

TEST_F(Queries, CutQueriesGetNoAnswer)
{
    // This is the raw query prefix as a client would send it: two magic bytes, type 0 and the key.
    // Each body below is cut at a different field.
    const std::string header = Bytes({0xFE, 0xFD, 0}) + Key(kQueryKey);
    const std::string cases[] = {
        Bytes({0, 0}),             // fewer than 3 bytes
        Bytes({2, 1, 0}),          // the server list runs past the end
        Bytes({1, 1, 0}),          // only one byte after the server list
        Bytes({0, 2, 8, 9}),       // nothing after the player list
        Bytes({0, 0, 3, 28}),      // the team list runs past the end
    };
    for (const std::string& body : cases) {
        // Send bypasses the query builder, so the truncated bytes reach the instance unchanged.
        client.Send(server, header + body);
        // The body length identifies the failing row, since the raw bytes print poorly.
        EXPECT_TRUE(Replies().empty()) << body.size();
    }
}

TEST_F(Queries, EchoesAnswerWithTheFirst32Bytes)
{
    // An empty echo payload is still answered, with the header alone.
    client.SendEcho(server, kQueryKey, "");
    // Three bytes after the magic and type are one short of a full key, so the packet is dropped
    // and gives no third reply.
    client.Send(server, Bytes({0xFE, 0xFD, 2, 1, 2, 3})); // 6 bytes: too short
    // A 40-byte payload is cut to its first 32 in the reply, as the second expectation shows.
    client.SendEcho(server, kQueryKey, std::string(40, 'e'));
    const std::vector<std::string> replies = Replies();
    ASSERT_EQ(replies.size(), 2u);
    // Echo replies use type 5, not the request's type, followed by the same key.
    EXPECT_EQ(replies[0], Bytes({5}) + Key(kQueryKey));
    EXPECT_EQ(replies[1], Bytes({5}) + Key(kQueryKey) + std::string(32, 'e'));
}

TEST_F(Queries, WithoutVerificationTheValueIsZero)
{
    client.SendVerification(server, kQueryKey);
    const std::vector<std::string> replies = Replies();
    ASSERT_EQ(replies.size(), 1u);
    // With no challenge taken, the verification reply (type 9) carries the value as the text "0"
    // and a terminating NUL.
    EXPECT_EQ(replies[0], Bytes({9}) + Key(kQueryKey) + "0" + std::string(1, '\0'));
}

// Each name is "player number N" plus 60 'x', about 76 bytes, so 64 names come to roughly 4.9 KB.
// That cannot fit one 1400-byte datagram and must split into at least two.
TEST_F(Queries, SixtyFourPlayersSplitIntoAtMostEightDatagrams)
{
    game.players.clear();
    for (int i = 0; i < 64; ++i)
        game.players.push_back("player number " + std::to_string(i) + std::string(60, 'x'));
    client.SendQuery(server, kQueryKey, std::nullopt, Keys::All(), Keys::All(), Keys::All(), 0x01);
    const std::vector<std::string> replies = Replies();
    // The reply count is bounded on both sides: at least 2 because of the size, at most 8 per the
    // limit under test.
    ASSERT_GE(replies.size(), 2u);
    ASSERT_LE(replies.size(), 8u);
    std::vector<std::string> names;
    for (std::size_t i = 0; i < replies.size(); ++i) {
        const std::string& datagram = replies[i];
        ASSERT_LE(datagram.size(), 1400u);
        // The first 14 bytes are the 5-byte reply header, the 8 letters of "splitnum" and its NUL.
        ASSERT_EQ(datagram.substr(0, 14), ReplyHeader() + "splitnum" + std::string(1, '\0'));
        // The low 7 bits of byte 14 give the datagram's index and the top bit marks the last one.
        // For example, the third of three datagrams carries 0x82.
        const unsigned char number = static_cast<unsigned char>(datagram[14]);
        EXPECT_EQ(number & 0x7F, static_cast<int>(i));
        EXPECT_EQ((number & 0x80) != 0, i + 1 == replies.size());
        // Sections: a type byte, then per key its name, for players the first index and the
        // values, a NUL after each key's values and after the section.
        Tools::WireReader reader(std::string_view(datagram).substr(15));
        std::uint8_t type = 0;
        // Reading stops when no type byte is left, so a datagram may end after any complete
        // section.
        while (reader.Byte(type)) {
            std::string key;
            // An empty key name ends the section's key list.
            while (reader.CString(key) && !key.empty()) {
                // Section type 0 holds server keys, each a name followed by a single value, with
                // no index byte.
                if (type == 0) {
                    std::string value;
                    ASSERT_TRUE(reader.CString(value));
                    continue;
                }
                // Player and team keys carry the index of their first row, so a key whose rows
                // were split continues numbering where the previous datagram stopped.
                std::uint8_t first = 0;
                ASSERT_TRUE(reader.Byte(first));
                std::string value;
                int index = first;
                while (reader.CString(value) && !value.empty()) {
                    if (key == "player_") {
                        // Each player_ value must have exactly the index of the names collected so
                        // far. A gap or a repeat across datagrams fails here.
                        EXPECT_EQ(index, static_cast<int>(names.size()));
                        names.push_back(value);
                    }
                    ++index;
                }
            }
        }
    }
    // Comparing the whole list also catches names lost at the end of the last datagram.
    EXPECT_EQ(names, game.players) << "every name once, in order, across the datagrams";
}

// --- Verification ------------------------------------------------------------------------------

class VerifiedQueries : public TestSupport::QueryReportFixture {
protected:
    void SetUp() override
    {
        QueryReportFixture::SetUp();
        // Normal mode makes the master send its challenge; 0x80 is the option byte it hands the
        // instance.
        Start(Mode::Normal, 0x80);
        Pump();
        // Nothing in these tests works unless the instance took the master's option byte.
        ASSERT_EQ(instance->GetOptions(), 0x80);
    }
    // This asks for a verification value and parses it. It returns nullopt unless exactly one
    // reply came that is at least 7 bytes (5-byte header, one digit, NUL) and ends in NUL.
    std::optional<std::uint32_t> Token()
    {
        client.SendVerification(server, kQueryKey);
        const std::vector<std::string> replies = Replies();
        if (replies.size() != 1 || replies[0].size() < 7 || replies[0].back() != '\0')
            return std::nullopt;
        // std::stol reads the decimal digits after the 5-byte header and stops at the NUL.
        return static_cast<std::uint32_t>(std::stol(replies[0].substr(5)));
    }
    // This sends a query for server id 1 with the given token. A single reply means it was
    // accepted; a refused query gets none.
    bool Answered(std::optional<std::uint32_t> token)
    {
        client.SendQuery(server, kQueryKey, token, Keys::Listed({1}), Keys::None(), Keys::None());
        return Replies().size() == 1;
    }
};

TEST_F(VerifiedQueries, OnlyTheValueGivenToTheSenderCountsAndOnlyOnce)
{
    // Before any value has been handed out, a query without one is refused.
    EXPECT_FALSE(Answered(std::nullopt)) << "no token";
    const std::optional<std::uint32_t> token = Token();
    ASSERT_TRUE(token);
    // A value that differs by one is refused, so the check is on the exact number.
    EXPECT_FALSE(Answered(*token + 1)) << "a wrong token";
    // Another client with the right value is not the one it was given to.
    Tools::QueryClient other;
    // The second client has its own socket and so another source address. The value is bound to
    // the client that received it, so this query is refused.
    other.SendQuery(server, kQueryKey, *token, Keys::Listed({1}), Keys::None(), Keys::None());
    // The instance must handle the other client's datagram before that client's socket is read.
    QueryReportPoll(instance);
    EXPECT_TRUE(other.Receive().empty());
    EXPECT_TRUE(Answered(*token));
    // A value is consumed once it is accepted, so the same query again is refused.
    EXPECT_FALSE(Answered(*token)) << "a value is used up by its query";
}

TEST_F(VerifiedQueries, ValuesExpireAfterFourSeconds)
{
    // Both values are handed out at the same clock reading, so they share one expiry instant.
    const std::optional<std::uint32_t> kept = Token();
    const std::optional<std::uint32_t> late = Token();
    ASSERT_TRUE(kept && late);
    // At exactly 4000 ms a value still counts; the limit is inclusive.
    clock.Advance(4000);
    QueryReportPoll(instance);
    EXPECT_TRUE(Answered(*kept));
    // One more millisecond pushes the second value past its lifetime, so its query is refused.
    clock.Advance(1);
    QueryReportPoll(instance);
    EXPECT_FALSE(Answered(*late));
}

TEST_F(VerifiedQueries, TheFortyFirstRequestIsNotAnswered)
{
    // Forty values may be outstanding at once; the ASSERT shows which request first failed.
    for (int i = 0; i < 40; ++i)
        ASSERT_TRUE(Token()) << i;
    EXPECT_FALSE(Token());
    // After 4001 ms every one of the forty has expired, and the poll frees their places.
    clock.Advance(4001);
    QueryReportPoll(instance);
    EXPECT_TRUE(Token()) << "expired values free their places";
}

// --- Client messages ---------------------------------------------------------------------------

TEST_F(Queries, ClientMessagesAreAcknowledgedEachTimeAndDeliveredOnce)
{
    // The first registered server, which the fixture's SetUp pump put in the table.
    const Tools::ReportedServer& reported = table.Servers()[0];
    // This is a ten-byte message; its last four bytes form the cookie the test expects as
    // 0x12345678.
    const std::string nat = Bytes({0xFD, 0xFC, 0x1E, 0x66, 0x6A, 0xB2, 0x12, 0x34, 0x56, 0x78});
    master.SendMessage(reported, 42, nat);
    // The same key sent twice is acknowledged both times, but the cookie is delivered only once.
    master.SendMessage(reported, 42, nat);
    master.SendMessage(reported, 0xFFFFFFFF, nat);
    master.SendMessage(reported, 43, nat.substr(0, 9)); // too short for a cookie
    // Text without the cookie layout is still acknowledged, even though no cookie reaches the
    // game.
    master.SendMessage(reported, 44, "hello there");
    Pump();
    // Every message is acknowledged, in send order, whatever became of its body.
    EXPECT_EQ(master.Acknowledged(), (std::vector<std::uint32_t>{42, 42, 0xFFFFFFFF, 43, 44}));
    EXPECT_EQ(game.cookies, (std::vector<int>{0x12345678})) << "the cookie is read big-endian";
    // The eleventh new key pushes the oldest out of the ring: 42 is new again.
    for (std::uint32_t key = 100; key < 108; ++key)
        master.SendMessage(reported, key, "x");
    // Key 42 has fallen out of the ring of remembered keys, so its message counts as new and the
    // cookie is delivered a second time.
    master.SendMessage(reported, 42, nat);
    Pump();
    EXPECT_EQ(game.cookies.size(), 2u);
    // The master's resent relay is delivered once.
    master.RelayMessage(reported, nat);
    // Moving past 1000 ms lets the master resend; the duplicate is acknowledged but not delivered
    // again.
    clock.Advance(1001);
    Pump();
    EXPECT_EQ(game.cookies.size(), 3u);
    EXPECT_EQ(master.PendingRelays(), 0);
}

// --- Hostile clients and masters ---------------------------------------------------------------

TEST_F(Queries, HostileTable)
{
    const Tools::ReportedServer& reported = table.Servers()[0];
    // This is a copy of the real instance key with only the lowest bit of its last byte flipped,
    // so exactly one bit differs.
    unsigned char wrongKey[4];
    std::copy(reported.instanceKey, reported.instanceKey + 4, wrongKey);
    wrongKey[3] ^= 0x01;
    // This message has a different cookie from the other test's; any delivery would show up in
    // game.cookies.
    const std::string nat = Bytes({0xFD, 0xFC, 0x1E, 0x66, 0x6A, 0xB2, 0, 0, 0, 7});

    // Rows run in order and share state: later checks such as empty acknowledgements and errors
    // rely on no earlier row having produced any.
    struct Case {
        const char* name;
        std::function<void()> act;
        std::function<void()> check;
    };
    const Case cases[] = {
        {"a challenge with another instance key is not answered",
         [&] {
             // The log is cleared so that Received(1) counts only answers to this challenge.
             master.ClearLog();
             master.SendChallenge(reported, "ABCDEF807F000001A7A1", wrongKey);
             Pump();
         },
         [&] {
             EXPECT_EQ(Received(1), 0);
             // The Silent master never set an option byte, so 0 shows that the mismatched
             // challenge changed nothing.
             EXPECT_EQ(instance->GetOptions(), 0) << "nor does its option byte count";
         }},
        {"an error with another instance key is not delivered",
         [&] {
             master.SendError(reported, 3, "closed", wrongKey);
             Pump();
         },
         [&] { EXPECT_TRUE(game.errors.empty()); }},
        {"a message with another instance key is neither acknowledged nor delivered",
         [&] {
             master.SendMessage(reported, 77, nat, wrongKey);
             Pump();
         },
         [&] {
             EXPECT_TRUE(master.Acknowledged().empty());
             EXPECT_TRUE(game.cookies.empty());
         }},
        {"ids 254 and 255 get empty values and never reach the host",
         [&] {
             // The recorded ids are cleared so that only this query's host lookups are checked.
             game.askedServerIds.clear();
             client.SendQuery(server, kQueryKey, std::nullopt, Keys::Listed({254, 1, 255}), Keys::None(), Keys::None());
         },
         [&] {
             const std::vector<std::string> replies = Replies();
             ASSERT_EQ(replies.size(), 1u);
             // The reply body is an empty value (NUL) for 254, "Sample Host" and its NUL for id 1,
             // then another empty value for 255.
             EXPECT_EQ(replies[0].substr(5), Bytes({0}) + "Sample Host" + Bytes({0, 0}));
             EXPECT_EQ(game.askedServerIds, std::vector<int>{1});
         }},
        {"counts past the body",
         [&] { client.Send(server, Bytes({0xFE, 0xFD, 0}) + Key(kQueryKey) + Bytes({200, 1, 2, 3})); },
         [&] { EXPECT_TRUE(Replies().empty()); }},
        {"ten thousand queries in one frame: one poll answers at most 64",
         [&] {
             const std::string query =
                 Tools::QueryClient::QueryBytes(kQueryKey, std::nullopt, Keys::Listed({1}), Keys::None(), Keys::None());
             // All 10000 datagrams are queued before any poll, as one frame's worth of traffic.
             for (int i = 0; i < 10000; ++i)
                 client.Send(server, query);
         },
         [&] {
             QueryReportPoll(instance);
             const std::size_t first = client.Receive().size();
             EXPECT_GT(first, 0u);
             EXPECT_LE(first, 64u);
             // About 157 polls of at most 64 would cover 10000. The 400 rounds leave room for
             // that, and whatever the socket dropped simply never arrives.
             for (int frame = 0; frame < 400; ++frame)
                 QueryReportPoll(instance); // drains what the socket kept
             // Leftover replies are thrown away so the next check sees only what one fresh poll
             // produces.
             client.Receive();
             QueryReportPoll(instance);
             // Once the backlog is drained, a further poll sends nothing.
             EXPECT_TRUE(client.Receive().empty());
         }},
        {"control bytes in the master's error text are taken out",
         [&] {
             // The text holds \x01, an escape, DEL, CR, LF and the UTF-8 form of U+0085. The
             // expectation below keeps only the printable characters, the spaces among them.
             master.SendError(reported, -2, "Server\x01 \x1B[31mbanned\x7F\r\n\xC2\x85now");
             // Only the first error of a run reaches the game, so this second one must not.
             master.SendError(reported, 4, "a second error"); // one error a run
             Pump();
         },
         [&] {
             ASSERT_EQ(game.errors.size(), 1u);
             EXPECT_EQ(game.errors[0].first, -2);
             // The game receives the text as UTF-16.
             EXPECT_EQ(game.errors[0].second, u"Server [31mbannednow");
         }},
    };
    for (const Case& test : cases) {
        // SCOPED_TRACE attaches the row name to every failure raised inside act and check.
        SCOPED_TRACE(test.name);
        test.act();
        test.check();
    }
}

} // namespace
} // namespace GAME
