/*
 * A header-only link-control packet. Being link control lets it cross a link that is not yet
 * established, and NetPacket's CopyInbound reads it.
 */
#include "net/packets/control/ClientReadyPacket.h"

#include "net/packets/NetPacketDescriber.h"
#include "net/packets/NetPacketOutBuffer.h"

namespace GAME {

ClientReadyPacket::ClientReadyPacket() : NetPacket(PACKET_CLIENT_READY)
{
    SetPacketClass(PACKET_CLASS_LINK_CONTROL);
}

unsigned int ClientReadyPacket::PrepareOutBuffer()
{
    NetPacketOutBuffer out(this);
    return out.Done();
}

std::string ClientReadyPacket::GetPacketDescription(bool offsetMode)
{
    NetPacketDescriber d(this, offsetMode);
    return d.GetDescription();
}

} // namespace GAME
