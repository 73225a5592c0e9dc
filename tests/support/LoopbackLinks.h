#pragma once

// Two reliable links joined on loopback, as the link tests and benchmarks use them: straight to
// each other, or through an emulated Internet path.

#include "net/link/NetworkConnection.h"

#include "support/EmulatedPath.h"

#include <arpa/inet.h>

#include <memory>
#include <vector>

namespace GAME::TestSupport {

// Binds both links to free loopback ports; a sends as host `aHostId`, b as host `bHostId`, and
// with a key both sign with it. False when a bind failed.
inline bool BindOnLoopback(NetworkConnection& a, NetworkConnection& b, int aHostId, int bHostId,
                           const std::vector<unsigned char>* key)
{
    const unsigned long loopback = htonl(INADDR_LOOPBACK);
    const bool aBound = a.Bind(0, loopback);
    const bool bBound = b.Bind(0, loopback);
    a.SetLocalHostIdSource([aHostId] { return aHostId; });
    b.SetLocalHostIdSource([bHostId] { return bHostId; });
    if (key != nullptr) {
        a.AddSessionKey(*key);
        b.AddSessionKey(*key);
    }
    return aBound && bBound;
}

// Points the link at a loopback port (host order).
inline void ConnectOnLoopback(NetworkConnection& link, int port)
{
    link.Connect(htonl(INADDR_LOOPBACK), htons(static_cast<unsigned short>(port)));
}

// Binds both links (BindOnLoopback) and points each at the other. False when a bind failed.
inline bool JoinOnLoopback(NetworkConnection& a, NetworkConnection& b, int aHostId, int bHostId,
                           const std::vector<unsigned char>* key)
{
    const bool bound = BindOnLoopback(a, b, aHostId, bHostId, key);
    ConnectOnLoopback(a, b.GetPort());
    ConnectOnLoopback(b, a.GetPort());
    return bound;
}

// Binds both links (BindOnLoopback) and joins them through a path of the given shape, which the
// caller keeps while the links talk; null when a bind failed or the path could not open.
inline std::unique_ptr<EmulatedPath> JoinThroughPath(NetworkConnection& a, NetworkConnection& b, int aHostId,
                                                     int bHostId, const std::vector<unsigned char>* key,
                                                     const EmulatedPath::Shape& shape)
{
    if (!BindOnLoopback(a, b, aHostId, bHostId, key))
        return nullptr;
    auto path = std::make_unique<EmulatedPath>(shape, static_cast<unsigned short>(a.GetPort()),
                                               static_cast<unsigned short>(b.GetPort()));
    if (!path->IsOpen())
        return nullptr;
    ConnectOnLoopback(a, path->PortForA());
    ConnectOnLoopback(b, path->PortForB());
    return path;
}

} // namespace GAME::TestSupport
