/*
 * Serializes a resend request as two 32-bit sequence numbers that bound the range asked for. The
 * constructor marks the request out of band, and the buffer methods keep first before last.
 */
#include "net/packets/control/RequestResendPacket.h"

#include "net/packets/NetPacketDescriber.h"
#include "net/packets/NetPacketInBuffer.h"
#include "net/packets/NetPacketOutBuffer.h"

namespace GAME {

RequestResendPacket::RequestResendPacket() : NetPacket(PACKET_REQUEST_RESEND)
{
    SetPacketClass(PACKET_CLASS_LINK_CONTROL);
    // The out-of-band flag is set here for every request.
    GetHeader().SetOutOfBand(true);
}

unsigned int RequestResendPacket::PrepareOutBuffer()
{
    NetPacketOutBuffer out(this);
    // First comes before last on the wire, and CopyInbound reads the two numbers in that order.
    out.AddU32(firstSequenceNumber);
    out.AddU32(lastSequenceNumber);
    return out.Done();
}

bool RequestResendPacket::CopyInbound(const unsigned char* data, unsigned int size)
{
    NetPacketInBuffer in(&GetHeader(), data, size);
    in.RemoveU32(firstSequenceNumber);
    in.RemoveU32(lastSequenceNumber);
    // The result is the in-buffer's validity after both reads.
    return in.IsValid();
}

std::string RequestResendPacket::GetPacketDescription(bool offsetMode)
{
    NetPacketDescriber d(this, offsetMode);
    d.Describe("First Sequence Number Requested: ", firstSequenceNumber, 0);
    d.Describe("Last Sequence Number Requested: ", lastSequenceNumber, 0);
    return d.GetDescription();
}

} // namespace GAME
