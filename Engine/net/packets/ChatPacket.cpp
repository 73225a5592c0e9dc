/*
 * Serialises a chat line after the header and reads it back in the same order: player name,
 * message, flag byte, then the count-prefixed list of 32-bit values.
 */
#include "net/packets/ChatPacket.h"

#include "net/packets/NetPacketDescriber.h"
#include "net/packets/NetPacketInBuffer.h"
#include "net/packets/NetPacketOutBuffer.h"

namespace GAME {

ChatPacket::ChatPacket() : NetPacket(PACKET_CHAT)
{
}

unsigned int ChatPacket::PrepareOutBuffer()
{
    NetPacketOutBuffer out(this);
    out.Add(playerName);
    out.Add(message);
    out.Add(flag);
    out.AddU32Vector(values);
    return out.Done();
}

bool ChatPacket::CopyInbound(const unsigned char* data, unsigned int size)
{
    // Fields are read in exactly the order PrepareOutBuffer writes them. A failed read makes every
    // later read fail too, so the single IsValid check at the end covers the whole chain.
    NetPacketInBuffer in(&GetHeader(), data, size);
    in.Remove(playerName);
    in.Remove(message);
    in.Remove(flag);
    in.RemoveU32Vector(values);
    return in.IsValid();
}

std::string ChatPacket::GetPacketDescription(bool offsetMode)
{
    NetPacketDescriber d(this, offsetMode);
    d.Describe("Player Name: ", playerName, 0);
    d.Describe("Message: ", message, 0);
    return d.GetDescription();
}

} // namespace GAME
