/*
 * Tests server records, their reply parsers and the list stream cipher. Each record comes from
 * MakeRecord. Keys are looked up without regard to case and stored as interned strings shared by
 * all records, so several tests check StringInterning::Count to see that entries are released. The
 * parser tests feed byte strings with embedded NULs into the full, basic, text and split reply
 * parsers and check which keys survive. The fixture test sends a real query to a reporting
 * instance and reads its split datagrams back. The cipher tests compare against a vector file,
 * check that decryption reverses encryption, and test keying from challenges.
 */
#include "QueryReportFixture.h"

#include "online/browser/ListStreamCipher.h"
#include "online/browser/ServerRecord.h"
#include "online/browser/StringInterning.h"

#include <fstream>
#include <random>

namespace GAME {
namespace {

using TestSupport::Bytes;

// EXPECT_NE is used rather than ASSERT_NE because gtest's ASSERT macros can only appear in
// functions returning void. A null record is still returned, and the caller's dereference then
// fails.
std::unique_ptr<ServerRecord> MakeRecord()
{
    auto record = ServerRecord::Create(TestSupport::Loopback(0).sin_addr.s_addr, htons(27015));
    EXPECT_NE(record, nullptr);
    return record;
}

// std::string keeps embedded NUL bytes, so the built replies reach the parsers whole.
const unsigned char* Data(const std::string& bytes)
{
    return reinterpret_cast<const unsigned char*>(bytes.data());
}

TEST(ServerRecord, ValueToIntTable)
{
    auto record = MakeRecord();
    struct Case {
        const char* value;
        int expected;
    };
    // Per this table, GetValueInt reads an optional leading minus and then digits, stopping at the
    // first non-digit ("12abc" gives 12). It returns the default, 8, when no digit comes first (a
    // leading space or plus counts as none). Overflow clamps to INT_MAX or INT_MIN: "4294967296"
    // gives 2147483647 instead of wrapping.
    const Case cases[] = {
        {"12abc", 12}, {"abc", 8}, {"-5", -5}, {"-x", 8}, {"", 8}, {"007", 7},
        {"99999999999999999999", 2147483647}, {"-99999999999999999999", -2147483647 - 1},
        {"4294967296", 2147483647}, {" 5", 8}, {"+5", 8},
    };
    // The same key is written every round, so AddKey's replacement leaves only this case's value
    // to read.
    for (const Case& test : cases) {
        record->AddKey("maxplayers", test.value);
        EXPECT_EQ(record->GetValueInt("maxplayers", 8), test.expected) << test.value;
    }
    EXPECT_EQ(record->GetValueInt("missing", 3), 3);
    // The wide getter answers "ping" from the record's ping field, 87, not from the stored "5".
    record->ping = 87;
    record->AddKey("ping", "5");
    EXPECT_EQ(ServerRecordGetValueIntW(record.get(), u"ping", 0), 87) << "ping is the measured one";
}

TEST(ServerRecord, KeysThatDifferInCaseReplaceEachOther)
{
    auto record = MakeRecord();
    // The second spelling replaces the first value and leaves one key. The stored key spelling is
    // not checked here.
    record->AddKey("hostname", "first");
    record->AddKey("HostName", "second");
    EXPECT_EQ(record->KeyCount(), 1);
    EXPECT_STREQ(record->GetValue("HOSTNAME"), "second");
    EXPECT_EQ(std::u16string(ServerRecordGetValueTextW(record.get(), u"hostName", u"none")), u"second");
    EXPECT_EQ(std::u16string(ServerRecordGetValueTextW(record.get(), u"other", u"none")), u"none");
    // The two entries are the shared key and "second"; "first" was released when it was replaced.
    EXPECT_EQ(StringInterning::Count(), 2) << "the replaced strings were released";
}

TEST(ServerRecord, StringsAreSharedAndGoWithTheLastRecord)
{
    {
        // Both records intern into one pool, which is why the count drops to zero only after both
        // are gone.
        auto first = MakeRecord();
        auto second = MakeRecord();
        first->AddKey("mapname", "Sunken Vault");
        second->AddKey("MAPNAME", "sunken vault");
        EXPECT_EQ(StringInterning::Count(), 2) << "one entry per string, without case";
        first.reset();
        // The second record's value resolved to the first record's entry, and that entry outlives
        // the first record.
        EXPECT_STREQ(second->GetValue("mapname"), "Sunken Vault") << "the shared copy keeps the first spelling";
    }
    EXPECT_EQ(StringInterning::Count(), 0);
    // The hash ignores case, as its equality for "ABC" and "abc" shows.
    EXPECT_EQ(OnlineStringHash("", 500), 0u);
    EXPECT_EQ(OnlineStringHash("ABC", 0), OnlineStringHash("abc", 0));
}

TEST(ServerRecord, PlayerValuesAndForEach)
{
    auto record = MakeRecord();
    record->AddKey("player_3", "Ann");
    // Index 3 and base "player" form the key "player_3". Index 4 has no key, so the default comes
    // back.
    EXPECT_EQ(std::u16string(ServerRecordGetPlayerValueTextW(record.get(), 3, u"player", u"?")), u"Ann");
    EXPECT_EQ(std::u16string(ServerRecordGetPlayerValueTextW(record.get(), 4, u"player", u"?")), u"?");
    const std::u16string longKey(200, u'k');
    // A 200-character base name makes a key that is not found, and the default is returned.
    EXPECT_EQ(std::u16string(ServerRecordGetPlayerValueTextW(record.get(), 1, longKey.c_str(), u"?")), u"?");
    int pairs = 0;
    // The callback gets each key and value as UTF-16 plus the context pointer, here a counter; one
    // stored pair means one call.
    ServerRecordForEachKeyW(record.get(), [](const char16_t* key, const char16_t*, void* count) {
        EXPECT_EQ(std::u16string(key), u"player_3");
        ++*static_cast<int*>(count);
    }, &pairs);
    EXPECT_EQ(pairs, 1);
}

// --- Reply parsers -------------------------------------------------------------------------------

const std::string kNul(1, '\0');

TEST(ServerRecordParsers, GoodAndCutReplies)
{
    // Layout: name/value pairs ending with an empty name. Then a two-byte player count (0, 2), key
    // names ending in "_" and closed by an empty name, then the values row by row. Then a team
    // count of 1 with "team_t". That yields hostname, numplayers, player_0, ping_0, player_1,
    // ping_1 and team_t0: 7 keys.
    const std::string full = "hostname" + kNul + "Host" + kNul + "numplayers" + kNul + "2" + kNul + kNul +
                             Bytes({0, 2}) + "player_" + kNul + "ping_" + kNul + kNul + "Ann" + kNul + "20" + kNul +
                             "Bo" + kNul + "21" + kNul + Bytes({0, 1}) + "team_t" + kNul + kNul + "Red" + kNul;
    {
        auto record = MakeRecord();
        EXPECT_TRUE(record->ParseFullReply(Data(full), full.size()));
        EXPECT_EQ(record->KeyCount(), 7);
        EXPECT_STREQ(record->GetValue("player_1"), "Bo");
        EXPECT_STREQ(record->GetValue("ping_0"), "20");
        EXPECT_STREQ(record->GetValue("team_t0"), "Red");
    }
    // Every cut keeps what came before it and stores nothing past it.
    for (std::size_t cut = 0; cut < full.size(); ++cut) {
        auto record = MakeRecord();
        record->ParseFullReply(Data(full), cut);
        const std::string prefix = full.substr(0, cut);
        // hostname is stored only once the NUL closing its value is inside the cut.
        if (prefix.find("Host" + kNul) == std::string::npos)
            EXPECT_EQ(record->GetValue("hostname"), nullptr) << cut;
        else
            EXPECT_STREQ(record->GetValue("hostname"), "Host") << cut;
        EXPECT_LE(record->KeyCount(), 7);
    }
    // A key name longer than 100 bytes ends the parse.
    auto record = MakeRecord();
    // After one server pair ("a"="b") and a count of 1, a 101-byte key name fails the parse. The
    // pair stored before it stays, giving a count of 1.
    const std::string longName = "a" + kNul + "b" + kNul + kNul + Bytes({0, 1}) + std::string(101, 'n') + kNul + kNul + "v" + kNul;
    EXPECT_FALSE(record->ParseFullReply(Data(longName), longName.size()));
    EXPECT_EQ(record->KeyCount(), 1);

    // Each id byte names the key for the next NUL-terminated value in turn; id 5 stores the second
    // value as mapname.
    const unsigned char ids[] = {1, 5, 200};
    const std::string basic = "Host" + kNul + "Vault" + kNul;
    auto basicRecord = MakeRecord();
    // The values run out before the third id, so the parse returns false. The values already read
    // are kept.
    EXPECT_FALSE(basicRecord->ParseBasicReply(Data(basic), basic.size(), ids, 3)) << "the third value is missing";
    EXPECT_STREQ(basicRecord->GetValue("mapname"), "Vault");

    struct Text {
        std::string reply;
        bool final;
        int keys;
    };
    // Backslash-separated key/value text. A "final" key sets the flag, and only the first reply
    // reaches two keys. A key with no value after it, or a reply without a backslash, adds
    // nothing.
    const Text texts[] = {
        {"\\hostname\\Host\\queryid\\3.1\\numplayers\\\\final\\", true, 2},
        {"\\hostname\\Host", false, 1},
        {"\\hostname\\Host\\map", false, 1},
        {"no backslash", false, 0},
    };
    for (const Text& text : texts) {
        auto textRecord = MakeRecord();
        bool final = false;
        textRecord->ParseTextReply(Data(text.reply), text.reply.size(), final);
        EXPECT_EQ(final, text.final) << text.reply;
        EXPECT_EQ(textRecord->KeyCount(), text.keys) << text.reply;
    }
}

TEST(ServerRecordParsers, SplitMaskCompletion)
{
    // A split datagram is "splitnum", NUL, then a byte holding the packet number, with 0x80
    // marking the last packet, and then its sections.
    const auto datagram = [](int number, bool last, const std::string& sections) {
        return "splitnum" + kNul + static_cast<char>(number | (last ? 0x80 : 0)) + sections;
    };
    auto record = MakeRecord();
    bool complete = false;
    // Each section starts with a type byte: 0 for server pairs, 1 for a player key, then a
    // starting index byte and the values. Eve and Fay start at 5, so they become player_5 and
    // player_6.
    const std::string zero = datagram(0, false, Bytes({0}) + "hostname" + kNul + "Host" + kNul + kNul);
    const std::string two = datagram(2, true, Bytes({1}) + "player_" + kNul + Bytes({5}) + "Eve" + kNul + "Fay" + kNul + kNul + kNul);
    const std::string one = datagram(1, false, Bytes({1}) + "player_" + kNul + Bytes({0}) + "Ann" + kNul + kNul + kNul);
    EXPECT_TRUE(record->ParseSplitReply(Data(two), two.size(), complete));
    EXPECT_FALSE(complete);
    // Last packet 2 arrived first: bits 0 and 1 stay clear for the missing packets 0 and 1, and
    // bits 2 to 7 are set, giving 0xFC.
    EXPECT_EQ(record->splitMask, 0xFC);
    EXPECT_TRUE(record->ParseSplitReply(Data(zero), zero.size(), complete));
    EXPECT_FALSE(complete);
    EXPECT_TRUE(record->ParseSplitReply(Data(one), one.size(), complete));
    // Arrival order does not matter; completion comes when all eight mask bits are set.
    EXPECT_TRUE(complete);
    EXPECT_STREQ(record->GetValue("player_6"), "Fay");
    EXPECT_STREQ(record->GetValue("player_0"), "Ann");

    auto hostile = MakeRecord();
    const std::string eight = datagram(8, true, "");
    EXPECT_FALSE(hostile->ParseSplitReply(Data(eight), eight.size(), complete));
    EXPECT_EQ(hostile->splitMask, 0) << "a split number of 8 never becomes a shift";
    // No NUL follows "splitnum" here, so the datagram is rejected.
    const std::string noNul = "splitnum" + std::string(1, '\x80');
    EXPECT_FALSE(hostile->ParseSplitReply(Data(noNul), noNul.size(), complete));
}

using ReportedReplies = TestSupport::QueryReportFixture;

TEST_F(ReportedReplies, SixtyFourPlayerSplitRepliesReadBackWhole)
{
    // 64 player names of about 75 bytes each are too long for one reply, so the answer arrives as
    // several split datagrams.
    game.players.clear();
    for (int i = 0; i < 64; ++i)
        game.players.push_back("player number " + std::to_string(i) + std::string(60, 'x'));
    Start(Tools::ReportingMaster::Mode::Silent);
    Pump();
    client.SendQuery(server, kQueryKey, std::nullopt, Tools::QueryClient::KeyList::All(),
                     Tools::QueryClient::KeyList::All(), Tools::QueryClient::KeyList::All(), 0x01);
    QueryReportPoll(instance);
    auto record = MakeRecord();
    bool complete = false;
    for (const auto& datagram : client.Receive())
        ASSERT_TRUE(record->ParseSplitReply(Data(datagram.bytes) + 5, datagram.bytes.size() - 5, complete));
    EXPECT_TRUE(complete);
    for (int i = 0; i < 64; ++i) {
        ASSERT_NE(record->GetValue(("player_" + std::to_string(i)).c_str()), nullptr) << i;
        EXPECT_EQ(record->GetValue(("player_" + std::to_string(i)).c_str()), game.players[static_cast<std::size_t>(i)]);
        // The expected pings, 20 + i, are the values the fixture's game reports.
        EXPECT_EQ(record->GetValueInt(("ping_" + std::to_string(i)).c_str(), -1), 20 + i);
    }
    EXPECT_STREQ(record->GetValue("hostname"), "Sample Host");
    EXPECT_STREQ(record->GetValue("team_t0"), "Red");
}

// --- The list stream's cipher --------------------------------------------------------------------

std::vector<unsigned char> FromHex(const std::string& hex)
{
    std::vector<unsigned char> bytes;
    // Two hex digits make one byte; a trailing odd digit is ignored.
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
        bytes.push_back(static_cast<unsigned char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    return bytes;
}

TEST(ListStreamCipher, VectorsOfTheIndependentScript)
{
    std::ifstream file(ONLINE_TEST_DATA "/CipherVectors.txt");
    std::string keyHex;
    std::string plainHex;
    std::string cipherHex;
    int vectors = 0;
    // Each vector is whitespace-separated hex for the key, a 64-byte plaintext and the ciphertext.
    // Expecting exactly 3 also fails the test when the file is missing or empty.
    while (file >> keyHex >> plainHex >> cipherHex) {
        const std::vector<unsigned char> key = FromHex(keyHex);
        std::vector<unsigned char> bytes = FromHex(plainHex);
        ASSERT_EQ(bytes.size(), 64u);
        ListStreamCipher encrypt;
        encrypt.Key(key.data(), key.size());
        encrypt.Encrypt(bytes.data(), bytes.size());
        EXPECT_EQ(bytes, FromHex(cipherHex)) << keyHex;
        ListStreamCipher decrypt;
        decrypt.Key(key.data(), key.size());
        decrypt.Decrypt(bytes.data(), bytes.size());
        EXPECT_EQ(bytes, FromHex(plainHex)) << keyHex;
        ++vectors;
    }
    EXPECT_EQ(vectors, 3);
}

TEST(ListStreamCipher, DecryptInvertsEncryptOnRandomKeysAndData)
{
    // The fixed seed makes every round repeat identically, so a failing round number can be rerun.
    std::mt19937 random(11);
    for (int round = 0; round < 200; ++round) {
        std::vector<unsigned char> key(1 + random() % 40);
        for (auto& byte : key)
            byte = static_cast<unsigned char>(random());
        // Keys of one repeated byte make the key choice search longest.
        if (round % 10 == 0)
            std::fill(key.begin(), key.end(), static_cast<unsigned char>(round));
        // Lengths run from 0 to 499, so an empty buffer is also covered.
        std::vector<unsigned char> data(random() % 500);
        for (auto& byte : data)
            byte = static_cast<unsigned char>(random());
        std::vector<unsigned char> copy = data;
        ListStreamCipher encrypt;
        ListStreamCipher decrypt;
        encrypt.Key(key.data(), key.size());
        decrypt.Key(key.data(), key.size());
        encrypt.Encrypt(copy.data(), copy.size());
        decrypt.Decrypt(copy.data(), copy.size());
        ASSERT_EQ(copy, data) << round;
    }
}

TEST(ListStreamCipher, AnEmptyServerChallengeKeysWithTheClientChallenge)
{
    const unsigned char client[8] = {'!', '#', 'a', 'Z', '0', '~', 'q', 'M'};
    ListStreamCipher fromChallenges;
    // A null server challenge of length 0 must key exactly like Key on the 8 client bytes. The two
    // ciphers are compared one decrypted byte at a time.
    fromChallenges.KeyFromChallenges(client, nullptr, 0, "gT4qZp");
    ListStreamCipher direct;
    direct.Key(client, sizeof client);
    for (int i = 0; i < 32; ++i)
        ASSERT_EQ(fromChallenges.Decrypt(static_cast<unsigned char>(i)), direct.Decrypt(static_cast<unsigned char>(i)));
    const unsigned char server[3] = {1, 2, 3};
    ListStreamCipher mixed;
    mixed.KeyFromChallenges(client, server, sizeof server, "gT4qZp");
    ListStreamCipher again;
    again.Key(client, sizeof client);
    int differing = 0;
    // Decrypting the same byte 32 times exposes the two keystreams; at least one differing byte
    // shows that the server challenge affected the key.
    for (int i = 0; i < 32; ++i)
        differing += mixed.Decrypt(7) != again.Decrypt(7) ? 1 : 0;
    EXPECT_GT(differing, 0) << "the server challenge changes the key";
}

} // namespace
} // namespace GAME
