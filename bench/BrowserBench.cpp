// Server browsing: list streams of 1,000 to 100,000 servers parsed and deciphered against
// deciphering alone ("parse_vs_decipher"; "us_per_server" stays the same at every size when
// parsing is linear); deletions pushed by the master into lists of 100 to 100,000 servers
// ("us_per_deletion", the same at every size when a deletion does not depend on the list's
// length), and the same deletions looked up by the list's owner in its event callback
// (BM_PushedDeletionLookedUp, 1,000 to 100,000 servers, "us_per_deletion" likewise flat); 10,000
// records of 12 keys interned against the same pairs in one std::unordered_map of strings per
// record ("interning_vs_unordered_map"); and a 100,000-server list whose every server
// the browser queues for a query, against the list alone ("queueing_vs_list"). Every ratio is
// the first side's cost over the second's, the median of rounds in which the two sides take
// turns, each with memory of its own (PairedRounds.h).
#include "online/browser/ListStreamCipher.h"
#include "online/browser/MasterList.h"
#include "online/browser/ServerBrowser.h"
#include "online/browser/ServerRecord.h"

#include "PairedRounds.h"

#include <arpa/inet.h>

#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace {

constexpr int kServers = 10000;
constexpr int kKeys = 12;
const unsigned char kChallenge[8] = {'!', 'a', 'B', 'c', 'D', 'e', 'F', 'g'};
const char* const kKeyNames[kKeys] = {"hostname", "mapname", "numplayers", "maxplayers", "gametype", "gamever",
                                      "hostport", "password", "gamemode", "custom_game_key", "custom_difficulty_key",
                                      "custom_locked_key"};

// The plain stream: own address, a key list of three string keys and two numbers, two frequent
// values, the entries and the end marker.
std::string PlainStream(int servers)
{
    std::string plain("\x7F\x00\x00\x01\x19\x64", 6);
    plain += '\x05';
    for (const char* key : {"hostname", "mapname", "gametype"})
        plain += std::string(1, '\0') + key + '\0';
    plain += std::string("\x01numplayers", 11) + '\0' + std::string("\x02maxplayers", 11) + '\0';
    plain += std::string("\x02") + "Sunken Vault" + '\0' + "Ashen Keep" + '\0';
    for (int i = 0; i < servers; ++i) {
        plain += '\x51';
        const std::uint32_t address = htonl(0x0A000000u + static_cast<std::uint32_t>(i));
        plain.append(reinterpret_cast<const char*>(&address), 4);
        const std::uint16_t port = htons(static_cast<std::uint16_t>(20000 + i % 1000));
        plain.append(reinterpret_cast<const char*>(&port), 2);
        plain += '\xFF' + ("Server number " + std::to_string(i)) + '\0';
        plain += static_cast<char>(i % 2);
        plain += '\xFF' + std::string("coop") + '\0';
        plain += static_cast<char>(i % 9);
        plain += std::string("\x00\x08", 2);
    }
    plain += std::string("\x00\xFF\xFF\xFF\xFF", 5);
    return plain;
}

std::string Encipher(const std::string& plain)
{
    std::string cipher = plain;
    GAME::ListStreamCipher master;
    master.KeyFromChallenges(kChallenge, nullptr, 0, "gT4qZp");
    master.Encrypt(reinterpret_cast<unsigned char*>(cipher.data()), cipher.size());
    return cipher;
}

void FeedInPieces(GAME::MasterList& list, const std::string& stream)
{
    for (std::size_t at = 0; at < stream.size(); at += 4096)
        list.Feed(reinterpret_cast<const unsigned char*>(stream.data()) + at, std::min<std::size_t>(4096, stream.size() - at));
}

void BM_ListStreamParseVsDecipher(benchmark::State& state)
{
    const int servers = static_cast<int>(state.range(0));
    const std::string cipher = Encipher(PlainStream(servers));
    const std::string stream = std::string("\xEC\xEA", 2) + cipher;
    const auto parse = [&] {
        auto list = GAME::MasterList::Create("bench", "bench", "gT4qZp", 0, true, nullptr, nullptr);
        list->ExpectStream(0, kChallenge);
        const double seconds = GAME::Bench::WallSeconds([&] { FeedInPieces(*list, stream); });
        return list->ServerCount() == servers && list->GetState() == GAME::MasterList::kConnected ? seconds : -1.0;
    };
    const auto decipher = [&] {
        std::string copy = cipher;
        GAME::ListStreamCipher alone;
        alone.KeyFromChallenges(kChallenge, nullptr, 0, "gT4qZp");
        const double seconds =
            GAME::Bench::WallSeconds([&] { alone.Decrypt(reinterpret_cast<unsigned char*>(copy.data()), copy.size()); });
        benchmark::DoNotOptimize(copy.data());
        // The same bytes as the list read, deciphered whole.
        return copy.size() == stream.size() - 2 ? seconds : -1.0;
    };
    const auto result = GAME::Bench::RunPairedBenchmark(state, "the stream did not parse whole", parse, decipher);
    if (!result)
        return;
    state.counters["stream_bytes"] = static_cast<double>(stream.size());
    state.counters["parse_ms"] = result->aSeconds * 1000;
    state.counters["decipher_ms"] = result->bSeconds * 1000;
    state.counters["us_per_server"] = 1e6 * result->aSeconds / servers;
    state.counters["parse_vs_decipher"] = result->ratio;
    state.counters["rounds"] = result->rounds;
}
BENCHMARK(BM_ListStreamParseVsDecipher)
    ->Arg(1000)
    ->Arg(10000)
    ->Arg(100000)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// A list of the given size as the master streams it, then its deletions of every other server as
// the master pushes them.
struct PushedDeletions {
    std::string stream;
    std::string pushed;
    int deletions = 0;
};

PushedDeletions MakePushedDeletions(int servers)
{
    std::string messages;
    for (int i = 0; i < servers; i += 2) {
        const std::uint32_t address = htonl(0x0A000000u + static_cast<std::uint32_t>(i));
        const std::uint16_t port = htons(static_cast<std::uint16_t>(20000 + i % 1000));
        messages += std::string("\x00\x09\x04", 3);
        messages.append(reinterpret_cast<const char*>(&address), 4);
        messages.append(reinterpret_cast<const char*>(&port), 2);
    }
    // The deletions continue the cipher stream: encipher the whole and split it again.
    const std::string whole = Encipher(PlainStream(servers) + messages);
    PushedDeletions made;
    made.stream = std::string("\xEC\xEA", 2) + whole.substr(0, whole.size() - messages.size());
    made.pushed = whole.substr(whole.size() - messages.size());
    made.deletions = (servers + 1) / 2;
    return made;
}

// What the list's owner does when the master deletes a server: nothing, or look up the deleted
// server in its event callback (its position, and the record at that position), as a browser
// that keeps a view of the list does.
struct DeletionLookUps {
    int deleted = 0;
    int found = 0; // look-ups that gave the deleted record back
};

void LookUpDeleted(GAME::MasterList* list, int event, GAME::ServerRecord* server, void* owner)
{
    if (event != GAME::ML_SERVER_DELETED)
        return;
    auto& lookUps = *static_cast<DeletionLookUps*>(owner);
    ++lookUps.deleted;
    const int index = list->FindServer(server->publicAddress, server->publicPort);
    if (index >= 0 && list->Server(index) == server)
        ++lookUps.found;
}

// The pushed deletions (and the owner's look-ups, when it makes them) are timed.
void RunPushedDeletions(benchmark::State& state, bool lookUp)
{
    const int servers = static_cast<int>(state.range(0));
    const PushedDeletions made = MakePushedDeletions(servers);
    const int deletions = made.deletions;
    double seconds = 0;
    for (auto _ : state) {
        DeletionLookUps lookUps;
        auto list = GAME::MasterList::Create("bench", "bench", "gT4qZp", 0, true, lookUp ? &LookUpDeleted : nullptr,
                                             lookUp ? &lookUps : nullptr);
        list->ExpectStream(0, kChallenge);
        FeedInPieces(*list, made.stream);
        if (list->ServerCount() != servers) {
            state.SkipWithError("the stream did not parse");
            return;
        }
        const double round = GAME::Bench::WallSeconds([&] { FeedInPieces(*list, made.pushed); });
        // Every deleted server is gone (and was looked up) and every other one is still there, in its place.
        if ((lookUp && (lookUps.deleted != deletions || lookUps.found != deletions)) ||
            list->ServerCount() != servers - deletions || list->Server(0) == nullptr ||
            list->Server(0)->publicAddress != htonl(0x0A000001u)) {
            state.SkipWithError("a deletion was not looked up, or did not take its server out");
            return;
        }
        seconds += round;
        state.SetIterationTime(round);
    }
    state.counters["deletions"] = deletions;
    state.counters["us_per_deletion"] = 1e6 * seconds / (static_cast<double>(state.iterations()) * deletions);
}

void BM_PushedDeletion(benchmark::State& state)
{
    RunPushedDeletions(state, false);
}
BENCHMARK(BM_PushedDeletion)
    ->Arg(100)
    ->Arg(1000)
    ->Arg(10000)
    ->Arg(100000)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

void BM_PushedDeletionLookedUp(benchmark::State& state)
{
    RunPushedDeletions(state, true);
}
BENCHMARK(BM_PushedDeletionLookedUp)->Arg(1000)->Arg(10000)->Arg(100000)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_InternKeysVsUnorderedMap(benchmark::State& state)
{
    std::vector<std::string> values;
    for (int i = 0; i < kServers; ++i)
        values.push_back("value " + std::to_string(i % 500));
    const auto interning = [&] {
        std::vector<std::unique_ptr<GAME::ServerRecord>> records;
        records.reserve(kServers);
        const double seconds = GAME::Bench::WallSeconds([&] {
            for (int i = 0; i < kServers; ++i) {
                records.push_back(GAME::ServerRecord::Create(static_cast<std::uint32_t>(i), 0));
                for (const char* key : kKeyNames)
                    records.back()->AddKey(key, values[static_cast<std::size_t>(i)].c_str());
            }
            records.clear();
        });
        return seconds;
    };
    const auto maps = [&] {
        std::vector<std::unordered_map<std::string, std::string>> tables(kServers);
        std::size_t pairs = 0;
        const double seconds = GAME::Bench::WallSeconds([&] {
            for (int i = 0; i < kServers; ++i) {
                for (const char* key : kKeyNames)
                    tables[static_cast<std::size_t>(i)][key] = values[static_cast<std::size_t>(i)];
                pairs += tables[static_cast<std::size_t>(i)].size();
            }
            benchmark::DoNotOptimize(tables.data());
            tables.clear();
        });
        return pairs == std::size_t{kServers} * kKeys ? seconds : -1.0;
    };
    // Records check themselves: each must hold its twelve keys.
    auto record = GAME::ServerRecord::Create(1, 0);
    for (const char* key : kKeyNames)
        record->AddKey(key, "v");
    if (record->KeyCount() != kKeys) {
        state.SkipWithError("a record does not hold its keys");
        return;
    }
    const auto result = GAME::Bench::RunPairedBenchmark(state, "the maps do not hold every pair", interning, maps);
    if (!result)
        return;
    state.counters["interning_ms"] = result->aSeconds * 1000;
    state.counters["unordered_map_ms"] = result->bSeconds * 1000;
    state.counters["interning_vs_unordered_map"] = result->ratio;
    state.counters["rounds"] = result->rounds;
}
BENCHMARK(BM_InternKeysVsUnorderedMap)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

// The enciphered stream of a list of servers that answer direct queries, on loopback addresses
// (the queries that go are never answered), with nothing but addresses and ports.
std::string DirectServersStream(int servers)
{
    std::string plain("\x7F\x00\x00\x01\x19\x64", 6);
    plain += std::string(2, '\0'); // no keys, no frequent values
    for (int i = 0; i < servers; ++i) {
        plain += '\x11';
        const std::uint32_t address = htonl(0x7F010000u + static_cast<std::uint32_t>(i));
        plain.append(reinterpret_cast<const char*>(&address), 4);
        const std::uint16_t port = htons(static_cast<std::uint16_t>(20000 + i % 1000));
        plain.append(reinterpret_cast<const char*>(&port), 2);
    }
    plain += std::string("\x00\xFF\xFF\xFF\xFF", 5);
    GAME::ListStreamCipher master;
    master.KeyFromChallenges(kChallenge, nullptr, 0, "gT4qZp");
    master.Encrypt(reinterpret_cast<unsigned char*>(plain.data()), plain.size());
    return std::string("\xEC\xEA", 2) + plain;
}

// Each side parses the same stream of 100,000 servers and frees everything it made before the
// other side starts: the browser, which queues every server for a query as it arrives (ten
// queries in flight, the rest waiting in line), and the list alone.
void BM_BrowserQueueingVsList(benchmark::State& state)
{
    constexpr int kListed = 100000;
    const std::string stream = DirectServersStream(kListed);
    const auto browsing = [&] {
        auto browser = GAME::ServerBrowser::Create("bench", "bench", "gT4qZp", 0, 10, 1, true, nullptr, nullptr, nullptr);
        browser->List().ExpectStream(0, kChallenge);
        const double seconds = GAME::Bench::WallSeconds([&] { FeedInPieces(browser->List(), stream); });
        return browser->ServerCount() == kListed && browser->QueuedServerCount() == kListed ? seconds : -1.0;
    };
    const auto listing = [&] {
        auto list = GAME::MasterList::Create("bench", "bench", "gT4qZp", 0, true, nullptr, nullptr);
        list->ExpectStream(0, kChallenge);
        const double seconds = GAME::Bench::WallSeconds([&] { FeedInPieces(*list, stream); });
        return list->ServerCount() == kListed ? seconds : -1.0;
    };
    const auto result = GAME::Bench::RunPairedBenchmark(
        state, "a side did not list, or the browser did not queue, the whole list", browsing, listing);
    if (!result)
        return;
    state.counters["browser_ms"] = result->aSeconds * 1000;
    state.counters["list_ms"] = result->bSeconds * 1000;
    state.counters["queueing_vs_list"] = result->ratio;
    state.counters["rounds"] = result->rounds;
}
BENCHMARK(BM_BrowserQueueingVsList)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace
