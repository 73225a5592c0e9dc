/*
 * Sends the disconnect reason as raw text, a u32 length followed by the bytes, rather than as a
 * database string index. Any text therefore survives the trip, even text the archive lacks.
 */
#include "net/packets/control/DisconnectClientPacket.h"

#include "net/packets/NetPacketDescriber.h"
#include "net/packets/NetPacketInBuffer.h"
#include "net/packets/NetPacketOutBuffer.h"

namespace GAME {

DisconnectClientPacket::DisconnectClientPacket() : NetPacket(PACKET_DISCONNECT_CLIENT)
{
    SetPacketClass(PACKET_CLASS_LINK_CONTROL);
}

unsigned int DisconnectClientPacket::PrepareOutBuffer()
{
    NetPacketOutBuffer out(this);
    // For example, the reason "ban" takes 7 payload bytes: 4 for the length and 3 for the text.
    out.AddRaw(reason);
    return out.Done();
}

bool DisconnectClientPacket::CopyInbound(const unsigned char* data, unsigned int size)
{
    NetPacketInBuffer in(&GetHeader(), data, size);
    in.RemoveRaw(reason);
    return in.IsValid();
}

std::string DisconnectClientPacket::GetPacketDescription(bool offsetMode)
{
    NetPacketDescriber d(this, offsetMode);
    d.Describe("Disconnect Reason: ", reason, 0);
    return d.GetDescription();
}

} // namespace GAME
