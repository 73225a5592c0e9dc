#pragma once

#include "core/EngineApi.h"

#include <netinet/in.h>

#include <memory>
#include <vector>

namespace GAME {

class NetworkConnection;

// Link states of a host: nothing passes, only link-control packets pass (the handshake is done,
// the client is not ready yet), everything passes.
enum NETWORK_LINK_STATE { LINK_STATE_NONE = 0, LINK_STATE_CONNECTING = 1, LINK_STATE_ENABLED = 2 };

// One host of the table: its id, its link (owned unless it is the server's own link) and what
// the handshake recorded about it. Main thread.
class GAME_API NetworkHostEntry {
public:
    NetworkHostEntry(int hostId, NetworkConnection& connection, std::unique_ptr<NetworkConnection> owned, int tag);
    ~NetworkHostEntry();
    NetworkHostEntry(const NetworkHostEntry&) = delete;
    NetworkHostEntry& operator=(const NetworkHostEntry&) = delete;

    int GetHostId() const { return hostId_; }
    NetworkConnection& GetConnection() const { return connection_; }
    bool OwnsConnection() const { return owned_ != nullptr; }
    int GetTag() const { return tag_; }

    NETWORK_LINK_STATE GetLinkState() const { return linkState_; }
    void SetLinkState(NETWORK_LINK_STATE state) { linkState_ = state; }
    bool IsRemoved() const { return removed_; }
    void MarkRemoved()
    {
        removed_ = true;
        linkState_ = LINK_STATE_NONE;
    }

    // Where the client's connect request came from: its identity for replacing a stale attempt;
    // the address alone is what a ban names.
    void SetIdentity(const sockaddr_in& source)
    {
        identity_ = source;
        hasIdentity_ = true;
    }
    bool HasIdentity() const { return hasIdentity_; }
    const sockaddr_in& GetIdentity() const { return identity_; }

    // Whether the client proved, over its link and under the new key, that it holds the attempt.
    bool IsVerified() const { return verified_; }
    void SetVerified() { verified_ = true; }
    // Machine time at which the host was admitted.
    int GetAdmittedAt() const { return admittedAt_; }
    void SetAdmittedAt(int time) { admittedAt_ = time; }

    // Object ids queued for removal on this host.
    std::vector<unsigned int>& GetRemovedEntities() { return removedEntities_; }

private:
    int hostId_;
    NetworkConnection& connection_;
    std::unique_ptr<NetworkConnection> owned_;
    int tag_;
    NETWORK_LINK_STATE linkState_ = LINK_STATE_NONE;
    bool removed_ = false;
    sockaddr_in identity_{};
    bool hasIdentity_ = false;
    bool verified_ = false;
    int admittedAt_ = 0;
    std::vector<unsigned int> removedEntities_;
};

} // namespace GAME
