#pragma once

#include "core/EngineApi.h"
#include "net/replication/ObjectContainerPacket.h"
#include "net/replication/SmartObjectId.h"

namespace GAME {

// Creates an actor on the hosts it is sent to: its one id always carries the actor. Main thread.
class GAME_API SpawnActorPacket : public ObjectContainerPacket {
public:
    SpawnActorPacket();

    unsigned int PrepareOutBuffer() override;
    bool CopyInbound(const unsigned char* data, unsigned int size) override;
    std::string GetPacketDescription(bool offsetMode) override;

    SmartObjectId actorId{this};
};

} // namespace GAME
