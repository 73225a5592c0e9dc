#pragma once

// Two reliable links joined on loopback, as the link tests and benchmarks use them.

#include "net/link/NetworkConnection.h"

#include <arpa/inet.h>

#include <vector>

namespace GAME::TestSupport {

// Binds both links to free loopback ports and points each at the other; a sends as host
// `aHostId`, b as host `bHostId`, and with a key both sign with it. False when a bind failed.
inline bool JoinOnLoopback(NetworkConnection& a, NetworkConnection& b, int aHostId, int bHostId,
                           const std::vector<unsigned char>* key)
{
    const unsigned long loopback = htonl(INADDR_LOOPBACK);
    const bool aBound = a.Bind(0, loopback);
    const bool bBound = b.Bind(0, loopback);
    a.Connect(loopback, htons(static_cast<unsigned short>(b.GetPort())));
    b.Connect(loopback, htons(static_cast<unsigned short>(a.GetPort())));
    a.SetLocalHostIdSource([aHostId] { return aHostId; });
    b.SetLocalHostIdSource([bHostId] { return bHostId; });
    if (key != nullptr) {
        a.AddSessionKey(*key);
        b.AddSessionKey(*key);
    }
    return aBound && bBound;
}

} // namespace GAME::TestSupport
