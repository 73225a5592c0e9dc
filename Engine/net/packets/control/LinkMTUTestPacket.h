#pragma once

#include "core/EngineApi.h"
#include "net/packets/NetPacket.h"

#include <cstdint>
#include <vector>

namespace GAME {

// A payload of chosen size, echoed by the client to test the path.
class GAME_API LinkMTUTestPacket : public NetPacket {
public:
    LinkMTUTestPacket();

    unsigned int PrepareOutBuffer() override;
    bool CopyInbound(const unsigned char* data, unsigned int size) override;
    std::string GetPacketDescription(bool offsetMode) override;

    std::vector<unsigned char> payload;
};

} // namespace GAME
