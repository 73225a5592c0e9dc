#pragma once

#include "core/EngineApi.h"
#include "net/packets/NetPacket.h"

#include <cstdint>
#include <string>
#include <vector>

namespace GAME {

// A server's answer to a LAN query: the game it hosts.
class GAME_API ServerAnnouncePacket : public NetPacket {
public:
    ServerAnnouncePacket();

    unsigned int PrepareOutBuffer() override;
    bool CopyInbound(const unsigned char* data, unsigned int size) override;
    std::string GetPacketDescription(bool offsetMode) override;

    std::u16string gameName;
    std::u16string modName;
    std::string levelName;
    std::uint32_t numPlayers = 0;
    std::uint32_t maxPlayers = 0;
    std::uint32_t serverAddress = 0; // network byte order
    std::uint32_t elapsedGameTime = 0; // milliseconds
    std::uint32_t difficulty = 0;
    std::uint32_t playerLevel = 0;
    std::uint32_t levelRange = 0;
    bool locked = false; // true when the game has a password
    std::vector<std::u16string> playerNames;
    std::uint32_t timestamp = 0; // the query's timestamp, echoed
};

} // namespace GAME
