/*
 * Serializes the notice that a host left, whose body is one 32-bit client host id. It is written
 * and read in the same place and printed by GetPacketDescription.
 */
#include "net/packets/control/RemoveClientPacket.h"

#include "net/packets/NetPacketDescriber.h"
#include "net/packets/NetPacketInBuffer.h"
#include "net/packets/NetPacketOutBuffer.h"

namespace GAME {

RemoveClientPacket::RemoveClientPacket() : NetPacket(PACKET_REMOVE_CLIENT)
{
    // The notice is tagged with the link-control packet class.
    SetPacketClass(PACKET_CLASS_LINK_CONTROL);
}

unsigned int RemoveClientPacket::PrepareOutBuffer()
{
    NetPacketOutBuffer out(this);
    out.AddU32(clientHostId);
    return out.Done();
}

bool RemoveClientPacket::CopyInbound(const unsigned char* data, unsigned int size)
{
    NetPacketInBuffer in(&GetHeader(), data, size);
    in.RemoveU32(clientHostId);
    // The result is the in-buffer's validity after reading the id.
    return in.IsValid();
}

std::string RemoveClientPacket::GetPacketDescription(bool offsetMode)
{
    NetPacketDescriber d(this, offsetMode);
    d.Describe("Client HostID: ", clientHostId, 0);
    return d.GetDescription();
}

} // namespace GAME
