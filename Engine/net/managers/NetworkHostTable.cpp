/*
 * Keeps host entries as owned pointers in one vector and banned addresses in another. Removing a
 * host only marks it. Every look-up and count skips marked entries, which are deleted by Purge;
 * AddHost also calls Purge. Ids are handed out from the lowest free one upward. Each look-up is a
 * linear scan that returns the first live match.
 */
#include "net/managers/NetworkHostTable.h"

#include "net/link/NetworkConnection.h"

#include <algorithm>

namespace GAME {

NetworkHostTable::NetworkHostTable() = default;

NetworkHostTable::~NetworkHostTable() = default;

int NetworkHostTable::AddHost(NetworkConnection& connection, std::unique_ptr<NetworkConnection> owned, int tag)
{
    // The limit counts live hosts only, so a marked entry never holds a place.
    if (GetLiveCount() >= maxHosts_)
        return -1;
    // Purging before collecting ids frees the ids of removed hosts but also deletes those entries,
    // so after this call a pointer to a removed entry is no longer valid.
    Purge();
    // One flag per id; e.g. live ids 0, 1 and 3 leave index 2 as the first false, and the new host
    // gets id 2.
    bool used[kHostIdCount] = {};
    for (const auto& host : hosts_)
        used[host->GetHostId()] = true;
    const auto free = std::find(std::begin(used), std::end(used), false);
    // Reached only when all 15 ids are held, which needs a host maximum above 15.
    if (free == std::end(used))
        return -1;
    const int hostId = static_cast<int>(free - std::begin(used));
    hosts_.push_back(std::make_unique<NetworkHostEntry>(hostId, connection, std::move(owned), tag));
    return hostId;
}

NetworkHostEntry* NetworkHostTable::Find(int hostId) const
{
    for (const auto& host : hosts_) {
        if (!host->IsRemoved() && host->GetHostId() == hostId)
            return host.get();
    }
    return nullptr;
}

NetworkHostEntry* NetworkHostTable::FindByTag(int tag) const
{
    for (const auto& host : hosts_) {
        if (!host->IsRemoved() && host->GetTag() == tag)
            return host.get();
    }
    return nullptr;
}

NetworkHostEntry* NetworkHostTable::FindByConnection(const NetworkConnection& connection) const
{
    for (const auto& host : hosts_) {
        if (!host->IsRemoved() && &host->GetConnection() == &connection)
            return host.get();
    }
    return nullptr;
}

NetworkHostEntry* NetworkHostTable::FindByIdentity(const sockaddr_in& source) const
{
    for (const auto& host : hosts_) {
        if (host->IsRemoved() || !host->HasIdentity())
            continue;
        const sockaddr_in& identity = host->GetIdentity();
        // Only address and port are compared, both in network byte order; the address family is
        // not.
        if (identity.sin_addr.s_addr == source.sin_addr.s_addr && identity.sin_port == source.sin_port)
            return host.get();
    }
    return nullptr;
}

std::vector<NetworkHostEntry*> NetworkHostTable::GetHosts() const
{
    std::vector<NetworkHostEntry*> live;
    for (const auto& host : hosts_) {
        if (!host->IsRemoved())
            live.push_back(host.get());
    }
    return live;
}

std::size_t NetworkHostTable::GetLiveCount() const
{
    return static_cast<std::size_t>(
        std::count_if(hosts_.begin(), hosts_.end(), [](const auto& host) { return !host->IsRemoved(); }));
}

NETWORK_LINK_STATE NetworkHostTable::GetLinkState(int hostId) const
{
    const NetworkHostEntry* host = Find(hostId);
    return host != nullptr ? host->GetLinkState() : LINK_STATE_NONE;
}

void NetworkHostTable::SetLinkState(int hostId, NETWORK_LINK_STATE state)
{
    if (NetworkHostEntry* host = Find(hostId))
        host->SetLinkState(state);
}

void NetworkHostTable::Remove(int hostId)
{
    if (NetworkHostEntry* host = Find(hostId))
        host->MarkRemoved();
}

void NetworkHostTable::Purge()
{
    hosts_.erase(std::remove_if(hosts_.begin(), hosts_.end(), [](const auto& host) { return host->IsRemoved(); }),
                 hosts_.end());
}

void NetworkHostTable::Clear()
{
    // Deleting the entries also deletes every connection they own.
    hosts_.clear();
    bans_.clear();
}

void NetworkHostTable::Ban(std::uint32_t address)
{
    // Keeps the list free of duplicates, so each address is stored once.
    if (!IsBanned(address))
        bans_.push_back(address);
}

bool NetworkHostTable::IsBanned(std::uint32_t address) const
{
    return std::find(bans_.begin(), bans_.end(), address) != bans_.end();
}

} // namespace GAME
