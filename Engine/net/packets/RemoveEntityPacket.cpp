/*
 * Sends a list of entity ids as a u32 count followed by each id, and reads them back in the same
 * layout.
 */
#include "net/packets/RemoveEntityPacket.h"

#include "net/packets/NetPacketDescriber.h"
#include "net/packets/NetPacketInBuffer.h"
#include "net/packets/NetPacketOutBuffer.h"

namespace GAME {

RemoveEntityPacket::RemoveEntityPacket() : NetPacket(PACKET_REMOVE_ENTITY)
{
}

unsigned int RemoveEntityPacket::PrepareOutBuffer()
{
    NetPacketOutBuffer out(this);
    out.AddU32Vector(entityIds);
    return out.Done();
}

bool RemoveEntityPacket::CopyInbound(const unsigned char* data, unsigned int size)
{
    NetPacketInBuffer in(&GetHeader(), data, size);
    // RemoveU32Vector appends, so a packet object that is read twice holds the ids of both reads
    // unless entityIds is cleared in between.
    in.RemoveU32Vector(entityIds);
    return in.IsValid();
}

std::string RemoveEntityPacket::GetPacketDescription(bool offsetMode)
{
    NetPacketDescriber d(this, offsetMode);
    d.Heading("Entity IDs: ", 0);
    for (const std::uint32_t id : entityIds)
        d.Describe("ID: ", id, 0);
    return d.GetDescription();
}

} // namespace GAME
