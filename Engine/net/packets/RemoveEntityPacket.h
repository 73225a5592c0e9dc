/*
 * Declares the removal packet, whose only field is the id list it both sends and fills on receipt.
 */
#pragma once

#include "core/EngineApi.h"
#include "net/packets/NetPacket.h"

#include <cstdint>
#include <vector>

namespace GAME {

// Entities that the receiver should drop.
class GAME_API RemoveEntityPacket : public NetPacket {
public:
    RemoveEntityPacket();

    unsigned int PrepareOutBuffer() override;
    bool CopyInbound(const unsigned char* data, unsigned int size) override;
    std::string GetPacketDescription(bool offsetMode) override;

    // An empty list goes out as just a zero count, 4 payload bytes.
    std::vector<std::uint32_t> entityIds;
};

} // namespace GAME
