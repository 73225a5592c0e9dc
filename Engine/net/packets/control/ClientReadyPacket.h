#pragma once

#include "core/EngineApi.h"
#include "net/packets/NetPacket.h"

#include <cstdint>

namespace GAME {

// The client is ready for game packets.
class GAME_API ClientReadyPacket : public NetPacket {
public:
    ClientReadyPacket();

    unsigned int PrepareOutBuffer() override;
    std::string GetPacketDescription(bool offsetMode) override;
};

} // namespace GAME
