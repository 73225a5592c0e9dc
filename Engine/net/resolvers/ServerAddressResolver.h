#pragma once

#include "core/EngineApi.h"
#include "net/resolvers/NetworkAddressResolver.h"

#include <netinet/in.h>

#include <cstdint>
#include <string>
#include <vector>

namespace GAME {

class NetworkHostEntry;
class ServerConnectRequestPacket;
class ServerConnectionManager;

// The server's side of one client's connect handshake over the control socket (LAN and direct
// Internet), for the requests of one source address and port. A request passes the admission
// checks (player level, mod and map, version and database, ban, password) or is rejected with
// its reason; an admitted client gets a host in link state 1, a link of its own and the server's
// half of the key exchange, and every repeat of its request is answered again. A request with a
// new tag from the same source replaces a host that is still connecting or has gone silent. The
// resolver is done after a rejection, when its host cannot be made or is gone, or 60 s after the
// first request. Main thread.
class GAME_API ServerAddressResolver : public NetworkAddressResolver {
public:
    static constexpr int kExpiryMs = 60000;
    // A host that has been silent this long may be replaced by a new attempt from its source.
    static constexpr int kSilentHostMs = 15000;

    ServerAddressResolver(ServerConnectionManager& manager, ADDRESS_RESOLVER_TYPE type);
    ~ServerAddressResolver() override;

    void Update() override;
    // Connect requests, as read from the control socket.
    void HandlePacket(NetPacket& packet) override;
    void Reset() override;
    // A connect request from the source of this resolver's first request.
    bool IsForPacket(const NetPacket& packet) const override;
    ADDRESS_RESOLVER_TYPE GetType() const override { return type_; }

    int GetTag() const { return tag_; }
    bool IsDeadTag(int tag) const;

protected:
    ServerConnectionManager& manager_;

private:
    void HandleRequest(const ServerConnectRequestPacket& request, const sockaddr_in& source);
    // The first admission check that fails sends its rejection; false then.
    bool Admit(const ServerConnectRequestPacket& request, const sockaddr_in& source);
    void Reject(const ServerConnectRequestPacket& request, const sockaddr_in& source, const std::string& reason);
    bool CanReplace(const NetworkHostEntry& host) const;
    NetworkHostEntry* AdmitNewHost(const ServerConnectRequestPacket& request, const sockaddr_in& source);
    void SendAck(const NetworkHostEntry& host, const ServerConnectRequestPacket& request, const sockaddr_in& source);

    ADDRESS_RESOLVER_TYPE type_;
    int expiryTimer_ = 0;
    bool hasSource_ = false;
    sockaddr_in source_{};
    std::uint16_t clientPort_ = 0;
    int tag_ = 0;
    bool hasTag_ = false;
    std::vector<int> deadTags_;
};

} // namespace GAME
