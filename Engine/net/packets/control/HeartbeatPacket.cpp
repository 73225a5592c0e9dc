/*
 * Serializes the heartbeat packet, whose body is one 32-bit timestamp. PrepareOutBuffer writes it
 * and CopyInbound reads it back at the same place, and GetPacketDescription prints it.
 */
#include "net/packets/control/HeartbeatPacket.h"

#include "net/packets/NetPacketDescriber.h"
#include "net/packets/NetPacketInBuffer.h"
#include "net/packets/NetPacketOutBuffer.h"

namespace GAME {

HeartbeatPacket::HeartbeatPacket() : NetPacket(PACKET_HEARTBEAT)
{
    // The constructor puts the heartbeat in the link-control packet class.
    SetPacketClass(PACKET_CLASS_LINK_CONTROL);
}

unsigned int HeartbeatPacket::PrepareOutBuffer()
{
    NetPacketOutBuffer out(this);
    out.AddU32(timestamp);
    return out.Done();
}

bool HeartbeatPacket::CopyInbound(const unsigned char* data, unsigned int size)
{
    NetPacketInBuffer in(&GetHeader(), data, size);
    in.RemoveU32(timestamp);
    // The result is the in-buffer's validity after the one read.
    return in.IsValid();
}

std::string HeartbeatPacket::GetPacketDescription(bool offsetMode)
{
    NetPacketDescriber d(this, offsetMode);
    d.Describe("TimeStamp: ", timestamp, 0);
    return d.GetDescription();
}

} // namespace GAME
