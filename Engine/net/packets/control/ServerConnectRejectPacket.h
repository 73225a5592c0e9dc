#pragma once

#include "core/EngineApi.h"
#include "net/packets/NetPacket.h"

#include <cstdint>
#include <string>

namespace GAME {

// The server's refusal of a connect request, with the reason.
class GAME_API ServerConnectRejectPacket : public NetPacket {
public:
    ServerConnectRejectPacket();

    unsigned int PrepareOutBuffer() override;
    bool CopyInbound(const unsigned char* data, unsigned int size) override;
    std::string GetPacketDescription(bool offsetMode) override;

    int clientTag = 0;
    std::string reason;
};

} // namespace GAME
