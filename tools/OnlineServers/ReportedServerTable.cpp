/*
 * Keeps reported servers in a vector found by endpoint, plus one revision counter for the whole
 * table. Add returns the existing entry or appends a new one, and Remove and Expire erase entries.
 * Touch stamps a server with the next revision so lists can tell what changed since they last
 * looked.
 */
#include "OnlineServers/ReportedServerTable.h"

#include "online/PlatformSocket.h"
#include "online/PlatformTime.h"

#include <algorithm>

namespace GAME::Tools {

const std::string* ReportedServer::Find(const std::string& key) const
{
    for (const auto& [name, value] : pairs) {
        if (name == key)
            return &value;
    }
    return nullptr;
}

ReportedServer* ReportedServerTable::Find(const sockaddr_in& address)
{
    for (ReportedServer& server : servers_) {
        // A linear search by SameEndpoint where the first match wins; Add never appends a second
        // entry for a known endpoint.
        if (SameEndpoint(server.address, address))
            return &server;
    }
    return nullptr;
}

const ReportedServer* ReportedServerTable::Find(const sockaddr_in& address) const
{
    // Pointers and references from Find and Add become invalid when the vector grows or erases.
    return const_cast<ReportedServerTable*>(this)->Find(address);
}

ReportedServer& ReportedServerTable::Add(const sockaddr_in& address)
{
    if (ReportedServer* known = Find(address))
        return *known;
    ReportedServer& server = servers_.emplace_back();
    server.address = address;
    Touch(server);
    return server;
}

void ReportedServerTable::Remove(const sockaddr_in& address)
{
    std::erase_if(servers_, [&](const ReportedServer& server) { return SameEndpoint(server.address, address); });
    // The revision rises even when no server matched.
    ++revision_;
}

int ReportedServerTable::Expire(std::uint32_t now, std::uint32_t expiryMs)
{
    // Every server whose lastHeard lies more than expiryMs behind now is erased; the revision
    // rises only when at least one went.
    const std::size_t gone = std::erase_if(
        servers_, [&](const ReportedServer& server) { return PlatformTimeElapsed(now, server.lastHeard, expiryMs); });
    if (gone > 0)
        ++revision_;
    return static_cast<int>(gone);
}

} // namespace GAME::Tools
