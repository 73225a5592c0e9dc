#pragma once

#include "core/EngineApi.h"

#include <cstdint>

namespace GAME {

// The keys of the last ten client messages the master relayed, so that a message sent again
// (the master resends until acknowledged) is handled once. Starts filled with 0xFFFFFFFF, a key
// that is therefore never handled.
class GAME_API QueryReportMessageRing {
public:
    static constexpr int kKeys = 10;

    QueryReportMessageRing() { Clear(); }
    // True for a key not among the last ten, which then replaces the oldest.
    bool Remember(std::uint32_t key);
    void Clear();

private:
    std::uint32_t keys_[kKeys];
    int next_ = 0;
};

} // namespace GAME
