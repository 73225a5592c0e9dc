/*
 * Declares the empty client-leaving packet, with no fields and no reader of its own.
 */
#pragma once

#include "core/EngineApi.h"
#include "net/packets/NetPacket.h"

#include <cstdint>

namespace GAME {

// The client leaves.
class GAME_API ClientDisconnectPacket : public NetPacket {
public:
    ClientDisconnectPacket();

    unsigned int PrepareOutBuffer() override;
    std::string GetPacketDescription(bool offsetMode) override;
};

} // namespace GAME
