#pragma once

#include "core/EngineApi.h"
#include "net/packets/NetPacket.h"

#include <cstdint>

namespace GAME {

// The answer to a heartbeat; also tells the sender which packets were delivered.
class GAME_API HeartbeatResponsePacket : public NetPacket {
public:
    HeartbeatResponsePacket();

    unsigned int PrepareOutBuffer() override;
    bool CopyInbound(const unsigned char* data, unsigned int size) override;
    std::string GetPacketDescription(bool offsetMode) override;

    std::uint32_t remoteTimestamp = 0; // the heartbeat's timestamp, echoed
    std::uint32_t localTimestamp = 0;
    std::uint32_t ackSequenceNumber = 0; // highest sequence number the answering side delivered
};

} // namespace GAME
