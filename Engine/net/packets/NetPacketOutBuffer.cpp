/*
 * Encodes outgoing packet fields into the packet's own outBuffer_. The constructor resets that
 * buffer to a zeroed header-sized prefix, and each Add then appends one field in wire order. Done
 * fills the prefix with the serialized header once the total size is known. Multi-byte integers
 * are written little-endian and floats as their raw bit pattern. Strings and vectors go out as a
 * u32 count followed by their contents.
 */
#include "net/packets/NetPacketOutBuffer.h"

#include "net/encoding/NetworkRegionIndex.h"
#include "net/encoding/NetworkStringIndex.h"
#include "net/packets/NetPacket.h"
#include "net/replication/SmartObjectId.h"
#include "world/coords/WorldCoords.h"

#include <cstring>

namespace GAME {

NetPacketOutBuffer::NetPacketOutBuffer(NetPacket* packet) : packet_(packet), payload_(packet->outBuffer_)
{
    // Bytes left from an earlier send are dropped here; the zeros only hold the header's place
    // until Done writes it.
    payload_.assign(NetPacketHeader::kSize, 0);
}

std::size_t NetPacketOutBuffer::GetPayloadSize() const
{
    return payload_.size() - NetPacketHeader::kSize;
}

void NetPacketOutBuffer::AddU32(std::uint32_t value)
{
    unsigned char bytes[4];
    StoreLittleEndian32(bytes, value);
    payload_.insert(payload_.end(), bytes, bytes + 4);
}

void NetPacketOutBuffer::AddFloat(float value)
{
    std::uint32_t bits = 0;
    // memcpy copies the float's bits without a pointer cast, so 1.0f goes out as 0x3F800000
    // through the same little-endian path as any u32.
    std::memcpy(&bits, &value, sizeof bits);
    AddU32(bits);
}

void NetPacketOutBuffer::Add(const std::string& text)
{
    AddU32(DatabaseStringToNetworkIndex(text));
}

void NetPacketOutBuffer::AddFileName(const std::string& name)
{
    AddU32(StringToNetworkIndex(name));
}

void NetPacketOutBuffer::Add(const Vec3& value)
{
    AddFloat(value.x);
    AddFloat(value.y);
    AddFloat(value.z);
}

void NetPacketOutBuffer::Add(const WorldVec3& point)
{
    // The position is taken only when there is a region; the index written after it tells the
    // reader whether to apply it.
    Add(point.GetRegion() != nullptr ? point.GetRegionPosition() : Vec3());
    const unsigned int index = RegionToNetworkIndex(point.GetRegion());
    payload_.push_back(static_cast<unsigned char>(index & 0xFF));
    payload_.push_back(static_cast<unsigned char>(index >> 8));
}

void NetPacketOutBuffer::Add(const WorldCoords& coords)
{
    Add(coords.GetOrigin());
    const Coords frame = coords.GetRegionCoords();
    Add(frame.xAxis);
    Add(frame.yAxis);
    Add(frame.zAxis);
}

void NetPacketOutBuffer::Add(bool value)
{
    payload_.push_back(value ? 1 : 0);
}

void NetPacketOutBuffer::Add(char value)
{
    payload_.push_back(static_cast<unsigned char>(value));
}

void NetPacketOutBuffer::AddRaw(const std::string& text)
{
    AddU32(static_cast<std::uint32_t>(text.size()));
    payload_.insert(payload_.end(), text.begin(), text.end());
}

void NetPacketOutBuffer::Add(const std::u16string& text)
{
    AddU32(static_cast<std::uint32_t>(text.size()));
    for (const char16_t unit : text) {
        payload_.push_back(static_cast<unsigned char>(unit & 0xFF));
        payload_.push_back(static_cast<unsigned char>(unit >> 8));
    }
}

void NetPacketOutBuffer::AddBytes(const std::vector<unsigned char>& bytes)
{
    AddU32(static_cast<std::uint32_t>(bytes.size()));
    payload_.insert(payload_.end(), bytes.begin(), bytes.end());
}

void NetPacketOutBuffer::AddU32Vector(const std::vector<std::uint32_t>& values)
{
    AddU32(static_cast<std::uint32_t>(values.size()));
    for (const std::uint32_t value : values)
        AddU32(value);
}

unsigned int NetPacketOutBuffer::Done()
{
    const unsigned int total = static_cast<unsigned int>(payload_.size());
    NetPacketHeader& header = packet_->GetHeader();
    header.SetPacketSize(total);
    // The size must be set before Serialize so the copied header carries the final total; e.g. a
    // RemoveEntityPacket with two ids gives 20 + 4 + 8 = 32.
    std::memcpy(payload_.data(), header.Serialize(), NetPacketHeader::kSize);
    return total;
}

void NetPacketOutBuffer::Add(const SmartObjectId* id)
{
    // A null id adds no bytes at all.
    if (id != nullptr)
        id->Write(*this);
}

} // namespace GAME
