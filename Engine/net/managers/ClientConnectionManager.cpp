/*
 * Runs the joining side of the network: server discovery, one connection attempt at a time, and
 * the single link to the server. Each Update advances the server link, the browser and the current
 * resolver, then reads the link's packets, then the control socket, then checks whether the link
 * was lost. An attempt starts in ConnectToLANServer on a freshly reset, bound link, or in
 * ConnectToInternetHost on a socket from NAT negotiation, and is carried by resolver_, which also
 * sees incoming packets. InitiateConnectToInternetHost chooses between the LAN path, the direct
 * path and NAT negotiation. Sending needs both a connection and a host id other than -1, so
 * nothing reaches the server before it acknowledges this client.
 */
#include "net/managers/ClientConnectionManager.h"

#include "core/Engine.h"
#include "core/system/Log.h"
#include "core/system/TimeSystem.h"
#include "net/NetworkControllerBase.h"
#include "net/NetworkEntityList.h"
#include "net/encoding/NetworkAddressText.h"
#include "net/encoding/PrintableText.h"
#include "net/link/NetworkConnection.h"
#include "net/managers/NetworkServerBrowser.h"
#include "net/packets/NetPacket.h"
#include "net/packets/control/ClientDisconnectPacket.h"
#include "net/packets/control/ClientServerQueryPacket.h"
#include "net/packets/control/DisconnectClientPacket.h"
#include "net/packets/control/LinkMTUTestPacket.h"
#include "net/packets/control/ServerAnnouncePacket.h"
#include "net/replication/ClientEntityList.h"
#include "net/resolvers/InternetClientAddressResolver.h"
#include "net/resolvers/LANClientAddressResolver.h"
#include "net/resolvers/NatNegotiatedClientAddressResolver.h"
#include "net/sockets/UdpSocket.h"
#include "online/OnlineConfig.h"
#include "online/PlatformRandom.h"
#include "online/browser/ServerRecord.h"

#include <arpa/inet.h>

namespace GAME {

namespace {

// The game code's packet that tells a client the server finished spawning it.
constexpr PACKET_TYPE kServerSpawnComplete = static_cast<PACKET_TYPE>(34);

} // namespace

ClientConnectionManager::ClientConnectionManager() : browser_(std::make_unique<NetworkServerBrowser>())
{
    SetEntityList(std::make_unique<ClientEntityList>());
}

ReplicationSource ClientConnectionManager::ReplicationSourceOf(const NetworkConnection& link) const
{
    // Only the link currently held counts as the server. A link replaced by ResetServerConnection
    // no longer matches and gets the base class's answer.
    if (&link != serverConnection_.get())
        return ConnectionManager::ReplicationSourceOf(link);
    return ReplicationSource::FromServer(&GetReplicationWorld());
}

ClientConnectionManager::~ClientConnectionManager()
{
    // The server is told first, while the link and its host id still exist; the resolver goes
    // last.
    DisconnectFromServer();
    browser_->ClearServerList();
    resolver_.reset();
}

void ClientConnectionManager::Initialize()
{
    ConnectionManager::Initialize();
    LogMessage(LOG_INFO, "Initializing Client on Host %s (%s)\n", FindLocalHostName().c_str(), GetLocalIPString().c_str());
    browser_->InitializeLANBrowser();
}

bool ClientConnectionManager::InitializeControlSocket()
{
    if (!ConnectionManager::InitializeControlSocket())
        return false;
    // FindLANServer sends its query over this socket to the configured broadcast address.
    controlSocket_->SetBroadcast(true);
    return true;
}

bool ClientConnectionManager::Shutdown()
{
    if (IsInitialized()) {
        // The attempt is dropped before the link so that it does not act on a link that is going
        // away. The base Shutdown runs even when the manager was never initialized.
        DropResolver();
        DisconnectFromServer();
    }
    return ConnectionManager::Shutdown();
}

void ClientConnectionManager::DropResolver()
{
    // Only an active resolver needs Reset before it is freed. Every new attempt calls this first,
    // so at most one resolver exists.
    if (resolver_ != nullptr && resolver_->IsActive())
        resolver_->Reset();
    resolver_.reset();
}

std::unique_ptr<NetworkAddressResolver> ClientConnectionManager::CreateAddressResolver(ADDRESS_RESOLVER_TYPE type)
{
    switch (type) {
    case ADDRESS_RESOLVER_LAN: return std::make_unique<LANClientAddressResolver>(*this);
    case ADDRESS_RESOLVER_INTERNET: return std::make_unique<InternetClientAddressResolver>(*this);
    case ADDRESS_RESOLVER_NAT_NEGOTIATED: return std::make_unique<NatNegotiatedClientAddressResolver>(*this);
    // A null here makes ConnectToLANServer fail with "NetworkProblem" without binding.
    default: return nullptr;
    }
}

bool ClientConnectionManager::StartInternet()
{
    if (IsInternetInitialized())
        return false;
    const OnlineConfig& config = GetOnlineConfig();
    // On failure the base Internet start never runs, and AbandonInternetStart undoes the pending
    // start.
    if (!browser_->InitializeInternetBrowser(config.gameName, config.secretKey)) {
        SendConnectAbort("InternetUnknownError", false, "Play");
        LogMessage(LOG_ERROR, "Error initializing Internet Server Browser");
        AbandonInternetStart();
        return false;
    }
    LogMessage(LOG_INFO, "Internet Server Browser Initialized.");
    return ConnectionManager::StartInternet();
}

void ClientConnectionManager::ShutdownInternet()
{
    if (!IsInternetInitialized())
        return;
    // The base goes down before the browser, the reverse of StartInternet.
    ConnectionManager::ShutdownInternet();
    browser_->ShutdownInternetBrowser();
}

bool ClientConnectionManager::InitiateConnectToInternetHost(const char* address, std::uint16_t port,
                                                            std::uint16_t queryPort, ServerRecord* server)
{
    // A null address becomes empty text, which the IPv4 parse below rejects.
    const std::string addressText = PrintableText(address != nullptr ? address : "");
    LogMessage(LOG_INFO, "Connecting to Internet Server %s:%d", addressText.c_str(), static_cast<int>(port));
    if (!IsInternetInitialized()) {
        LogMessage(LOG_ERROR, "Attempt to connect with an uninitialized server browser");
        return false;
    }
    const std::uint32_t myPublic = browser_->GetMyPublicIP();
    // Equal public addresses put both machines behind the same NAT, so the record's LAN address is
    // used with the given control port.
    if (ServerRecordHasLanAddress(server) && ServerRecordGetPublicIPv4(server) == myPublic) {
        LogMessage(LOG_INFO, "Client and server are on the same local LAN segment, connecting direct.");
        ConnectToLANServer(ServerRecordGetLanIPv4(server), port, ADDRESS_RESOLVER_LAN);
        return true;
    }
    in_addr parsed{};
    // inet_pton leaves the address in network byte order, which is the order ConnectToLANServer
    // receives it in on the direct path.
    const bool dotted = inet_pton(AF_INET, addressText.c_str(), &parsed) == 1;
    if (ServerRecordIsDirectlyReachable(server) && !ServerRecordHasLanAddress(server)) {
        LogMessage(LOG_INFO, "Server is not behind a NAT, connecting direct to %s:%d", addressText.c_str(),
                   static_cast<int>(port));
        // Only dotted IPv4 text is accepted here; host names are not looked up.
        if (!dotted) {
            LogMessage(LOG_ERROR, "Server address %s is no IPv4 address.", addressText.c_str());
            SendConnectAbort("NetworkProblem", true, "");
            return false;
        }
        ConnectToLANServer(parsed.s_addr, port, ADDRESS_RESOLVER_INTERNET);
        return true;
    }

    // Through NAT negotiation. The master finds the server by the address and port it reports
    // from, so the cookie goes there.
    const int cookie = static_cast<int>(PlatformSecureRandom32());
    if (IsInternetInitialized()) {
        std::string target = addressText;
        // Without a record, the query port is used, or the control port when the query port is 0;
        // for example, queryPort 0 with port 7777 targets 7777. With a record, its public address
        // and port replace both.
        std::uint16_t targetPort = queryPort != 0 ? queryPort : port;
        if (server != nullptr) {
            // Sixteen bytes hold the longest dotted IPv4 address, 15 characters, plus its
            // terminator.
            char text[16];
            target = ServerRecordGetPublicAddressText(server, text, sizeof text);
            targetPort = ServerRecordGetPublicPort(server);
        }
        const int sent = browser_->SendNATNegotiationCookie(target.c_str(), targetPort, cookie);
        // A failed send is only logged, and the negotiation below still starts.
        if (sent != 0)
            LogMessage(LOG_WARNING, "The NAT negotiation cookie could not be sent to %s:%d (error %d).", target.c_str(),
                       static_cast<int>(targetPort), sent);
    }
    LogMessage(LOG_INFO, "ClientAddress = %s", NetworkAddressText(myPublic).c_str());
    // The browser's view of this client's public address replaces the base class's value when it
    // is known and differs.
    if (myPublic != 0 && myPublic != GetPublicIP())
        SetPublicIP(myPublic);
    if (StartNatNegotiation(cookie, 1) == 0)
        LogMessage(LOG_INFO, "Initiating client side NAT negotiation with server %s using cookie %d", addressText.c_str(),
                   cookie);
    else
        LogMessage(LOG_ERROR, "Error initiating client side NAT negotiation");
    // The result is true whether or not the negotiation started.
    return true;
}

bool ClientConnectionManager::ConnectToInternetHost(int socket, const sockaddr_in& remote, int tag)
{
    if (IsConnectedToServer())
        DisconnectFromServer();
    // No host id until the server's acknowledgement assigns one: the server's own packets carry
    // host 0, which the link would otherwise take for this side's reflected ones.
    SetLocalHostID(-1);
    // The link uses the socket that the negotiation opened, so no BindConnection call is made
    // here.
    serverConnection_ = MakeConnection(socket);
    serverConnection_->Connect(static_cast<unsigned long>(remote.sin_addr.s_addr), remote.sin_port);
    ConfigureLink(*serverConnection_);
    LogMessage(LOG_INFO, "Creating connection to remote address %s:%d", NetworkAddressText(remote).c_str(),
               static_cast<int>(ntohs(remote.sin_port)));
    DropResolver();
    resolver_ = CreateAddressResolver(ADDRESS_RESOLVER_NAT_NEGOTIATED);
    // Start takes the port in host order, while Connect above keeps the network-order one.
    resolver_->Start(remote.sin_addr.s_addr, ntohs(remote.sin_port), tag);
    return true;
}

void ClientConnectionManager::NatNegotiationFailed(int)
{
    // The result code is not used, and the abort goes out with an empty reason.
    SendConnectAbort("", true, "Play");
}

int ClientConnectionManager::FindLANServer()
{
    if (!IsLANInitialized())
        return 0;
    sockaddr_in broadcast{};
    if (!Socket::BuildAddress(broadcast, settings_.broadcastAddress.c_str(), settings_.lanQueryPort))
        return 0;
    ClientServerQueryPacket query;
    query.SetHostID(0);
    query.clientAddress = GetLocalIP();
    // The server echoes this timestamp in its announcement, and HandleControlSocketPacket turns it
    // into the listed ping.
    query.timestamp = static_cast<unsigned int>(GetMachineTime());
    query.pvp = gEngine != nullptr && gEngine->GetGameInfo().GetPvP();
    SendControlPacket(broadcast, query);
    LogMessage(LOG_INFO, "Sending Server Query Packet from %s", GetLocalIPString().c_str());
    return 0;
}

bool ClientConnectionManager::ConnectToLANServer(std::uint32_t address, std::uint16_t port, ADDRESS_RESOLVER_TYPE type)
{
    if (IsConnectedToServer())
        DisconnectFromServer();
    DropResolver();
    // A new attempt starts on a new link: the old one may be bound already.
    ResetServerConnection();
    std::unique_ptr<NetworkAddressResolver> resolver = CreateAddressResolver(type);
    // Binding happens only for a known resolver type, and `bound` is then the local port, which
    // the log below prints.
    const int bound = resolver != nullptr ? BindConnection(*serverConnection_) : -1;
    if (bound < 0) {
        if (resolver != nullptr)
            LogMessage(LOG_ERROR, "ConnectToLANServer: local bind of server connection failed.");
        LogMessage(LOG_WARNING, "Server connect failed.");
        SendConnectAbort("NetworkProblem", true, "");
        return false;
    }
    LogMessage(LOG_WARNING, "Bound connection to %s:%d", GetLocalIPString().c_str(), bound);
    resolver_ = std::move(resolver);
    resolver_->Start(address, port, 0);
    // Starting an attempt empties the browser's list.
    browser_->ClearServerList();
    return true;
}

void ClientConnectionManager::ConnectionAttemptAborted(const std::string& reason)
{
    // Only a bound link has a port to record.
    if (serverConnection_->IsBound())
        abortedPorts_.push_back(serverConnection_->GetPort());
    SendConnectAbort(reason, true, "");
}

void ClientConnectionManager::DisconnectFromServer()
{
    if (IsConnectedToServer()) {
        ClientDisconnectPacket disconnect;
        // This must precede Disconnect and SetConnectedToServer(false), because SendPacket refuses
        // once either takes effect.
        SendPacketToServer(disconnect);
        serverConnection_->Disconnect();
        if (NetworkEntityList* list = GetNetworkEntityList())
            list->RemoveAllClients();
        SetConnectedToServer(false);
    }
    // This also runs when not connected, so every call leaves a new, unbound link.
    ResetServerConnection();
}

bool ClientConnectionManager::SendPacket(NetPacket& packet)
{
    if (!IsConnectedToServer() || GetLocalHostID() == -1)
        return false;
    // The host id is stamped here, so callers' own header ids are overwritten.
    packet.SetHostID(GetLocalHostID());
    serverConnection_->Send(packet);
    if (IsNetworkLoggingEnabled())
        LogMessage(LOG_INFO, "Sending Packet of Type: %d", static_cast<int>(packet.GetPacketType()));
    return true;
}

bool ClientConnectionManager::SendPacketToServer(NetPacket& packet)
{
    return SendPacket(packet);
}

bool ClientConnectionManager::SendPacketToGroup(NetPacket& packet, const std::vector<unsigned int>&)
{
    return SendPacket(packet);
}

unsigned int ClientConnectionManager::GetPing() const
{
    return serverConnection_->GetPing();
}

void ClientConnectionManager::Update(int frame)
{
    // The control log is flushed first.
    controlLog_.Flush();
    ConnectionManager::Update(frame);
    serverConnection_->Update();
    browser_->Update();
    // A resolver that finished is freed before this frame's packets are read, so it never sees
    // them.
    if (resolver_ != nullptr) {
        resolver_->Update();
        if (resolver_->IsDone()) {
            resolver_->Reset();
            resolver_.reset();
        }
    }
    ReadServerConnection();
    ReadControlSocket();
    // Loss is judged last, after this frame's packets have been handled.
    CheckLink();
}

void ClientConnectionManager::ReadServerConnection()
{
    // The link may be replaced while a packet is handled (a rejection, a disconnect): each packet
    // is taken from the link as it is now.
    while (std::unique_ptr<NetPacket> packet = serverConnection_->PopIncomingPacket()) {
        // This class reacts first, then the game's controller, then FinishReceivedPacket; the
        // resolver sees the packet last.
        HandlePacket(*packet);
        if (gEngine != nullptr && gEngine->GetNetworkController() != nullptr)
            gEngine->GetNetworkController()->ProcessPacket(packet.get());
        FinishReceivedPacket(*packet);
        // resolver_ is tested for each packet because handling an earlier one may have dropped it.
        if (resolver_ != nullptr)
            resolver_->HandlePacket(*packet);
    }
}

void ClientConnectionManager::ReadControlSocket()
{
    // At most maxDatagramsPerUpdate datagrams are read per update; any left over wait for the next
    // one.
    for (unsigned int read = 0; read < settings_.maxDatagramsPerUpdate; ++read) {
        std::unique_ptr<NetPacket> packet = controlSocket_->GetPacket();
        if (packet == nullptr)
            return;
        switch (packet->GetPacketType()) {
        case PACKET_SERVER_ANNOUNCE:
        // Acknowledgements and rejections pass through HandleControlSocketPacket, which ignores
        // them, and only reach the resolver.
        case PACKET_SERVER_CONNECT_ACK:
        case PACKET_SERVER_CONNECT_REJECT:
            HandleControlSocketPacket(*packet);
            // An attempt over a negotiated link hears its answers over that link only.
            if (resolver_ != nullptr && resolver_->GetType() != ADDRESS_RESOLVER_NAT_NEGOTIATED)
                resolver_->HandlePacket(*packet);
            break;
        default:
            controlLog_.Log(LOG_WARNING, "Unknown Packet Type Received (%d)",
                            static_cast<int>(packet->GetPacketType()));
            break;
        }
    }
}

void ClientConnectionManager::CheckLink()
{
    if (!IsConnectedToServer())
        return;
    // Loss means every ping in the history went unanswered (checked only with heartbeats on), or a
    // dropped link, or a socket error that IsSocketErrorFatal accepts.
    bool lost = IsHeartbeatEnabled() && serverConnection_->IsPingHistoryAll(NetworkConnection::kUnansweredPing);
    lost = lost || serverConnection_->IsDropped();
    // Errors are fetched only when nothing else has already shown the loss.
    if (!lost && serverConnection_->GetErrorCount() > 0) {
        std::vector<int> errors;
        serverConnection_->GetErrors(errors);
        lost = IsSocketErrorFatal(errors);
    }
    if (!lost)
        return;
    LogMessage(LOG_ERROR, "Lost Connection with Server, Disconnecting.");
    DisconnectFromServer();
    SendExitGame("tagMenuError15");
}

void ClientConnectionManager::HandleControlSocketPacket(NetPacket& packet)
{
    if (packet.GetPacketType() != PACKET_SERVER_ANNOUNCE)
        return;
    const auto& announce = static_cast<const ServerAnnouncePacket&>(packet);
    // A server is known by where its announcement came from, not by what it says it is.
    const std::uint32_t address = packet.GetHeader().GetSenderAddress();
    // The sender port arrives in network order, and the browser keys servers by host-order port.
    const std::uint16_t port = ntohs(packet.GetHeader().GetSenderPort());
    LogMessage(LOG_INFO, "Received response from: %s\n", NetworkAddressText(address).c_str());
    std::string gameName;
    for (const char16_t unit : announce.gameName)
        gameName.push_back(unit < 0x80 ? static_cast<char>(unit) : '?');
    LogMessage(LOG_INFO, "Game Name: %s\n", PrintableText(gameName).c_str());

    const int now = GetMachineTime();
    auto fill = [&](ServerInfo& server) {
        server.kind = BROWSING_MODE_LAN;
        server.lastSeen = now;
        // Unsigned subtraction: sent at 1000 and read at 1040, the ping is 40, and it stays
        // correct across a wraparound of the clock.
        server.ping = static_cast<unsigned int>(now) - announce.timestamp;
        server.locked = announce.locked;
        GameInfo& game = server.gameInfo;
        game.SetGameName(announce.gameName);
        game.SetModName(announce.modName);
        game.SetLevelName(announce.levelName);
        game.SetNumOfPlayers(announce.numPlayers);
        game.SetMaxPlayers(announce.maxPlayers);
        game.SetElapsedGameTime(announce.elapsedGameTime);
        game.SetDifficulty(announce.difficulty);
        game.SetPlayerLevel(announce.playerLevel);
        game.SetLevelRange(announce.levelRange);
        game.ClearPlayerList();
        for (const std::u16string& player : announce.playerNames)
            game.AddPlayer(player);
    };
    ServerInfo* listed = browser_->GetServer(address, port);
    if (listed == nullptr) {
        auto server = std::make_unique<ServerInfo>();
        server->address.s_addr = address;
        server->port = port;
        fill(*server);
        browser_->AddServer(std::move(server));
        return;
    }
    // A server that switched between playing a mod and not is a different game now.
    if (listed->gameInfo.GetModName().empty() != announce.modName.empty()) {
        // The entry is removed rather than updated, so the server's next announcement adds it back
        // as new.
        browser_->RemoveServer(listed);
        return;
    }
    fill(*listed);
}

void ClientConnectionManager::HandlePacket(NetPacket& packet)
{
    switch (packet.GetPacketType()) {
    case PACKET_DISCONNECT_CLIENT: {
        std::string reason;
        // Any other reason leaves the text empty, and the game is exited either way.
        if (static_cast<const DisconnectClientPacket&>(packet).reason == "ban") {
            LogMessage(LOG_INFO, "Server disconnected this client.  Reason: Banned");
            reason = "tagMenuError16";
        }
        SendExitGame(reason);
        return;
    }
    case PACKET_LINK_MTU_TEST:
        LogMessage(LOG_WARNING, "Received MTU test packet (payload size %d) from host %d, returning it.",
                   static_cast<int>(static_cast<const LinkMTUTestPacket&>(packet).payload.size()),
                   packet.GetHeader().GetHostID());
        // The test packet goes back with this client's id; before the acknowledgement SendPacket
        // refuses and nothing is returned.
        packet.SetHostID(GetLocalHostID());
        SendPacketToServer(packet);
        return;
    default:
        if (packet.GetPacketType() == kServerSpawnComplete)
            serverConnection_->ShortenPingHistory();
        return;
    }
}

void ClientConnectionManager::DumpHostTable()
{
    LogMessage(LOG_INFO, "+-------------- Client Host Table -------------------------");
    LogMessage(LOG_INFO, "| HostID\tAddress\t\t\t\t\tPing");
    if (IsConnectedToServer()) {
        const sockaddr_in* remote = serverConnection_->GetRemoteAddress();
        // The server always shows as host 0.
        LogMessage(LOG_INFO, "| %4d\t\t\t%s:%d\t\t\t\t%4d", 0, NetworkAddressText(*remote).c_str(),
                   static_cast<int>(ntohs(remote->sin_port)), static_cast<int>(serverConnection_->GetPing()));
    }
    LogMessage(LOG_INFO, "+----------------------------------------------------------");
}

void ClientConnectionManager::DumpStats()
{
    serverConnection_->DumpStats("Server Connection");
}

void ClientConnectionManager::DumpStatsToString(std::string& out)
{
    serverConnection_->DumpStatsToString("Server Connection", out, false);
}

} // namespace GAME
