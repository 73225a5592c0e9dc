#pragma once

// Helpers of the connection manager tests: a server manager and client managers on loopback
// under the test clock, a recorder of what reaches the game, and a raw peer that speaks the
// control protocol by hand.

#include "core/objects/EventHandlerInterface.h"
#include "core/objects/EventManager.h"
#include "core/system/TimeSystem.h"
#include "net/NetworkControllerBase.h"
#include "net/link/DiffieHellmanSession.h"
#include "net/link/NetworkConnection.h"
#include "net/managers/ClientConnectionManager.h"
#include "net/managers/ExitGameEvent.h"
#include "net/managers/NetworkConnectAbortEvent.h"
#include "net/managers/NetworkServerBrowser.h"
#include "net/managers/ServerConnectionManager.h"
#include "net/packets/ChatPacket.h"
#include "net/packets/NetworkPacketCreatorBase.h"
#include "net/packets/control/ClientReadyPacket.h"
#include "net/packets/control/ServerConnectRequestPacket.h"
#include "net/sockets/UdpSocket.h"

#include "support/FakeOs.h"
#include "support/LoopbackSettings.h"
#include "support/TestEngine.h"

#include <arpa/inet.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace GAME::TestSupport {

inline const std::uint32_t kLoopback = htonl(INADDR_LOOPBACK);

// The game events the managers send.
class EventRecorder : public EventHandlerInterface {
public:
    EventRecorder()
    {
        EventManager::Get()->Register(NetworkConnectAbortEvent::kName, this);
        EventManager::Get()->Register(ExitGameEvent::kName, this);
    }
    ~EventRecorder() override
    {
        EventManager::Get()->UnRegister(NetworkConnectAbortEvent::kName, this);
        EventManager::Get()->UnRegister(ExitGameEvent::kName, this);
    }
    EventRecorder(const EventRecorder&) = delete;
    EventRecorder& operator=(const EventRecorder&) = delete;

    void HandleEvent(const GameEvent* event) override
    {
        if (const auto* abort = dynamic_cast<const NetworkConnectAbortEvent*>(event))
            aborts.push_back(abort->reason);
        else if (const auto* exit = dynamic_cast<const ExitGameEvent*>(event))
            exits.push_back(exit->reason);
    }
    const char* GetReceiverType() const override { return "EventRecorder"; }

    std::vector<std::string> aborts;
    std::vector<std::string> exits;
};

// What reaches the game, and in which manager's update.
class RecordingController : public NetworkControllerBase {
public:
    struct Received {
        std::string manager;
        PACKET_TYPE type;
        int hostId;
        std::uint32_t value; // a chat packet's first value
    };
    struct Gone {
        std::string manager;
        int hostId;
    };

    void ProcessPacket(NetPacket* packet) override
    {
        std::uint32_t value = 0;
        if (packet->GetPacketType() == PACKET_CHAT && !static_cast<ChatPacket*>(packet)->values.empty())
            value = static_cast<ChatPacket*>(packet)->values[0];
        received.push_back({current, packet->GetPacketType(), packet->GetHeader().GetHostID(), value});
    }
    void HostDisconnected(int host) override { gone.push_back({current, host}); }
    void AddEntity(int, Entity*) override {}
    void RemoveEntities(int, const std::vector<Entity*>&) override {}

    std::vector<Received> Of(const std::string& manager, PACKET_TYPE type) const
    {
        std::vector<Received> found;
        for (const Received& r : received) {
            if (r.manager == manager && r.type == type)
                found.push_back(r);
        }
        return found;
    }

    std::string current;
    std::vector<Received> received;
    std::vector<Gone> gone;
};

// A socket on loopback that sends packets by hand and reads what comes back. Loopback takes any
// address of 127.0.0.0/8: peers at other addresses than 127.0.0.1 stand for other machines.
class RawPeer {
public:
    explicit RawPeer(std::uint32_t address = kLoopback) { EXPECT_TRUE(socket.Bind(0, address)); }

    void SendTo(std::uint16_t port, NetPacket& packet)
    {
        sockaddr_in to{};
        Socket::BuildAddress(to, "127.0.0.1", port);
        socket.SetRemoteAddress(to);
        const unsigned int size = packet.PrepareOutBuffer();
        socket.Send(packet.GetOutBuffer(), static_cast<int>(size), 0);
    }
    // Every packet waiting now.
    std::vector<std::unique_ptr<NetPacket>> Read()
    {
        std::vector<std::unique_ptr<NetPacket>> packets;
        while (std::unique_ptr<NetPacket> packet = socket.GetPacket())
            packets.push_back(std::move(packet));
        return packets;
    }
    std::uint16_t GetPort() const { return static_cast<std::uint16_t>(socket.GetLocalPort()); }

    UdpSocket socket;
};

// A connect request as a client of the engine's game and version fills it, with a key pair of
// its own.
inline std::unique_ptr<ServerConnectRequestPacket> MakeRequest(int tag, std::uint16_t clientPort = 40000)
{
    auto made = std::make_unique<ServerConnectRequestPacket>();
    ServerConnectRequestPacket& request = *made;
    request.clientPort = clientPort;
    request.clientAddress = kLoopback;
    request.clientTag = tag;
    request.addressResolverType = 0;
    request.version = gEngine->GetVersion();
    request.databaseChecksum = gEngine->GetDatabaseArchiveChecksum();
    const GameInfo& game = gEngine->GetGameInfo();
    game.GetModName(request.modName);
    game.GetLevelName(request.mapName);
    request.password = game.GetPassword();
    request.playerLevel = static_cast<int>(game.GetPlayerLevel());
    DiffieHellmanSession session;
    session.WriteParameters(request.keyParameters);
    session.WritePublicKey(request.key);
    return made;
}

// A server manager and two client managers, all started for LAN play. Public, so that tables of
// cases can drive it.
class LanGame : public ::testing::Test {
public:
    void SetUp() override
    {
        InitializeTimeSystem();
        engine.SetNetworkController(&controller);
        GameInfo& game = engine.GetGameInfo();
        game.SetGameName(std::string("LAN test"));
        game.SetLevelName(std::string("Levels/Start"));
        game.SetPlayerLevel(10);
        game.SetLevelRange(5);
        server.SetSettings(LoopbackSettings(0));
        server.Initialize();
        server.InitializeForLAN();
        server.GlobalEnableNetwork();
        serverPort = static_cast<std::uint16_t>(server.GetListeningPort());
        for (ClientConnectionManager* client : {&a, &b}) {
            client->SetSettings(LoopbackSettings(serverPort));
            client->Initialize();
            client->InitializeForLAN();
            client->GlobalEnableNetwork();
            client->GetServerBrowser().SetBrowsingMode(BROWSING_MODE_LAN);
        }
        Frame();
    }

    void TearDown() override
    {
        a.Shutdown();
        b.Shutdown();
        server.Shutdown();
    }

    // One frame of the managers that run, `ms` later than the last. With `clientGame` set the
    // clients play that game while the server plays the engine's.
    void Frame(int ms = 10)
    {
        os.AdvanceMilliseconds(ms);
        if (serverRuns) {
            controller.current = "server";
            server.Update(0);
        }
        const GameInfo serverGame = engine.GetGameInfo();
        if (clientGame != nullptr)
            engine.GetGameInfo() = *clientGame;
        if (aRuns) {
            controller.current = "a";
            a.Update(0);
        }
        if (bRuns) {
            controller.current = "b";
            b.Update(0);
        }
        engine.GetGameInfo() = serverGame;
        controller.current.clear();
    }
    void Frames(int count, int ms = 10)
    {
        for (int i = 0; i < count; ++i)
            Frame(ms);
    }

    // Runs a client's attempt until it is connected and the server saw its verify.
    bool Connect(ClientConnectionManager& client)
    {
        if (!client.ConnectToLANServer(kLoopback, serverPort, ADDRESS_RESOLVER_LAN))
            return false;
        for (int i = 0; i < 200; ++i) {
            Frame(10);
            const NetworkHostEntry* host =
                client.GetLocalHostID() > 0 ? server.GetHostTable().Find(client.GetLocalHostID()) : nullptr;
            if (client.IsConnectedToServer() && host != nullptr && host->IsVerified())
                return true;
        }
        return false;
    }

    void Ready(ClientConnectionManager& client)
    {
        ClientReadyPacket ready;
        client.SendPacketToServer(ready);
        Frames(3);
    }

    static std::unique_ptr<ChatPacket> Chat(std::uint32_t value)
    {
        auto chat = std::make_unique<ChatPacket>();
        chat->values = {value};
        return chat;
    }

    FakeOs os;
    TestEngine engine;
    RecordingController controller;
    EventRecorder events;
    ServerConnectionManager server;
    ClientConnectionManager a;
    ClientConnectionManager b;
    std::uint16_t serverPort = 0;
    std::unique_ptr<GameInfo> clientGame;
    bool serverRuns = true;
    bool aRuns = true;
    bool bRuns = true;
};

} // namespace GAME::TestSupport
