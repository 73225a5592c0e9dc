// Large reliable packets among a stream of small ones, over loopback and over an emulated
// Internet path: the engine's link against ENet's reliable channel (which fragments large packets
// itself) in the same run, and the memory a server holds for each connected client.
//
// BM_LargePacketsAmongSmallVsEnet: every frame 20 small packets of varied size go one way, and
// every 20th frame one large packet (30 KB, 300 KB or 1 MB) goes among them; 200 frames, then
// both sides run until everything arrived. Frames run back to back. Loss is the same seeded draw
// for each datagram either side receives (the engine's reads through recvmmsg, ENet's through its
// intercept hook), so both meet the same pattern. The sides take turns through PairedRounds.h;
// each side checks that every packet arrived once and in order. The counters:
//   engine_vs_enet                the engine's time for the workload over ENet's (median round)
//   engine_us, enet_us            median round
//   engine_delivered, enet_delivered   packets delivered in the last round (all that were sent)
//   engine_resent, enet_resent    packets sent again in the last round (ENet: its count of lost
//                                 reliable commands)
//   engine_asked_again            packet numbers the engine's receiver asked for again in the
//                                 last round (its resend requests)
//   engine_read_lost              datagrams the engine's read path lost (cut short)
//   engine_large_p50_us, engine_large_p99_us, enet_large_p50_us, enet_large_p99_us
//                                 send-to-delivery time of the large packets, last round
//
// BM_LargePacketOverAPathVsEnet: the same sides through an Internet path of the tests'
// (EmulatedPath::Internet: 16 Mbit/s each way, a quarter of a second of queue, seeded loss), 100 ms
// each way with 0%, 1% and 5% loss and 300 ms each way without; the engine's links cut datagrams
// to an MTU of 1,400, as ENet does. Frames of 16 ms for about a second, 5 small packets each, and
// one large packet (300 KB or 1 MB) on frame 5; then both sides run on, a frame every 16 ms,
// until everything arrived. Each round's figure is the large packet's send-to-delivery time, and
// every packet must have arrived once and in order. The counters as above, engine_us and enet_us
// being the large packet's median delivery time, and:
//   engine_all_ms, enet_all_ms    the time until every packet arrived, last round
//   engine_path_lost, enet_path_lost   datagrams the path lost (by its draw or a full queue), last
//                                 round
//
// BM_ServerMemoryPerConnectedClient: a server manager and 1, 7 or 14 client managers on the test clock,
// each client connected and ready, with small packets and a 300 KB packet through every link both
// ways. Then the clients go (the server has not noticed yet), and what the server still holds for
// them is its memory per connected client. The counters:
//   server_bytes_per_client       the server's heap for its connected clients, per client
//   server_fixed_bytes            the server's heap with no client, the thread's read arena included
//   read_arena_bytes              the read arena every socket of the thread shares (fixed)
//   server_bytes_per_client_with_fixed   both together over the clients
#include "core/Engine.h"
#include "core/system/TimeSystem.h"
#include "net/NetworkControllerBase.h"
#include "net/link/NetworkConnection.h"
#include "net/managers/ClientConnectionManager.h"
#include "net/managers/ServerConnectionManager.h"
#include "net/packets/ChatPacket.h"
#include "net/packets/control/ClientReadyPacket.h"
#include "net/packets/control/LinkMTUTestPacket.h"
#include "net/resolvers/ClientAddressResolver.h"
#include "net/sockets/DatagramReadArena.h"

#include "support/EmulatedPath.h"
#include "support/FakeOs.h"
#include "support/LoopbackSettings.h"

#include "EnetLoopbackPair.h"
#include "HeapInUse.h"
#include "Latencies.h"
#include "LoopbackLinkPair.h"
#include "NumberOf.h"
#include "PairedRounds.h"
#include "QuietEngine.h"
#include "SeededLoss.h"

#include <arpa/inet.h>
#include <dlfcn.h>
#include <netinet/udp.h>
#include <sys/socket.h>

#include <benchmark/benchmark.h>
#include <enet/enet.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// Loss at the receiving end: each datagram a watched socket receives is dropped or kept by one
// seeded draw, reseeded for each contender.
GAME::Bench::SeededLoss gLoss(20241215);

// The size of each datagram of a read that holds a run the system joined; 0 for a single one.
std::size_t JoinedSegment(msghdr& message)
{
    for (cmsghdr* control = CMSG_FIRSTHDR(&message); control != nullptr; control = CMSG_NXTHDR(&message, control)) {
        if (control->cmsg_level == SOL_UDP && control->cmsg_type == UDP_GRO) {
            int segment = 0;
            std::memcpy(&segment, CMSG_DATA(control), sizeof segment);
            return segment > 0 ? static_cast<std::size_t>(segment) : 0;
        }
    }
    return 0;
}

} // namespace

// The engine's reads: each datagram of each read meets the loss on its own; those of a joined
// run that are kept close up, and a read that keeps none comes out empty (the link skips it).
extern "C" int recvmmsg(int fd, struct mmsghdr* messages, unsigned int count, int flags, struct timespec* timeout)
{
    using Real = int (*)(int, struct mmsghdr*, unsigned int, int, struct timespec*);
    static const Real real = reinterpret_cast<Real>(dlsym(RTLD_NEXT, "recvmmsg"));
    const int received = real(fd, messages, count, flags, timeout);
    if (received <= 0 || !gLoss.Watches(fd))
        return received;
    for (int i = 0; i < received; ++i) {
        msghdr& message = messages[i].msg_hdr;
        const std::size_t length = messages[i].msg_len;
        const std::size_t joined = JoinedSegment(message);
        const std::size_t segment = joined > 0 ? joined : std::max<std::size_t>(length, 1);
        auto* bytes = static_cast<unsigned char*>(message.msg_iov[0].iov_base);
        std::size_t kept = 0;
        for (std::size_t at = 0; at < std::max<std::size_t>(length, 1); at += segment) {
            const std::size_t piece = std::min(segment, length - at);
            if (gLoss.Drop())
                continue;
            std::memmove(bytes + kept, bytes + at, piece);
            kept += piece;
        }
        messages[i].msg_len = static_cast<unsigned int>(kept);
    }
    return received;
}

namespace {

constexpr std::chrono::seconds kDeadline(60);

// What a run sends: `frames` frames, each of `smallPerFrame` small packets of varied size and a
// slot for a large one, which carries one on frame `largeFirst` and every `largeEvery` frames after
// it; a frame every `period`, or back to back at 0.
struct Workload {
    int frames;
    int smallPerFrame;
    int largeFirst;
    int largeEvery;
    std::chrono::milliseconds period;

    std::uint32_t Slots() const { return static_cast<std::uint32_t>(frames * (smallPerFrame + 1)); }
    // The size of the packet in slot `number`; 0 for an empty slot.
    std::size_t SizeOf(std::uint32_t number, std::size_t large) const
    {
        const auto perFrame = static_cast<std::uint32_t>(smallPerFrame + 1);
        const auto frame = static_cast<int>(number / perFrame);
        if (number % perFrame != static_cast<std::uint32_t>(smallPerFrame))
            return 16 + (number * 37) % 400;
        return frame >= largeFirst && (frame - largeFirst) % largeEvery == 0 ? large : 0;
    }
};

// On loopback: 200 frames back to back, 20 small packets each, a large one every 20th frame.
constexpr Workload kLoopbackWork{200, 20, 0, 20, std::chrono::milliseconds(0)};
// Over an Internet path: frames of 16 ms for about a second, 5 small packets each, one large
// packet on frame 5.
constexpr Workload kPathWork{60, 5, 5, 1000, std::chrono::milliseconds(16)};

// What a side delivered, checked as it arrives.
struct Ledger {
    explicit Ledger(std::uint32_t slots) : sentAt(slots), large(slots, false) {}

    std::vector<Clock::time_point> sentAt;
    std::vector<bool> large;
    std::uint32_t sent = 0;
    std::uint32_t delivered = 0;
    bool inOrder = true;
    GAME::Bench::Latencies largeLatencies;

    std::uint32_t Send(bool isLarge)
    {
        sentAt[sent] = Clock::now();
        large[sent] = isLarge;
        return sent++;
    }
    void Receive(std::uint32_t number)
    {
        inOrder = inOrder && number == delivered;
        if (number < sent && large[number])
            largeLatencies.Delivered(sentAt[number]);
        ++delivered;
    }
    bool Done() const { return delivered == sent && inOrder; }
};

// A row: the workload, its large packets' size, and either the seeded loss both contenders meet
// at their sockets on loopback or the Internet path they talk through.
struct Row {
    const Workload& work;
    std::size_t largeBytes;
    int lossPercent;
    std::optional<GAME::TestSupport::EmulatedPath::Shape> path;
};

struct SideFigures {
    std::uint32_t delivered = 0;
    unsigned long resent = 0;
    unsigned long askedAgain = 0;
    unsigned long readLost = 0;
    unsigned long pathLost = 0;
    double largeP50Us = 0;
    double largeP99Us = 0;
    double workSeconds = 0;
};

// Runs the frames: `send(size, isLarge)` sends one packet carrying the ledger's next number,
// `pump()` runs both ends once. The seconds the workload took, or -1 when it did not finish.
template <class Send, class Pump>
double Drive(const Workload& work, Ledger& ledger, std::size_t largeBytes, Send send, Pump pump)
{
    const Clock::time_point start = Clock::now();
    const Clock::time_point deadline = start + kDeadline;
    auto endFrame = [&, frame = 0]() mutable {
        pump();
        if (work.period.count() > 0)
            std::this_thread::sleep_until(start + ++frame * work.period);
    };
    std::uint32_t number = 0;
    for (int frame = 0; frame < work.frames; ++frame) {
        for (int i = 0; i <= work.smallPerFrame; ++i, ++number) {
            const std::size_t size = work.SizeOf(number, largeBytes);
            if (size > 0)
                send(size, i == work.smallPerFrame);
        }
        endFrame();
    }
    while (!ledger.Done() && ledger.inOrder && Clock::now() < deadline)
        endFrame();
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    return ledger.Done() ? seconds : -1.0;
}

// What a side gives its paired round: over a path, the large packet's delivery time (the
// workload was delivered whole), else the workload's time; -1 when it was not delivered whole.
double RoundSeconds(const Row& row, const SideFigures& figures)
{
    if (figures.workSeconds < 0)
        return -1.0;
    return row.path ? figures.largeP50Us / 1e6 : figures.workSeconds;
}

// The links of an Internet path cut datagrams to what such a path carries.
GAME::NetworkSettings LinkSettings(const Row& row)
{
    GAME::NetworkSettings settings;
    if (row.path)
        settings.mtu = 1400;
    return settings;
}

double RunEngine(const Row& row, SideFigures& figures)
{
    GAME::Bench::LoopbackLinkPair links(LinkSettings(row), row.path ? &*row.path : nullptr);
    if (!links.joined)
        return -1.0;
    GAME::NetworkConnection& a = links.a;
    GAME::NetworkConnection& b = links.b;
    a.SetStatisticsGathering(true);
    b.SetStatisticsGathering(true);
    gLoss.Start(row.lossPercent, a.GetSocket().SafeGetSocketHandle(), b.GetSocket().SafeGetSocketHandle());

    Ledger ledger(row.work.Slots());
    GAME::LinkMTUTestPacket packet;
    packet.SetHostID(1);
    const std::size_t header = packet.PrepareOutBuffer();
    figures.workSeconds = Drive(
        row.work, ledger, row.largeBytes,
        [&](std::size_t size, bool isLarge) {
            const std::uint32_t number = ledger.Send(isLarge);
            packet.payload.assign(std::max(size, header + 4) - header, 0x5A);
            std::memcpy(packet.payload.data(), &number, sizeof number);
            a.Send(packet);
        },
        [&] {
            a.Update();
            b.Update();
            while (std::unique_ptr<GAME::NetPacket> received = b.PopIncomingPacket())
                ledger.Receive(GAME::Bench::NumberOf(static_cast<const GAME::LinkMTUTestPacket&>(*received).payload.data()));
        });
    gLoss.Stop();
    figures.delivered = ledger.delivered;
    figures.resent = a.GetLinkStats().GetRetransmittedPackets();
    figures.askedAgain = b.GetLinkStats().GetRetransmitRequests();
    figures.readLost = a.GetSocket().GetLostDatagramCount() + b.GetSocket().GetLostDatagramCount();
    figures.pathLost = links.path ? links.path->LostByDraw() + links.path->LostToTheQueue() : 0;
    figures.largeP50Us = ledger.largeLatencies.PercentileUs(0.5);
    figures.largeP99Us = ledger.largeLatencies.PercentileUs(0.99);
    if (a.IsDropped() || b.IsDropped())
        figures.workSeconds = -1.0;
    return RoundSeconds(row, figures);
}

int DropAtEnet(ENetHost*, ENetEvent*)
{
    return gLoss.Drop() ? 1 : 0;
}

double RunEnet(const Row& row, SideFigures& figures)
{
    const GAME::Bench::EnetLoopbackPair hosts(60000, row.path ? &*row.path : nullptr);
    if (!hosts.Connected())
        return -1.0;
    ENetHost* const server = hosts.Server();
    ENetHost* const client = hosts.Client();
    ENetPeer* const peer = hosts.Peer();
    gLoss.Start(row.lossPercent, client->socket, server->socket);
    client->intercept = DropAtEnet;
    server->intercept = DropAtEnet;

    Ledger ledger(row.work.Slots());
    std::vector<unsigned char> payload;
    unsigned long resent = 0;
    enet_uint32 lostSeen = 0;
    // ENet counts lost reliable commands per measuring interval and starts again at 0.
    const auto countResent = [&] {
        const enet_uint32 lost = peer->packetsLost;
        resent += lost >= lostSeen ? lost - lostSeen : lost;
        lostSeen = lost;
    };
    ENetEvent event;
    figures.workSeconds = Drive(
        row.work, ledger, row.largeBytes,
        [&](std::size_t size, bool isLarge) {
            const std::uint32_t number = ledger.Send(isLarge);
            payload.assign(std::max<std::size_t>(size, 4), 0x5A);
            std::memcpy(payload.data(), &number, sizeof number);
            enet_peer_send(peer, 0, enet_packet_create(payload.data(), payload.size(), ENET_PACKET_FLAG_RELIABLE));
        },
        [&] {
            while (enet_host_service(client, &event, 0) > 0) {
            }
            countResent();
            while (enet_host_service(server, &event, 0) > 0) {
                if (event.type == ENET_EVENT_TYPE_RECEIVE) {
                    ledger.Receive(GAME::Bench::NumberOf(event.packet->data));
                    enet_packet_destroy(event.packet);
                }
            }
        });
    gLoss.Stop();
    figures.delivered = ledger.delivered;
    figures.resent = resent;
    figures.pathLost = hosts.Path() != nullptr ? hosts.Path()->LostByDraw() + hosts.Path()->LostToTheQueue() : 0;
    figures.largeP50Us = ledger.largeLatencies.PercentileUs(0.5);
    figures.largeP99Us = ledger.largeLatencies.PercentileUs(0.99);
    return RoundSeconds(row, figures);
}

// Both contenders through the paired rounds; the counters every row reports.
void RunRow(benchmark::State& state, const Row& row, const GAME::Bench::PairedOptions& options)
{
    enet_initialize();
    SideFigures engine;
    SideFigures enet;
    const auto result = GAME::Bench::RunPairedBenchmark(
        state, "a side did not deliver every packet once and in order", [&] { return RunEngine(row, engine); },
        [&] { return RunEnet(row, enet); }, options, GAME::Bench::kWallTime);
    enet_deinitialize();
    if (!result)
        return;
    GAME::Bench::ReportPaired(state, *result, "engine", "enet");
    state.counters["engine_delivered"] = engine.delivered;
    state.counters["enet_delivered"] = enet.delivered;
    state.counters["engine_resent"] = static_cast<double>(engine.resent);
    state.counters["engine_asked_again"] = static_cast<double>(engine.askedAgain);
    state.counters["enet_resent"] = static_cast<double>(enet.resent);
    state.counters["engine_read_lost"] = static_cast<double>(engine.readLost);
    state.counters["engine_large_p50_us"] = engine.largeP50Us;
    state.counters["engine_large_p99_us"] = engine.largeP99Us;
    state.counters["enet_large_p50_us"] = enet.largeP50Us;
    state.counters["enet_large_p99_us"] = enet.largeP99Us;
    if (row.path) {
        state.counters["engine_path_lost"] = static_cast<double>(engine.pathLost);
        state.counters["enet_path_lost"] = static_cast<double>(enet.pathLost);
        state.counters["engine_all_ms"] = 1e3 * engine.workSeconds;
        state.counters["enet_all_ms"] = 1e3 * enet.workSeconds;
    }
}

// Arguments: the large packet's bytes, loss in percent.
void BM_LargePacketsAmongSmallVsEnet(benchmark::State& state)
{
    const Row row{kLoopbackWork, static_cast<std::size_t>(state.range(0)), static_cast<int>(state.range(1)),
                  std::nullopt};
    RunRow(state, row, {3, 9, 0.05});
}
BENCHMARK(BM_LargePacketsAmongSmallVsEnet)
    ->ArgNames({"large_bytes", "loss"})
    ->ArgsProduct({{30 * 1024, 300 * 1024, 1024 * 1024}, {0, 1}})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// Arguments: the large packet's bytes, the path's one-way delay in milliseconds and its loss in
// percent.
void BM_LargePacketOverAPathVsEnet(benchmark::State& state)
{
    const auto delay = std::chrono::milliseconds(state.range(1));
    const int loss = static_cast<int>(state.range(2));
    const Row row{kPathWork, static_cast<std::size_t>(state.range(0)), 0,
                  GAME::TestSupport::EmulatedPath::Internet(delay, loss, 20241215)};
    RunRow(state, row, {3, 3, 0.05});
}
BENCHMARK(BM_LargePacketOverAPathVsEnet)
    ->ArgNames({"large_bytes", "one_way_ms", "loss"})
    ->ArgsProduct({{300 * 1024, 1024 * 1024}, {100}, {0, 1, 5}})
    ->ArgsProduct({{300 * 1024, 1024 * 1024}, {300}, {0}})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// Counts the packets that reach the game.
class PacketCounter : public GAME::NetworkControllerBase {
public:
    void ProcessPacket(GAME::NetPacket* packet) override
    {
        if (packet->GetPacketType() == GAME::PACKET_CHAT)
            ++received;
    }
    void HostDisconnected(int) override {}
    void AddEntity(int, GAME::Entity*) override {}
    void RemoveEntities(int, const std::vector<GAME::Entity*>&) override {}

    int received = 0;
};

void BM_ServerMemoryPerConnectedClient(benchmark::State& state)
{
    const int clientCount = static_cast<int>(state.range(0));
    for (auto _ : state) {
        PacketCounter counter; // outlives the managers, which may tell it of hosts that leave
        GAME::TestSupport::FakeOs os;
        GAME::Bench::QuietEngine engine;
        engine.SetNetworkController(&counter);
        GAME::InitializeTimeSystem();
        GAME::ChatPacket small;
        small.message.assign(100, u's');
        GAME::ChatPacket large;
        large.message.assign(150 * 1024, u'l'); // 300 KB
        large.PrepareOutBuffer();
        small.PrepareOutBuffer();
        const std::int64_t before = GAME::Bench::HeapInUse();
        GAME::ServerConnectionManager server;
        server.SetSettings(GAME::TestSupport::LoopbackSettings(0));
        server.SetMaxHosts(static_cast<unsigned int>(clientCount) + 1);
        server.Initialize();
        server.GlobalEnableNetwork();
        server.Update(0);
        const std::int64_t serverAlone = GAME::Bench::HeapInUse();

        std::vector<std::unique_ptr<GAME::ClientConnectionManager>> clients;
        const auto frame = [&](int ms) {
            os.AdvanceMilliseconds(ms);
            server.Update(0);
            for (auto& client : clients)
                client->Update(0);
        };
        for (int i = 0; i < clientCount; ++i) {
            auto client = std::make_unique<GAME::ClientConnectionManager>();
            client->SetSettings(GAME::TestSupport::LoopbackSettings(server.GetListeningPort()));
            client->Initialize();
            client->GlobalEnableNetwork();
            client->ConnectToLANServer(htonl(INADDR_LOOPBACK), static_cast<std::uint16_t>(server.GetListeningPort()),
                                       GAME::ADDRESS_RESOLVER_LAN);
            clients.push_back(std::move(client));
            frame(GAME::ClientAddressResolver::kResendIntervalMs + 1);
            for (int j = 0; j < 100 && !clients.back()->IsConnectedToServer(); ++j)
                frame(1);
            if (!clients.back()->IsConnectedToServer()) {
                state.SkipWithError("a client did not connect");
                return;
            }
            GAME::ClientReadyPacket ready;
            clients.back()->SendPacketToServer(ready);
            frame(1);
        }
        // Small packets and a large one through every link, both ways.
        for (int i = 0; i < clientCount; ++i) {
            const int hostId = i + 1;
            for (int j = 0; j < 20; ++j) {
                clients[static_cast<std::size_t>(i)]->SendPacketToServer(small);
                server.SendPacketToHost(small, hostId);
            }
            clients[static_cast<std::size_t>(i)]->SendPacketToServer(large);
            server.SendPacketToHost(large, hostId);
        }
        const int expected = 2 * 21 * clientCount;
        for (int j = 0; j < 2000 && counter.received < expected; ++j)
            frame(1);
        if (counter.received != expected) {
            state.SkipWithError("the links did not deliver every packet");
            return;
        }
        // Heartbeats and their answers settle what each side still keeps for the other.
        for (int j = 0; j < 50; ++j)
            frame(10);
        // The clients go; the server holds what it holds for them until it notices.
        clients.clear();
        const std::int64_t serverWithClients = GAME::Bench::HeapInUse();
        const double perClient = (double(serverWithClients) - double(serverAlone)) / clientCount;
        state.counters["server_bytes_per_client"] = perClient;
        state.counters["server_fixed_bytes"] = double(serverAlone) - double(before);
        state.counters["read_arena_bytes"] = double(GAME::DatagramReadArena::GetBytes());
        state.counters["server_bytes_per_client_with_fixed"] =
            (double(serverWithClients) - double(before)) / clientCount;
    }
}
BENCHMARK(BM_ServerMemoryPerConnectedClient)
    ->ArgName("clients")
    ->Arg(1)
    ->Arg(7)
    ->Arg(14)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

} // namespace
