#pragma once

#include "net/link/NetworkConnection.h"

#include "support/EmulatedPath.h"
#include "support/LoopbackLinks.h"

#include <memory>
#include <vector>

namespace GAME::Bench {

// The engine's two links joined on loopback under one session key, a sending as host 1 and b as
// host 0, with resends not logged (a lossy run resends often): the engine's side of a link
// benchmark against ENet. Straight to each other, or with `settings` through a path of `shape`
// that the pair holds. `joined` is false when either link could not bind or the path could not
// open, and then nothing else holds. The benchmark's thread only.
struct LoopbackLinkPair {
    LoopbackLinkPair() : LoopbackLinkPair(NetworkSettings(), nullptr) {}
    LoopbackLinkPair(const NetworkSettings& settings, const TestSupport::EmulatedPath::Shape* shape)
        : a(settings), b(settings)
    {
        const std::vector<unsigned char> key = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
        if (shape == nullptr) {
            joined = TestSupport::JoinOnLoopback(a, b, 1, 0, &key);
        } else {
            path = TestSupport::JoinThroughPath(a, b, 1, 0, &key, *shape);
            joined = path != nullptr;
        }
        a.SetLogResends(false);
        b.SetLogResends(false);
    }

    NetworkConnection a;
    NetworkConnection b;
    std::unique_ptr<TestSupport::EmulatedPath> path;
    bool joined = false;
};

} // namespace GAME::Bench
