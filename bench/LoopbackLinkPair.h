#pragma once

#include "net/link/NetworkConnection.h"

#include "support/LoopbackLinks.h"

#include <vector>

namespace GAME::Bench {

// The engine's two links joined on loopback under one session key, a sending as host 1 and b as
// host 0, with resends not logged (a lossy run resends often): the engine's side of a link
// benchmark against ENet. `joined` is false when either link could not bind, and then nothing
// else holds. The benchmark's thread only.
struct LoopbackLinkPair {
    LoopbackLinkPair()
    {
        const std::vector<unsigned char> key = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
        joined = TestSupport::JoinOnLoopback(a, b, 1, 0, &key);
        a.SetLogResends(false);
        b.SetLogResends(false);
    }

    NetworkConnection a;
    NetworkConnection b;
    bool joined = false;
};

} // namespace GAME::Bench
