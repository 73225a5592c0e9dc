#pragma once

#include "core/EngineApi.h"
#include "net/packets/NetPacket.h"

#include <cstdint>
#include <vector>

namespace GAME {

// The server's admission of a client: its host id, the server's link and public key.
class GAME_API ServerConnectAckPacket : public NetPacket {
public:
    ServerConnectAckPacket();

    unsigned int PrepareOutBuffer() override;
    bool CopyInbound(const unsigned char* data, unsigned int size) override;
    std::string GetPacketDescription(bool offsetMode) override;

    std::uint32_t clientHostId = 0;
    std::uint32_t serverPort = 0;
    std::uint32_t serverAddress = 0; // network byte order
    int clientTag = 0;
    std::vector<unsigned char> key; // public key block of the key exchange
};

} // namespace GAME
