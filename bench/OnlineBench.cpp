// The online services on loopback: a reporting server's all-keys replies for 64 players against a
// bare UDP echo that answers with datagrams of the same size. Each round gives each side its own
// sockets (and the reporting side its own reporting instance), 200 queries each, and the sides
// take turns until their ratio settles (PairedRounds.h); every answer must arrive whole, as large
// on both sides. "reporting_vs_echo" is the reporting round trip's time over the echo's.
#include "online/PlatformSocket.h"
#include "online/QueryReport.h"
#include "online/QueryReportInstance.h"
#include "online/SocketHandle.h"

#include "PairedRounds.h"

#include <arpa/inet.h>
#include <poll.h>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <string>

namespace {

constexpr int kPlayers = 64;

void ServerKey(int keyId, GAME::QueryReportBuffer* buffer, void*)
{
    GAME::QueryReportAppendText(buffer, keyId == 1 ? "Benchmark Host" : "value");
}

void PlayerKey(int keyId, int index, GAME::QueryReportBuffer* buffer, void*)
{
    if (keyId == 21)
        GAME::QueryReportAppendText(buffer, ("Player " + std::to_string(index)).c_str());
    else
        GAME::QueryReportAppendInt(buffer, 30 + index);
}

void KeyList(int keyType, GAME::QueryReportKeyBuffer* keys, void*)
{
    if (keyType == 0) {
        for (const int id : {1, 2, 4, 5, 8, 10})
            GAME::QueryReportAddKeyId(keys, id);
    } else if (keyType == 1) {
        GAME::QueryReportAddKeyId(keys, 21);
        GAME::QueryReportAddKeyId(keys, 24);
    }
}

int Count(int keyType, void*)
{
    return keyType == 1 ? kPlayers : 0;
}

// Waits for one datagram on the socket and reads it; its length.
int ReceiveOne(const GAME::SocketHandle& socket, char* buffer, std::size_t capacity)
{
    pollfd entry{socket.Get(), POLLIN, 0};
    poll(&entry, 1, 1000);
    sockaddr_in from{};
    return socket.ReceiveFrom(buffer, capacity, from);
}

constexpr int kQueriesPerRound = 200;
const std::string kQuery = std::string("\xFE\xFD\x00\x01\x02\x03\x04\xFF\xFF\xFF", 10);

// A reporting instance of its own on loopback; null when it did not start.
GAME::QueryReportInstance* StartReporting()
{
    GAME::QueryReportInstance* instance = nullptr;
    if (GAME::QueryReportStart(&instance, "127.0.0.1", 0, "bench", "secret", false, false, &ServerKey, &PlayerKey,
                               nullptr, &KeyList, &Count, nullptr, nullptr) != 0)
        return nullptr;
    return instance;
}

// The size of the reporting server's all-keys reply; 0 when none came.
int ReplySize()
{
    GAME::QueryReportInstance* instance = StartReporting();
    if (instance == nullptr)
        return 0;
    GAME::SocketHandle client = GAME::SocketHandle::OpenUdp();
    client.Bind(htonl(INADDR_LOOPBACK), 0);
    client.SendTo(kQuery.data(), kQuery.size(), GAME::MakeSocketAddress(htonl(INADDR_LOOPBACK), instance->GetQueryPort()));
    GAME::QueryReportPoll(instance);
    char reply[2048];
    const int size = ReceiveOne(client, reply, sizeof reply);
    GAME::QueryReportStop(instance);
    return std::max(size, 0);
}

// One side's round: the seconds of its queries, or -1 when an answer did not come whole.
double ReportingRound(int replySize)
{
    GAME::QueryReportInstance* instance = StartReporting();
    if (instance == nullptr)
        return -1.0;
    GAME::SocketHandle client = GAME::SocketHandle::OpenUdp();
    client.Bind(htonl(INADDR_LOOPBACK), 0);
    const sockaddr_in server = GAME::MakeSocketAddress(htonl(INADDR_LOOPBACK), instance->GetQueryPort());
    bool whole = true;
    char reply[2048];
    const double seconds = GAME::Bench::WallSeconds([&] {
        for (int i = 0; i < kQueriesPerRound; ++i) {
            client.SendTo(kQuery.data(), kQuery.size(), server);
            GAME::QueryReportPoll(instance);
            whole = whole && ReceiveOne(client, reply, sizeof reply) == replySize;
        }
    });
    GAME::QueryReportStop(instance);
    return whole ? seconds : -1.0;
}

double EchoRound(int replySize)
{
    GAME::SocketHandle client = GAME::SocketHandle::OpenUdp();
    GAME::SocketHandle echo = GAME::SocketHandle::OpenUdp();
    client.Bind(htonl(INADDR_LOOPBACK), 0);
    echo.Bind(htonl(INADDR_LOOPBACK), 0);
    const sockaddr_in echoAddress = GAME::MakeSocketAddress(htonl(INADDR_LOOPBACK), echo.GetLocalPort());
    const sockaddr_in clientAddress = GAME::MakeSocketAddress(htonl(INADDR_LOOPBACK), client.GetLocalPort());
    const std::string echoReply(static_cast<std::size_t>(replySize), 'r');
    bool whole = true;
    char reply[2048];
    const double seconds = GAME::Bench::WallSeconds([&] {
        for (int i = 0; i < kQueriesPerRound; ++i) {
            client.SendTo(kQuery.data(), kQuery.size(), echoAddress);
            char request[64];
            whole = whole && ReceiveOne(echo, request, sizeof request) == static_cast<int>(kQuery.size());
            echo.SendTo(echoReply.data(), echoReply.size(), clientAddress);
            whole = whole && ReceiveOne(client, reply, sizeof reply) == replySize;
        }
    });
    return whole ? seconds : -1.0;
}

void BM_AllKeysRepliesVsUdpEcho(benchmark::State& state)
{
    const int replySize = ReplySize();
    if (replySize <= 0) {
        state.SkipWithError("no reply");
        return;
    }
    const auto result = GAME::Bench::RunPairedBenchmark(
        state, "an answer did not come whole", [&] { return ReportingRound(replySize); },
        [&] { return EchoRound(replySize); }, {}, GAME::Bench::IterationTime{.over = kQueriesPerRound});
    if (!result)
        return;
    state.counters["reply_bytes"] = replySize;
    state.counters["reporting_replies_per_s"] = kQueriesPerRound / result->aSeconds;
    state.counters["echo_replies_per_s"] = kQueriesPerRound / result->bSeconds;
    state.counters["reporting_vs_echo"] = result->ratio;
    state.counters["rounds"] = result->rounds;
}
BENCHMARK(BM_AllKeysRepliesVsUdpEcho)->Iterations(1)->UseManualTime()->Unit(benchmark::kMicrosecond);

} // namespace
