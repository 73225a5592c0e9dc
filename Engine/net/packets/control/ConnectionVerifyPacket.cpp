/*
 * Carries the client's tag and IPv4 address as two u32 fields, 8 payload bytes. It is marked as
 * link control so it can pass while the link is still being set up.
 */
#include "net/packets/control/ConnectionVerifyPacket.h"

#include "net/packets/NetPacketDescriber.h"
#include "net/packets/NetPacketInBuffer.h"
#include "net/packets/NetPacketOutBuffer.h"

namespace GAME {

ConnectionVerifyPacket::ConnectionVerifyPacket() : NetPacket(PACKET_CONNECTION_VERIFY)
{
    SetPacketClass(PACKET_CLASS_LINK_CONTROL);
}

unsigned int ConnectionVerifyPacket::PrepareOutBuffer()
{
    NetPacketOutBuffer out(this);
    // The int goes out as its two's-complement bits, so -1 travels as 0xFFFFFFFF.
    out.AddInt(clientTag);
    out.AddU32(clientAddress);
    return out.Done();
}

bool ConnectionVerifyPacket::CopyInbound(const unsigned char* data, unsigned int size)
{
    NetPacketInBuffer in(&GetHeader(), data, size);
    in.RemoveInt(clientTag);
    in.RemoveU32(clientAddress);
    return in.IsValid();
}

std::string ConnectionVerifyPacket::GetPacketDescription(bool offsetMode)
{
    NetPacketDescriber d(this, offsetMode);
    d.Describe("Client Tag: ", clientTag, 0);
    d.Describe("Client IP Address: ", in_addr{clientAddress}, 0);
    return d.GetDescription();
}

} // namespace GAME
