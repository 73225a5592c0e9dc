/*
 * Holds one id field. Sending always marks actorId for replication so the actor travels with it,
 * and receiving reads it back. Placing the actor in the world is left to the id's
 * FinishReplication.
 */
#include "net/replication/SpawnActorPacket.h"

#include "core/system/Log.h"
#include "net/packets/NetPacketDescriber.h"
#include "net/packets/NetPacketInBuffer.h"
#include "net/packets/NetPacketOutBuffer.h"

namespace GAME {

SpawnActorPacket::SpawnActorPacket() : ObjectContainerPacket(PACKET_SPAWN_ACTOR)
{
}

unsigned int SpawnActorPacket::PrepareOutBuffer()
{
    // If the id names no actor, only the id and a false flag go out.
    actorId.MarkForReplication(true);
    LogMessage(LOG_INFO, "Replicating entity %d in SpawnActorPacket", static_cast<int>(actorId.GetId()));
    NetPacketOutBuffer out(this);
    out.Add(&actorId);
    return out.Done();
}

bool SpawnActorPacket::CopyInbound(const unsigned char* data, unsigned int size)
{
    NetPacketInBuffer in(&GetHeader(), data, size);
    // A carried entity that is refused or cannot be made fails the buffer, so IsValid reports it.
    in.Remove(&actorId);
    return in.IsValid();
}

std::string SpawnActorPacket::GetPacketDescription(bool offsetMode)
{
    NetPacketDescriber d(this, offsetMode);
    d.Describe("Actor Object Id: ", actorId, 0);
    return d.GetDescription();
}

} // namespace GAME
