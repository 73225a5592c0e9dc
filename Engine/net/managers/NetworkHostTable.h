#pragma once

#include "core/EngineApi.h"
#include "net/managers/NetworkHostEntry.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace GAME {

// The hosts of a game, ids 0 to 14, at most a set number of them live (6 at first); host 0 is
// the hosting player's own link on a server. Removed hosts stay (invisible to every look-up)
// until the owner purges them, so that a host can be removed while the owner walks the table.
// Also holds the ban list: the addresses of banned clients. Main thread.
class GAME_API NetworkHostTable {
public:
    static constexpr int kHostIdCount = 15;

    NetworkHostTable();
    ~NetworkHostTable();
    NetworkHostTable(const NetworkHostTable&) = delete;
    NetworkHostTable& operator=(const NetworkHostTable&) = delete;

    // Adds a host over the connection (the table owns `owned`, which is the same connection, when
    // given) in link state 0 with the lowest free id; -1 when as many hosts as allowed live or
    // every id is taken. Purges removed hosts first.
    int AddHost(NetworkConnection& connection, std::unique_ptr<NetworkConnection> owned, int tag);

    NetworkHostEntry* Find(int hostId) const;
    NetworkHostEntry* FindByTag(int tag) const;
    NetworkHostEntry* FindByConnection(const NetworkConnection& connection) const;
    // The live host whose connect request came from exactly this address and port.
    NetworkHostEntry* FindByIdentity(const sockaddr_in& source) const;
    // Live hosts, in table order.
    std::vector<NetworkHostEntry*> GetHosts() const;
    std::size_t GetLiveCount() const;

    // 0 for an unknown or removed host.
    NETWORK_LINK_STATE GetLinkState(int hostId) const;
    // Nothing for an unknown host.
    void SetLinkState(int hostId, NETWORK_LINK_STATE state);
    // Marks the host removed (state 0); it stays until Purge.
    void Remove(int hostId);
    // Deletes removed hosts and the connections they own.
    void Purge();
    // Every host and every ban.
    void Clear();

    void SetMaxHosts(unsigned int count) { maxHosts_ = count; }
    unsigned int GetMaxHosts() const { return maxHosts_; }

    // Addresses in network byte order.
    void Ban(std::uint32_t address);
    bool IsBanned(std::uint32_t address) const;

private:
    std::vector<std::unique_ptr<NetworkHostEntry>> hosts_;
    std::vector<std::uint32_t> bans_;
    unsigned int maxHosts_ = 6;
};

} // namespace GAME
