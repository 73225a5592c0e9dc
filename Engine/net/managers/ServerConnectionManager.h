#pragma once

#include "core/EngineApi.h"
#include "core/system/RepeatedLogLine.h"
#include "net/managers/ConnectionManager.h"
#include "net/managers/KeyExchangeBudget.h"
#include "net/managers/PasswordGuard.h"
#include "net/managers/RefusalLog.h"

#include <memory>
#include <string>
#include <vector>

namespace GAME {

class ConnectionVerifyPacket;

// The connection manager of a hosting game. The hosting player is host 0 over a link to itself;
// clients are hosts 1 to 14, each admitted by a server address resolver and served over a link
// of its own. It answers LAN queries, routes the links' packets to the game, and drops hosts
// whose link is lost, whose socket fails or that never proved their attempt over their link.
// On the Internet it reports the game to the online services' master (the reporting callbacks
// read the engine's game) and takes clients through NAT negotiation: a completed negotiation
// makes a host in link state 1 on the negotiated socket, whose connect request then comes over
// that link.
//
// What a host does is taken from the link its packets came in on, never from the host id in
// their header. The control socket takes queries and connect requests of the LAN and direct
// kinds only; a connect request goes to the resolver of its source address and port. A host's
// link takes only the NAT-negotiated kind, with that host's tag. Resolvers and NAT negotiations
// in progress together are at most two per host the table may hold, and a negotiated host that
// sends no acceptable request within a resolver's expiry goes.
//
// Anyone can send connect requests, so what one costs is bounded before it is paid: a request
// needs a free host slot before any key work, a source address has one attempt in progress at a
// time (a further one waits until that one's client verified its link or went), and the key
// exchanges that do start are held to a budget per frame and per source address (KeyExchangeBudget);
// requests over it go unanswered until their client asks again. Main thread.
class GAME_API ServerConnectionManager : public ConnectionManager {
public:
    // A host admitted this long ago that has not verified its link is dropped.
    static constexpr int kUnverifiedHostTimeoutMs = 15000;
    // Updates of host 0's link in Initialize.
    static constexpr int kWarmUpFrames = 3;

    ServerConnectionManager();
    ~ServerConnectionManager() override;

    void Update(int frame) override;
    void HandlePacket(NetPacket& packet) override;
    // Binds the control socket and connects the hosting player as host 0.
    void Initialize() override;
    bool Shutdown() override;
    // The hosting player's own link (host 0, always enabled).
    bool ConnectToLANServer(std::uint32_t address, std::uint16_t port, ADDRESS_RESOLVER_TYPE type) override;
    void DisconnectFromServer() override;
    // Every host but 0.
    bool SendPacket(NetPacket& packet) override;
    // Nothing goes (and true is answered) when the packet's objects say it is not for the host.
    bool SendPacketToHost(NetPacket& packet, int hostId) override;
    // The hosting player's packets to the server, over host 0's link.
    bool SendPacketToServer(NetPacket& packet) override;
    // The hosts that own the objects (the top four bits of each id), once per id.
    bool SendPacketToGroup(NetPacket& packet, const std::vector<unsigned int>& objectIds) override;
    void DumpHostTable() override;
    void DumpStats() override;
    void DumpStatsToString(std::string& out) override;
    void RemoveEntity(int hostId, unsigned int objectId) override;
    std::unique_ptr<NetworkAddressResolver> CreateAddressResolver(ADDRESS_RESOLVER_TYPE type) override;
    // Starts reporting to the master (and answering queries); false, with "InternetUnknownError",
    // when reporting cannot start.
    bool StartInternet() override;
    void ShutdownInternet() override;
    // A NAT negotiation that a client asked for completed: a host on the negotiated socket.
    bool ConnectToInternetHost(int socket, const sockaddr_in& remote, int tag) override;
    using ConnectionManager::ConnectToInternetHost;
    // Tells the master that the game changed (players, map, ...), when reporting runs.
    void UpdateOnlineState();
    // A place opening in a full table is told to the master.
    void DisconnectHost(int hostId, const char* reason) override;

    // A packet read from the control socket.
    void HandleControlSocketPacket(NetPacket& packet);
    // Registers a client's new link: bound here, aimed at the client's address and link port, in
    // link state 1. The host id, or -1 (the connection is then dropped).
    int CreateNewConnection(std::unique_ptr<NetworkConnection> connection, std::uint32_t address, std::uint16_t port,
                            int tag);
    // Registers a link on a socket that NAT negotiation made, aimed at the peer, in link state 1
    // and waiting for the client's request. The host id, or -1.
    int CreateNegotiatedConnection(std::unique_ptr<NetworkConnection> connection, std::uint32_t remoteAddress,
                                   std::uint16_t remotePort, int tag);
    // Sends a handshake answer over a host's link, unnumbered (NetworkConnection::SendHandshake).
    int SendHandshakeToHost(NetPacket& packet, int hostId);
    // A client asked, through the master, for a negotiation with the cookie: the server's side
    // starts unless the attempts in progress are at the limit.
    void HandleNatNegotiationRequest(int cookie);
    // The game's password check of one request from the address.
    bool AdmitPassword(std::uint32_t address, const std::u16string& offered);
    std::size_t GetResolverCount() const { return resolvers_.size(); }
    std::size_t GetMaxResolvers() const { return 2 * static_cast<std::size_t>(hosts_.GetMaxHosts()); }
    // Whether one more host fits in the table.
    bool HasRoomForHost() const { return !IsTableFull(); }
    // Whether a key exchange for a request from the address may start now; counts it when it may.
    bool TakeKeyExchange(std::uint32_t address);
    // Whether a started key exchange may do its next step in this frame; counts it when it may.
    bool TakeKeyExchangeStep() { return keyExchanges_.TakeStep(); }
    const KeyExchangeBudget& GetKeyExchangeBudget() const { return keyExchanges_; }
    // Whether a request over the control socket from the address is being answered: its resolver
    // is not done, and its client has no host yet or has not verified the host's link.
    bool IsAttemptInProgressFrom(std::uint32_t address) const;
    // A line about a connect request from `source` that is refused or put off: anyone can send
    // requests, so a flood of one kind writes the first line of each second and a count, and a
    // line about a verified host's client is counted apart from everyone else's (RefusalLog).
    void LogRefusal(const sockaddr_in& source, LogPriority priority, const char* format, ...)
        __attribute__((format(printf, 4, 5)));

protected:
    // A client's link may carry the entities that client owns; the hosting player's own link
    // (host 0) carries none.
    ReplicationSource ReplicationSourceOf(const NetworkConnection& link) const override;

private:
    void ReadControlSocket();
    // A request from the control socket, or over the link of `host`.
    void HandleConnectRequest(NetPacket& packet, const NetworkHostEntry* host);
    bool IsTableFull() const { return hosts_.GetLiveCount() >= hosts_.GetMaxHosts(); }
    void UpdateHosts();
    void ReadHost(NetworkHostEntry& host);
    void HandleVerify(NetworkHostEntry& host, const ConnectionVerifyPacket& verify);
    void DropFailedHosts();
    void DeleteDoneResolvers();

    std::vector<std::unique_ptr<NetworkAddressResolver>> resolvers_;
    PasswordGuard passwords_;
    KeyExchangeBudget keyExchanges_;
    RepeatedLogLine controlLog_;
    RepeatedLogLine natLog_;
    RepeatedLogLine attemptLog_; // a new attempt (resolver) for a request
    RefusalLog refusalLog_;
};

} // namespace GAME
