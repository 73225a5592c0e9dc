#pragma once

#include "core/EngineApi.h"
#include "net/link/NetworkRateCounter.h"

#include <array>
#include <string>

namespace GAME {

// The packets one object sent of one type: the highest rates over bursts of 5, 10, 50 and 100
// packets and the total. Plain data of the network shim; main thread.
struct GAME_API PacketStatRecord {
    static constexpr std::array<unsigned int, 4> kDepths = {5, 10, 50, 100};

    void Count(unsigned long time)
    {
        for (NetworkRateCounter& counter : counters)
            counter.ProcessPacket(time);
        ++total;
    }

    std::string parentName;
    std::string typeName;
    std::array<NetworkRateCounter, 4> counters{NetworkRateCounter(kDepths[0]), NetworkRateCounter(kDepths[1]),
                                               NetworkRateCounter(kDepths[2]), NetworkRateCounter(kDepths[3])};
    unsigned int total = 0;
};

} // namespace GAME
