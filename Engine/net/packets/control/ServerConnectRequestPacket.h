#pragma once

#include "core/EngineApi.h"
#include "net/packets/NetPacket.h"

#include <cstdint>
#include <vector>

namespace GAME {

// A client's request to join, repeated until answered; carries its key-exchange values.
class GAME_API ServerConnectRequestPacket : public NetPacket {
public:
    ServerConnectRequestPacket();

    unsigned int PrepareOutBuffer() override;
    bool CopyInbound(const unsigned char* data, unsigned int size) override;
    std::string GetPacketDescription(bool offsetMode) override;

    std::uint32_t clientPort = 0; // port of the client's link socket
    std::uint32_t clientControlPort = 0;
    std::uint32_t clientAddress = 0; // network byte order
    int clientTag = 0;
    int addressResolverType = 0;
    std::u16string password;
    std::u16string version;
    std::uint32_t databaseChecksum = 0;
    std::vector<unsigned char> keyParameters; // parameter block of the key exchange
    std::vector<unsigned char> key; // public key block of the key exchange
    std::u16string modName;
    std::u16string mapName;
    int playerLevel = 0;
};

} // namespace GAME
