#pragma once

#include "core/EngineApi.h"
#include "net/packets/NetPacket.h"

#include <cstdint>

namespace GAME {

// A client looking for servers on the LAN, sent to the broadcast address.
class GAME_API ClientServerQueryPacket : public NetPacket {
public:
    ClientServerQueryPacket();

    unsigned int PrepareOutBuffer() override;
    bool CopyInbound(const unsigned char* data, unsigned int size) override;
    std::string GetPacketDescription(bool offsetMode) override;

    std::uint32_t clientAddress = 0; // IPv4 address of the client, network byte order
    std::uint32_t timestamp = 0; // client machine time, echoed in the announcement
    bool pvp = false;
};

} // namespace GAME
