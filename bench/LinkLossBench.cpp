// Reliable, ordered messages per second over loopback: the link against ENet's reliable channel
// in the same run, both behind a send shim that drops a share of the datagrams at random, with a
// bounded number of messages in flight (sent and not yet received). Raw UDP datagrams per second
// are the ceiling. The figures are the counters of each row:
//   link64, enet64, link256, enet256   messages per second with 64 and 256 in flight
//   link/enet@64, link/enet@256         the link's rate over ENet's
//   link256/link64                      whether the link holds up with more in flight
//   udp                                 raw datagrams per second of the message's size
#include "net/link/NetworkConnection.h"
#include "net/packets/control/LinkMTUTestPacket.h"
#include "net/sockets/UdpSocket.h"

#include <arpa/inet.h>
#include <dlfcn.h>
#include <sys/socket.h>

#include <benchmark/benchmark.h>
#include <enet/enet.h>

#include <array>
#include <atomic>
#include <chrono>
#include <random>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// The loss both contenders see: one generator, one share.
struct LossShim {
    std::mt19937 random{20240601};
    int percent = 0;

    bool Drop() { return percent > 0 && static_cast<int>(random() % 100) < percent; }
};

LossShim gShim;
// ENet sends through sendmsg: datagrams from its sockets pass the shim there.
std::array<std::atomic<int>, 2> gEnetSockets{-1, -1};

bool IsEnetSocket(int fd)
{
    for (const std::atomic<int>& socket : gEnetSockets) {
        if (socket.load() == fd)
            return true;
    }
    return false;
}

} // namespace

extern "C" ssize_t sendmsg(int fd, const struct msghdr* message, int flags)
{
    using Real = ssize_t (*)(int, const struct msghdr*, int);
    static const Real real = reinterpret_cast<Real>(dlsym(RTLD_NEXT, "sendmsg"));
    if (IsEnetSocket(fd) && gShim.Drop()) {
        ssize_t length = 0;
        for (std::size_t i = 0; i < message->msg_iovlen; ++i)
            length += static_cast<ssize_t>(message->msg_iov[i].iov_len);
        return length;
    }
    return real(fd, message, flags);
}

namespace {

constexpr int kWarmUpMessages = 2000;

struct Workload {
    std::size_t size;
    int lossPercent;
    unsigned int inFlight;
    unsigned int messages;
};

// Keeps `inFlight` messages outstanding until `messages` were received; messages per second.
template <class Send, class Pump>
double Drive(const Workload& work, Send send, Pump pump)
{
    unsigned int sent = 0;
    unsigned int received = 0;
    auto run = [&](unsigned int total) {
        while (received < total) {
            while (sent < total && sent - received < work.inFlight) {
                send();
                ++sent;
            }
            received += pump();
        }
    };
    gShim.percent = work.lossPercent;
    run(kWarmUpMessages);
    const Clock::time_point start = Clock::now();
    run(kWarmUpMessages + work.messages);
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    gShim.percent = 0;
    return work.messages / seconds;
}

double RunLink(const Workload& work)
{
    const std::vector<unsigned char> key = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    GAME::NetworkConnection a;
    GAME::NetworkConnection b;
    const unsigned long loopback = htonl(INADDR_LOOPBACK);
    a.Bind(0, loopback);
    b.Bind(0, loopback);
    a.Connect(loopback, htons(static_cast<unsigned short>(b.GetPort())));
    b.Connect(loopback, htons(static_cast<unsigned short>(a.GetPort())));
    a.AddSessionKey(key);
    b.AddSessionKey(key);
    a.SetLocalHostIdSource([] { return 1; });
    b.SetLocalHostIdSource([] { return 0; });
    a.SetLogResends(false);
    b.SetLogResends(false);
    for (GAME::NetworkConnection* link : {&a, &b}) {
        link->SetDatagramPath([link](const unsigned char* data, int length) {
            return gShim.Drop() ? length : link->SendToSocket(data, length);
        });
    }
    GAME::LinkMTUTestPacket message;
    message.SetHostID(1);
    message.payload.assign(work.size - 4, 0x5A); // the count and the bytes: `size` payload bytes
    const double rate = Drive(
        work, [&] { a.Send(message); },
        [&] {
            a.Update();
            b.Update();
            unsigned int received = 0;
            while (b.PopIncomingPacket() != nullptr)
                ++received;
            return received;
        });
    return rate;
}

double RunEnet(const Workload& work)
{
    ENetAddress address{};
    enet_address_set_host(&address, "127.0.0.1");
    address.port = 0;
    ENetHost* server = enet_host_create(&address, 1, 1, 0, 0);
    ENetHost* client = enet_host_create(nullptr, 1, 1, 0, 0);
    if (server == nullptr || client == nullptr)
        return 0;
    enet_socket_get_address(server->socket, &address);
    enet_address_set_host(&address, "127.0.0.1");
    ENetPeer* peer = enet_host_connect(client, &address, 1, 0);
    ENetEvent event;
    bool clientConnected = false;
    bool serverConnected = false;
    while (!clientConnected || !serverConnected) {
        if (enet_host_service(client, &event, 1) > 0 && event.type == ENET_EVENT_TYPE_CONNECT)
            clientConnected = true;
        if (enet_host_service(server, &event, 1) > 0 && event.type == ENET_EVENT_TYPE_CONNECT)
            serverConnected = true;
    }
    gEnetSockets[0] = client->socket;
    gEnetSockets[1] = server->socket;
    const std::vector<unsigned char> payload(work.size, 0x5A);
    const double rate = Drive(
        work,
        [&] { enet_peer_send(peer, 0, enet_packet_create(payload.data(), payload.size(), ENET_PACKET_FLAG_RELIABLE)); },
        [&] {
            while (enet_host_service(client, &event, 0) > 0) {
            }
            unsigned int received = 0;
            while (enet_host_service(server, &event, 0) > 0) {
                if (event.type == ENET_EVENT_TYPE_RECEIVE) {
                    ++received;
                    enet_packet_destroy(event.packet);
                }
            }
            return received;
        });
    gEnetSockets[0] = -1;
    gEnetSockets[1] = -1;
    enet_peer_reset(peer);
    enet_host_destroy(client);
    enet_host_destroy(server);
    return rate;
}

// Plain datagrams of the message's size, `inFlight` sent and then received.
double RunRawUdp(std::size_t size, unsigned int inFlight, unsigned int messages)
{
    GAME::UdpSocket receiver;
    GAME::UdpSocket sender;
    receiver.Bind(0, htonl(INADDR_LOOPBACK));
    sockaddr_in address{};
    GAME::Socket::BuildAddress(address, "127.0.0.1", receiver.GetLocalPort());
    sender.SetRemoteAddress(address);
    const std::vector<unsigned char> datagram(size + 20, 0x44); // as large as the link's
    const Clock::time_point start = Clock::now();
    for (unsigned int done = 0; done < messages; done += inFlight) {
        for (unsigned int i = 0; i < inFlight; ++i)
            sender.Send(datagram.data(), static_cast<int>(datagram.size()), 0);
        unsigned int received = 0;
        while (received < inFlight) {
            sockaddr_in from{};
            std::size_t length = 0;
            if (receiver.ReceiveDatagram(from, length) == GAME::UdpSocket::ReadResult::Datagram)
                ++received;
        }
    }
    return messages / std::chrono::duration<double>(Clock::now() - start).count();
}

// Arguments: message size in bytes, loss in percent.
void BM_ReliableMessagesVsEnet(benchmark::State& state)
{
    const std::size_t size = static_cast<std::size_t>(state.range(0));
    const int loss = static_cast<int>(state.range(1));
    const unsigned int messages = loss == 0 ? 100000 : 20000;
    enet_initialize();
    double link64 = 0;
    double link256 = 0;
    double enet64 = 0;
    double enet256 = 0;
    for (auto _ : state) {
        link64 = RunLink({size, loss, 64, messages});
        enet64 = RunEnet({size, loss, 64, messages});
        link256 = RunLink({size, loss, 256, messages});
        enet256 = RunEnet({size, loss, 256, messages});
    }
    enet_deinitialize();
    state.counters["link64"] = link64;
    state.counters["enet64"] = enet64;
    state.counters["link256"] = link256;
    state.counters["enet256"] = enet256;
    state.counters["link/enet@64"] = enet64 > 0 ? link64 / enet64 : 0;
    state.counters["link/enet@256"] = enet256 > 0 ? link256 / enet256 : 0;
    state.counters["link256/link64"] = link64 > 0 ? link256 / link64 : 0;
    state.counters["udp"] = RunRawUdp(size, 64, 200000);
}
BENCHMARK(BM_ReliableMessagesVsEnet)
    ->Args({64, 0})
    ->Args({64, 10})
    ->Args({1000, 0})
    ->Args({1000, 10})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

} // namespace
