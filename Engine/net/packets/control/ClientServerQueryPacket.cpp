/*
 * Writes and reads the LAN query as address, timestamp and pvp flag, in that order, for 9 payload
 * bytes. PrepareOutBuffer and CopyInbound must keep the same field order.
 */
#include "net/packets/control/ClientServerQueryPacket.h"

#include "net/packets/NetPacketDescriber.h"
#include "net/packets/NetPacketInBuffer.h"
#include "net/packets/NetPacketOutBuffer.h"

namespace GAME {

ClientServerQueryPacket::ClientServerQueryPacket() : NetPacket(PACKET_CLIENT_SERVER_QUERY)
{
    SetPacketClass(PACKET_CLASS_LINK_CONTROL);
}

unsigned int ClientServerQueryPacket::PrepareOutBuffer()
{
    NetPacketOutBuffer out(this);
    // The address is already in network byte order, yet it goes through the little-endian writer
    // like any u32; the reader undoes that, so the value arrives unchanged.
    out.AddU32(clientAddress);
    out.AddU32(timestamp);
    out.Add(pvp);
    return out.Done();
}

bool ClientServerQueryPacket::CopyInbound(const unsigned char* data, unsigned int size)
{
    NetPacketInBuffer in(&GetHeader(), data, size);
    in.RemoveU32(clientAddress);
    in.RemoveU32(timestamp);
    in.Remove(pvp);
    return in.IsValid();
}

std::string ClientServerQueryPacket::GetPacketDescription(bool offsetMode)
{
    NetPacketDescriber d(this, offsetMode);
    d.Describe("Client IP Address: ", in_addr{clientAddress}, 0);
    d.Describe("Timestamp: ", timestamp, 0);
    d.Describe("Pvp: ", pvp, 0);
    return d.GetDescription();
}

} // namespace GAME
