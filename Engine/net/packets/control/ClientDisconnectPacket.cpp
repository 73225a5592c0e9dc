/*
 * A link-control packet with no payload: it goes out as only the header. It has no CopyInbound of
 * its own, so receiving it uses NetPacket's version.
 */
#include "net/packets/control/ClientDisconnectPacket.h"

#include "net/packets/NetPacketDescriber.h"
#include "net/packets/NetPacketOutBuffer.h"

namespace GAME {

ClientDisconnectPacket::ClientDisconnectPacket() : NetPacket(PACKET_CLIENT_DISCONNECT)
{
    SetPacketClass(PACKET_CLASS_LINK_CONTROL);
}

unsigned int ClientDisconnectPacket::PrepareOutBuffer()
{
    NetPacketOutBuffer out(this);
    return out.Done();
}

std::string ClientDisconnectPacket::GetPacketDescription(bool offsetMode)
{
    NetPacketDescriber d(this, offsetMode);
    return d.GetDescription();
}

} // namespace GAME
