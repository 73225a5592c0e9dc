/*
 * Serializes a connect rejection: the client's signed tag followed by a narrow reason string. Both
 * are written and read in that order and printed by GetPacketDescription.
 */
#include "net/packets/control/ServerConnectRejectPacket.h"

#include "net/packets/NetPacketDescriber.h"
#include "net/packets/NetPacketInBuffer.h"
#include "net/packets/NetPacketOutBuffer.h"

namespace GAME {

ServerConnectRejectPacket::ServerConnectRejectPacket() : NetPacket(PACKET_SERVER_CONNECT_REJECT)
{
    SetPacketClass(PACKET_CLASS_LINK_CONTROL);
}

unsigned int ServerConnectRejectPacket::PrepareOutBuffer()
{
    NetPacketOutBuffer out(this);
    out.AddInt(clientTag);
    // reason is a std::string, so it goes through AddRaw, and RemoveRaw reads it back.
    out.AddRaw(reason);
    return out.Done();
}

bool ServerConnectRejectPacket::CopyInbound(const unsigned char* data, unsigned int size)
{
    NetPacketInBuffer in(&GetHeader(), data, size);
    in.RemoveInt(clientTag);
    in.RemoveRaw(reason);
    // The result is the in-buffer's validity after the tag and the reason are read.
    return in.IsValid();
}

std::string ServerConnectRejectPacket::GetPacketDescription(bool offsetMode)
{
    NetPacketDescriber d(this, offsetMode);
    d.Describe("Client Tag: ", clientTag, 0);
    d.Describe("Reason for connect rejection: ", reason, 0);
    return d.GetDescription();
}

} // namespace GAME
