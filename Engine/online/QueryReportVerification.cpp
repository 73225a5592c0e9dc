/*
 * Keeps a fixed table of single-use values. Issue fills the first free entry with the client's
 * address, port, a random value and the time. Redeem frees the entry whose address, port and value
 * all match, and Expire frees old ones. An address of 0 marks a free entry, so every scan skips
 * such entries.
 */
#include "online/QueryReportVerification.h"

#include "online/PlatformRandom.h"
#include "online/PlatformTime.h"

namespace GAME {

std::optional<std::uint32_t> QueryReportVerification::Issue(const sockaddr_in& client, std::uint32_t now)
{
    // The first free entry wins; when all 40 hold values, nothing is issued until Redeem or Expire
    // frees one.
    for (Entry& entry : entries_) {
        if (entry.address != 0)
            continue;
        entry.address = client.sin_addr.s_addr;
        entry.port = client.sin_port;
        entry.value = PlatformSecureRandom32();
        entry.given = now;
        return entry.value;
    }
    return std::nullopt;
}

bool QueryReportVerification::Redeem(const sockaddr_in& client, std::uint32_t value)
{
    for (Entry& entry : entries_) {
        if (entry.address != 0 && entry.address == client.sin_addr.s_addr && entry.port == client.sin_port &&
            entry.value == value) {
            // Resetting the entry makes the value single-use: a second query carrying it finds no
            // match.
            entry = Entry{};
            return true;
        }
    }
    return false;
}

void QueryReportVerification::Expire(std::uint32_t now)
{
    for (Entry& entry : entries_) {
        if (entry.address != 0 && PlatformTimeElapsed(now, entry.given, kLifetimeMs))
            entry = Entry{};
    }
}

void QueryReportVerification::Clear()
{
    for (Entry& entry : entries_)
        entry = Entry{};
}

int QueryReportVerification::InUse() const
{
    int used = 0;
    for (const Entry& entry : entries_)
        used += entry.address != 0 ? 1 : 0;
    return used;
}

} // namespace GAME
