/*
 * Runs the networking work shared by every manager kind. The constructor sets up the control
 * socket, the server link and the patch download. Initialize binds the control socket and makes a
 * fresh server link. Update then does the per-frame work in this order: it pumps the control
 * socket and, once initialized, the server link; it polls the Internet availability check until it
 * answers; it starts Internet and LAN play once the network is enabled; it polls NAT, HTTP and the
 * entity list; and last it rebuilds the control socket after fatal errors. Links come from
 * MakeConnection, which wires their callbacks, and get ports from BindConnection's shared counter.
 */
#include "net/managers/ConnectionManager.h"

#include "core/Engine.h"
#include "core/objects/EventManager.h"
#include "core/system/Log.h"
#include "net/NetworkControllerBase.h"
#include "net/NetworkEntityList.h"
#include "net/NetworkErrors.h"
#include "net/encoding/NetworkAddressText.h"
#include "net/link/NetworkConnection.h"
#include "net/managers/ExitGameEvent.h"
#include "net/managers/NetworkConnectAbortEvent.h"
#include "net/managers/PatchDownload.h"
#include "net/online/NatNegotiationCallbacks.h"
#include "net/packets/NetPacket.h"
#include "net/packets/control/DisconnectClientPacket.h"
#include "net/packets/control/RemoveClientPacket.h"
#include "net/replication/ReplicationWorld.h"
#include "net/sockets/UdpSocket.h"
#include "online/AvailabilityCheck.h"
#include "online/OnlineConfig.h"
#include "online/QueryReportKeyNames.h"
#include "online/http/HttpClient.h"
#include "online/nat/NatNegotiationList.h"

#include <arpa/inet.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

namespace GAME {

namespace {

// Ports tried in one run, and how far a failed run moves on.
constexpr int kPortsPerRun = 20;
constexpr int kPortsSkipped = 100;
constexpr int kLastPort = 65535;

} // namespace

// These settings are the defaults; SetSettings and Initialize read the address again.
// HttpInitialize here is matched by HttpShutdown at the end of the destructor.
ConnectionManager::ConnectionManager()
    : controlSocket_(std::make_unique<UdpSocket>()), serverConnection_(std::make_unique<NetworkConnection>()),
      patch_(std::make_unique<PatchDownload>())
{
    localAddress_ = settings_.GetLocalAddress();
    nextPort_ = settings_.firstLinkPort;
    // The keys a hosted game reports beside the standard ones.
    QueryReportDefineCustomKeyW(50, u"custom_game_key");
    QueryReportDefineCustomKeyW(51, u"custom_difficulty_key");
    QueryReportDefineCustomKeyW(52, u"custom_elapsed_time_key");
    QueryReportDefineCustomKeyW(53, u"custom_locked_key");
    QueryReportDefineCustomKeyW(54, u"custom_player_level_key");
    QueryReportDefineCustomKeyW(55, u"custom_level_range_key");
    HttpInitialize();
}

ConnectionManager::~ConnectionManager()
{
    // Negotiations still running would call back into this manager.
    if (!natAttempts_.empty())
        NatNegotiationFreeAll();
    patch_.reset(); // its requests end before the client may stop
    HttpShutdown();
}

// Also restarts the port counter at the new first link port, so the next BindConnection begins
// there rather than where the old settings left off.
void ConnectionManager::SetSettings(const NetworkSettings& settings)
{
    settings_ = settings;
    localAddress_ = settings_.GetLocalAddress();
    nextPort_ = settings_.firstLinkPort;
}

std::string ConnectionManager::FindLocalHostName()
{
    char name[256] = {};
    // gethostname gets one byte less than the zero-filled buffer, so the last byte keeps the name
    // terminated even when it is cut short; a failed call gives an empty string.
    if (gethostname(name, sizeof name - 1) != 0)
        return std::string();
    return name;
}

std::string ConnectionManager::GetLocalIPString() const
{
    return NetworkAddressText(localAddress_);
}

int ConnectionManager::GetListeningPort() const
{
    return controlSocket_->GetLocalPort();
}

std::unique_ptr<NetworkConnection> ConnectionManager::MakeConnection() const
{
    auto connection = std::make_unique<NetworkConnection>(settings_);
    Equip(*connection);
    return connection;
}

std::unique_ptr<NetworkConnection> ConnectionManager::MakeConnection(int socket) const
{
    auto connection = std::make_unique<NetworkConnection>(socket, static_cast<unsigned long>(localAddress_), settings_);
    Equip(*connection);
    return connection;
}

// Both callbacks capture this, and the second also captures the link's address, so they hold only
// while the manager and that link live. The host-id callback reads the atomic at call time, so a
// link made before joining still reports the id a server assigns later.
void ConnectionManager::Equip(NetworkConnection& connection) const
{
    connection.SetLocalHostIdSource([this] { return GetLocalHostID(); });
    // ReplicationSourceOf is virtual, so a derived manager can answer per link.
    connection.SetReplicationSource([this, link = &connection] { return ReplicationSourceOf(*link); });
    connection.SetPacketCreator(gEngine != nullptr ? gEngine->GetNetPacketCreator() : nullptr);
}

void ConnectionManager::ConfigureLink(NetworkConnection& connection) const
{
    connection.SetNetworkLogging(logging_);
    connection.SetStatisticsGathering(statistics_);
}

// Ignores the link: each link gets the stored world pointer, which stays null when none was set.
ReplicationSource ConnectionManager::ReplicationSourceOf(const NetworkConnection&) const
{
    ReplicationSource none;
    none.world = replicationWorld_;
    return none;
}

void ConnectionManager::ResetServerConnection()
{
    serverConnection_ = MakeConnection();
}

// The address is read before the control socket binds, and the server link is made after it, so it
// uses the current settings; logging and statistics then go off on the control socket and on the
// new link.
void ConnectionManager::Initialize()
{
    initialized_ = true;
    localAddress_ = settings_.GetLocalAddress();
    InitializeControlSocket();
    ResetServerConnection();
    SetNetworkLogging(false);
    SetNetworkStatisticsGathering(false);
}

bool ConnectionManager::InitializeControlSocket()
{
    // A socket that still has a valid handle is kept, so this can run again on an existing socket
    // after a reset or a reopen.
    if (controlSocket_->SafeGetSocketHandle() == Socket::kInvalidHandle)
        controlSocket_->Create();
    controlSocket_->SetReuseAddress(true);
    controlSocket_->SetPacketCreator(gEngine != nullptr ? gEngine->GetNetPacketCreator() : nullptr);
    // A failed bind leaves the socket created but unbound and returns false.
    if (!controlSocket_->Bind(settings_.controlPort, htonl(INADDR_ANY))) {
        LogMessage(LOG_INFO, "ConnectionManager: Failed to bind control socket\n");
        return false;
    }
    controlSocket_->Accept(controlSocket_.get());
    LogMessage(LOG_INFO, "Bound control socket (socket %d)", controlSocket_->SafeGetSocketHandle());
    return true;
}

// Reaches the links that exist now; links made later take the flag from logging_ through
// ConfigureLink.
void ConnectionManager::SetNetworkLogging(bool enabled)
{
    logging_ = enabled;
    controlSocket_->SetNetworkLogging(enabled);
    serverConnection_->SetNetworkLogging(enabled);
    for (NetworkHostEntry* host : hosts_.GetHosts())
        host->GetConnection().SetNetworkLogging(enabled);
}

// Unlike logging, this flag does not go to the control socket.
void ConnectionManager::SetNetworkStatisticsGathering(bool enabled)
{
    statistics_ = enabled;
    serverConnection_->SetStatisticsGathering(enabled);
    for (NetworkHostEntry* host : hosts_.GetHosts())
        host->GetConnection().SetStatisticsGathering(enabled);
}

// Only records the request; Update calls StartLAN on the first frame with the network enabled.
bool ConnectionManager::InitializeForLAN()
{
    lanRequested_ = true;
    return true;
}

void ConnectionManager::ShutdownLAN()
{
    lanRequested_ = false;
    lanStarted_ = false;
}

bool ConnectionManager::StartLAN()
{
    lanStarted_ = true;
    return true;
}

// True here means only that the availability check began (or that Internet already runs); Update
// reads the answer later and starts Internet once it is available and the network is enabled.
bool ConnectionManager::InitializeForInternet()
{
    if (internetStarted_)
        return true;
    const OnlineConfig& config = GetOnlineConfig();
    if (config.secretKey.empty()) {
        LogMessage(LOG_ERROR, "Internet play needs the online services' secret game key, which is not set.");
        internetStartFailed_ = true;
        SendConnectAbort("InternetUnavailable", false, "");
        return false;
    }
    AvailabilityCheckStartW(config.gameName.c_str());
    availabilityCheckRunning_ = true;
    internetStartFailed_ = false;
    return true;
}

int ConnectionManager::PollAvailabilityCheck()
{
    return AvailabilityCheckPoll();
}

bool ConnectionManager::StartInternet()
{
    internetStarted_ = true;
    return true;
}

void ConnectionManager::AbandonInternetStart()
{
    internetStarted_ = false;
    internetAvailable_ = false;
}

// NAT negotiations run only after Internet started, so only then are they freed and the attempts
// dropped; the flags clear in any case, which also stops Update polling a check still running.
void ConnectionManager::ShutdownInternet()
{
    if (internetStarted_) {
        NatNegotiationFreeAll();
        natAttempts_.clear();
    }
    internetStarted_ = false;
    availabilityCheckRunning_ = false;
    internetAvailable_ = false;
}

bool ConnectionManager::ConnectToLANServer(std::uint32_t, std::uint16_t, ADDRESS_RESOLVER_TYPE)
{
    return false;
}

bool ConnectionManager::ConnectToInternetHost(int socket, const sockaddr_in&, int)
{
    if (socket >= 0)
        close(socket);
    return false;
}

// The attempt is the callbacks' context pointer. It is kept in natAttempts_ only when the start
// returns 0; otherwise the unique_ptr frees it on return.
int ConnectionManager::StartNatNegotiation(int cookie, int clientIndex)
{
    auto attempt = std::make_unique<NatAttempt>();
    attempt->manager = this;
    attempt->cookie = cookie;
    const int result = NatNegotiationStart(cookie, clientIndex, &NatProgressCallback, &NatCompletionCallback, attempt.get());
    if (result == 0)
        natAttempts_.push_back(std::move(attempt));
    return result;
}

// Matched by address; a pointer not in the list leaves it unchanged.
void ConnectionManager::EndNatAttempt(const NatAttempt* attempt)
{
    std::erase_if(natAttempts_, [attempt](const auto& held) { return held.get() == attempt; });
}

NetworkEntityList* ConnectionManager::GetNetworkEntityList()
{
    return entityList_.get();
}

void ConnectionManager::SetEntityList(std::unique_ptr<NetworkEntityList> list)
{
    entityList_ = std::move(list);
}

void ConnectionManager::SetReplicationWorld(ReplicationWorld* world)
{
    replicationWorld_ = world;
}

ReplicationWorld& ConnectionManager::GetReplicationWorld() const
{
    return replicationWorld_ != nullptr ? *replicationWorld_ : ReplicationWorld::Engine();
}

void ConnectionManager::HandlePacket(NetPacket&)
{
}

// Only an initialized manager does the work, so a second call changes nothing and still returns
// true; the host id becomes -1 (unknown) and the port counter goes back to the first link port.
bool ConnectionManager::Shutdown()
{
    if (initialized_) {
        controlSocket_->Disconnect();
        initialized_ = false;
        localHostId_ = -1;
        nextPort_ = settings_.firstLinkPort;
        ShutdownInternet();
        ShutdownLAN();
    }
    return true;
}

void ConnectionManager::SendConnectAbort(const std::string& reason, bool clientAttempt, const std::string& secondText) const
{
    const NetworkConnectAbortEvent event(reason, clientAttempt, secondText);
    EventManager::Get()->Send(&event, NetworkConnectAbortEvent::kName);
}

void ConnectionManager::SendExitGame(const std::string& reason) const
{
    const ExitGameEvent event(reason);
    EventManager::Get()->Send(&event, ExitGameEvent::kName);
}

void ConnectionManager::Update(int frame)
{
    controlSocket_->Update();
    if (initialized_)
        serverConnection_->Update();

    // Polled only while the check runs and has not answered. Any result other than 0 ends it: 1
    // marks Internet available, and every other value marks a failed start and sends a
    // connect-abort event whose reason follows the value.
    if (availabilityCheckRunning_ && !internetAvailable_) {
        const int result = PollAvailabilityCheck();
        if (result == 1) {
            availabilityCheckRunning_ = false;
            internetAvailable_ = true;
        } else if (result != 0) {
            internetStartFailed_ = true;
            availabilityCheckRunning_ = false;
            if (result == 2) {
                LogMessage(LOG_ERROR, "Internet service unavailable, initialization failed");
                SendConnectAbort("InternetUnavailable", false, "");
            } else if (result == 3) {
                LogMessage(LOG_WARNING, "Internet service temporarily unavailable due to scheduled maintenance.");
                SendConnectAbort("InternetTempUnavailable", false, "");
            } else {
                LogMessage(LOG_ERROR,
                           "Internet service availability check returned an unknown error.  Initialization failed.");
                SendConnectAbort("InternetUnknownError", false, "");
            }
        }
    }
    // Starting waits for GlobalEnableNetwork; until then, an available Internet or a requested LAN
    // stays pending across frames.
    if (networkEnabled_) {
        if (internetAvailable_ && !internetStarted_)
            StartInternet();
        if (lanRequested_ && !lanStarted_)
            StartLAN();
    }
    if (internetStarted_)
        NatNegotiationPoll();
    HttpPoll();
    if (entityList_ != nullptr)
        entityList_->Update(frame);
    // Runs last, so errors from this frame's socket work are handled in the same frame.
    ResetControlSocketOnFatalErrors();
}

bool ConnectionManager::CheckForPatch(bool* newVersion)
{
    return patch_->CheckForPatch(newVersion);
}

void ConnectionManager::UpdatePatchStatus(bool newVersion, const char16_t* versionName, const char16_t* url)
{
    patch_->UpdatePatchStatus(newVersion, versionName, url);
}

bool ConnectionManager::DownloadPatch()
{
    // Without an engine, the download path is empty.
    return patch_->DownloadPatch(gEngine != nullptr ? gEngine->GetDownloadPath() : std::string());
}

void ConnectionManager::CancelPatchDownload()
{
    patch_->CancelPatchDownload();
}

void ConnectionManager::UpdatePatchDownloadStatus(int request, std::int64_t received, std::int64_t total,
                                                  const char* data, std::int64_t length)
{
    patch_->UpdatePatchDownloadStatus(request, received, total, data, length);
}

void ConnectionManager::CompletePatchDownload(int request, int result)
{
    patch_->CompletePatchDownload(request, result);
}

std::int64_t ConnectionManager::GetDownloadFileSize() const
{
    return patch_->GetDownloadFileSize();
}

std::int64_t ConnectionManager::GetDownloadBytesReceived() const
{
    return patch_->GetDownloadBytesReceived();
}

bool ConnectionManager::IsDownloadComplete() const
{
    return patch_->IsDownloadComplete();
}

bool ConnectionManager::IsDownloadSuccessful() const
{
    return patch_->IsDownloadSuccessful();
}

// Errors that are not fatal are left in the socket's list, since only the fatal path clears them.
void ConnectionManager::ResetControlSocketOnFatalErrors()
{
    if (controlSocket_->GetErrorCount() <= 0)
        return;
    std::vector<int> errors;
    controlSocket_->GetErrors(errors);
    if (!IsSocketErrorFatal(errors))
        return;
    LogMessage(LOG_WARNING, "Resetting control socket due to socket errors.");
    controlSocket_->Disconnect();
    controlSocket_->ClearErrors();
    InitializeControlSocket();
}

// At least one error and no passing code at all: {10035} alone is not fatal, {1} is, and {10035,
// 1} is not, because a single passing code excuses the whole list.
bool ConnectionManager::IsSocketErrorFatal(const std::vector<int>& errors)
{
    static constexpr int kPassing[] = {10035, 10036, 10037, 10047, 10055, 11002};
    if (errors.empty())
        return false;
    return std::none_of(errors.begin(), errors.end(), [](int code) {
        return std::find(std::begin(kPassing), std::end(kPassing), code) != std::end(kPassing);
    });
}

// Example with first link port 2000 and every bind failing: run one tries 2000 to 2019, the
// counter then jumps to 2120, run two tries 2120 to 2139, and -1 comes back with the counter at
// 2239. The counter persists, so the next call starts there.
int ConnectionManager::BindConnection(NetworkConnection& connection)
{
    // Port 0 asks the system for any free port.
    if (settings_.firstLinkPort == 0)
        return connection.Bind(0, localAddress_) ? connection.GetPort() : -1;
    for (int run = 0; run < 2; ++run) {
        for (int attempt = 0; attempt < kPortsPerRun; ++attempt) {
            // Ports are used again from the first one on once the counter reached the last.
            if (nextPort_ > kLastPort || nextPort_ < settings_.firstLinkPort)
                nextPort_ = settings_.firstLinkPort;
            const int port = nextPort_++;
            if (connection.Bind(port, localAddress_))
                return port;
        }
        nextPort_ += kPortsSkipped;
    }
    return -1;
}

// A socket that is not open is rebuilt before sending. The remote address is set on the shared
// socket before each send. Success needs the whole prepared buffer written; a short send or -1
// gives false.
bool ConnectionManager::SendControlPacket(const sockaddr_in& to, NetPacket& packet)
{
    if (!controlSocket_->IsOpen()) {
        controlSocket_->Disconnect();
        InitializeControlSocket();
    }
    controlSocket_->SetRemoteAddress(to);
    const unsigned int size = packet.PrepareOutBuffer();
    return controlSocket_->Send(packet.GetOutBuffer(), static_cast<int>(size), 0) == static_cast<int>(size);
}

// While connecting, only link-control packets pass; every other state except enabled blocks every
// class.
bool ConnectionManager::IsSendOk(int hostId, PACKET_CLASS packetClass) const
{
    const NETWORK_LINK_STATE state = hosts_.GetLinkState(hostId);
    return state == LINK_STATE_ENABLED || (state == LINK_STATE_CONNECTING && packetClass == PACKET_CLASS_LINK_CONTROL);
}

bool ConnectionManager::IsReceiveOk(int hostId, PACKET_CLASS packetClass) const
{
    return IsSendOk(hostId, packetClass);
}

// The host id field is cleared first. An unknown host, a class the link state filters, or a send
// returning -1 gives false.
bool ConnectionManager::SendPacketToHost(NetPacket& packet, int hostId)
{
    packet.SetHostID(0);
    NetworkHostEntry* host = hosts_.Find(hostId);
    if (host == nullptr)
        return false;
    if (!IsSendOk(hostId, packet.GetPacketClass())) {
        if (logging_) {
            LogMessage(LOG_INFO, "Filtered Packet of Type: %d due to link state.  Link state: %d, packet class: %d",
                       static_cast<int>(packet.GetPacketType()), static_cast<int>(host->GetLinkState()),
                       static_cast<int>(packet.GetPacketClass()));
        }
        return false;
    }
    NetworkConnection& connection = host->GetConnection();
    if (connection.Send(packet) == -1)
        return false;
    if (logging_) {
        LogMessage(LOG_INFO, "^ySending Packet of Type: %d to host %d (%s)", static_cast<int>(packet.GetPacketType()),
                   hostId, NetworkAddressText(*connection.GetRemoteAddress()).c_str());
    }
    return true;
}

// The reason packet goes while the host is still in the table, because SendPacketToHost looks it
// up there, and the ban reads its identity before Remove. In the base, the closing SendPacket does
// nothing and returns false.
void ConnectionManager::DisconnectHost(int hostId, const char* reason)
{
    NetworkHostEntry* host = hosts_.Find(hostId);
    if (host == nullptr)
        return;
    if (reason != nullptr) {
        DisconnectClientPacket disconnect;
        disconnect.reason = reason;
        SendPacketToHost(disconnect, hostId);
        // Without an identity, "ban" only disconnects.
        if (std::strcmp(reason, "ban") == 0 && host->HasIdentity())
            hosts_.Ban(host->GetIdentity().sin_addr.s_addr);
    }
    hosts_.Remove(hostId);
    if (gEngine != nullptr && gEngine->GetNetworkController() != nullptr)
        gEngine->GetNetworkController()->HostDisconnected(hostId);
    if (entityList_ != nullptr)
        entityList_->RemoveClient(hostId);
    RemoveClientPacket removed;
    removed.clientHostId = static_cast<std::uint32_t>(hostId);
    SendPacket(removed);
}

} // namespace GAME
