/*
 * Serializes the link-control acknowledgement, whose body is one 32-bit sequence number. The
 * constructor flags the header out of band, and the two buffer methods write and read the number.
 */
#include "net/packets/control/LinkControlAckPacket.h"

#include "net/packets/NetPacketDescriber.h"
#include "net/packets/NetPacketInBuffer.h"
#include "net/packets/NetPacketOutBuffer.h"

namespace GAME {

LinkControlAckPacket::LinkControlAckPacket() : NetPacket(PACKET_LINK_CONTROL_ACK)
{
    SetPacketClass(PACKET_CLASS_LINK_CONTROL);
    // The out-of-band flag is set at construction, so every instance carries it without any action
    // by the caller.
    GetHeader().SetOutOfBand(true);
}

unsigned int LinkControlAckPacket::PrepareOutBuffer()
{
    NetPacketOutBuffer out(this);
    out.AddU32(ackSequenceNumber);
    return out.Done();
}

bool LinkControlAckPacket::CopyInbound(const unsigned char* data, unsigned int size)
{
    NetPacketInBuffer in(&GetHeader(), data, size);
    in.RemoveU32(ackSequenceNumber);
    // The result is the in-buffer's validity after the single read.
    return in.IsValid();
}

std::string LinkControlAckPacket::GetPacketDescription(bool offsetMode)
{
    NetPacketDescriber d(this, offsetMode);
    d.Describe("Ack Sequence Number: ", ackSequenceNumber, 0);
    return d.GetDescription();
}

} // namespace GAME
