// The master-list connection against the project's list master: listings, pushed changes,
// streams cut anywhere, and hostile masters.
#include "OnlineTestSupport.h"

#include "OnlineServers/ListMaster.h"
#include "OnlineServers/ListStreamWriter.h"

#include "online/AvailabilityCheck.h"
#include "online/browser/MasterList.h"
#include "online/browser/ServerRecord.h"

#include "online/browser/HoleIndex.h"
#include "online/browser/ListStreamCipher.h"

#include <gtest/gtest.h>

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <chrono>
#include <numeric>
#include <random>

namespace GAME {
namespace {

using Tools::ListMaster;
using Tools::ListStreamWriter;
using Value = ListStreamWriter::Value;

// The game the master is configured for in Settings; the unknown-game test uses another name to
// get the master's refusal.
constexpr const char* kGame = "kerravelon";
// The game's secret, given both to the master and to MasterList::Create; the deaf-master test keys
// its own cipher with it.
constexpr const char* kSecret = "gT4qZp";

// An address in network byte order, as Loopback builds it with port 0.
std::uint32_t Address(const char* dotted)
{
    return TestSupport::Loopback(0, dotted).sin_addr.s_addr;
}

// A list master over its own table of reported servers and one MasterList pointed at it; the
// events the list reports are recorded for the tests to compare.
class MasterListTest : public ::testing::Test {
protected:
    // master is built over table, which is declared before it and so already built; SetUp then
    // reads the master's port.
    MasterListTest() : master(table, nullptr, Settings()) {}

    static ListMaster::Settings Settings()
    {
        ListMaster::Settings settings;
        settings.games[kGame] = kSecret;
        return settings;
    }

    // Points the list master host and port at this master before the list is made; game version 7
    // is what NoServersGivesListComplete finds in the master's request.
    void SetUp() override
    {
        ASSERT_TRUE(master.IsOpen());
        OnlineConfig& settings = config.Edit();
        settings.listMasterHost = "127.0.0.1";
        settings.listMasterPort = master.Port();
        config.Apply(settings);
        list = MasterList::Create(kGame, kGame, kSecret, 7, true, &OnEvent, this);
        ASSERT_NE(list, nullptr);
    }

    // Records each event in order; on a deletion it can look the server up again while the list is
    // still deleting it, and can empty the whole list from inside the callback.
    static void OnEvent(MasterList* from, int event, ServerRecord* server, void* owner)
    {
        auto& test = *static_cast<MasterListTest*>(owner);
        test.events.push_back(event);
        if (event == ML_SERVER_DELETED && test.lookUpOnDelete) {
            const int index = from->FindServer(server->publicAddress, server->publicPort);
            test.deletedLookUps.push_back({index, index >= 0 && from->Server(index) == server});
        }
        if (event == ML_SERVER_DELETED && test.clearOnDelete)
            from->Clear();
    }

    // Polls the master and the list in turn until the list has its list, or an error, or nothing
    // moves any more.
    int Run(int polls = 400)
    {
        // The master is polled before the list in each round; the first result other than ML_OK
        // ends the run, and ML_OK after all rounds does not by itself mean the list arrived.
        for (int i = 0; i < polls; ++i) {
            master.Poll();
            const int result = list->Poll();
            if (result != ML_OK)
                return result;
        }
        return ML_OK;
    }

    // Any request gets the given plain stream back from the master, whatever it asked for.
    int RequestScripted(const std::string& plain, const char* keys = "\\hostname")
    {
        master.SetScript([plain](const ListMaster::Request&) { return plain; });
        EXPECT_EQ(list->Request(keys, "", 0, 0), ML_OK);
        return Run();
    }

    // A verified server of kGame with gamename, hostname and numplayers in that order; the push
    // test relies on numplayers being pairs[2].
    Tools::ReportedServer& Report(const char* dotted, int port, const std::string& hostname, int players)
    {
        Tools::ReportedServer& server = table.Add(TestSupport::Loopback(port, dotted));
        server.gameName = kGame;
        server.verified = true;
        server.pairs = {{"gamename", kGame}, {"hostname", hostname}, {"numplayers", std::to_string(players)}};
        table.Touch(server);
        return server;
    }

    TestSupport::ScopedOnlineConfig config;
    Tools::ReportedServerTable table;
    ListMaster master;
    std::unique_ptr<MasterList> list;
    std::vector<int> events;
    // Set by the deletion test to empty the list from the deletion callback.
    bool clearOnDelete = false;
    // What the callback finds of each server it is told is deleted.
    struct LookUp {
        int index;
        bool sameRecord; // Server(index) is the deleted record
    };
    // Turned on only by DeletedServersAreFoundInTheirCallback, after its listing.
    bool lookUpOnDelete = false;
    std::vector<LookUp> deletedLookUps;
};

using Tools::ReportedServer;

TEST_F(MasterListTest, NoServersGivesListComplete)
{
    // With no servers reported, the reply holds only this client's address and the end of the
    // list.
    ASSERT_EQ(list->Request("\\hostname\\numplayers", "", 0, 0), ML_OK);
    // Request returns at once; the list stays receiving until polls bring the reply.
    EXPECT_EQ(list->GetState(), MasterList::kReceiving);
    EXPECT_EQ(Run(), ML_OK);
    EXPECT_EQ(events, (std::vector<int>{ML_OWN_ADDRESS, ML_LIST_COMPLETE}));
    EXPECT_EQ(list->ServerCount(), 0);
    // After the list the connection stays open in kConnected rather than going idle.
    EXPECT_EQ(list->GetState(), MasterList::kConnected);
    EXPECT_EQ(list->GetOwnAddress(), Address("127.0.0.1"));
    EXPECT_EQ(list->GetBackendOptions(), 0x80);
    // The request as the master read it.
    ASSERT_EQ(master.Requests().size(), 1u);
    const ListMaster::Request& request = master.Requests()[0];
    EXPECT_EQ(request.gameVersion, 7u);
    EXPECT_EQ(request.queryGame, kGame);
    EXPECT_EQ(request.keyList, "\\hostname\\numplayers");
    // The client's challenge met the master's rule, which ClientChallengesFollowTheParityRule
    // checks on 500 more.
    EXPECT_TRUE(request.challengeFollowsRule);
}

TEST_F(MasterListTest, ClientChallengesFollowTheParityRule)
{
    // 500 fresh challenges, each checked by the master's own rule; a failure prints the 8 bytes.
    for (int i = 0; i < 500; ++i) {
        unsigned char challenge[8];
        MasterList::MakeClientChallenge(challenge);
        ASSERT_TRUE(ListMaster::ChallengeFollowsRule(challenge)) << std::string(challenge, challenge + 8);
    }
}

TEST_F(MasterListTest, ListsTheReportedServersThatPassTheFilter)
{
    Report("127.0.0.1", 4001, "Alpha", 3);
    Report("127.0.0.1", 4002, "Beta", 0);
    Report("127.0.0.1", 4003, "Gamma", 5).gameName = "othergame";
    // Alpha passes on its 3 players, Beta has the name but 0 players, Gamma reports another game;
    // one server back means and binds tighter than or, since read as (numplayers > 0 or hostname =
    // 'Beta') and numplayers = 1 the filter would pass nobody.
    ASSERT_EQ(list->Request("\\hostname\\numplayers", "numplayers > 0 or hostname = 'Beta' and numplayers = 1", 0, 0),
              ML_OK);
    EXPECT_EQ(Run(), ML_OK);
    ASSERT_EQ(list->ServerCount(), 1);
    const ServerRecord* alpha = list->Server(0);
    EXPECT_STREQ(alpha->GetValue("hostname"), "Alpha");
    EXPECT_EQ(alpha->GetValueInt("numplayers", -1), 3);
    EXPECT_EQ(ServerRecordGetPublicPort(alpha), 4001);
    EXPECT_TRUE(ServerRecordIsDirectlyReachable(alpha));
    // Alpha came with values for the asked keys, so its state carries the basic-keys bits.
    EXPECT_EQ(alpha->state & ServerRecord::kBasicKeys, ServerRecord::kBasicKeys);
}

TEST_F(MasterListTest, BadFiltersAndUnknownGamesGetTheMastersError)
{
    // Each filter is malformed; the master's error reaches the list, which reports ML_ERROR, then
    // ML_DISCONNECTED, and keeps a message containing "expected".
    for (const char* filter : {"numplayers >", "hostname = 'x' and", "x = 1; drop", "'a' = 1"}) {
        events.clear();
        ASSERT_EQ(list->Request("\\hostname", filter, 0, 0), ML_OK);
        EXPECT_EQ(Run(), ML_CONNECTION_FAILED) << filter;
        EXPECT_EQ(events, (std::vector<int>{ML_ERROR, ML_DISCONNECTED})) << filter;
        EXPECT_NE(list->GetLastError().find("expected"), std::string::npos) << list->GetLastError();
    }
    auto other = MasterList::Create("nogame", "nogame", "k", 0, true, &OnEvent, this);
    ASSERT_EQ(other->Request("", "", 0, 0), ML_OK);
    // Polled by hand for up to 50 rounds, since Run works only on the fixture's own list.
    for (int i = 0; i < 50 && other->GetState() != MasterList::kIdle; ++i) {
        master.Poll();
        other->Poll();
    }
    EXPECT_EQ(other->GetLastError(), "unknown game 'nogame'");
}

// The plain stream of a listing with every sort of entry.
std::string FlagStream()
{
    // Four entries; basic's values follow the key list's order, so Frequent(1) is mapname's
    // "Vault", "inline" is hostname and the numbers fill numplayers and maxplayers.
    ListStreamWriter::Entry plain;
    plain.flags = 0x01;
    plain.address = Address("10.0.0.1");
    ListStreamWriter::Entry ports;
    // This entry carries a port, a private address and port and an ICMP address, all of which
    // EntryFlagTable finds in the record.
    ports.flags = 0x10 | 0x20 | 0x02 | 0x08;
    ports.address = Address("10.0.0.2");
    ports.port = htons(5000);
    ports.privateAddress = Address("192.168.1.2");
    ports.privatePort = htons(5001);
    ports.icmpAddress = Address("10.0.0.99");
    ListStreamWriter::Entry basic;
    basic.flags = 0x11 | 0x40;
    basic.address = Address("10.0.0.3");
    basic.port = htons(5002);
    basic.values = {{0, Value::Frequent(1)}, {0, Value::Text("inline")}, {1, Value::Num(200)}, {2, Value::Num(40000)}};
    ListStreamWriter::Entry full;
    // full carries its values as name-value pairs rather than in key-list order.
    full.flags = 0x11 | 0x80;
    full.address = Address("10.0.0.4");
    full.port = htons(5003);
    full.pairs = {{"hostname", "Full"}, {"mapname", "Vault"}};
    return ListStreamWriter()
        .OwnAddress(Address("127.0.0.5"), htons(6500))
        .KeyList({{0, "mapname"}, {0, "hostname"}, {1, "numplayers"}, {2, "maxplayers"}})
        .FrequentValues({"Sunken", "Vault"})
        .Server(plain)
        .Server(ports)
        .Server(basic)
        .Server(full)
        .End()
        .Bytes();
}

TEST_F(MasterListTest, EntryFlagTable)
{
    ASSERT_EQ(RequestScripted(FlagStream()), ML_OK);
    ASSERT_EQ(list->ServerCount(), 4);
    const ServerRecord* plain = list->Server(0);
    EXPECT_EQ(plain->publicPort, htons(6500)) << "a missing port is the stream's default";
    EXPECT_EQ(plain->KeyCount(), 0);
    // The plain entry carries no values, so neither of the state's two lowest bits is set.
    EXPECT_EQ(plain->state & 0x03, 0);
    const ServerRecord* ports = list->Server(1);
    EXPECT_EQ(ports->publicPort, htons(5000));
    EXPECT_EQ(ports->privateAddress, Address("192.168.1.2"));
    EXPECT_EQ(ports->privatePort, htons(5001));
    EXPECT_EQ(ports->icmpAddress, Address("10.0.0.99"));
    EXPECT_TRUE(ServerRecordHasLanAddress(ports));
    // The ports entry has a LAN address and is not directly reachable.
    EXPECT_FALSE(ServerRecordIsDirectlyReachable(ports));
    const ServerRecord* basic = list->Server(2);
    EXPECT_STREQ(basic->GetValue("mapname"), "Vault");
    EXPECT_STREQ(basic->GetValue("hostname"), "inline");
    EXPECT_STREQ(basic->GetValue("numplayers"), "200");
    EXPECT_STREQ(basic->GetValue("maxplayers"), "40000");
    // The entry with values gets kBasicKeys; the one with pairs, below, gets kFullKeys.
    EXPECT_EQ(basic->state & 0x03, ServerRecord::kBasicKeys);
    const ServerRecord* full = list->Server(3);
    EXPECT_STREQ(full->GetValue("mapname"), "Vault");
    EXPECT_EQ(full->state & 0x03, ServerRecord::kFullKeys);
    // The own address came from the stream, not from the connection.
    EXPECT_EQ(list->GetOwnAddress(), Address("127.0.0.5"));
    EXPECT_EQ(events.back(), ML_LIST_COMPLETE);
}

// A snapshot of the records, to compare deliveries.
std::vector<std::string> Describe(const MasterList& list)
{
    // One line per record: address, port, flags, state, private address, then hostname, mapname,
    // numplayers and maxplayers, with "-" for a missing value.
    std::vector<std::string> records;
    for (int i = 0; i < list.ServerCount(); ++i) {
        const ServerRecord* record = list.Server(i);
        std::string text = std::to_string(record->publicAddress) + ":" + std::to_string(record->publicPort) + " " +
                           std::to_string(record->flags) + " " + std::to_string(record->state) + " " +
                           std::to_string(record->privateAddress);
        for (const char* key : {"hostname", "mapname", "numplayers", "maxplayers"})
            text += std::string(" ") + (record->GetValue(key) != nullptr ? record->GetValue(key) : "-");
        records.push_back(text);
    }
    return records;
}

TEST_F(MasterListTest, AStreamCutAnywhereGivesTheRecordsOfOneDelivery)
{
    // 120 entries whose flags vary with i % 3 and i % 5 and whose mapname alternates: i = 8 takes
    // frequent value 0, i = 6 frequent value 1 and i = 7 the text "mmmmmmm".
    ListStreamWriter stream;
    stream.OwnAddress(Address("127.0.0.1"), htons(6500))
        .KeyList({{0, "hostname"}, {1, "numplayers"}, {2, "maxplayers"}, {0, "mapname"}})
        .FrequentValues({"Sunken Vault", "Ashen Keep"});
    // A fixed seed, so the random cuts fall in the same places in every run.
    std::mt19937 random(3);
    for (int i = 0; i < 120; ++i) {
        ListStreamWriter::Entry entry;
        entry.flags = static_cast<unsigned char>(0x01 | 0x10 | 0x40 | (i % 3 == 0 ? 0x22 : 0) | (i % 5 == 0 ? 0x80 : 0));
        entry.address = htonl(0x0A000000u + static_cast<std::uint32_t>(i));
        entry.port = htons(static_cast<std::uint16_t>(3000 + i));
        entry.privateAddress = htonl(0xC0A80000u + static_cast<std::uint32_t>(i));
        entry.privatePort = htons(4000);
        entry.values = {{0, Value::Text("host " + std::to_string(i))},
                        {1, Value::Num(i % 9)},
                        {2, Value::Num(1000 + i)},
                        {0, i % 2 == 0 ? Value::Frequent(i % 4 == 0 ? 0 : 1) : Value::Text(std::string(i, 'm'))}};
        entry.pairs = {{"gamever", "1." + std::to_string(i)}};
        stream.Server(entry);
    }
    stream.End();
    // The whole stream in one delivery gives the reference each later delivery must match.
    ASSERT_EQ(RequestScripted(stream.Bytes()), ML_OK);
    const std::vector<std::string> whole = Describe(*list);
    ASSERT_EQ(whole.size(), 120u);
    for (const std::size_t chunk : {1, 2, 3, 7, 64, 1000}) {
        SCOPED_TRACE(chunk);
        // Emptied first so each delivery rebuilds all 120 records.
        list->Clear();
        master.SetChunkSize(chunk);
        ASSERT_EQ(list->Request("\\hostname", "", 0, 0), ML_OK);
        // Polls until the list leaves kReceiving; every poll on the way must return ML_OK.
        for (int i = 0; i < 20000 && list->GetState() == MasterList::kReceiving; ++i) {
            master.Poll();
            ASSERT_EQ(list->Poll(), ML_OK);
        }
        EXPECT_EQ(Describe(*list), whole);
    }
    // Cut at random points: every poll hands over a piece of another size.
    list->Clear();
    master.SetChunkSize(1);
    ASSERT_EQ(list->Request("\\hostname", "", 0, 0), ML_OK);
    for (int i = 0; i < 20000 && list->GetState() == MasterList::kReceiving; ++i) {
        // A new size from 1 to 300 bytes before each master poll.
        master.SetChunkSize(1 + random() % 300);
        master.Poll();
        ASSERT_EQ(list->Poll(), ML_OK);
    }
    EXPECT_EQ(Describe(*list), whole);
}

TEST_F(MasterListTest, PushedAddUpdateDeleteAndKeepAlive)
{
    Report("127.0.0.1", 4001, "Alpha", 1);
    ASSERT_EQ(list->Request("\\hostname\\numplayers", "", 0, 0), ML_OK);
    // After the listing the connection stays open, and the master's later changes arrive on it.
    ASSERT_EQ(Run(20), ML_OK);
    ASSERT_EQ(list->ServerCount(), 1);
    events.clear();
    // A new server: added, then updated with its values.
    Report("127.0.0.1", 4002, "Beta", 2);
    Run(5);
    EXPECT_EQ(events, (std::vector<int>{ML_SERVER_ADDED, ML_SERVER_UPDATED}));
    ASSERT_EQ(list->ServerCount(), 2);
    EXPECT_STREQ(list->Server(1)->GetValue("hostname"), "Beta");
    // A change of a known one.
    events.clear();
    ReportedServer* alpha = table.Find(TestSupport::Loopback(4001));
    // pairs[2] is numplayers, as Report builds it.
    alpha->pairs[2].second = "6";
    table.Touch(*alpha);
    Run(5);
    EXPECT_EQ(events, (std::vector<int>{ML_SERVER_UPDATED}));
    EXPECT_EQ(list->Server(0)->GetValueInt("numplayers", 0), 6);
    // A server that stops reporting is deleted.
    events.clear();
    table.Remove(TestSupport::Loopback(4002));
    Run(5);
    EXPECT_EQ(events, (std::vector<int>{ML_SERVER_DELETED}));
    EXPECT_EQ(list->ServerCount(), 1);
    // A keep-alive comes back byte for byte.
    master.SendKeepAlive(std::string("ping\0\x01\xFF", 7));
    Run(5);
    ASSERT_EQ(master.Echoes().size(), 1u);
    // The payload holds a NUL, 0x01 and 0xFF, so it must travel as bytes; the echo is 10 bytes, a
    // three-byte prefix and the seven payload bytes as sent.
    EXPECT_EQ(master.Echoes()[0], std::string("\x00\x0A\x03ping\0\x01\xFF", 10));
    // Unknown kinds and deletions of unknown servers change nothing.
    events.clear();
    // Kind 4 carries deletions, as in the batch tests; this one names alpha's address with port
    // 257 (bytes 01 01), which no listed server has.
    std::string unknown(reinterpret_cast<const char*>(&alpha->address.sin_addr.s_addr), 4);
    unknown += "\x01\x01";
    // Kinds 9 and 5 are passed over; none of the three messages may raise an event or remove
    // alpha.
    master.SendPlain(0, ListStreamWriter().Message(4, unknown).Message(9, "whatever").Message(5, "").Bytes());
    EXPECT_EQ(Run(5), ML_OK);
    EXPECT_TRUE(events.empty());
    EXPECT_EQ(list->ServerCount(), 1);
}

// Server i of the numbered servers the deletion tests list: its address and port (in network
// order), its entry in a list stream, and the pushed message that deletes it.
std::uint32_t AddressOf(int i)
{
    return htonl(0x0A000000u + static_cast<std::uint32_t>(i));
}

std::uint16_t PortOf(int i)
{
    // 3000 + i in network order.
    return htons(static_cast<std::uint16_t>(3000 + i));
}

// Only an address and a port: no values or pairs.
ListStreamWriter::Entry EntryOf(int i)
{
    ListStreamWriter::Entry entry;
    entry.flags = 0x11;
    entry.address = AddressOf(i);
    entry.port = PortOf(i);
    return entry;
}

// The 4 address bytes then the 2 port bytes as they lie in memory, both already in network order.
std::string Deletion(int i)
{
    const std::uint32_t address = AddressOf(i);
    const std::uint16_t port = PortOf(i);
    return std::string(reinterpret_cast<const char*>(&address), 4) + std::string(reinterpret_cast<const char*>(&port), 2);
}

// A whole list stream of servers 0 to count - 1, in that order.
std::string ListOfNumbered(int count)
{
    // Empty key and frequent-value lists, so the entries carry nothing but address and port.
    ListStreamWriter stream;
    stream.OwnAddress(Address("127.0.0.1"), htons(6500)).KeyList({}).FrequentValues({});
    for (int i = 0; i < count; ++i)
        stream.Server(EntryOf(i));
    return stream.End().Bytes();
}

// Pushed deletions, in batches that leave few or many holes, each checked against a plain model
// of the list: the rest keep the master's order and every index lookup agrees with it.
TEST_F(MasterListTest, PushedDeletionsKeepTheRestInOrder)
{
    // 60 servers; model holds the numbers of the servers the list should hold, in list order.
    constexpr int kServers = 60;
    std::vector<int> model(kServers);
    std::iota(model.begin(), model.end(), 0);
    // An empty key list is asked for, matching the stream.
    ASSERT_EQ(RequestScripted(ListOfNumbered(kServers), ""), ML_OK);
    ASSERT_EQ(list->ServerCount(), kServers);

    // Every index must hold the model's server there, FindServer must give that index back, and
    // the index one past the end must give null.
    const auto expectModel = [&](const char* step) {
        SCOPED_TRACE(step);
        ASSERT_EQ(list->ServerCount(), static_cast<int>(model.size()));
        for (int index = 0; index < static_cast<int>(model.size()); ++index) {
            const int server = model[static_cast<std::size_t>(index)];
            ASSERT_EQ(list->Server(index)->publicAddress, AddressOf(server)) << index;
            ASSERT_EQ(list->FindServer(AddressOf(server), PortOf(server)), index) << server;
        }
        EXPECT_EQ(list->Server(static_cast<int>(model.size())), nullptr);
    };
    // The first, the last, a run in the middle, a server unknown to the list, then more than
    // half of what is left, then a server pushed as new, then the rest but one.
    const std::vector<std::vector<int>> batches = {
        {0, kServers - 1, 20, 21, 22, 23, kServers + 5},
        {1, 3, 5, 7, 9, 11, 13, 15, 17, 19, 25, 27, 29, 31, 33, 35, 37, 39, 41, 43, 45, 47, 49, 51, 53, 55, 57},
        {},
        {2, 4, 6, 8, 10, 12, 14, 16, 18, 24, 26, 28, 30, 32, 34, 36, 38, 40, 42, 44, 46, 48, 50, 52, 54, 56, kServers},
    };
    // Batch 0 takes 0, 59, 20 to 23 and the unknown 65; batch 1 the odd servers left; batch 2
    // pushes server 60 as new; batch 3 the even servers left and 60, so only 58 remains.
    for (std::size_t b = 0; b < batches.size(); ++b) {
        events.clear();
        ListStreamWriter pushed;
        // The empty batch stands for a pushed new server, sent as message kind 2.
        if (batches[b].empty())
            pushed.Message(2, ListStreamWriter::EntryBytes(EntryOf(kServers), true));
        for (const int server : batches[b])
            pushed.Message(4, Deletion(server));
        master.SendPlain(0, pushed.Bytes());
        ASSERT_EQ(Run(5), ML_OK);
        // Counts only the servers the model still held, so the unknown 65 raises no deletion
        // event.
        int deleted = 0;
        for (const int server : batches[b]) {
            const auto found = std::find(model.begin(), model.end(), server);
            if (found != model.end()) {
                model.erase(found);
                ++deleted;
            }
            // After its batch no deleted or unknown server can be found.
            EXPECT_EQ(list->FindServer(AddressOf(server), PortOf(server)), -1) << server;
        }
        // A pushed server joins at the end of the list.
        if (batches[b].empty())
            model.push_back(kServers);
        EXPECT_EQ(std::count(events.begin(), events.end(), ML_SERVER_DELETED), deleted) << b;
        expectModel(("batch " + std::to_string(b)).c_str());
    }
    ASSERT_EQ(model, std::vector<int>{58});
    // A host that empties the list when it hears of a deletion leaves nothing behind.
    clearOnDelete = true;
    // The deletion callback empties the list mid-delivery; the list must end with no records and
    // nothing at index 0.
    master.SendPlain(0, ListStreamWriter().Message(4, Deletion(58)).Bytes());
    ASSERT_EQ(Run(5), ML_OK);
    EXPECT_EQ(list->ServerCount(), 0);
    EXPECT_EQ(list->Server(0), nullptr);
}

// An owner that looks up each server it is told is deleted, while earlier deletions have left
// holes: it finds the server where the master's order puts it among those left.
TEST_F(MasterListTest, DeletedServersAreFoundInTheirCallback)
{
    // 40 servers, deleted in one push; expected holds the index each server has in the model just
    // before its own deletion.
    constexpr int kServers = 40;
    std::vector<int> model(kServers);
    std::iota(model.begin(), model.end(), 0);
    ASSERT_EQ(RequestScripted(ListOfNumbered(kServers), ""), ML_OK);

    // Every other server from the middle on, then the first, the last and a run at the front:
    // holes before, after and between the servers looked up, and a packing on the way.
    std::vector<int> order;
    // 15, 17 and so on up to 37: twelve servers.
    for (int i = 15; i < kServers - 1; i += 2)
        order.push_back(i);
    for (int i : {0, kServers - 1, 1, 2, 3, 4, 5, 6, 7, 8, 9})
        order.push_back(i);
    ListStreamWriter pushed;
    std::vector<int> expected;
    for (const int server : order) {
        pushed.Message(4, Deletion(server));
        const auto at = std::find(model.begin(), model.end(), server);
        // So 15 is expected at index 15, then 17 at 16 since 15 is gone; once the twelve and
        // server 0 are gone, 39 is at index 26.
        expected.push_back(static_cast<int>(at - model.begin()));
        model.erase(at);
    }
    // Turned on only now, so the listing itself leaves no lookups.
    lookUpOnDelete = true;
    master.SendPlain(0, pushed.Bytes());
    ASSERT_EQ(Run(5), ML_OK);

    ASSERT_EQ(deletedLookUps.size(), order.size());
    for (std::size_t i = 0; i < order.size(); ++i) {
        EXPECT_EQ(deletedLookUps[i].index, expected[i]) << "server " << order[i];
        // FindServer's index leads to the very record being deleted, so it is found before it is
        // taken out.
        EXPECT_TRUE(deletedLookUps[i].sameRecord) << "server " << order[i];
    }
    ASSERT_EQ(list->ServerCount(), static_cast<int>(model.size()));
    for (std::size_t index = 0; index < model.size(); ++index)
        EXPECT_EQ(list->Server(static_cast<int>(index))->publicAddress, AddressOf(model[index])) << index;
}

// The hole index against a plain array of flags, through slots added, holed and taken off the
// end in a seeded mix, each state checked in both directions.
TEST(HoleIndex, AgreesWithAPlainModel)
{
    // From 0 to 129 slots, with no, few, most or all slots made holes.
    struct Case {
        const char* name;
        int slots;
        int holePercent;
    };
    const Case cases[] = {{"empty", 0, 0}, {"one", 1, 100}, {"no holes", 37, 0}, {"few holes", 64, 10},
                          {"most holes", 129, 90}, {"all holes", 33, 100}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh generator with the same seed for each case.
        std::mt19937 random(7);
        HoleIndex index;
        std::vector<bool> hole;
        // Size must match, HolesBefore(slot) must count holes strictly below slot (checked on
        // holes too), and SlotOfLive(k) must give the slot of the k-th live slot, or -1 past the
        // last one or for -1.
        const auto check = [&] {
            ASSERT_EQ(index.Size(), static_cast<int>(hole.size()));
            int holes = 0;
            int live = 0;
            for (int slot = 0; slot < static_cast<int>(hole.size()); ++slot) {
                ASSERT_EQ(index.HolesBefore(slot), holes) << slot;
                if (hole[static_cast<std::size_t>(slot)]) {
                    ++holes;
                    continue;
                }
                ASSERT_EQ(index.SlotOfLive(live++), slot);
            }
            EXPECT_EQ(index.SlotOfLive(live), -1);
            EXPECT_EQ(index.SlotOfLive(-1), -1);
        };
        for (int i = 0; i < c.slots; ++i) {
            index.PushBack();
            hole.push_back(false);
        }
        for (int slot = 0; slot < c.slots; ++slot) {
            // A percent of 0 makes no holes and one of 100 makes every slot a hole.
            if (static_cast<int>(random() % 100) < c.holePercent) {
                index.MarkHole(slot);
                hole[static_cast<std::size_t>(slot)] = true;
            }
        }
        check();
        // Taken off the end and added again over holes below.
        for (int i = 0; i < 5 && !hole.empty(); ++i) {
            // At most 5 slots come off the end, fewer if it empties first, then 9 live ones go on
            // above any holes still below.
            index.PopBack();
            hole.pop_back();
        }
        for (int i = 0; i < 9; ++i) {
            index.PushBack();
            hole.push_back(false);
        }
        check();
        // Reset to the same size leaves every slot live.
        index.Reset(static_cast<int>(hole.size()));
        hole.assign(hole.size(), false);
        check();
    }
}

TEST_F(MasterListTest, AnErrorAddressEndsTheStreamWithItsText)
{
    // The error text ends in a bell, CR and LF that the list leaves out of its message.
    ASSERT_EQ(RequestScripted(ListStreamWriter().Error("Too many requests\x07\r\n").Bytes()), ML_OK);
    EXPECT_EQ(list->GetLastError(), "Too many requests");
    // The same message, as UTF-16.
    EXPECT_EQ(list->GetLastErrorW(), u"Too many requests");
    EXPECT_EQ(events, std::vector<int>{ML_ERROR});
}

// A master that listens on 127.0.0.1 and does only what the test says: it may never accept, or
// accept and never read.
class HeldMaster {
public:
    // The receive buffer is set before listen; if binding or listening fails, the socket is
    // closed.
    explicit HeldMaster(int receiveBuffer = 0) : listener_(SocketHandle::OpenTcp())
    {
        if (receiveBuffer > 0)
            setsockopt(listener_.Get(), SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
        // A backlog of 0 queues one connection; the system drops the first packet of the next.
        if (!listener_.Bind(htonl(INADDR_LOOPBACK), 0) || listen(listener_.Get(), 0) != 0)
            listener_.Close();
    }
    // The port the system picked at Bind.
    int Port() const { return listener_.GetLocalPort(); }
    // Fills the queue of connections that nobody accepts.
    void Fill()
    {
        // Two connections: one that the backlog of 0 queues, and one more that stays waiting.
        for (int i = 0; i < 2; ++i) {
            SocketHandle queued = SocketHandle::OpenTcp();
            const sockaddr_in to = TestSupport::Loopback(Port());
            connect(queued.Get(), reinterpret_cast<const sockaddr*>(&to), sizeof to);
            queued_.push_back(std::move(queued));
        }
        poll(nullptr, 0, 50); // the first one's handshake
    }
    // Takes one waiting connection without blocking; when none waits the handle is not valid,
    // which the caller's IsValid loop checks.
    SocketHandle Accept() { return SocketHandle(accept4(listener_.Get(), nullptr, nullptr, SOCK_NONBLOCK)); }

private:
    SocketHandle listener_;
    // Holds the queued client sockets for the object's life, so the queue stays full.
    std::vector<SocketHandle> queued_;
};

TEST_F(MasterListTest, ARequestNeverWaitsForAMasterWhoseQueueIsFull)
{
    TestSupport::OnlineClock clock;
    HeldMaster full;
    full.Fill();
    // A copy of the active config, changed and applied like the fixture's own.
    OnlineConfig settings = GetOnlineConfig();
    settings.listMasterPort = full.Port();
    // A one-second limit on the connection attempt, run out on the test clock below.
    settings.listConnectTimeoutMs = 1000;
    config.Apply(settings);
    ASSERT_EQ(list->Request("\\hostname", "", 0, 0), ML_OK) << "the connection is made by later polls";
    EXPECT_TRUE(list->IsConnecting());
    EXPECT_EQ(list->GetState(), MasterList::kReceiving);
    // The first poll finds the attempt still open and raises nothing.
    EXPECT_EQ(list->Poll(), ML_OK);
    EXPECT_TRUE(events.empty());
    // One millisecond past the 1000 ms limit.
    clock.Advance(1001);
    EXPECT_EQ(list->Poll(), ML_CONNECTION_FAILED);
    EXPECT_EQ(events, (std::vector<int>{ML_ERROR, ML_DISCONNECTED}));
    // After failing, the list is idle and no longer connecting.
    EXPECT_EQ(list->GetLastError(), "The list master could not be reached.");
    EXPECT_EQ(list->GetState(), MasterList::kIdle);
    EXPECT_FALSE(list->IsConnecting());
}

// The master sends keep-alives and never reads their echoes: the list keeps what its socket does
// not take, never waiting for it, and gives the master up once too much is left unread.
TEST_F(MasterListTest, AMasterThatNeverReadsNeverHoldsUpAPoll)
{
    // A 4096-byte receive buffer fills fast once the echoes go unread.
    HeldMaster deaf(4096);
    OnlineConfig settings = GetOnlineConfig();
    settings.listMasterPort = deaf.Port();
    settings.listConnectTimeoutMs = 3000; // how long a poll once waited for the socket
    config.Apply(settings);
    // kNoServerList: the connection and its header only, no listing.
    ASSERT_EQ(list->Request("", "", MasterList::kNoServerList, 0), ML_OK);
    SocketHandle master;
    // Polls the list so it connects and tries to accept after each poll, up to 200 rounds 1 ms
    // apart.
    for (int i = 0; i < 200 && !master.IsValid(); ++i) {
        ASSERT_EQ(list->Poll(), ML_OK);
        master = deaf.Accept();
        poll(nullptr, 0, 1);
    }
    ASSERT_TRUE(master.IsValid());
    // The header in clear, then this client's address, enciphered; no list was asked for.
    const unsigned char serverChallenge[] = {'q', 'u', 'i', 'e', 't'};
    ListStreamCipher cipher;
    // Keyed from the list's own challenge, the server challenge and the secret, so the list can
    // read what follows.
    cipher.KeyFromChallenges(list->GetClientChallenge(), serverChallenge, sizeof serverChallenge, kSecret);
    const auto enciphered = [&cipher](std::string plain) {
        cipher.Encrypt(reinterpret_cast<unsigned char*>(plain.data()), plain.size());
        return plain;
    };
    // Four fixed bytes, the challenge's length combined with a fixed byte, the challenge itself,
    // then the enciphered own-address record.
    std::string out = std::string("\xEF\x00\x00\x00", 4) + static_cast<char>(sizeof serverChallenge ^ 0xEA) +
                      std::string(reinterpret_cast<const char*>(serverChallenge), sizeof serverChallenge) +
                      enciphered(ListStreamWriter().OwnAddress(Address("127.0.0.1"), 0).Bytes());
    // A keep-alive with 4000 bytes of payload; each one the list echoes adds to what the master
    // never reads.
    const std::string keepAlive = ListStreamWriter().Message(3, std::string(4000, 'k')).Bytes();
    auto slowest = std::chrono::steady_clock::duration::zero();
    int result = ML_OK;
    for (int round = 0; round < 20000 && result == ML_OK; ++round) {
        // More keep-alives are added only while under 65536 bytes wait to be sent.
        if (out.size() < 65536)
            out += enciphered(keepAlive);
        // Sends what the socket takes without waiting; MSG_NOSIGNAL keeps a closed connection from
        // raising SIGPIPE.
        const ssize_t sent = send(master.Get(), out.data(), out.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (sent > 0)
            out.erase(0, static_cast<std::size_t>(sent));
        // Only the list's poll is timed.
        const auto start = std::chrono::steady_clock::now();
        result = list->Poll();
        slowest = std::max(slowest, std::chrono::steady_clock::now() - start);
    }
    // Every poll must take under a second, a third of the 3000 ms connect limit.
    EXPECT_LT(slowest, std::chrono::milliseconds(1000)) << "a poll waited for the socket";
    // The loop ends at the first failed poll, which must be the list giving the master up.
    EXPECT_EQ(result, ML_CONNECTION_FAILED) << "a master that reads nothing is given up";
    EXPECT_EQ(list->GetState(), MasterList::kIdle);
}

TEST(MasterListGate, RefusedWithoutAvailabilityOutsideLanMode)
{
    // After a reset, Create with false is refused.
    AvailabilityCheckReset();
    EXPECT_EQ(MasterList::Create(kGame, kGame, kSecret, 0, false, nullptr, nullptr), nullptr);
    AvailabilityCheckPoll(); // no check ran: "available"
    EXPECT_NE(MasterList::Create(kGame, kGame, kSecret, 0, false, nullptr, nullptr), nullptr);
    // Reset again so later tests start without this check's result.
    AvailabilityCheckReset();
}

} // namespace
} // namespace GAME
