// The connection managers on loopback: one server frame with a full table of connected, ready
// clients against as many bare links doing the same traffic (the ratio is what the manager's
// routing, filtering and bookkeeping cost), and whole LAN handshakes per second (key exchange
// included). Host ids have four bits on the wire and 15 marks an unknown host, so a server holds
// itself and 14 clients at most. The clock is the
// test clock, so that time-outs and the request's one-second wait do not count; the benchmark
// measures the processing.
#include "core/Engine.h"
#include "core/system/TimeSystem.h"
#include "net/NetworkControllerBase.h"
#include "net/link/NetworkConnection.h"
#include "net/managers/ClientConnectionManager.h"
#include "net/managers/ServerConnectionManager.h"
#include "net/packets/ChatPacket.h"
#include "net/packets/control/ClientReadyPacket.h"
#include "net/resolvers/ClientAddressResolver.h"

#include "support/FakeOs.h"
#include "support/LoopbackSettings.h"

#include "PairedRounds.h"
#include "QuietEngine.h"

#include <arpa/inet.h>

#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <vector>

namespace {

constexpr int kClients = 14;
constexpr int kPacketsPerClient = 8; // per frame, each way

std::unique_ptr<GAME::ChatPacket> Chat(std::uint32_t value)
{
    auto chat = std::make_unique<GAME::ChatPacket>();
    chat->values = {value};
    chat->message = u"a message of a few words";
    return chat;
}

// A server and its clients, every client connected and ready.
struct LanParty {
    GAME::TestSupport::FakeOs os;
    GAME::Bench::QuietEngine engine;
    GAME::ServerConnectionManager server;
    std::vector<std::unique_ptr<GAME::ClientConnectionManager>> clients;

    explicit LanParty(int count)
    {
        GAME::InitializeTimeSystem();
        server.SetSettings(GAME::TestSupport::LoopbackSettings(0));
        server.SetMaxHosts(static_cast<unsigned int>(count) + 1);
        server.Initialize();
        server.GlobalEnableNetwork();
        for (int i = 0; i < count; ++i) {
            auto client = std::make_unique<GAME::ClientConnectionManager>();
            client->SetSettings(GAME::TestSupport::LoopbackSettings(server.GetListeningPort()));
            client->Initialize();
            client->GlobalEnableNetwork();
            clients.push_back(std::move(client));
        }
    }

    void Frame(int ms)
    {
        os.AdvanceMilliseconds(ms);
        server.Update(0);
        for (auto& client : clients)
            client->Update(0);
    }

    bool Connect(GAME::ClientConnectionManager& client)
    {
        client.ConnectToLANServer(htonl(INADDR_LOOPBACK), static_cast<std::uint16_t>(server.GetListeningPort()),
                                  GAME::ADDRESS_RESOLVER_LAN);
        Frame(GAME::ClientAddressResolver::kResendIntervalMs + 1); // the first request leaves
        for (int i = 0; i < 100 && !client.IsConnectedToServer(); ++i)
            Frame(1);
        GAME::ClientReadyPacket ready;
        client.SendPacketToServer(ready);
        Frame(1);
        return client.IsConnectedToServer();
    }
};

// Counts the chat packets that reach the game: on the server while its frame runs, on the
// clients otherwise.
class ChatCounter : public GAME::NetworkControllerBase {
public:
    void ProcessPacket(GAME::NetPacket* packet) override
    {
        if (packet->GetPacketType() == GAME::PACKET_CHAT)
            ++(inServerFrame ? server : clients);
    }
    void HostDisconnected(int) override {}
    void AddEntity(int, GAME::Entity*) override {}
    void RemoveEntities(int, const std::vector<GAME::Entity*>&) override {}

    bool inServerFrame = false;
    std::int64_t server = 0;
    std::int64_t clients = 0;
};

// The server's side of 14 bare link pairs: the same traffic as a server frame, without the
// manager.
struct BareLinks {
    BareLinks()
    {
        const std::vector<unsigned char> key = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
        const unsigned long loopback = htonl(INADDR_LOOPBACK);
        for (int i = 0; i < kClients; ++i) {
            auto server = std::make_unique<GAME::NetworkConnection>();
            auto client = std::make_unique<GAME::NetworkConnection>();
            server->Bind(0, loopback);
            client->Bind(0, loopback);
            server->Connect(loopback, htons(static_cast<unsigned short>(client->GetPort())));
            client->Connect(loopback, htons(static_cast<unsigned short>(server->GetPort())));
            server->AddSessionKey(key);
            client->AddSessionKey(key);
            server->SetLocalHostIdSource([] { return 0; });
            client->SetLocalHostIdSource([i] { return i + 1; });
            serverSide.push_back(std::move(server));
            clientSide.push_back(std::move(client));
        }
    }

    GAME::TestSupport::FakeOs os;
    std::vector<std::unique_ptr<GAME::NetworkConnection>> serverSide;
    std::vector<std::unique_ptr<GAME::NetworkConnection>> clientSide;
};

constexpr int kFramesPerRound = 200;
// Frames after the timed ones that let the last packets arrive.
constexpr int kDrainFrames = 5;
constexpr std::int64_t kChatsPerRound = std::int64_t{kFramesPerRound} * kClients * kPacketsPerClient;

// One server frame with 14 connected, ready clients, each sending 8 chat packets and getting 8
// broadcast ones, against the same traffic over 14 bare link pairs; only the server's side is
// timed on both. Each round makes its side's party or links, runs 200 frames and frees them
// before the other side runs, and the sides take turns until their ratio settles
// (PairedRounds.h). "server_vs_bare_links" is the manager's cost per unit of the links'. Both
// sides must deliver every client's packets to the server and every broadcast to each client.
void BM_ServerFrameVsBare14Links(benchmark::State& state)
{
    const char* failure = nullptr;
    const auto managed = [&] {
        ChatCounter counter; // outlives the party, which may tell it of hosts that leave
        LanParty party(kClients);
        party.engine.SetNetworkController(&counter);
        for (auto& client : party.clients) {
            if (!party.Connect(*client)) {
                failure = "a client did not connect";
                return -1.0;
            }
        }
        counter.server = counter.clients = 0;
        std::uint32_t value = 0;
        double seconds = 0;
        for (int frame = 0; frame < kFramesPerRound + kDrainFrames; ++frame) {
            const bool timed = frame < kFramesPerRound;
            if (timed) {
                for (auto& client : party.clients) {
                    for (int i = 0; i < kPacketsPerClient; ++i)
                        client->SendPacketToServer(*Chat(++value));
                }
            }
            counter.inServerFrame = true;
            seconds += GAME::Bench::WallSeconds([&] {
                for (int i = 0; timed && i < kPacketsPerClient; ++i)
                    party.server.SendPacket(*Chat(++value));
                party.server.Update(0);
            });
            counter.inServerFrame = false;
            for (auto& client : party.clients)
                client->Update(0);
        }
        for (auto& client : party.clients) {
            if (!client->IsConnectedToServer())
                failure = "a client lost its connection";
        }
        if (counter.server != kChatsPerRound || counter.clients != kChatsPerRound)
            failure = "the server frame did not deliver every chat packet";
        return failure == nullptr ? seconds : -1.0;
    };
    const auto bareLinks = [&] {
        BareLinks bare;
        std::int64_t serverReceived = 0;
        std::int64_t clientsReceived = 0;
        std::uint32_t value = 0;
        double seconds = 0;
        for (int frame = 0; frame < kFramesPerRound + kDrainFrames; ++frame) {
            const bool timed = frame < kFramesPerRound;
            for (int c = 0; timed && c < kClients; ++c) {
                for (int i = 0; i < kPacketsPerClient; ++i) {
                    auto chat = Chat(++value);
                    chat->SetHostID(c + 1);
                    bare.clientSide[static_cast<std::size_t>(c)]->Send(*chat);
                }
            }
            seconds += GAME::Bench::WallSeconds([&] {
                for (auto& link : bare.serverSide) {
                    for (int i = 0; timed && i < kPacketsPerClient; ++i)
                        link->Send(*Chat(++value));
                    link->Update();
                    while (std::unique_ptr<GAME::NetPacket> packet = link->PopIncomingPacket()) {
                        benchmark::DoNotOptimize(packet);
                        ++serverReceived;
                    }
                }
            });
            for (auto& link : bare.clientSide) {
                link->Update();
                while (link->PopIncomingPacket() != nullptr)
                    ++clientsReceived;
            }
        }
        if (serverReceived != kChatsPerRound || clientsReceived != kChatsPerRound) {
            failure = "the bare links did not deliver every chat packet";
            return -1.0;
        }
        return seconds;
    };
    const auto result = GAME::Bench::RunPairedBenchmark(
        state, [&] { return failure != nullptr ? failure : "a side failed"; }, managed, bareLinks, {5, 21, 0.03},
        GAME::Bench::IterationTime{.over = kFramesPerRound + kDrainFrames});
    if (!result)
        return;
    state.counters["server_frame_us"] = 1e6 * result->aSeconds / (kFramesPerRound + kDrainFrames);
    state.counters["bare_links_us"] = 1e6 * result->bSeconds / (kFramesPerRound + kDrainFrames);
    state.counters["server_vs_bare_links"] = result->ratio;
    state.counters["rounds"] = result->rounds;
}
BENCHMARK(BM_ServerFrameVsBare14Links)->Iterations(1)->Unit(benchmark::kMicrosecond)->UseManualTime();

// A client connects (request, admission, key exchange, acknowledgement, verify) and leaves.
void BM_LanHandshake(benchmark::State& state)
{
    LanParty party(1);
    GAME::ClientConnectionManager& client = *party.clients[0];
    for (auto _ : state) {
        if (!party.Connect(client)) {
            state.SkipWithError("the client did not connect");
            return;
        }
        client.DisconnectFromServer();
        party.Frame(1);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_LanHandshake)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
