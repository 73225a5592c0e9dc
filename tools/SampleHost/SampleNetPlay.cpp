#include "SampleNetPlay.h"

#include "core/Engine.h"
#include "core/Log.h"
#include "net/ChatPacket.h"
#include "net/ClientConnectionManager.h"
#include "net/ClientReadyPacket.h"
#include "net/ConnectionManager.h"
#include "net/managers/NetworkServerBrowser.h"

#include <filesystem>
#include <fstream>

namespace {

// Everything on loopback, on ports the system picks.
GAME::NetworkSettings LoopbackSettings(int queryPort)
{
    GAME::NetworkSettings settings;
    settings.controlPort = 0;
    settings.lanQueryPort = queryPort;
    settings.firstLinkPort = 0;
    settings.localAddress = "127.0.0.1";
    settings.broadcastAddress = "127.0.0.1";
    return settings;
}

} // namespace

SampleNetPlay::SampleNetPlay(GAME::Engine& engine, Role role, std::string portFile)
    : engine_(engine), role_(role), portFile_(std::move(portFile))
{
}

SampleNetPlay::~SampleNetPlay()
{
    if (engine_.GetNetworkController() == this)
        engine_.SetNetworkController(nullptr);
}

bool SampleNetPlay::Start()
{
    GAME::GameInfo& game = engine_.GetGameInfo();
    game.SetGameName(std::string("Sample game"));
    game.SetLevelName(std::string("Levels/Sample"));
    game.SetIsMultiPlayer(true);
    engine_.SetNetworkController(this);
    if (role_ == Role::Server) {
        engine_.SetAsNetworkServer();
        manager_ = engine_.GetNetworkConnectionManager();
        manager_->SetSettings(LoopbackSettings(0));
        game.SetIsServer(true);
        manager_->Initialize();
        manager_->InitializeForLAN();
        manager_->GlobalEnableNetwork();
        // Written whole under another name first, so that the client never reads half a port.
        const std::string temporary = portFile_ + ".part";
        {
            std::ofstream file(temporary, std::ios::trunc);
            file << manager_->GetListeningPort() << '\n';
            if (!file) {
                GAME::LogMessage(GAME::LOG_ERROR, "SampleHost: cannot write the port file %s", temporary.c_str());
                return false;
            }
        }
        std::error_code error;
        std::filesystem::rename(temporary, portFile_, error);
        if (error) {
            GAME::LogMessage(GAME::LOG_ERROR, "SampleHost: cannot write the port file %s", portFile_.c_str());
            return false;
        }
        GAME::LogMessage(GAME::LOG_INFO, "SampleHost: serving on port %d", manager_->GetListeningPort());
        return true;
    }
    engine_.SetAsNetworkClient();
    manager_ = engine_.GetNetworkConnectionManager();
    return dynamic_cast<GAME::ClientConnectionManager*>(manager_) != nullptr;
}

bool SampleNetPlay::ReadPort()
{
    std::ifstream file(portFile_);
    int port = 0;
    if (!(file >> port) || port <= 0 || port > 65535)
        return false;
    port_ = port;
    manager_->SetSettings(LoopbackSettings(port_));
    manager_->Initialize();
    manager_->InitializeForLAN();
    manager_->GlobalEnableNetwork();
    static_cast<GAME::ClientConnectionManager*>(manager_)->GetServerBrowser().SetBrowsingMode(GAME::BROWSING_MODE_LAN);
    GAME::LogMessage(GAME::LOG_INFO, "SampleHost: joining the game on port %d", port_);
    return true;
}

void SampleNetPlay::Frame()
{
    if (done_)
        return;
    if (role_ == Role::Client)
        ClientFrame();
}

void SampleNetPlay::ClientFrame()
{
    auto& client = static_cast<GAME::ClientConnectionManager&>(*manager_);
    if (port_ == 0 && !ReadPort())
        return;
    if (!client.IsConnectedToServer()) {
        if (connecting_)
            return;
        const auto& servers = client.GetServerBrowser().GetServerList();
        if (servers.empty()) {
            client.FindLANServer();
            return;
        }
        connecting_ = client.ConnectToLANServer(servers.front()->address.s_addr, servers.front()->port,
                                                GAME::ADDRESS_RESOLVER_LAN);
        return;
    }
    if (!ready_) {
        GAME::ClientReadyPacket ready;
        client.SendPacketToServer(ready);
        ready_ = true;
        return;
    }
    if (sent_ < kLines) {
        GAME::ChatPacket chat;
        chat.playerName = u"client";
        chat.message = u"line";
        chat.values = {sent_++};
        client.SendPacketToServer(chat);
    }
    if (echoed_ >= kLines) {
        GAME::LogMessage(GAME::LOG_INFO, "SampleHost: %u lines went to the server and came back", echoed_);
        client.DisconnectFromServer();
        succeeded_ = true;
        done_ = true;
    }
}

void SampleNetPlay::ProcessPacket(GAME::NetPacket* packet)
{
    if (packet->GetPacketType() != GAME::PACKET_CHAT)
        return;
    const auto& chat = static_cast<const GAME::ChatPacket&>(*packet);
    if (role_ == Role::Client) {
        ++echoed_;
        return;
    }
    // The server sends each client's line back to every client.
    GAME::ChatPacket echo;
    echo.playerName = chat.playerName;
    echo.message = chat.message;
    echo.values = chat.values;
    manager_->SendPacket(echo);
    ++served_;
}

void SampleNetPlay::HostDisconnected(int host)
{
    GAME::LogMessage(GAME::LOG_INFO, "SampleHost: host %d left after %u lines", host, served_);
    if (role_ == Role::Server && host != 0 && served_ >= kLines) {
        succeeded_ = true;
        done_ = true;
    }
}
