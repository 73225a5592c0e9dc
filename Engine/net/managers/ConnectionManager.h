#pragma once

#include "core/EngineApi.h"
#include "net/NetworkSettings.h"
#include "net/managers/NetworkHostTable.h"
#include "net/packets/NetPacket.h"
#include "net/packets/PacketTypes.h"
#include "net/replication/ReplicationSource.h"
#include "net/resolvers/NetworkAddressResolver.h"

#include <netinet/in.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace GAME {

class NetPacket;
class NetworkConnection;
class PatchDownload;
class NetworkEntityList;
class ReplicationWorld;
class ServerRecord;
class UdpSocket;
struct NatAttempt;

// The engine's side of the game protocol in one network mode (client, server or none); exactly
// one manager is current and the engine runs its Update once a frame. The base holds what both
// sides share: the control socket (LAN discovery and the connect handshake), the host table with
// its bans, the link to the server (the client's link; the hosting player's own link on a
// server), binding of new links to local ports, the filter that lets only link-control packets
// through to a host that is still connecting, the start of LAN and Internet play, the NAT
// negotiations it starts, and the patch check and download (PatchDownload), whose HTTP requests
// the per-frame update polls. Internet play starts with the online services' availability check
// and needs their secret game key (OnlineConfig); the game name is theirs too.
//
// Ports are in host byte order and IPv4 addresses in network byte order throughout.
// Main thread only.
class GAME_API ConnectionManager {
public:
    ConnectionManager();
    virtual ~ConnectionManager();
    ConnectionManager(const ConnectionManager&) = delete;
    ConnectionManager& operator=(const ConnectionManager&) = delete;

    // Ports, addresses and limits, taken by the next Initialize (and by links made after it).
    void SetSettings(const NetworkSettings& settings);
    const NetworkSettings& GetSettings() const { return settings_; }

    // The per-frame work: the control socket, the links, Internet and LAN start.
    virtual void Update(int frame);
    // Packets of the game's links that passed the link-state filter.
    virtual void HandlePacket(NetPacket& packet);
    virtual void Initialize();
    virtual bool Shutdown();
    // LAN play starts with the next enabled update.
    virtual bool InitializeForLAN();
    virtual void ShutdownInternet();
    virtual void ShutdownLAN();
    // Starts the check whether the online services are there; false (and "InternetUnavailable")
    // without the services' secret game key.
    bool InitializeForInternet();
    virtual bool ConnectToLANServer(std::uint32_t address, std::uint16_t port, ADDRESS_RESOLVER_TYPE type);
    // Joins an Internet server of the browser's list (dotted address, control port, query port).
    virtual bool InitiateConnectToInternetHost(const char*, std::uint16_t, std::uint16_t, ServerRecord*) { return false; }
    // A NAT negotiation of this manager succeeded: the socket (now this manager's, closed when it
    // cannot be used), the peer's address and the attempt's tag (the cookie).
    virtual bool ConnectToInternetHost(int socket, const sockaddr_in& remote, int tag);
    virtual bool ConnectToInternetHost(const char*, std::uint16_t) { return false; }
    virtual void DisconnectFromServer() {}
    // With a reason the host is told why ("ban" also bans its address); every other host learns
    // that it left.
    virtual void DisconnectHost(int hostId, const char* reason);
    virtual bool SendPacketToHost(NetPacket& packet, int hostId);
    virtual bool SendPacket(NetPacket&) { return false; }
    virtual bool SendPacketToServer(NetPacket&) { return false; }
    virtual bool SendPacketToGroup(NetPacket&, const std::vector<unsigned int>&) { return false; }
    virtual void DumpHostTable() {}
    virtual void DumpStats() {}
    virtual void DumpStatsToString(std::string&) {}
    virtual NetworkEntityList* GetNetworkEntityList();
    // Installs the list of entities per host (each kind installs its own); the previous goes.
    void SetEntityList(std::unique_ptr<NetworkEntityList> list);
    // Where entities named in packets are looked up and carried entities made: the engine's
    // objects and world unless one is set (not owned; it must outlive the manager's links).
    void SetReplicationWorld(ReplicationWorld* world);
    ReplicationWorld& GetReplicationWorld() const;
    virtual void RemoveEntity(int, unsigned int) {}
    virtual bool StartInternet();
    virtual bool StartLAN();
    virtual std::unique_ptr<NetworkAddressResolver> CreateAddressResolver(ADDRESS_RESOLVER_TYPE) { return nullptr; }
    // Binds the control socket to the control port on any address (address reuse on).
    virtual bool InitializeControlSocket();
    virtual unsigned int GetPing() const { return 0; }

    void GlobalEnableNetwork() { networkEnabled_ = true; }
    // Starts one side of a NAT negotiation whose callbacks come back to this manager; the
    // negotiation's start result (0 started).
    int StartNatNegotiation(int cookie, int clientIndex);
    // Negotiations this manager started that have not reported their end.
    std::size_t GetNatAttemptCount() const { return natAttempts_.size(); }
    // The completion callback is done with the attempt.
    void EndNatAttempt(const NatAttempt* attempt);
    // A negotiation of this manager failed with the result.
    virtual void NatNegotiationFailed(int) {}
    // A new link made with the settings, writing this side's host id into its heartbeats.
    std::unique_ptr<NetworkConnection> MakeConnection() const;
    // The same around a bound socket (from NAT negotiation), which the link then owns.
    std::unique_ptr<NetworkConnection> MakeConnection(int socket) const;
    // Binds the connection to the local address at the next free link port; the port or -1.
    int BindConnection(NetworkConnection& connection);
    // Sends a packet on the control socket, unsigned and unnumbered; true when it all went.
    bool SendControlPacket(const sockaddr_in& to, NetPacket& packet);
    // Whether a packet of the class may go to (or come from) the host in its link state.
    bool IsSendOk(int hostId, PACKET_CLASS packetClass) const;
    bool IsReceiveOk(int hostId, PACKET_CLASS packetClass) const;
    bool IsBanned(std::uint32_t address) const { return hosts_.IsBanned(address); }
    // A list is fatal when it holds errors and none of them is passing (would block, in
    // progress, already, no such family, no buffers, try again).
    static bool IsSocketErrorFatal(const std::vector<int>& errors);
    static std::string FindLocalHostName();

    NetworkHostTable& GetHostTable() { return hosts_; }
    const NetworkHostTable& GetHostTable() const { return hosts_; }
    void SetMaxHosts(unsigned int count) { hosts_.SetMaxHosts(count); }
    // This host's id in the game, -1 while not yet known. Any thread (object ids carry it).
    int GetLocalHostID() const { return localHostId_.load(std::memory_order_acquire); }
    std::uint32_t GetLocalIP() const { return localAddress_; }
    std::string GetLocalIPString() const;
    std::uint32_t GetPublicIP() const { return publicAddress_; }
    void SetPublicIP(std::uint32_t address) { publicAddress_ = address; }
    // The port the control socket is bound to, or -1.
    int GetListeningPort() const;
    bool IsConnectedToServer() const { return connectedToServer_; }
    void EnableHeartbeat(bool enabled) { heartbeatCheck_ = enabled; }
    bool IsHeartbeatEnabled() const { return heartbeatCheck_; }
    NetworkConnection& GetServerConnection() { return *serverConnection_; }
    UdpSocket& GetControlSocket() { return *controlSocket_; }

    // The patch check and download (see PatchDownload): both run in the per-frame update (the
    // check's answer is in once GetPatchDownload().IsCheckDone()); the download goes into the
    // engine's download folder, and a verified patch's file name goes to the engine.
    bool CheckForPatch(bool* newVersion);
    void UpdatePatchStatus(bool newVersion, const char16_t* versionName, const char16_t* url);
    bool DownloadPatch();
    void CancelPatchDownload();
    void UpdatePatchDownloadStatus(int request, std::int64_t received, std::int64_t total, const char* data,
                                   std::int64_t length);
    void CompletePatchDownload(int request, int result);
    std::int64_t GetDownloadFileSize() const;
    std::int64_t GetDownloadBytesReceived() const;
    bool IsDownloadComplete() const;
    bool IsDownloadSuccessful() const;
    PatchDownload& GetPatchDownload() { return *patch_; }

    void SetNetworkLogging(bool enabled);
    bool IsNetworkLoggingEnabled() const { return logging_; }
    void SetNetworkStatisticsGathering(bool enabled);
    bool IsNetworkStatisticsGatheringEnabled() const { return statistics_; }

    bool IsInitialized() const { return initialized_; }
    bool IsInternetInitialized() const { return internetStarted_; }
    bool IsInternetInitializeFailed() const { return internetStartFailed_; }
    bool IsLANInitialized() const { return lanStarted_; }
    bool IsNetworkEnabled() const { return networkEnabled_; }

protected:
    void SetLocalHostID(int id) { localHostId_.store(id, std::memory_order_release); }
    void SetConnectedToServer(bool connected) { connectedToServer_ = connected; }
    // Replaces the link to the server with a new, unbound one.
    void ResetServerConnection();
    // Where the availability check stands: 0 waiting, 1 available, 2 unavailable, 3 down for
    // maintenance, other values errors.
    virtual int PollAvailabilityCheck();
    void SendConnectAbort(const std::string& reason, bool clientAttempt, const std::string& secondText) const;
    // An Internet start that failed: neither started nor available (so that no frame retries it).
    void AbandonInternetStart();
    void SendExitGame(const std::string& reason) const;
    // Applies the logging and statistics flags to a link.
    void ConfigureLink(NetworkConnection& connection) const;
    // What the link's peer may carry in its packets' object ids: nothing in the base.
    virtual ReplicationSource ReplicationSourceOf(const NetworkConnection& link) const;
    // The manager's part after the game handled a received packet: carried entities are placed.
    static void FinishReceivedPacket(NetPacket& packet) { packet.FinishObjectProcessing(); }

    NetworkHostTable hosts_;
    std::unique_ptr<UdpSocket> controlSocket_;
    std::unique_ptr<NetworkConnection> serverConnection_;
    NetworkSettings settings_;

private:
    void ResetControlSocketOnFatalErrors();
    void Equip(NetworkConnection& connection) const;

    bool initialized_ = false;
    bool internetStarted_ = false;
    bool availabilityCheckRunning_ = false;
    bool internetAvailable_ = false;
    bool internetStartFailed_ = false;
    bool lanRequested_ = false;
    bool lanStarted_ = false;
    bool networkEnabled_ = false;

    std::uint32_t localAddress_ = 0;
    std::uint32_t publicAddress_ = 0xFFFFFFFFu;
    // 0 until a server assigns one, so that objects made before joining get ids. Read by any
    // thread that makes object ids.
    std::atomic<int> localHostId_{0};
    int nextPort_ = 0;
    bool heartbeatCheck_ = true;
    bool connectedToServer_ = false;
    bool logging_ = false;
    bool statistics_ = false;
    std::unique_ptr<NetworkEntityList> entityList_;
    ReplicationWorld* replicationWorld_ = nullptr; // not owned; null: the engine's
    std::vector<std::unique_ptr<NatAttempt>> natAttempts_;
    std::unique_ptr<PatchDownload> patch_;
};

} // namespace GAME
