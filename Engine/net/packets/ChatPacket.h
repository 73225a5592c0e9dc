#pragma once

#include "core/EngineApi.h"
#include "net/packets/NetPacket.h"

#include <cstdint>
#include <vector>

namespace GAME {

// A chat line; the flag byte and the values are the game's to fill.
class GAME_API ChatPacket : public NetPacket {
public:
    ChatPacket();

    unsigned int PrepareOutBuffer() override;
    bool CopyInbound(const unsigned char* data, unsigned int size) override;
    std::string GetPacketDescription(bool offsetMode) override;

    std::u16string playerName;
    std::u16string message;
    char flag = 0;
    std::vector<std::uint32_t> values;
};

} // namespace GAME
