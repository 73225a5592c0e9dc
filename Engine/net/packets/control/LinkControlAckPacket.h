#pragma once

#include "core/EngineApi.h"
#include "net/packets/NetPacket.h"

#include <cstdint>

namespace GAME {

// Acknowledges an out-of-band packet by its sequence number.
class GAME_API LinkControlAckPacket : public NetPacket {
public:
    LinkControlAckPacket();

    unsigned int PrepareOutBuffer() override;
    bool CopyInbound(const unsigned char* data, unsigned int size) override;
    std::string GetPacketDescription(bool offsetMode) override;

    std::uint32_t ackSequenceNumber = 0;
};

} // namespace GAME
