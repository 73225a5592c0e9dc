// Reliable, ordered messages per second over loopback: the engine's link against ENet's reliable
// channel in the same run. Both send through one loss shim at the system-call boundary: every
// datagram either side sends (sendto, sendmsg, sendmmsg, each datagram of a run the system cuts
// apart) is dropped or passed by the same seeded generator, reseeded for each contender, so that
// both meet the same pattern of loss. The sender keeps a bounded number of messages in flight
// (sent and not yet received). One row per message size, share of loss and number in flight.
// At low loss, where the two rates are close, both contenders run in turns through the shared
// paired-rounds helper (PairedRounds.h), the one that goes first alternating, until the ratio
// settles (6 to 15 rounds), and each is judged by its median round: on a shared machine the
// processor time a run gets changes from one moment to the next, and one unlucky run must not
// decide the row. The rows of heavy loss run one round (ENet needs minutes there). The counters:
//   engine_msgs_per_s, enet_msgs_per_s       messages delivered per second (median round; of a
//                                            run cut short by its deadline, what arrived in it)
//   engine_vs_enet                           the engine's time per message over ENet's (ENet's
//                                            rate over the engine's), the median of the rounds'
//                                            ratios: below 1 the engine is faster
//   rounds, settled                          rounds run, and whether the ratio settled
//   engine_p50_us, engine_p99_us,            time from a message's send to its delivery, in
//   enet_p50_us, enet_p99_us                 the median round
//   engine_datagrams_per_msg,                datagrams sent (both ways, lost ones included) per
//   enet_datagrams_per_msg                   message delivered
//   engine_min_msgs_per_s, enet_min_msgs_per_s   the slowest round's rate
//   enet_delivered                           0 when ENet did not deliver every message once and
//                                            in order within the run (no ratio then)
// The engine must deliver every message once and in order in every round; a row where it does
// not fails.
#include "net/link/NetworkConnection.h"
#include "net/packets/control/LinkMTUTestPacket.h"


#include <arpa/inet.h>
#include <dlfcn.h>
#include <netinet/udp.h>
#include <sys/socket.h>

#include <benchmark/benchmark.h>
#include <enet/enet.h>

#include "EnetLoopbackPair.h"
#include "Latencies.h"
#include "LoopbackLinkPair.h"
#include "NumberOf.h"
#include "PairedRounds.h"
#include "SeededLoss.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cstring>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

constexpr unsigned int kSeed = 20240601;

// The loss both contenders meet, and what they sent through it.
GAME::Bench::SeededLoss gShim(kSeed);

template <class Function>
Function Next(const char* name)
{
    return reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
}

std::size_t LengthOf(const msghdr& message)
{
    std::size_t length = 0;
    for (std::size_t i = 0; i < message.msg_iovlen; ++i)
        length += message.msg_iov[i].iov_len;
    return length;
}

} // namespace

extern "C" ssize_t sendto(int fd, const void* data, size_t length, int flags, const struct sockaddr* to,
                          socklen_t toLength)
{
    using Real = ssize_t (*)(int, const void*, size_t, int, const struct sockaddr*, socklen_t);
    static const Real real = Next<Real>("sendto");
    if (gShim.Watches(fd) && gShim.Drop())
        return static_cast<ssize_t>(length);
    return real(fd, data, length, flags, to, toLength);
}

extern "C" ssize_t sendmsg(int fd, const struct msghdr* message, int flags)
{
    using Real = ssize_t (*)(int, const struct msghdr*, int);
    static const Real real = Next<Real>("sendmsg");
    if (gShim.Watches(fd) && gShim.Drop())
        return static_cast<ssize_t>(LengthOf(*message));
    return real(fd, message, flags);
}

// A message that carries a run of datagrams for the system to cut apart (UDP_SEGMENT) holds one
// datagram per buffer: each meets the loss on its own, and a run that loses some goes on as
// single datagrams.
bool IsRun(const msghdr& message)
{
    for (const cmsghdr* control = CMSG_FIRSTHDR(&message); control != nullptr;
         control = CMSG_NXTHDR(const_cast<msghdr*>(&message), const_cast<cmsghdr*>(control))) {
        if (control->cmsg_level == SOL_UDP && control->cmsg_type == UDP_SEGMENT)
            return true;
    }
    return false;
}

extern "C" int sendmmsg(int fd, struct mmsghdr* messages, unsigned int count, int flags)
{
    using Real = int (*)(int, struct mmsghdr*, unsigned int, int);
    static const Real real = Next<Real>("sendmmsg");
    if (!gShim.Watches(fd))
        return real(fd, messages, count, flags);
    // The datagrams that pass go in one call per message given; the lost ones count as sent.
    for (unsigned int i = 0; i < count; ++i) {
        msghdr& message = messages[i].msg_hdr;
        messages[i].msg_len = static_cast<unsigned int>(LengthOf(message));
        const std::size_t datagrams = IsRun(message) ? message.msg_iovlen : 1;
        std::array<mmsghdr, 64> passing{};
        unsigned int kept = 0;
        for (std::size_t d = 0; d < datagrams; ++d) {
            if (gShim.Drop())
                continue;
            if (datagrams == 1) {
                passing[kept++] = messages[i];
                continue;
            }
            msghdr& single = passing[kept++].msg_hdr;
            single = msghdr{};
            single.msg_name = message.msg_name;
            single.msg_namelen = message.msg_namelen;
            single.msg_iov = &message.msg_iov[d];
            single.msg_iovlen = 1;
        }
        if (kept == datagrams && datagrams > 1) {
            passing[0] = messages[i]; // the whole run passes: it goes as it came
            kept = 1;
        }
        if (kept > 0 && real(fd, passing.data(), kept, flags) < 0)
            return i == 0 ? -1 : static_cast<int>(i);
    }
    return static_cast<int>(count);
}

namespace {

constexpr unsigned int kWarmUpMessages = 2000;
// Rounds at low loss: at least, and at most while the ratio has not settled (PairedRounds.h).
constexpr int kLowLossRounds = 5;
constexpr int kMaxLowLossRounds = 15;
constexpr int kLowLossPercent = 1;
constexpr std::chrono::seconds kDeadline(120);
constexpr enet_uint32 kDeadlineMs = 120000;

struct Workload {
    std::size_t size;
    int lossPercent;
    unsigned int inFlight;
    unsigned int messages;
};

struct Outcome {
    double messagesPerSecond = 0;
    double p50Us = 0;
    double p99Us = 0;
    double datagramsPerMessage = 0;
    bool complete = false; // every message once and in order
    bool connected = true; // false when the side's two ends never joined
};

// Tells each message's number and when it went, and checks what arrives.
class Ledger {
public:
    explicit Ledger(unsigned int total) : sentAt_(total) {}

    unsigned int Sent() const { return sent_; }
    unsigned int Received() const { return received_; }
    bool InOrder() const { return inOrder_; }
    // The next message's number, noted as sent now.
    std::uint32_t Send()
    {
        sentAt_[sent_] = Clock::now();
        return sent_++;
    }
    void Receive(std::uint32_t number, bool measured)
    {
        inOrder_ = inOrder_ && number == received_;
        if (measured && number < sentAt_.size())
            latencies_.Delivered(sentAt_[number]);
        ++received_;
    }
    double PercentileUs(double share) { return latencies_.PercentileUs(share); }

private:
    std::vector<Clock::time_point> sentAt_;
    GAME::Bench::Latencies latencies_;
    unsigned int sent_ = 0;
    unsigned int received_ = 0;
    bool inOrder_ = true;
};

// Keeps `inFlight` messages outstanding until all were received. `send(count)` sends that many
// messages (numbers from the ledger); `pump()` runs both sides once and notes what arrived.
template <class Send, class Pump>
Outcome Drive(const Workload& work, Ledger& ledger, Send send, Pump pump)
{
    const unsigned int total = kWarmUpMessages + work.messages;
    const Clock::time_point deadline = Clock::now() + kDeadline;
    auto run = [&](unsigned int until) {
        while (ledger.Received() < until && Clock::now() < deadline) {
            const unsigned int room = work.inFlight - (ledger.Sent() - ledger.Received());
            const unsigned int count = std::min(room, until - ledger.Sent());
            if (count > 0)
                send(count);
            pump();
        }
    };
    run(kWarmUpMessages);
    const unsigned long long datagramsBefore = gShim.Datagrams();
    const Clock::time_point start = Clock::now();
    run(total);
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    Outcome outcome;
    outcome.complete = ledger.Received() == total && ledger.InOrder();
    // What arrived within the run: all of it, unless the deadline cut the run short.
    const unsigned int arrived = ledger.Received() > kWarmUpMessages ? ledger.Received() - kWarmUpMessages : 0;
    outcome.messagesPerSecond = arrived / seconds;
    outcome.p50Us = ledger.PercentileUs(0.50);
    outcome.p99Us = ledger.PercentileUs(0.99);
    outcome.datagramsPerMessage = static_cast<double>(gShim.Datagrams() - datagramsBefore) / work.messages;
    return outcome;
}

Outcome RunEngine(const Workload& work)
{
    GAME::Bench::LoopbackLinkPair links;
    if (!links.joined)
        return {.connected = false};
    GAME::NetworkConnection& a = links.a;
    GAME::NetworkConnection& b = links.b;
    gShim.Start(work.lossPercent, a.GetSocket().SafeGetSocketHandle(), b.GetSocket().SafeGetSocketHandle());

    Ledger ledger(kWarmUpMessages + work.messages);
    GAME::LinkMTUTestPacket message;
    message.SetHostID(1);
    message.payload.assign(work.size - 4, 0x5A); // the count and the bytes: `size` payload bytes
    const Outcome outcome = Drive(
        work, ledger,
        [&](unsigned int count) {
            const GAME::NetworkConnection::SendBatch batch(a);
            for (unsigned int i = 0; i < count; ++i) {
                const std::uint32_t number = ledger.Send();
                std::memcpy(message.payload.data(), &number, sizeof number);
                a.Send(message);
            }
        },
        [&] {
            a.Update();
            b.Update();
            while (std::unique_ptr<GAME::NetPacket> packet = b.PopIncomingPacket()) {
                const auto& received = static_cast<const GAME::LinkMTUTestPacket&>(*packet);
                ledger.Receive(GAME::Bench::NumberOf(received.payload.data()), ledger.Received() >= kWarmUpMessages);
            }
        });
    gShim.Stop();
    return outcome;
}

Outcome RunEnet(const Workload& work)
{
    // At heavy loss a reliable packet can go unacknowledged for long: the run, not ENet's peer
    // time-out, decides when it has taken too long.
    const GAME::Bench::EnetLoopbackPair hosts(kDeadlineMs);
    if (!hosts.Connected())
        return {.connected = false};
    ENetHost* const server = hosts.Server();
    ENetHost* const client = hosts.Client();
    ENetPeer* const peer = hosts.Peer();
    gShim.Start(work.lossPercent, client->socket, server->socket);

    Ledger ledger(kWarmUpMessages + work.messages);
    std::vector<unsigned char> payload(work.size, 0x5A);
    ENetEvent event;
    const Outcome outcome = Drive(
        work, ledger,
        [&](unsigned int count) {
            for (unsigned int i = 0; i < count; ++i) {
                const std::uint32_t number = ledger.Send();
                std::memcpy(payload.data(), &number, sizeof number);
                enet_peer_send(peer, 0, enet_packet_create(payload.data(), payload.size(), ENET_PACKET_FLAG_RELIABLE));
            }
        },
        [&] {
            while (enet_host_service(client, &event, 0) > 0) {
            }
            while (enet_host_service(server, &event, 0) > 0) {
                if (event.type == ENET_EVENT_TYPE_RECEIVE) {
                    ledger.Receive(GAME::Bench::NumberOf(event.packet->data), ledger.Received() >= kWarmUpMessages);
                    enet_packet_destroy(event.packet);
                }
            }
        });
    gShim.Stop();
    return outcome;
}

// The round of median rate; incomplete when any round was.
Outcome Median(std::vector<Outcome> rounds)
{
    const bool complete = std::all_of(rounds.begin(), rounds.end(), [](const Outcome& round) { return round.complete; });
    std::sort(rounds.begin(), rounds.end(),
              [](const Outcome& a, const Outcome& b) { return a.messagesPerSecond < b.messagesPerSecond; });
    Outcome median = rounds[rounds.size() / 2];
    median.complete = complete;
    return median;
}

double Slowest(const std::vector<Outcome>& rounds)
{
    double slowest = rounds.front().messagesPerSecond;
    for (const Outcome& round : rounds)
        slowest = std::min(slowest, round.messagesPerSecond);
    return slowest;
}

// Arguments: message size in bytes, loss in percent, messages in flight.
void BM_ReliableMessagesVsEnet(benchmark::State& state)
{
    const std::size_t size = static_cast<std::size_t>(state.range(0));
    const int loss = static_cast<int>(state.range(1));
    const unsigned int inFlight = static_cast<unsigned int>(state.range(2));
    const unsigned int messages = loss == 0 ? 100000 : loss == 1 ? 50000 : loss == 10 ? 20000 : 5000;
    const Workload work{size, loss, inFlight, messages};
    enet_initialize();
    std::vector<Outcome> engineRounds;
    std::vector<Outcome> enetRounds;
    // Each side's round gives its seconds per message, or fails when a message was lost, doubled
    // or out of order.
    const auto side = [&work](Outcome (*run)(const Workload&), std::vector<Outcome>& rounds) {
        rounds.push_back(run(work));
        const Outcome& round = rounds.back();
        return round.complete && round.messagesPerSecond > 0 ? 1.0 / round.messagesPerSecond : -1.0;
    };
    const GAME::Bench::PairedOptions options =
        loss <= kLowLossPercent ? GAME::Bench::PairedOptions{kLowLossRounds, kMaxLowLossRounds, 0.03}
                                : GAME::Bench::PairedOptions{1, 1, 0.03};
    GAME::Bench::PairedResult result;
    for (auto _ : state) {
        result = GAME::Bench::RunPaired([&] { return side(&RunEngine, engineRounds); },
                                        [&] { return side(&RunEnet, enetRounds); }, options);
    }
    enet_deinitialize();
    // A pair that never joined is no measure of either side under loss.
    const auto unjoined = [](const Outcome& round) { return !round.connected; };
    if (std::any_of(engineRounds.begin(), engineRounds.end(), unjoined) ||
        std::any_of(enetRounds.begin(), enetRounds.end(), unjoined)) {
        state.SkipWithError("a side's two ends did not connect on loopback");
        return;
    }
    const Outcome engine = Median(engineRounds);
    if (!engine.complete) {
        state.SkipWithError("the engine's link did not deliver every message once and in order");
        return;
    }
    // Where ENet falls short (heavy loss outlasts its run), the engine's figures still stand.
    const bool enetComplete = !result.failed && !enetRounds.empty();
    state.counters["enet_delivered"] = enetComplete ? 1 : 0;
    state.counters["engine_msgs_per_s"] = engine.messagesPerSecond;
    state.counters["engine_p50_us"] = engine.p50Us;
    state.counters["engine_p99_us"] = engine.p99Us;
    state.counters["engine_datagrams_per_msg"] = engine.datagramsPerMessage;
    state.counters["engine_min_msgs_per_s"] = Slowest(engineRounds);
    state.counters["rounds"] = static_cast<double>(engineRounds.size());
    if (!enetComplete)
        return;
    const Outcome enet = Median(enetRounds);
    state.counters["engine_vs_enet"] = result.ratio;
    state.counters["settled"] = result.settled ? 1 : 0;
    state.counters["enet_msgs_per_s"] = enet.messagesPerSecond;
    state.counters["enet_p50_us"] = enet.p50Us;
    state.counters["enet_p99_us"] = enet.p99Us;
    state.counters["enet_datagrams_per_msg"] = enet.datagramsPerMessage;
    state.counters["enet_min_msgs_per_s"] = Slowest(enetRounds);
}
BENCHMARK(BM_ReliableMessagesVsEnet)
    ->ArgNames({"bytes", "loss", "in_flight"})
    ->ArgsProduct({{64, 1000}, {0, 1, 10, 30}, {64, 256}})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

} // namespace
