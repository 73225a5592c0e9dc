#pragma once

#include "core/EngineApi.h"
#include "net/packets/NetPacket.h"

#include <cstdint>
#include <string>

namespace GAME {

// The server ends a client's link, with the reason ("ban" for a ban).
class GAME_API DisconnectClientPacket : public NetPacket {
public:
    DisconnectClientPacket();

    unsigned int PrepareOutBuffer() override;
    bool CopyInbound(const unsigned char* data, unsigned int size) override;
    std::string GetPacketDescription(bool offsetMode) override;

    std::string reason;
};

} // namespace GAME
