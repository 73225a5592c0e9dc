/*
 * Encodes one fragment as count, index and a length-prefixed byte slice. The fixed 12 bytes before
 * the slice make up the kOverhead beyond the header.
 */
#include "net/packets/control/FragmentPacket.h"

#include "net/packets/NetPacketDescriber.h"
#include "net/packets/NetPacketInBuffer.h"
#include "net/packets/NetPacketOutBuffer.h"

namespace GAME {

FragmentPacket::FragmentPacket() : NetPacket(PACKET_FRAGMENT)
{
    SetPacketClass(PACKET_CLASS_LINK_CONTROL);
}

unsigned int FragmentPacket::PrepareOutBuffer()
{
    NetPacketOutBuffer out(this);
    out.AddU32(fragmentCount);
    out.AddU32(fragmentNumber);
    // For example, a 100-byte slice gives a 132-byte datagram: 20 + 12 + 100.
    out.AddBytes(payload);
    return out.Done();
}

bool FragmentPacket::CopyInbound(const unsigned char* data, unsigned int size)
{
    NetPacketInBuffer in(&GetHeader(), data, size);
    in.RemoveU32(fragmentCount);
    in.RemoveU32(fragmentNumber);
    // RemoveBytes appends, so payload must be empty before reading for it to match the slice that
    // was sent.
    in.RemoveBytes(payload);
    return in.IsValid();
}

std::string FragmentPacket::GetPacketDescription(bool offsetMode)
{
    NetPacketDescriber d(this, offsetMode);
    d.Describe("Fragment Count: ", fragmentCount, 0);
    d.Describe("Fragment Number: ", fragmentNumber, 0);
    d.Heading("Payload: ", 0);
    for (const unsigned char byte : payload)
        d.Describe(": ", static_cast<char>(byte), 0);
    return d.GetDescription();
}

} // namespace GAME
