/*
 * Runs the server side of a connection manager. Host 0 is a link from the server to its own
 * address, made at initialization; every other host is a client link created through an address
 * resolver. Each Update renews the key-exchange budget, flushes the rate-limited logs, runs the
 * base update and the online-services poll, and reads the control socket. It then updates the
 * resolvers, reads every host's incoming packets, disconnects failed hosts, purges removed entries
 * and deletes finished resolvers. A connect request counts only where its type belongs: LAN and
 * direct requests come on the control socket, and NAT-negotiated requests come over the link of a
 * negotiated host. Changes to whether the table is full are announced to the online services.
 */
#include "net/managers/ServerConnectionManager.h"

#include "core/Engine.h"
#include "core/system/Log.h"
#include "core/system/SecureRandom.h"
#include "core/system/TimeSystem.h"
#include "net/NetworkControllerBase.h"
#include "net/encoding/NetworkAddressText.h"
#include "net/link/DiffieHellmanSession.h"
#include "net/link/NetworkConnection.h"
#include "net/online/ReportingCallbacks.h"
#include "net/packets/NetPacket.h"
#include "net/packets/control/ClientServerQueryPacket.h"
#include "net/packets/control/ConnectionVerifyPacket.h"
#include "net/packets/control/LinkMTUTestPacket.h"
#include "net/packets/control/ServerAnnouncePacket.h"
#include "net/packets/control/ServerConnectRequestPacket.h"
#include "net/replication/ObjectInteractionPacket.h"
#include "net/replication/ServerEntityList.h"
#include "net/resolvers/InternetServerAddressResolver.h"
#include "net/resolvers/LANServerAddressResolver.h"
#include "net/resolvers/NatNegotiatedServerAddressResolver.h"
#include "net/resolvers/ServerAddressResolver.h"
#include "net/sockets/UdpSocket.h"
#include "online/OnlineConfig.h"
#include "online/QueryReport.h"

#include <arpa/inet.h>
#include <sys/socket.h>

#include <algorithm>
#include <cstdarg>

namespace GAME {

namespace {

// The subtraction is done on unsigned values, so it wraps modulo 2^32 and stays right when the
// millisecond clock wraps: now as unsigned 2^31 + 5 and then as unsigned 2^31 - 5 give 10.
int Elapsed(int now, int then)
{
    return static_cast<int>(static_cast<unsigned int>(now) - static_cast<unsigned int>(then));
}

// Called from the constructor and again from Initialize, so settings changed between the two take
// effect.
KeyExchangeBudget::Limits KeyExchangeLimits(const NetworkSettings& settings)
{
    KeyExchangeBudget::Limits limits;
    limits.perFrame = settings.maxKeyExchangesPerFrame;
    limits.perAddressIntervalMs = settings.keyExchangeIntervalMs;
    return limits;
}

// Address and port go in exactly as the header holds them; the callers read the port with ntohs,
// so it is in network order.
sockaddr_in SenderOf(const NetPacket& packet)
{
    sockaddr_in sender{};
    sender.sin_family = AF_INET;
    sender.sin_addr.s_addr = packet.GetHeader().GetSenderAddress();
    sender.sin_port = packet.GetHeader().GetSenderPort();
    return sender;
}

} // namespace

ServerConnectionManager::ServerConnectionManager() : keyExchanges_(KeyExchangeLimits(settings_))
{
    // The hosting player is host 0: its objects and its link's heartbeats carry that id.
    SetLocalHostID(0);
    SetEntityList(std::make_unique<ServerEntityList>());
}

// Only a client host's link replicates as that client into this manager's replication world. Host
// 0's link, and a link no host owns, fall back to the base rule.
ReplicationSource ServerConnectionManager::ReplicationSourceOf(const NetworkConnection& link) const
{
    for (const NetworkHostEntry* host : hosts_.GetHosts()) {
        if (&host->GetConnection() == &link && host->GetHostId() != 0)
            return ReplicationSource::FromClient(host->GetHostId(), &GetReplicationWorld());
    }
    return ConnectionManager::ReplicationSourceOf(link);
}

ServerConnectionManager::~ServerConnectionManager() = default;

void ServerConnectionManager::Initialize()
{
    ConnectionManager::Initialize();
    SetLocalHostID(0);
    // After the base initialization, host id 0 and the key-exchange limits are set again. The
    // Diffie-Hellman preparation runs before any client request can start an exchange.
    keyExchanges_.SetLimits(KeyExchangeLimits(settings_));
    DiffieHellmanSession::PrepareKeyExchange();
    LogMessage(LOG_INFO, "Initializing Server on Host %s (%s)\n", FindLocalHostName().c_str(), GetLocalIPString().c_str());
    if (ConnectToLANServer(GetLocalIP(), 0, ADDRESS_RESOLVER_LAN)) {
        LogMessage(LOG_INFO, "Connected to local server %s", GetLocalIPString().c_str());
        // A link's first frames pay once for what later ones reuse (its first datagrams signed,
        // sent and read, the code on that way looked up and paged in): host 0's link pays here,
        // where the server starts, rather than in its first frame.
        for (int frame = 0; frame < kWarmUpFrames; ++frame)
            serverConnection_->Update();
        return;
    }
    LogMessage(LOG_ERROR, "Error connecting to local server\n");
    // Without its own link the server cannot play, so the connect is aborted.
    SendConnectAbort("NetworkProblem", false, "Play");
}

// The address, port and type are ignored: the server connection is always bound to a fresh local
// port and pointed at this machine's own IP.
bool ServerConnectionManager::ConnectToLANServer(std::uint32_t, std::uint16_t, ADDRESS_RESOLVER_TYPE)
{
    if (IsConnectedToServer())
        DisconnectFromServer();
    const int port = BindConnection(*serverConnection_);
    if (port < 0)
        return false;
    // The null owner leaves the link with serverConnection_. The link must get id 0, the id this
    // side carries. With any other id the entry is removed and purged at once, and the link is
    // disconnected.
    const int hostId = hosts_.AddHost(*serverConnection_, nullptr, 0);
    if (hostId != 0) {
        hosts_.Remove(hostId);
        hosts_.Purge();
        serverConnection_->Disconnect();
        return false;
    }
    // The link talks to itself: no peer shares its key, so it gets a random one of its own, and
    // its datagrams carry this side's own host id.
    std::vector<unsigned char> key(16);
    GetSecureRandomBytes(key.data(), key.size());
    serverConnection_->AddSessionKey(key);
    serverConnection_->KeepNewestSessionKey();
    // The link's peer is its own address, so the reflection check is switched off for it.
    serverConnection_->SetReflectionCheck(false);
    // BindConnection returns the port in host order; Connect takes it in network order.
    serverConnection_->Connect(static_cast<unsigned long>(GetLocalIP()), htons(static_cast<std::uint16_t>(port)));
    ConfigureLink(*serverConnection_);
    LogMessage(LOG_INFO, "Accepted local connection from: %s\n", GetLocalIPString().c_str());
    SetConnectedToServer(true);
    // Host 0 is enabled at once, while client hosts start in CONNECTING and wait for CLIENT_READY.
    hosts_.SetLinkState(0, LINK_STATE_ENABLED);
    return true;
}

void ServerConnectionManager::DisconnectFromServer()
{
    if (!IsConnectedToServer())
        return;
    serverConnection_->Disconnect();
    SetConnectedToServer(false);
}

int ServerConnectionManager::CreateNewConnection(std::unique_ptr<NetworkConnection> connection, std::uint32_t address,
                                                 std::uint16_t port, int tag)
{
    if (connection == nullptr || BindConnection(*connection) < 0)
        return -1;
    connection->Connect(static_cast<unsigned long>(address), htons(port));
    ConfigureLink(*connection);
    // The reference is taken on its own line because the order in which AddHost's arguments are
    // evaluated is unspecified: `*connection` could otherwise be read after the unique_ptr has
    // been moved out.
    NetworkConnection& link = *connection;
    const int hostId = hosts_.AddHost(link, std::move(connection), tag);
    if (hostId < 0)
        return -1;
    hosts_.SetLinkState(hostId, LINK_STATE_CONNECTING);
    // A new host can fill the table, and the online services are then told of the change.
    if (IsTableFull() && IsInternetInitialized())
        QueryReportAnnounceStateChange(nullptr);
    return hostId;
}

int ServerConnectionManager::CreateNegotiatedConnection(std::unique_ptr<NetworkConnection> connection,
                                                        std::uint32_t remoteAddress, std::uint16_t remotePort, int tag)
{
    // The socket from NAT negotiation is already bound, so unlike CreateNewConnection nothing is
    // bound here.
    if (connection == nullptr)
        return -1;
    LogMessage(LOG_INFO, "Creating New Connection %s:%d", NetworkAddressText(remoteAddress).c_str(),
               static_cast<int>(remotePort));
    connection->Connect(static_cast<unsigned long>(remoteAddress), htons(remotePort));
    ConfigureLink(*connection);
    NetworkConnection& link = *connection;
    const int hostId = hosts_.AddHost(link, std::move(connection), tag);
    if (hostId < 0)
        return -1;
    hosts_.SetLinkState(hostId, LINK_STATE_CONNECTING);
    // Find cannot miss, since AddHost has just succeeded. The negotiated mark and admission time
    // let DropFailedHosts expire the host if no acceptable connect request comes over its link.
    NetworkHostEntry* host = hosts_.Find(hostId);
    host->SetNegotiated();
    host->SetAdmittedAt(GetMachineTime());
    return hostId;
}

bool ServerConnectionManager::ConnectToInternetHost(int socket, const sockaddr_in& remote, int tag)
{
    sockaddr_in local{};
    socklen_t length = sizeof local;
    // getsockname only supplies the local port for the log line below.
    getsockname(socket, reinterpret_cast<sockaddr*>(&local), &length);
    LogMessage(LOG_INFO, "Local Connection formed with:");
    LogMessage(LOG_INFO, "    Local Address: %s:%d", GetLocalIPString().c_str(), static_cast<int>(ntohs(local.sin_port)));
    if (CreateNegotiatedConnection(MakeConnection(socket), remote.sin_addr.s_addr, ntohs(remote.sin_port), tag) < 0) {
        LogMessage(LOG_ERROR, "Error creating client connection.");
        return false;
    }
    return true;
}

int ServerConnectionManager::SendHandshakeToHost(NetPacket& packet, int hostId)
{
    NetworkHostEntry* host = hosts_.Find(hostId);
    // An unknown host id gives 0, the same value a send that did nothing would give.
    return host != nullptr ? host->GetConnection().SendHandshake(packet) : 0;
}

bool ServerConnectionManager::StartInternet()
{
    const OnlineConfig& config = GetOnlineConfig();
    // Each byte is widened to one char16_t, so the setting is read as single-byte text. An empty
    // address is passed to the library as null.
    const std::u16string address(settings_.reportingAddress.begin(), settings_.reportingAddress.end());
    const int result = QueryReportStartW(nullptr, address.empty() ? nullptr : address.c_str(),
                                         settings_.reportingBasePort, config.gameName.c_str(), config.secretKey.c_str(),
                                         true, true, &ReportServerKey, &ReportPlayerKey, &ReportTeamKey,
                                         &ReportKeyList, &ReportCount, &ReportError, this);
    // On failure the half-started online state is abandoned and the player gets a connect abort;
    // the base StartInternet then does not run.
    if (result != 0) {
        LogMessage(LOG_ERROR, "online-services server intialization failed with error (%d)", result);
        AbandonInternetStart();
        SendConnectAbort("InternetUnknownError", false, "Play");
        return false;
    }
    LogMessage(LOG_INFO, "online-services server initialized.");
    QueryReportSetNatNegotiationCallback(nullptr, &ReportNatNegotiationRequest);
    QueryReportSetPublicAddressCallback(nullptr, &ReportPublicAddress);
    return ConnectionManager::StartInternet();
}

// Reporting stops before the base shutdown clears the internet state that IsInternetInitialized
// reads.
void ServerConnectionManager::ShutdownInternet()
{
    if (IsInternetInitialized())
        QueryReportStop(nullptr);
    ConnectionManager::ShutdownInternet();
}

void ServerConnectionManager::UpdateOnlineState()
{
    if (IsInternetInitialized())
        QueryReportAnnounceStateChange(nullptr);
}

void ServerConnectionManager::HandleNatNegotiationRequest(int cookie)
{
    // Each negotiation holds a socket and may end in a host: they count with the resolvers.
    if (resolvers_.size() + GetNatAttemptCount() >= GetMaxResolvers()) {
        natLog_.Log(LOG_WARNING, "NAT negotiation request with cookie %d ignored: %d connection attempts in progress.",
                    cookie, static_cast<int>(resolvers_.size() + GetNatAttemptCount()));
        return;
    }
    if (StartNatNegotiation(cookie, 0) != 0)
        LogMessage(LOG_ERROR, "Error initiating server side NAT negotiation");
}

void ServerConnectionManager::DisconnectHost(int hostId, const char* reason)
{
    // Fullness is read before the base call removes the host. An announcement is made only when a
    // host known to the table leaves a full table, which is when the server becomes joinable
    // again.
    const bool wasFull = IsTableFull();
    const bool known = hosts_.Find(hostId) != nullptr;
    ConnectionManager::DisconnectHost(hostId, reason);
    if (known && wasFull && IsInternetInitialized())
        QueryReportAnnounceStateChange(nullptr);
}

bool ServerConnectionManager::AdmitPassword(std::uint32_t address, const std::u16string& offered)
{
    // With no engine the password counts as empty. The conditional yields a copy whose life the
    // reference extends. The decision, made by address and time, belongs to passwords_.
    const std::u16string& password = gEngine != nullptr ? gEngine->GetGameInfo().GetPassword() : std::u16string();
    return passwords_.Admit(address, offered, password, GetMachineTime());
}

std::unique_ptr<NetworkAddressResolver> ServerConnectionManager::CreateAddressResolver(ADDRESS_RESOLVER_TYPE type)
{
    switch (type) {
    case ADDRESS_RESOLVER_LAN: return std::make_unique<LANServerAddressResolver>(*this);
    case ADDRESS_RESOLVER_INTERNET: return std::make_unique<InternetServerAddressResolver>(*this);
    case ADDRESS_RESOLVER_NAT_NEGOTIATED: return std::make_unique<NatNegotiatedServerAddressResolver>(*this);
    // An unknown type gives null, which HandleConnectRequest logs as an unknown resolver type.
    default: return nullptr;
    }
}

bool ServerConnectionManager::TakeKeyExchange(std::uint32_t address)
{
    // The budget is renewed by StartFrame at the top of every Update.
    return keyExchanges_.Take(address, GetMachineTime());
}

void ServerConnectionManager::LogRefusal(const sockaddr_in& source, LogPriority priority, const char* format, ...)
{
    const NetworkHostEntry* host = hosts_.FindByIdentity(source);
    // Only a host that has verified its link gets a limiter of its own. Requests from any other
    // source share the kUnverified limiters, so forged floods cannot swell a verified client's
    // count.
    const int verifiedHost = host != nullptr && host->IsVerified() ? host->GetHostId() : RefusalLog::kUnverified;
    va_list args;
    va_start(args, format);
    refusalLog_.LogV(verifiedHost, priority, format, args);
    va_end(args);
}

bool ServerConnectionManager::IsAttemptInProgressFrom(std::uint32_t address) const
{
    return std::any_of(resolvers_.begin(), resolvers_.end(), [address](const auto& resolver) {
        // Only resolvers derived from ServerAddressResolver can report per-address attempts; any
        // other resolver counts as having none.
        const auto* server = dynamic_cast<const ServerAddressResolver*>(resolver.get());
        return server != nullptr && server->IsAttemptInProgressFrom(address);
    });
}

void ServerConnectionManager::Update(int frame)
{
    // The per-frame budget is renewed before any packet of this frame is read.
    keyExchanges_.StartFrame();
    for (RepeatedLogLine* log : {&controlLog_, &natLog_, &attemptLog_})
        log->Flush();
    refusalLog_.Flush();
    // The base update runs the server connection, host 0's link, which is why UpdateHosts skips
    // it.
    ConnectionManager::Update(frame);
    if (IsInternetInitialized())
        QueryReportPoll(nullptr);
    ReadControlSocket();
    // The loop uses an index rather than an iterator, so a resolver added while the loop runs does
    // not invalidate it.
    for (std::size_t i = 0; i < resolvers_.size(); ++i)
        resolvers_[i]->Update();
    // Hosts are read before failures are judged. Purge runs after both loops, so entries that
    // DisconnectHost removes leave the table only when no loop is walking it.
    UpdateHosts();
    DropFailedHosts();
    hosts_.Purge();
    DeleteDoneResolvers();
}

void ServerConnectionManager::ReadControlSocket()
{
    // The stricter of the two limits applies, so a flood on the control socket cannot take the
    // frame: with 64 and 16, 16 datagrams are read and the rest wait for the next update.
    const unsigned int limit = std::min(settings_.maxDatagramsPerUpdate, settings_.maxControlPacketsPerUpdate);
    for (unsigned int read = 0; read < limit; ++read) {
        std::unique_ptr<NetPacket> packet = controlSocket_->GetPacket();
        if (packet == nullptr)
            return;
        HandleControlSocketPacket(*packet);
    }
}

void ServerConnectionManager::HandleControlSocketPacket(NetPacket& packet)
{
    const sockaddr_in source = SenderOf(packet);
    switch (packet.GetPacketType()) {
    case PACKET_CLIENT_SERVER_QUERY: {
        const auto& query = static_cast<const ClientServerQueryPacket&>(packet);
        LogMessage(LOG_INFO, "Received Query (%4d bytes) From %s", static_cast<int>(packet.GetReceiveBufferSize()),
                   NetworkAddressText(source).c_str());
        // Queries get no answer until LAN play is initialized and an engine exists.
        if (!IsLANInitialized() || gEngine == nullptr)
            return;
        const GameInfo& game = gEngine->GetGameInfo();
        if (query.pvp != game.GetPvP()) {
            LogMessage(LOG_INFO, "Filtered Server Response Packet to %s:%d.  PvP mode mismatch.",
                       NetworkAddressText(source).c_str(), static_cast<int>(ntohs(source.sin_port)));
            return;
        }
        // The answer goes where the query came from, never to an address the query names.
        ServerAnnouncePacket announce;
        announce.SetHostID(GetLocalHostID());
        game.GetGameName(announce.gameName);
        game.GetModName(announce.modName);
        announce.levelName = game.GetLevelName();
        announce.numPlayers = game.GetNumOfPlayers();
        announce.maxPlayers = game.GetMaxPlayers();
        announce.serverAddress = GetLocalIP();
        // The subtraction is unsigned, so the elapsed time stays right across a wrap of the clock.
        announce.elapsedGameTime = static_cast<unsigned int>(GetMachineTime()) - game.GetGameStartTime();
        announce.difficulty = game.GetDifficulty();
        announce.playerLevel = game.GetPlayerLevel();
        announce.levelRange = game.GetLevelRange();
        announce.locked = game.HasPassword();
        announce.playerNames = game.GetPlayers();
        announce.timestamp = query.timestamp;
        SendControlPacket(source, announce);
        LogMessage(LOG_INFO, "Sent Server Response Packet to %s:%d.", NetworkAddressText(source).c_str(),
                   static_cast<int>(ntohs(source.sin_port)));
        return;
    }
    case PACKET_SERVER_CONNECT_REQUEST:
        // A request read from the control socket has no host, so only the LAN and direct types get
        // past HandleConnectRequest's first check.
        HandleConnectRequest(packet, nullptr);
        return;
    default:
        controlLog_.Log(LOG_WARNING, "Unknown Packet Type Received (%d)", static_cast<int>(packet.GetPacketType()));
        return;
    }
}

void ServerConnectionManager::HandleConnectRequest(NetPacket& packet, const NetworkHostEntry* host)
{
    const auto& request = static_cast<const ServerConnectRequestPacket&>(packet);
    const sockaddr_in source = SenderOf(packet);
    // The control socket serves the LAN and direct kinds; a NAT-negotiated request counts only
    // over the link of the host that the negotiation made for its tag.
    const bool negotiated = request.addressResolverType == ADDRESS_RESOLVER_NAT_NEGOTIATED;
    // Examples: a NAT-negotiated request on the control socket, or a LAN request over a host's
    // link, is ignored. So is a NAT-negotiated request over a host that was not negotiated, or
    // whose tag differs from the request's.
    if (negotiated != (host != nullptr) || (host != nullptr && (!host->IsNegotiated() || request.clientTag != host->GetTag()))) {
        controlLog_.Log(LOG_WARNING, "Connect request of type %d from %s:%d ignored: it does not belong where it came.",
                        request.addressResolverType, NetworkAddressText(source).c_str(),
                        static_cast<int>(ntohs(source.sin_port)));
        return;
    }
    // A resolver already working on this attempt gets the packet first, before any limit or
    // duplicate check.
    for (const auto& resolver : resolvers_) {
        if (resolver->IsForPacket(packet)) {
            resolver->HandlePacket(packet);
            return;
        }
    }
    // A new control-socket request from an address with an attempt already running is put off, not
    // started twice; the client's next request can then be taken.
    if (host == nullptr && IsAttemptInProgressFrom(source.sin_addr.s_addr)) {
        LogRefusal(source, LOG_INFO, "Connect request from %s:%d waits: an attempt from that address is in progress.",
                   NetworkAddressText(source).c_str(), static_cast<int>(ntohs(source.sin_port)));
        return;
    }
    std::unique_ptr<NetworkAddressResolver> resolver =
        CreateAddressResolver(static_cast<ADDRESS_RESOLVER_TYPE>(request.addressResolverType));
    if (resolver == nullptr) {
        controlLog_.Log(LOG_WARNING, "Connect request from %s:%d of unknown resolver type %d ignored.",
                        NetworkAddressText(source).c_str(), static_cast<int>(ntohs(source.sin_port)),
                        request.addressResolverType);
        return;
    }
    // The limit is checked only after the type is known to be valid, and before the resolver
    // starts, so a refused request leaves nothing behind.
    if (resolvers_.size() >= GetMaxResolvers()) {
        controlLog_.Log(LOG_WARNING, "Connect request from %s:%d ignored: %d connection attempts in progress.",
                        NetworkAddressText(source).c_str(), static_cast<int>(ntohs(source.sin_port)),
                        static_cast<int>(resolvers_.size()));
        return;
    }
    attemptLog_.Log(LOG_INFO, "Creating new Server Address Resolver for connect to %s:%d, tag %d, type %d",
                    NetworkAddressText(request.clientAddress).c_str(), static_cast<int>(request.clientPort),
                    request.clientTag, request.addressResolverType);
    // Start runs before the request is handed to the resolver, and the resolver is stored only
    // after both steps.
    resolver->Start(request.clientAddress, static_cast<std::uint16_t>(request.clientPort), request.clientTag);
    resolver->HandlePacket(packet);
    resolvers_.push_back(std::move(resolver));
}

void ServerConnectionManager::UpdateHosts()
{
    for (NetworkHostEntry* host : hosts_.GetHosts()) {
        // Host 0's link is the server connection, which the base update ran already.
        if (host->GetHostId() != 0)
            host->GetConnection().Update();
        // Host 0's packets are read here like those of any other host.
        ReadHost(*host);
    }
}

void ServerConnectionManager::ReadHost(NetworkHostEntry& host)
{
    const int hostId = host.GetHostId();
    // The loop stops once handling a packet removes the host (a CLIENT_DISCONNECT, for example),
    // and the host's remaining packets are left unread.
    while (!host.IsRemoved()) {
        std::unique_ptr<NetPacket> packet = host.GetConnection().PopIncomingPacket();
        if (packet == nullptr)
            return;
        // The link says who sent it, whatever the header claims.
        packet->SetHostID(hostId);
        // A packet whose class this host may not send is dropped without handling.
        if (!IsReceiveOk(hostId, packet->GetPacketClass()))
            continue;
        // Verify packets are handled only here and never reach HandlePacket or the network
        // controller.
        if (packet->GetPacketType() == PACKET_CONNECTION_VERIFY) {
            HandleVerify(host, static_cast<const ConnectionVerifyPacket&>(*packet));
            continue;
        }
        // The manager sees the packet first, then the engine's network controller, then
        // FinishReceivedPacket; the packet is freed at the end of the iteration.
        HandlePacket(*packet);
        if (gEngine != nullptr && gEngine->GetNetworkController() != nullptr)
            gEngine->GetNetworkController()->ProcessPacket(packet.get());
        FinishReceivedPacket(*packet);
    }
}

void ServerConnectionManager::HandleVerify(NetworkHostEntry& host, const ConnectionVerifyPacket& verify)
{
    // It came over this host's link under the key only this client holds; it must also name this
    // host's attempt. Then the link follows the client's real address.
    if (verify.clientTag != host.GetTag()) {
        LogMessage(LOG_WARNING, "Connection verify failure: host with tag %d not found.", verify.clientTag);
        return;
    }
    const NetPacketHeader& header = verify.GetHeader();
    // A zero sender address leaves the link's destination as it was. The header's port is already
    // in network order, so it goes to Connect without htons.
    if (header.GetSenderAddress() != 0)
        host.GetConnection().Connect(static_cast<unsigned long>(header.GetSenderAddress()), header.GetSenderPort());
    // Once verified, the host is freed from DropFailedHosts' verification timeouts, and its
    // refusals get a limiter of their own.
    host.SetVerified();
    LogMessage(LOG_INFO, "Final connection to host: %s:%d", NetworkAddressText(header.GetSenderAddress()).c_str(),
               static_cast<int>(ntohs(header.GetSenderPort())));
}

void ServerConnectionManager::HandlePacket(NetPacket& packet)
{
    // The id in the header is the link's own id, set in ReadHost, not the one the sender wrote.
    const int hostId = packet.GetHeader().GetHostID();
    switch (packet.GetPacketType()) {
    case PACKET_SERVER_CONNECT_REQUEST:
        HandleConnectRequest(packet, hosts_.Find(hostId));
        return;
    case PACKET_CLIENT_READY:
        if (NetworkHostEntry* host = hosts_.Find(hostId)) {
            host->SetLinkState(LINK_STATE_ENABLED);
            host->GetConnection().ShortenPingHistory();
        }
        // The line is logged even when no host has this id.
        LogMessage(LOG_INFO, "Enabled Host %4d\n", hostId);
        return;
    case PACKET_CLIENT_DISCONNECT:
        DisconnectHost(hostId, nullptr);
        LogMessage(LOG_INFO, "Disconnecting Host %4d (Disconnect requested by client).\n", hostId);
        return;
    case PACKET_LINK_MTU_TEST:
        LogMessage(LOG_WARNING, "Received MTU test packet (payload size %d) from host %d.",
                   static_cast<int>(static_cast<const LinkMTUTestPacket&>(packet).payload.size()), hostId);
        return;
    default:
        return;
    }
}

// Checks run in order, and the first that fails disconnects the host and skips the rest. Example:
// a host that has a lost heartbeat and a dropped link is logged only as lost. Entries stay in the
// table until Update's Purge.
void ServerConnectionManager::DropFailedHosts()
{
    const int now = GetMachineTime();
    for (NetworkHostEntry* host : hosts_.GetHosts()) {
        const int hostId = host->GetHostId();
        NetworkConnection& link = host->GetConnection();
        if (IsHeartbeatEnabled() && link.IsPingHistoryAll(NetworkConnection::kUnansweredPing)) {
            LogMessage(LOG_ERROR, "Lost Connection to Host %4d.  Disconnecting Host.\n", hostId);
            DisconnectHost(hostId, nullptr);
            continue;
        }
        if (link.IsDropped()) {
            LogMessage(LOG_ERROR, "Link to host %d dropped.  Disconnecting Host.", hostId);
            DisconnectHost(hostId, nullptr);
            continue;
        }
        // Elapsed keeps the timeout right across a clock wrap.
        if (host->HasIdentity() && !host->IsVerified() && Elapsed(now, host->GetAdmittedAt()) >= kUnverifiedHostTimeoutMs) {
            LogMessage(LOG_WARNING, "Host %d never verified its connection.  Disconnecting Host.", hostId);
            DisconnectHost(hostId, nullptr);
            continue;
        }
        // A negotiated host that has not verified in time expires after the resolvers' own expiry.
        if (host->IsNegotiated() && !host->IsVerified() &&
            Elapsed(now, host->GetAdmittedAt()) >= ServerAddressResolver::kExpiryMs) {
            LogMessage(LOG_WARNING, "Host %d made by NAT negotiation sent no acceptable connect request.  Disconnecting Host.",
                       hostId);
            DisconnectHost(hostId, nullptr);
            continue;
        }
        if (link.GetErrorCount() > 0) {
            std::vector<int> errors;
            link.GetErrors(errors);
            // Non-fatal errors are left as they are. A fatal error on host 0, the server's own
            // link, also sends the player out of the game.
            if (IsSocketErrorFatal(errors)) {
                LogMessage(LOG_ERROR, "Fatal socket error on host %d.", hostId);
                DisconnectHost(hostId, nullptr);
                if (hostId == 0)
                    SendExitGame("tagMenuError14");
            }
        }
    }
}

void ServerConnectionManager::DeleteDoneResolvers()
{
    for (auto it = resolvers_.begin(); it != resolvers_.end();) {
        if ((*it)->IsDone()) {
            (*it)->Reset();
            it = resolvers_.erase(it);
        } else {
            ++it;
        }
    }
}

bool ServerConnectionManager::SendPacket(NetPacket& packet)
{
    // Broadcasts to every client host, skipping host 0, the server's own link. The result is true
    // whatever each send returned.
    for (NetworkHostEntry* host : hosts_.GetHosts()) {
        if (host->GetHostId() != 0)
            SendPacketToHost(packet, host->GetHostId());
    }
    return true;
}

bool ServerConnectionManager::SendPacketToHost(NetPacket& packet, int hostId)
{
    // Object-carrying packets are given the replication world before CheckObjects reads their
    // objects.
    if (auto* carrier = dynamic_cast<ObjectInteractionPacket*>(&packet))
        carrier->SetReplicationWorld(&GetReplicationWorld());
    // A packet this host may not receive is skipped, and the call still counts as done.
    if (!packet.CheckObjects(hostId))
        return true;
    return ConnectionManager::SendPacketToHost(packet, hostId);
}

bool ServerConnectionManager::SendPacketToServer(NetPacket& packet)
{
    if (!IsConnectedToServer())
        return false;
    packet.SetHostID(0);
    // A Send result of 0 counts as failure.
    if (serverConnection_->Send(packet) == 0)
        return false;
    if (IsNetworkLoggingEnabled())
        LogMessage(LOG_INFO, "^ySending Packet of Type: %d", static_cast<int>(packet.GetPacketType()));
    return true;
}

bool ServerConnectionManager::SendPacketToGroup(NetPacket& packet, const std::vector<unsigned int>& objectIds)
{
    bool sent = false;
    for (const unsigned int objectId : objectIds) {
        // An object id's top four bits name its owning host: 0x3000002A >> 28 = 3. Host 0's
        // objects are skipped. A host that owns several of the listed objects gets the packet once
        // for each of them.
        const int hostId = static_cast<int>(objectId >> 28);
        if (hostId != 0 && SendPacketToHost(packet, hostId))
            sent = true;
    }
    return sent;
}

void ServerConnectionManager::RemoveEntity(int hostId, unsigned int objectId)
{
    // An unknown host id is ignored.
    if (NetworkHostEntry* host = hosts_.Find(hostId))
        host->GetRemovedEntities().push_back(objectId);
}

bool ServerConnectionManager::Shutdown()
{
    // Clients are disconnected only when the manager was initialized. Host 0's link is then
    // disconnected after the base shutdown, and the resolvers and table are emptied last.
    if (IsInitialized()) {
        for (NetworkHostEntry* host : hosts_.GetHosts())
            DisconnectHost(host->GetHostId(), nullptr);
    }
    ConnectionManager::Shutdown();
    DisconnectFromServer();
    resolvers_.clear();
    hosts_.Clear();
    return true;
}

void ServerConnectionManager::DumpHostTable()
{
    if (gEngine != nullptr) {
        // Reports every packet type that the engine can create but that has no text name.
        for (int type = 0; type < PACKET_TYPE_LIMIT; ++type) {
            if (gEngine->CreateNetPacket(static_cast<PACKET_TYPE>(type)) != nullptr &&
                std::string(GetPacketTypeAsText(static_cast<PACKET_TYPE>(type))) == "Unknown Packet Type") {
                LogMessage(LOG_ERROR, "Packet Type Text missing for type %d", type);
            }
        }
    }
    LogMessage(LOG_INFO, "+-------------- Server Host Table -------------------------");
    LogMessage(LOG_INFO, "| HostID\tAddress\t\t\t\t\tPing");
    for (NetworkHostEntry* host : hosts_.GetHosts()) {
        NetworkConnection& link = host->GetConnection();
        const sockaddr_in* remote = link.GetRemoteAddress();
        LogMessage(LOG_INFO, "| %4d\t\t\t%s:%d\t\t\t\t%4d", host->GetHostId(), NetworkAddressText(*remote).c_str(),
                   static_cast<int>(ntohs(remote->sin_port)), static_cast<int>(link.GetPing()));
        LogMessage(LOG_INFO, "|");
        LogMessage(LOG_INFO, "| Link Stats:");
        std::string stats;
        link.DumpStatsToString("host " + std::to_string(host->GetHostId()), stats, false);
        // Splits the stats into lines, each prefixed "| ". For "a\nb\n" it logs "a" and "b" with
        // no empty line, and a final piece with no newline is still logged.
        std::size_t start = 0;
        while (start < stats.size()) {
            const std::size_t end = stats.find('\n', start);
            LogMessage(LOG_INFO, "| %s", stats.substr(start, end - start).c_str());
            if (end == std::string::npos)
                break;
            start = end + 1;
        }
    }
    LogMessage(LOG_INFO, "+----------------------------------------------------------");
}

void ServerConnectionManager::DumpStats()
{
    for (NetworkHostEntry* host : hosts_.GetHosts()) {
        std::string name = "host " + std::to_string(host->GetHostId());
        // Host 0 is marked as the server in the stats name.
        if (host->GetHostId() == 0)
            name += " (Server)";
        host->GetConnection().DumpStats(name);
    }
}

void ServerConnectionManager::DumpStatsToString(std::string& out)
{
    for (NetworkHostEntry* host : hosts_.GetHosts()) {
        std::string name = "host " + std::to_string(host->GetHostId());
        // The stats of all hosts are added to one string under the same names that DumpStats uses.
        if (host->GetHostId() == 0)
            name += " (Server)";
        host->GetConnection().DumpStatsToString(name, out, false);
    }
}

} // namespace GAME
