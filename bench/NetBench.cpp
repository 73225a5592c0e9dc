// The network link on loopback: packets per second and throughput of the reliable link, against
// plain UDP sends and receives on the same sockets (the ratio is the link's cost). Plus the
// per-packet pieces: serialising, parsing,
// signing, and the key exchange.
#include "net/link/DiffieHellmanSession.h"
#include "net/link/NetworkConnection.h"
#include "net/link/SessionKeyList.h"
#include "net/packets/NetworkPacketCreatorBase.h"
#include "net/packets/control/LinkMTUTestPacket.h"
#include "net/sockets/UdpSocket.h"

#include <arpa/inet.h>

#include <benchmark/benchmark.h>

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

// Plain datagrams of the given size, a batch sent and then all received.
void BM_RawUdpLoopback(benchmark::State& state)
{
    GAME::UdpSocket receiver;
    GAME::UdpSocket sender;
    receiver.Bind(0, htonl(INADDR_LOOPBACK));
    sockaddr_in address{};
    GAME::Socket::BuildAddress(address, "127.0.0.1", receiver.GetLocalPort());
    sender.SetRemoteAddress(address);
    std::vector<unsigned char> datagram(static_cast<std::size_t>(state.range(0)), 0x44);
    for (auto _ : state) {
        for (int i = 0; i < kBatch; ++i)
            sender.Send(datagram.data(), static_cast<int>(datagram.size()), 0);
        int received = 0;
        sockaddr_in from{};
        while (received < kBatch) {
            std::size_t length = 0;
            if (receiver.ReceiveDatagram(from, length) == GAME::UdpSocket::ReadResult::Datagram)
                ++received;
        }
    }
    state.SetItemsProcessed(state.iterations() * kBatch);
    state.SetBytesProcessed(state.iterations() * kBatch * state.range(0));
}
BENCHMARK(BM_RawUdpLoopback)->Arg(200)->Arg(1024)->UseRealTime();

// The same batches as reliable, ordered, signed packets of the same datagram size.
void BM_ReliableLinkLoopback(benchmark::State& state)
{
    GAME::NetworkConnection a;
    GAME::NetworkConnection b;
    const unsigned long loopback = htonl(INADDR_LOOPBACK);
    a.Bind(0, loopback);
    b.Bind(0, loopback);
    a.Connect(loopback, htons(static_cast<unsigned short>(b.GetPort())));
    b.Connect(loopback, htons(static_cast<unsigned short>(a.GetPort())));
    a.AddSessionKey(kKey);
    b.AddSessionKey(kKey);
    // Frequent heartbeats, so that delivered copies are freed during the run.
    a.SetHeartbeatInterval(100);
    b.SetHeartbeatInterval(100);
    a.SetLocalHostIdSource([] { return 1; });
    b.SetLocalHostIdSource([] { return 0; });
    GAME::LinkMTUTestPacket packet;
    packet.SetHostID(1);
    packet.payload.assign(static_cast<std::size_t>(state.range(0)) - 24, 0x44);
    for (auto _ : state) {
        for (int i = 0; i < kBatch; ++i)
            a.Send(packet);
        int received = 0;
        while (received < kBatch) {
            b.Update();
            while (b.PopIncomingPacket() != nullptr)
                ++received;
            a.Update();
        }
    }
    state.SetItemsProcessed(state.iterations() * kBatch);
    state.SetBytesProcessed(state.iterations() * kBatch * state.range(0));
}
BENCHMARK(BM_ReliableLinkLoopback)->Arg(200)->Arg(1024)->UseRealTime();


} // namespace
