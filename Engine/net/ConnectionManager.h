#pragma once

#include "core/EngineApi.h"
#include "net/NetworkSettings.h"
#include "net/PacketTypes.h"
#include "net/managers/NetworkHostTable.h"
#include "net/resolvers/NetworkAddressResolver.h"

#include <netinet/in.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace GAME {

class NetPacket;
class NetworkConnection;
class NetworkEntityList;
class UdpSocket;

// The engine's side of the game protocol in one network mode (client, server or none); exactly
// one manager is current and the engine runs its Update once a frame. The base holds what both
// sides share: the control socket (LAN discovery and the connect handshake), the host table with
// its bans, the link to the server (the client's link; the hosting player's own link on a
// server), binding of new links to local ports, the filter that lets only link-control packets
// through to a host that is still connecting, and the start of LAN and Internet play. Online
// services are not joined yet: an Internet start reports them unavailable.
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
    // Starts the check whether the online services are there.
    bool InitializeForInternet();
    virtual bool ConnectToLANServer(std::uint32_t address, std::uint16_t port, ADDRESS_RESOLVER_TYPE type);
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
    virtual void RemoveEntity(int, unsigned int) {}
    virtual bool StartInternet();
    virtual bool StartLAN();
    virtual std::unique_ptr<NetworkAddressResolver> CreateAddressResolver(ADDRESS_RESOLVER_TYPE) { return nullptr; }
    // Binds the control socket to the control port on any address (address reuse on).
    virtual bool InitializeControlSocket();
    virtual unsigned int GetPing() const { return 0; }

    void GlobalEnableNetwork() { networkEnabled_ = true; }
    // A new link made with the settings, writing this side's host id into its heartbeats.
    std::unique_ptr<NetworkConnection> MakeConnection() const;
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
    int GetLocalHostID() const { return localHostId_; }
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
    void SetLocalHostID(int id) { localHostId_ = id; }
    void SetConnectedToServer(bool connected) { connectedToServer_ = connected; }
    // Replaces the link to the server with a new, unbound one.
    void ResetServerConnection();
    // Where the availability check stands: 0 waiting, 1 available, 2 unavailable, 3 down for
    // maintenance, other values errors. Until the online services are joined: unavailable.
    virtual int PollAvailabilityCheck() { return 2; }
    void SendConnectAbort(const std::string& reason, bool clientAttempt, const std::string& secondText) const;
    void SendExitGame(const std::string& reason) const;
    // Applies the logging and statistics flags to a link.
    void ConfigureLink(NetworkConnection& connection) const;

    NetworkHostTable hosts_;
    std::unique_ptr<UdpSocket> controlSocket_;
    std::unique_ptr<NetworkConnection> serverConnection_;
    NetworkSettings settings_;

private:
    void ResetControlSocketOnFatalErrors();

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
    // 0 until a server assigns one, so that objects made before joining get ids.
    int localHostId_ = 0;
    int nextPort_ = 0;
    bool heartbeatCheck_ = true;
    bool connectedToServer_ = false;
    bool logging_ = false;
    bool statistics_ = false;
    std::unique_ptr<NetworkEntityList> entityList_;
};

} // namespace GAME
