#pragma once

#include "core/EngineApi.h"
#include "net/packets/NetPacket.h"

#include <cstdint>

namespace GAME {

// Sent every heartbeat interval to measure the round trip.
class GAME_API HeartbeatPacket : public NetPacket {
public:
    HeartbeatPacket();

    unsigned int PrepareOutBuffer() override;
    bool CopyInbound(const unsigned char* data, unsigned int size) override;
    std::string GetPacketDescription(bool offsetMode) override;

    std::uint32_t timestamp = 0; // sender's machine time
};

} // namespace GAME
