#pragma once

#include "core/EngineApi.h"
#include "net/packets/NetPacket.h"

#include <cstdint>

namespace GAME {

// The client's first packet over its new link, under the new session key.
class GAME_API ConnectionVerifyPacket : public NetPacket {
public:
    ConnectionVerifyPacket();

    unsigned int PrepareOutBuffer() override;
    bool CopyInbound(const unsigned char* data, unsigned int size) override;
    std::string GetPacketDescription(bool offsetMode) override;

    int clientTag = 0;
    std::uint32_t clientAddress = 0; // network byte order
};

} // namespace GAME
