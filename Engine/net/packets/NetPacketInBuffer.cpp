/*
 * Reads a received datagram field by field behind a cursor. The constructor decodes the header,
 * and each Remove then takes bytes from the front, little-endian. Any short read sets a failure
 * flag that stays set, so every later read also fails and the caller can check validity once after
 * a whole chain of reads. Counted fields are checked against the bytes left before anything is
 * allocated.
 */
#include "net/packets/NetPacketInBuffer.h"

#include "net/encoding/NetworkRegionIndex.h"
#include "net/encoding/NetworkStringIndex.h"
#include "net/packets/NetPacketHeader.h"
#include "net/replication/SmartObjectId.h"
#include "world/coords/WorldCoords.h"

#include <cstring>

namespace GAME {

NetPacketInBuffer::NetPacketInBuffer(NetPacketHeader* header, const unsigned char* data, std::size_t size)
{
    // Too short for a header: the header is left untouched and the buffer starts out failed.
    if (data == nullptr || size < NetPacketHeader::kSize) {
        failed_ = true;
        return;
    }
    header->Deserialize(data);
    cursor_ = data + NetPacketHeader::kSize;
    end_ = data + size;
}

bool NetPacketInBuffer::Take(std::size_t count, const unsigned char*& at)
{
    // Once failed, no read succeeds even if bytes remain.
    if (failed_ || count > GetRemaining()) {
        failed_ = true;
        return false;
    }
    at = cursor_;
    cursor_ += count;
    return true;
}

bool NetPacketInBuffer::RemoveU32(std::uint32_t& value)
{
    const unsigned char* at = nullptr;
    if (!Take(4, at))
        return false;
    value = LoadLittleEndian32(at);
    return true;
}

bool NetPacketInBuffer::RemoveInt(int& value)
{
    std::uint32_t raw = 0;
    if (!RemoveU32(raw))
        return false;
    // Two's complement: raw 0xFFFFFFFF gives -1.
    value = static_cast<int>(raw);
    return true;
}

bool NetPacketInBuffer::Remove(bool& value)
{
    const unsigned char* at = nullptr;
    if (!Take(1, at))
        return false;
    // Any nonzero byte reads as true.
    value = *at != 0;
    return true;
}

bool NetPacketInBuffer::Remove(char& value)
{
    const unsigned char* at = nullptr;
    if (!Take(1, at))
        return false;
    value = static_cast<char>(*at);
    return true;
}

bool NetPacketInBuffer::RemoveFloat(float& value)
{
    std::uint32_t bits = 0;
    if (!RemoveU32(bits))
        return false;
    // memcpy reinterprets the four bytes as a float without any numeric conversion.
    std::memcpy(&value, &bits, sizeof value);
    return true;
}

bool NetPacketInBuffer::Remove(std::string& text)
{
    // Cleared first, so a failed read leaves an empty string. The wire holds a 32-bit index, which
    // NetworkIndexToString turns into the text.
    text.clear();
    std::uint32_t index = 0;
    if (!RemoveU32(index))
        return false;
    text = NetworkIndexToString(index);
    return true;
}

bool NetPacketInBuffer::Remove(Vec3& value)
{
    // Read into a temporary, so a partial read leaves value as it was.
    Vec3 read;
    if (!RemoveFloat(read.x) || !RemoveFloat(read.y) || !RemoveFloat(read.z))
        return false;
    value = read;
    return true;
}

bool NetPacketInBuffer::Remove(WorldVec3& point)
{
    Vec3 position;
    const unsigned char* at = nullptr;
    // Twelve bytes of position, then a two-byte region index.
    if (!Remove(position) || !Take(2, at))
        return false;
    const unsigned int index = LoadLittleEndian16(at);
    // When regions cannot be resolved, or the index is the no-region value, the read succeeds and
    // point keeps its previous value.
    if (!CanResolveNetworkRegions() || index == kNoNetworkRegion)
        return true;
    Region* region = NetworkIndexToRegion(index);
    if (region == nullptr) {
        // A region the world does not have: the packet cannot mean anything here.
        failed_ = true;
        return false;
    }
    point = WorldVec3(region, position);
    return true;
}

bool NetPacketInBuffer::Remove(WorldCoords& coords)
{
    // Starts from the current origin so that, when the region is not resolved, the old point is
    // kept.
    WorldVec3 origin = coords.GetOrigin();
    Vec3 x;
    Vec3 y;
    Vec3 z;
    if (!Remove(origin) || !Remove(x) || !Remove(y) || !Remove(z))
        return false;
    coords = WorldCoords(origin.GetRegion(), Coords(x, y, z, origin.GetRegionPosition()));
    return true;
}

bool NetPacketInBuffer::RemoveCount(std::uint32_t& count, std::size_t minimumElementSize)
{
    if (!RemoveU32(count))
        return false;
    // The count is checked against the bytes left before any multiplication or allocation. With 10
    // bytes left and 2-byte elements, any count above 5 fails.
    if (minimumElementSize != 0 && count > GetRemaining() / minimumElementSize) {
        failed_ = true;
        return false;
    }
    return true;
}

bool NetPacketInBuffer::RemoveRaw(std::string& text)
{
    text.clear();
    std::uint32_t count = 0;
    const unsigned char* at = nullptr;
    if (!RemoveCount(count, 1) || !Take(count, at))
        return false;
    text.assign(reinterpret_cast<const char*>(at), count);
    return true;
}

bool NetPacketInBuffer::Remove(std::u16string& text)
{
    text.clear();
    std::uint32_t count = 0;
    const unsigned char* at = nullptr;
    // Widened to size_t before doubling, so a count near 2^32 cannot wrap.
    if (!RemoveCount(count, 2) || !Take(std::size_t{count} * 2, at))
        return false;
    text.resize(count);
    for (std::uint32_t i = 0; i < count; ++i)
        text[i] = static_cast<char16_t>(LoadLittleEndian16(at + 2 * i));
    return true;
}

bool NetPacketInBuffer::RemoveBytes(std::vector<unsigned char>& bytes)
{
    std::uint32_t count = 0;
    const unsigned char* at = nullptr;
    if (!RemoveCount(count, 1) || !Take(count, at))
        return false;
    // Appends to whatever bytes already holds instead of replacing it.
    bytes.insert(bytes.end(), at, at + count);
    return true;
}

bool NetPacketInBuffer::RemoveU32Vector(std::vector<std::uint32_t>& values)
{
    std::uint32_t count = 0;
    const unsigned char* at = nullptr;
    if (!RemoveCount(count, 4) || !Take(std::size_t{count} * 4, at))
        return false;
    // Appends as well, so values read earlier stay in front.
    values.reserve(values.size() + count);
    for (std::uint32_t i = 0; i < count; ++i)
        values.push_back(LoadLittleEndian32(at + 4 * i));
    return true;
}

bool NetPacketInBuffer::Remove(SmartObjectId* id)
{
    // A null id returns false without setting the failure flag.
    if (id == nullptr || failed_)
        return false;
    return id->Read(*this);
}

} // namespace GAME
