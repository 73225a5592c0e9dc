#pragma once

#include "core/EngineApi.h"
#include "net/packets/NetPacket.h"

#include <cstdint>

namespace GAME {

// Asks the peer for the in-band packets strictly between the two numbers.
class GAME_API RequestResendPacket : public NetPacket {
public:
    RequestResendPacket();

    unsigned int PrepareOutBuffer() override;
    bool CopyInbound(const unsigned char* data, unsigned int size) override;
    std::string GetPacketDescription(bool offsetMode) override;

    std::uint32_t firstSequenceNumber = 0;
    std::uint32_t lastSequenceNumber = 0;
};

} // namespace GAME
