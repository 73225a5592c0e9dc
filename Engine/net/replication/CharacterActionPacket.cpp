/*
 * Serializes the common head of a character action: a flag, then a position and three 32-bit
 * values only when the flag is set. After that the subclass's Serialize or Deserialize handles its
 * own fields.
 */
#include "net/replication/CharacterActionPacket.h"

#include "net/packets/NetPacketInBuffer.h"
#include "net/packets/NetPacketOutBuffer.h"

namespace GAME {

unsigned int CharacterActionPacket::PrepareOutBuffer()
{
    NetPacketOutBuffer out(this);
    out.Add(hasPosition);
    // The position and its three values are written only when hasPosition is true, so the reader
    // must branch on the same flag.
    if (hasPosition) {
        out.Add(position);
        for (const std::uint32_t value : positionValues)
            out.AddU32(value);
    }
    // The subclass fields always follow the position block.
    Serialize(out);
    return out.Done();
}

bool CharacterActionPacket::CopyInbound(const unsigned char* data, unsigned int size)
{
    NetPacketInBuffer in(&GetHeader(), data, size);
    in.Remove(hasPosition);
    if (hasPosition) {
        in.Remove(position);
        for (std::uint32_t& value : positionValues)
            in.RemoveU32(value);
    }
    // Deserialize is skipped when the head read has already failed, so subclasses never parse from
    // an invalid buffer.
    if (in.IsValid())
        Deserialize(in);
    return in.IsValid();
}

} // namespace GAME
