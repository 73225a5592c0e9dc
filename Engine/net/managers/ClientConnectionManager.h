#pragma once

#include "core/EngineApi.h"
#include "core/system/RepeatedLogLine.h"
#include "net/managers/ConnectionManager.h"

#include <memory>
#include <string>
#include <vector>

namespace GAME {

class NetworkServerBrowser;

// The connection manager of a game that joins a server. It finds LAN servers with a broadcast
// query and Internet servers through the online services' browser, and lists them in its server
// browser; it connects to one server through a client address resolver (an Internet server on
// this machine's LAN segment as on the LAN, one that answers directly as directly, any other
// after NAT negotiation), keeps the one link to it, hands the server's packets to the game and
// ends the game when the link is lost. The control socket takes only server announcements and
// the answers to connect requests. Main thread.
class GAME_API ClientConnectionManager : public ConnectionManager {
public:
    ClientConnectionManager();
    ~ClientConnectionManager() override;

    void Update(int frame) override;
    void HandlePacket(NetPacket& packet) override;
    void Initialize() override;
    bool Shutdown() override;
    // The base socket, able to broadcast.
    bool InitializeControlSocket() override;
    // Starts an attempt on the server's control address; a running attempt or link goes first.
    bool ConnectToLANServer(std::uint32_t address, std::uint16_t port, ADDRESS_RESOLVER_TYPE type) override;
    // Tells the server, closes the link and makes a new, unbound one.
    void DisconnectFromServer() override;
    // All three go to the server, with this client's host id in the header.
    bool SendPacket(NetPacket& packet) override;
    bool SendPacketToServer(NetPacket& packet) override;
    bool SendPacketToGroup(NetPacket& packet, const std::vector<unsigned int>& objectIds) override;
    void DumpHostTable() override;
    void DumpStats() override;
    void DumpStatsToString(std::string& out) override;
    std::unique_ptr<NetworkAddressResolver> CreateAddressResolver(ADDRESS_RESOLVER_TYPE type) override;
    unsigned int GetPing() const override;

    // Starts the Internet side of the browser; false, with "InternetUnknownError", when the
    // services refuse it.
    bool StartInternet() override;
    void ShutdownInternet() override;
    // Joins a server of the browser's Internet list: `address` is its dotted public address,
    // `port` its control port and `queryPort` the port it reports from; the path follows the
    // record (same LAN segment, directly reachable, else NAT negotiation with a new cookie).
    bool InitiateConnectToInternetHost(const char* address, std::uint16_t port, std::uint16_t queryPort,
                                       ServerRecord* server) override;
    // NAT negotiation completed: a new link on the negotiated socket and an attempt over it.
    bool ConnectToInternetHost(int socket, const sockaddr_in& remote, int tag) override;
    using ConnectionManager::ConnectToInternetHost;
    // The game hears that the attempt failed.
    void NatNegotiationFailed(int result) override;

    // Asks the LAN for servers (only once LAN play started).
    virtual int FindLANServer();
    // Tells the game that the attempt failed, and why.
    virtual void ConnectionAttemptAborted(const std::string& reason);

    // A packet read from the control socket.
    void HandleControlSocketPacket(NetPacket& packet);
    NetworkServerBrowser& GetServerBrowser() { return *browser_; }
    NetworkAddressResolver* GetResolver() const { return resolver_.get(); }

    // For the attempt that the server acknowledged.
    void AssignLocalHostID(int hostId) { SetLocalHostID(hostId); }
    void SetConnectedToServer(bool connected) { ConnectionManager::SetConnectedToServer(connected); }

protected:
    // The server link's packets may carry entities; nothing else's may.
    ReplicationSource ReplicationSourceOf(const NetworkConnection& link) const override;

private:
    void DropResolver();
    void ReadServerConnection();
    void ReadControlSocket();
    void CheckLink();

    std::unique_ptr<NetworkServerBrowser> browser_;
    std::unique_ptr<NetworkAddressResolver> resolver_;
    std::vector<int> abortedPorts_;
    RepeatedLogLine controlLog_;
};

} // namespace GAME
