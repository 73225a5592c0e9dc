#pragma once

#include "core/EngineApi.h"
#include "net/replication/ObjectInteractionPacket.h"
#include "world/coords/WorldVec3.h"

#include <array>
#include <cstdint>

namespace GAME {

class NetPacketInBuffer;
class NetPacketOutBuffer;

// The base of the game's character actions: an optional position with three values the game
// gives meaning to, then the fields its subclass writes in Serialize and reads in Deserialize.
// Main thread only.
class GAME_API CharacterActionPacket : public ObjectInteractionPacket {
public:
    explicit CharacterActionPacket(PACKET_TYPE type = PACKET_CHARACTER_ACTION) : ObjectInteractionPacket(type) {}

    unsigned int PrepareOutBuffer() override;
    bool CopyInbound(const unsigned char* data, unsigned int size) override;
    virtual void Serialize(NetPacketOutBuffer& out) {}
    virtual void Deserialize(NetPacketInBuffer& in) {}

    bool hasPosition = false;
    WorldVec3 position;
    std::array<std::uint32_t, 3> positionValues{};
};

} // namespace GAME
