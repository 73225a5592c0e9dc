/*
 * Serializes the path test packet, whose body is a byte payload of any size. PrepareOutBuffer and
 * CopyInbound hand the whole vector to the buffer's byte routines, and the description prints each
 * byte.
 */
#include "net/packets/control/LinkMTUTestPacket.h"

#include "net/packets/NetPacketDescriber.h"
#include "net/packets/NetPacketInBuffer.h"
#include "net/packets/NetPacketOutBuffer.h"

namespace GAME {

LinkMTUTestPacket::LinkMTUTestPacket() : NetPacket(PACKET_LINK_MTU_TEST)
{
    SetPacketClass(PACKET_CLASS_LINK_CONTROL);
}

unsigned int LinkMTUTestPacket::PrepareOutBuffer()
{
    NetPacketOutBuffer out(this);
    // The payload goes to the buffer as a byte block, so the payload's length sets the packet
    // size.
    out.AddBytes(payload);
    return out.Done();
}

bool LinkMTUTestPacket::CopyInbound(const unsigned char* data, unsigned int size)
{
    NetPacketInBuffer in(&GetHeader(), data, size);
    in.RemoveBytes(payload);
    return in.IsValid();
}

std::string LinkMTUTestPacket::GetPacketDescription(bool offsetMode)
{
    NetPacketDescriber d(this, offsetMode);
    d.Heading("Payload: ", 0);
    // Each byte prints as a char, so unprintable values show as raw characters.
    for (const unsigned char byte : payload)
        d.Describe(": ", static_cast<char>(byte), 0);
    return d.GetDescription();
}

} // namespace GAME
