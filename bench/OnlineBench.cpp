// The online services on loopback: a reporting server's all-keys replies for 64 players against a
// bare UDP echo that answers with datagrams of the same size ("reporting_vs_echo" is the ratio of
// the two round-trip times).
#include "online/PlatformSocket.h"
#include "online/QueryReport.h"
#include "online/QueryReportInstance.h"
#include "online/SocketHandle.h"

#include <arpa/inet.h>
#include <poll.h>

#include <benchmark/benchmark.h>

#include <chrono>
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

void BM_AllKeysRepliesVsUdpEcho(benchmark::State& state)
{
    GAME::QueryReportInstance* instance = nullptr;
    if (GAME::QueryReportStart(&instance, "127.0.0.1", 0, "bench", "secret", false, false, &ServerKey, &PlayerKey,
                               nullptr, &KeyList, &Count, nullptr, nullptr) != 0) {
        state.SkipWithError("reporting did not start");
        return;
    }
    GAME::SocketHandle client = GAME::SocketHandle::OpenUdp();
    GAME::SocketHandle echo = GAME::SocketHandle::OpenUdp();
    client.Bind(htonl(INADDR_LOOPBACK), 0);
    echo.Bind(htonl(INADDR_LOOPBACK), 0);
    const sockaddr_in server = GAME::MakeSocketAddress(htonl(INADDR_LOOPBACK), instance->GetQueryPort());
    const sockaddr_in echoAddress = GAME::MakeSocketAddress(htonl(INADDR_LOOPBACK), echo.GetLocalPort());
    const std::string query = std::string("\xFE\xFD\x00\x01\x02\x03\x04\xFF\xFF\xFF", 10);

    // One reply first, for the size the echo answers with.
    char reply[2048];
    client.SendTo(query.data(), query.size(), server);
    GAME::QueryReportPoll(instance);
    const int replySize = ReceiveOne(client, reply, sizeof reply);
    if (replySize <= 0) {
        state.SkipWithError("no reply");
        GAME::QueryReportStop(instance);
        return;
    }
    const std::string echoReply(static_cast<std::size_t>(replySize), 'r');

    double reportingSeconds = 0;
    double echoSeconds = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        client.SendTo(query.data(), query.size(), server);
        GAME::QueryReportPoll(instance);
        ReceiveOne(client, reply, sizeof reply);
        const auto middle = std::chrono::steady_clock::now();
        client.SendTo(query.data(), query.size(), echoAddress);
        char request[64];
        sockaddr_in from{};
        ReceiveOne(echo, request, sizeof request);
        from = GAME::MakeSocketAddress(htonl(INADDR_LOOPBACK), client.GetLocalPort());
        echo.SendTo(echoReply.data(), echoReply.size(), from);
        ReceiveOne(client, reply, sizeof reply);
        const auto end = std::chrono::steady_clock::now();
        reportingSeconds += std::chrono::duration<double>(middle - start).count();
        echoSeconds += std::chrono::duration<double>(end - middle).count();
    }
    GAME::QueryReportStop(instance);
    state.counters["reply_bytes"] = replySize;
    state.counters["reporting_replies_per_s"] = double(state.iterations()) / reportingSeconds;
    state.counters["echo_replies_per_s"] = double(state.iterations()) / echoSeconds;
    state.counters["reporting_vs_echo"] = reportingSeconds / echoSeconds;
}
BENCHMARK(BM_AllKeysRepliesVsUdpEcho);

} // namespace
