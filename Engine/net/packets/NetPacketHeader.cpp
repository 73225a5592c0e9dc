/*
 * Packs the header fields into the 20-byte little-endian wire layout and unpacks them again,
 * keeping the last wire bytes in the header's own buffer.
 */
#include "net/packets/NetPacketHeader.h"

namespace GAME {

const unsigned char* NetPacketHeader::Serialize()
{
    // A size of 70000 is written as 0xFFFF, so the field never wraps to a small value.
    const unsigned int sizeField = packetSize_ > kLargestSizeField ? kLargestSizeField : packetSize_;
    wire_[0] = static_cast<unsigned char>(sizeField);
    wire_[1] = static_cast<unsigned char>(sizeField >> 8);
    // Only the low byte of the type goes on the wire.
    wire_[2] = static_cast<unsigned char>(packetType_);
    // Only the low four bits of the host id survive, so host 17 goes out as 1; bit 4 carries the
    // out-of-band flag.
    wire_[3] = static_cast<unsigned char>((hostId_ & 0x0F) | (outOfBand_ ? 0x10 : 0x00));
    StoreLittleEndian32(&wire_[4], sequenceNumber_);
    StoreLittleEndian32(&wire_[8], auth0_);
    StoreLittleEndian32(&wire_[12], auth1_);
    StoreLittleEndian32(&wire_[16], sendTime_);
    return wire_.data();
}

void NetPacketHeader::Deserialize(const unsigned char* data)
{
    for (unsigned int i = 0; i < kSize; ++i)
        wire_[i] = data[i];
    packetSize_ = LoadLittleEndian16(data);
    packetType_ = data[2];
    hostId_ = data[3] & 0x0F;
    outOfBand_ = ((data[3] >> 4) & 1) != 0;
    sequenceNumber_ = LoadLittleEndian32(data + 4);
    auth0_ = LoadLittleEndian32(data + 8);
    auth1_ = LoadLittleEndian32(data + 12);
    sendTime_ = LoadLittleEndian32(data + 16);
}

} // namespace GAME
