#pragma once

#include "core/EngineApi.h"
#include "net/packets/NetPacket.h"

#include <cstdint>

namespace GAME {

// Tells the remaining clients that a host left.
class GAME_API RemoveClientPacket : public NetPacket {
public:
    RemoveClientPacket();

    unsigned int PrepareOutBuffer() override;
    bool CopyInbound(const unsigned char* data, unsigned int size) override;
    std::string GetPacketDescription(bool offsetMode) override;

    std::uint32_t clientHostId = 0;
};

} // namespace GAME
