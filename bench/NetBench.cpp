// The network link on loopback: packets per second and throughput of the reliable link, against
// plain UDP sends and receives of the same datagrams ("link_vs_udp", the link's time over bare
// UDP's). Each round gives each side sockets of its own, and the two take turns until their ratio
// settles (PairedRounds.h). Plus the per-packet pieces: serialising, parsing, signing, and the
// key exchange; and the memory a connected client's link holds.
#include "net/link/DiffieHellmanSession.h"
#include "net/link/NetworkConnection.h"
#include "net/link/SessionKeyList.h"
#include "net/packets/NetworkPacketCreatorBase.h"
#include "net/packets/control/LinkMTUTestPacket.h"
#include "net/sockets/UdpSocket.h"

#include "support/LoopbackLinks.h"

#include "HeapInUse.h"
#include "PairedRounds.h"

#include <arpa/inet.h>

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

namespace {

constexpr int kBatch = 64;
const std::vector<unsigned char> kKey = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};

void BM_PacketSerializeAndParse(benchmark::State& state)
{
    GAME::NetworkPacketCreatorBase creator;
    GAME::LinkMTUTestPacket packet;
    packet.payload.assign(1000, 0x5A);
    for (auto _ : state) {
        const unsigned int size = packet.PrepareOutBuffer();
        auto parsed = creator.CreatePacketFromDatagram(packet.GetOutBuffer(), size);
        benchmark::DoNotOptimize(parsed);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_PacketSerializeAndParse);

void BM_SignDatagram(benchmark::State& state)
{
    GAME::SessionKeyList keys("bench text");
    keys.AddSessionKey(kKey);
    std::vector<unsigned char> datagram(static_cast<std::size_t>(state.range(0)), 0x33);
    for (auto _ : state) {
        keys.Sign(datagram.data(), datagram.size(), 8, 8);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_SignDatagram)->Arg(200)->Arg(1024);

void BM_KeyPair2048(benchmark::State& state)
{
    for (auto _ : state) {
        GAME::DiffieHellmanSession session;
        benchmark::DoNotOptimize(session.IsValid());
    }
}
BENCHMARK(BM_KeyPair2048)->Unit(benchmark::kMillisecond);

void BM_SharedKey2048(benchmark::State& state)
{
    GAME::DiffieHellmanSession client;
    GAME::DiffieHellmanSession server;
    std::vector<unsigned char> serverPublic;
    server.WritePublicKey(serverPublic);
    std::vector<unsigned char> secret;
    for (auto _ : state)
        benchmark::DoNotOptimize(client.ComputeSharedKey(serverPublic.data(), serverPublic.size(), secret));
}
BENCHMARK(BM_SharedKey2048)->Unit(benchmark::kMillisecond);

constexpr int kBatchesPerRound = 50;

// One side's round: batches of 64 reliable, ordered, signed packets of the given datagram size
// sent over a new link pair and all received; -1 when a batch did not arrive whole.
double LinkRound(std::size_t size)
{
    GAME::NetworkConnection a;
    GAME::NetworkConnection b;
    GAME::TestSupport::JoinOnLoopback(a, b, 1, 0, &kKey);
    // Frequent heartbeats, so that delivered copies are freed during the run.
    a.SetHeartbeatInterval(100);
    b.SetHeartbeatInterval(100);
    GAME::LinkMTUTestPacket packet;
    packet.SetHostID(1);
    packet.payload.assign(size - 24, 0x44);
    double seconds = 0;
    for (int batch = 0; batch < kBatchesPerRound; ++batch) {
        int received = 0;
        seconds += GAME::Bench::WallSeconds([&] {
            for (int i = 0; i < kBatch; ++i)
                a.Send(packet);
            for (int round = 0; received < kBatch && round < 1000000; ++round) {
                b.Update();
                while (b.PopIncomingPacket() != nullptr)
                    ++received;
                a.Update();
            }
        });
        if (received != kBatch)
            return -1.0;
    }
    return seconds;
}

// The same batches of plain datagrams of that size on bare UDP sockets.
double UdpRound(std::size_t size)
{
    const unsigned long loopback = htonl(INADDR_LOOPBACK);
    GAME::UdpSocket receiver;
    GAME::UdpSocket sender;
    receiver.Bind(0, loopback);
    sockaddr_in address{};
    GAME::Socket::BuildAddress(address, "127.0.0.1", receiver.GetLocalPort());
    sender.SetRemoteAddress(address);
    const std::vector<unsigned char> datagram(size, 0x44);
    double seconds = 0;
    for (int batch = 0; batch < kBatchesPerRound; ++batch) {
        int datagrams = 0;
        seconds += GAME::Bench::WallSeconds([&] {
            for (int i = 0; i < kBatch; ++i)
                sender.Send(datagram.data(), static_cast<int>(datagram.size()), 0);
            sockaddr_in from{};
            for (int round = 0; datagrams < kBatch && round < 1000000; ++round) {
                std::size_t length = 0;
                if (receiver.ReceiveDatagram(from, length) == GAME::UdpSocket::ReadResult::Datagram && length == size)
                    ++datagrams;
            }
        });
        if (datagrams != kBatch)
            return -1.0;
    }
    return seconds;
}

// "link_vs_udp" is the link's time per unit of bare UDP's: what reliability, ordering and signing
// cost. Both sides must receive every packet of every batch.
void BM_ReliableLinkVsRawUdp(benchmark::State& state)
{
    const std::size_t size = static_cast<std::size_t>(state.range(0));
    const auto result = GAME::Bench::RunPairedBenchmark(
        state, "a batch was not received whole", [size] { return LinkRound(size); }, [size] { return UdpRound(size); },
        {}, GAME::Bench::IterationTime{.over = kBatchesPerRound});
    if (!result)
        return;
    const double packets = double(kBatchesPerRound) * kBatch;
    state.counters["link_us_per_packet"] = 1e6 * result->aSeconds / packets;
    state.counters["udp_us_per_packet"] = 1e6 * result->bSeconds / packets;
    state.counters["link_vs_udp"] = result->ratio;
    state.counters["rounds"] = result->rounds;
    state.SetItemsProcessed(state.iterations() * kBatch);
    state.SetBytesProcessed(state.iterations() * kBatch * state.range(0));
}
BENCHMARK(BM_ReliableLinkVsRawUdp)->Arg(200)->Arg(1024)->Iterations(1)->UseManualTime();

// Memory per connected client: as many link pairs as clients, each pair a server's link and its
// client's, keyed and with a few packets and heartbeats through them both ways, so that each
// link has read what a connected client's link reads. "link_bytes" is the heap the links hold,
// per link; "receive_buffer_bytes" what each link's socket holds for reading. A connected client
// costs its server one link.
void BM_MemoryPerConnectedClient(benchmark::State& state)
{
    const int clients = static_cast<int>(state.range(0));
    for (auto _ : state) {
        const std::int64_t before = GAME::Bench::HeapInUse();
        std::vector<std::unique_ptr<GAME::NetworkConnection>> links;
        for (int i = 0; i < clients; ++i) {
            auto server = std::make_unique<GAME::NetworkConnection>();
            auto client = std::make_unique<GAME::NetworkConnection>();
            GAME::TestSupport::JoinOnLoopback(*server, *client, 0, 1 + i % 14, &kKey);
            links.push_back(std::move(server));
            links.push_back(std::move(client));
        }
        GAME::LinkMTUTestPacket packet;
        packet.payload.assign(200, 0x21);
        int delivered = 0;
        for (int frame = 0; frame < 20; ++frame) {
            for (std::size_t i = 0; i < links.size(); ++i) {
                packet.SetHostID(i % 2 == 0 ? 0 : 1 + static_cast<int>(i / 2) % 14);
                if (frame < 5)
                    links[i]->Send(packet);
            }
            for (auto& link : links) {
                link->Update();
                while (link->PopIncomingPacket() != nullptr)
                    ++delivered;
            }
        }
        if (delivered != 5 * 2 * clients) {
            state.SkipWithError("the links did not deliver every packet");
            return;
        }
        const std::int64_t held = GAME::Bench::HeapInUse() - before;
        std::size_t receiveBuffers = 0;
        for (auto& link : links)
            receiveBuffers += link->GetSocket().GetReceiveBufferBytes();
        state.counters["link_bytes"] = double(held) / double(links.size());
        state.counters["receive_buffer_bytes"] = double(receiveBuffers) / double(links.size());
        state.counters["links"] = double(links.size());
    }
}
BENCHMARK(BM_MemoryPerConnectedClient)->Arg(1)->Arg(16)->Arg(64)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace
