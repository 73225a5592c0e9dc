// Server browsing: list streams of 2,500 to 25,000 servers parsed and deciphered against
// deciphering alone ("parse_vs_decipher"; "us_per_server" stays the same at every size when
// parsing is linear); 10,000 records of 12 keys interned against the same pairs in one
// std::unordered_map of strings per record ("interning_vs_unordered_map"); and a 100,000-server
// list whose every server the browser queues for a query, against the list alone
// ("queueing_vs_list").
#include "online/browser/ListStreamCipher.h"
#include "online/browser/MasterList.h"
#include "online/browser/ServerBrowser.h"
#include "online/browser/ServerRecord.h"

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

void BM_ListStreamParseVsDecipher(benchmark::State& state)
{
    const int servers = static_cast<int>(state.range(0));
    const std::string plain = PlainStream(servers);
    std::string cipher = plain;
    GAME::ListStreamCipher master;
    master.KeyFromChallenges(kChallenge, nullptr, 0, "gT4qZp");
    master.Encrypt(reinterpret_cast<unsigned char*>(cipher.data()), cipher.size());
    const std::string stream = std::string("\xEC\xEA", 2) + cipher;
    double parseSeconds = 0;
    double decipherSeconds = 0;
    for (auto _ : state) {
        auto list = GAME::MasterList::Create("bench", "bench", "gT4qZp", 0, true, nullptr, nullptr);
        list->ExpectStream(0, kChallenge);
        const auto start = std::chrono::steady_clock::now();
        for (std::size_t at = 0; at < stream.size(); at += 4096) {
            const std::size_t length = std::min<std::size_t>(4096, stream.size() - at);
            list->Feed(reinterpret_cast<const unsigned char*>(stream.data()) + at, length);
        }
        const auto middle = std::chrono::steady_clock::now();
        if (list->ServerCount() != servers) {
            state.SkipWithError("the stream did not parse");
            return;
        }
        std::string copy = cipher;
        GAME::ListStreamCipher alone;
        alone.KeyFromChallenges(kChallenge, nullptr, 0, "gT4qZp");
        const auto decipherStart = std::chrono::steady_clock::now();
        alone.Decrypt(reinterpret_cast<unsigned char*>(copy.data()), copy.size());
        const auto end = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(copy.data());
        parseSeconds += std::chrono::duration<double>(middle - start).count();
        decipherSeconds += std::chrono::duration<double>(end - decipherStart).count();
    }
    state.counters["stream_bytes"] = static_cast<double>(stream.size());
    state.counters["parse_ms"] = parseSeconds * 1000 / static_cast<double>(state.iterations());
    state.counters["decipher_ms"] = decipherSeconds * 1000 / static_cast<double>(state.iterations());
    state.counters["us_per_server"] = 1e6 * parseSeconds / (static_cast<double>(state.iterations()) * servers);
    state.counters["parse_vs_decipher"] = parseSeconds / decipherSeconds;
}
BENCHMARK(BM_ListStreamParseVsDecipher)->Arg(2500)->Arg(10000)->Arg(25000)->Unit(benchmark::kMillisecond);

void BM_InternKeysVsUnorderedMap(benchmark::State& state)
{
    std::vector<std::string> values;
    for (int i = 0; i < kServers; ++i)
        values.push_back("value " + std::to_string(i % 500));
    double internSeconds = 0;
    double mapSeconds = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        {
            std::vector<std::unique_ptr<GAME::ServerRecord>> records;
            records.reserve(kServers);
            for (int i = 0; i < kServers; ++i) {
                records.push_back(GAME::ServerRecord::Create(static_cast<std::uint32_t>(i), 0));
                for (const char* key : kKeyNames)
                    records.back()->AddKey(key, values[static_cast<std::size_t>(i)].c_str());
            }
        }
        const auto middle = std::chrono::steady_clock::now();
        {
            std::vector<std::unordered_map<std::string, std::string>> maps(kServers);
            for (int i = 0; i < kServers; ++i) {
                for (const char* key : kKeyNames)
                    maps[static_cast<std::size_t>(i)][key] = values[static_cast<std::size_t>(i)];
            }
            benchmark::DoNotOptimize(maps.data());
        }
        const auto end = std::chrono::steady_clock::now();
        internSeconds += std::chrono::duration<double>(middle - start).count();
        mapSeconds += std::chrono::duration<double>(end - middle).count();
    }
    state.counters["interning_ms"] = internSeconds * 1000 / static_cast<double>(state.iterations());
    state.counters["unordered_map_ms"] = mapSeconds * 1000 / static_cast<double>(state.iterations());
    state.counters["interning_vs_unordered_map"] = internSeconds / mapSeconds;
}
BENCHMARK(BM_InternKeysVsUnorderedMap)->Unit(benchmark::kMillisecond);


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

void FeedInPieces(GAME::MasterList& list, const std::string& stream)
{
    for (std::size_t at = 0; at < stream.size(); at += 4096)
        list.Feed(reinterpret_cast<const unsigned char*>(stream.data()) + at, std::min<std::size_t>(4096, stream.size() - at));
}

void BM_BrowserQueueingVsList(benchmark::State& state)
{
    constexpr int kListed = 100000;
    const std::string stream = DirectServersStream(kListed);
    double browserSeconds = 0;
    double listSeconds = 0;
    for (auto _ : state) {
        // Ten queries in flight, the rest waiting in line as the list arrives.
        auto browser = GAME::ServerBrowser::Create("bench", "bench", "gT4qZp", 0, 10, 1, true, nullptr, nullptr, nullptr);
        browser->List().ExpectStream(0, kChallenge);
        const auto start = std::chrono::steady_clock::now();
        FeedInPieces(browser->List(), stream);
        const auto middle = std::chrono::steady_clock::now();
        if (browser->ServerCount() != kListed || browser->QueuedServerCount() != kListed)
            state.SkipWithError("the browser did not queue the whole list");
        auto list = GAME::MasterList::Create("bench", "bench", "gT4qZp", 0, true, nullptr, nullptr);
        list->ExpectStream(0, kChallenge);
        const auto listStart = std::chrono::steady_clock::now();
        FeedInPieces(*list, stream);
        const auto end = std::chrono::steady_clock::now();
        if (list->ServerCount() != kListed)
            state.SkipWithError("the stream did not parse");
        browserSeconds += std::chrono::duration<double>(middle - start).count();
        listSeconds += std::chrono::duration<double>(end - listStart).count();
    }
    state.counters["browser_ms"] = browserSeconds * 1000 / static_cast<double>(state.iterations());
    state.counters["list_ms"] = listSeconds * 1000 / static_cast<double>(state.iterations());
    state.counters["queueing_vs_list"] = browserSeconds / listSeconds;
}
BENCHMARK(BM_BrowserQueueingVsList)->Iterations(3)->Unit(benchmark::kMillisecond);

} // namespace
