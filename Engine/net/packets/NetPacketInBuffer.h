#pragma once

#include "core/EngineApi.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace GAME {

class NetPacketHeader;
class WorldCoords;
class WorldVec3;
struct Vec3;
class SmartObjectId;

// Reads a received datagram: the constructor reads the header, the readers then take the fields
// in wire order. Every read is checked against the bytes left; the first one that would pass the
// end fails, and so does every read after it, so that a packet checks IsValid once at the end.
// Counts are checked against the bytes left before anything is allocated.
// Main thread; one per CopyInbound call.
class GAME_API NetPacketInBuffer {
public:
    NetPacketInBuffer(NetPacketHeader* header, const unsigned char* data, std::size_t size);

    bool RemoveU32(std::uint32_t& value);
    bool RemoveInt(int& value);
    bool Remove(bool& value);
    bool Remove(char& value);
    bool RemoveFloat(float& value);
    // Clears the text, then reads a u32 byte count and the bytes.
    bool RemoveRaw(std::string& text);
    // A database string (or file name): clears the text, reads the u32 index and takes the
    // archive's text for it; an index the archive lacks reads as empty text.
    bool Remove(std::string& text);
    bool Remove(Vec3& value);
    // Sets the point only when there is an engine and the index names a region; an index of
    // 0xFFFF leaves it as it was. An index outside the world's regions fails the read.
    bool Remove(WorldVec3& point);
    // The origin as for a WorldVec3, then the three axes.
    bool Remove(WorldCoords& coords);
    // Clears the text, then reads a u32 unit count and the UTF-16 units.
    bool Remove(std::u16string& text);
    // Append to the vector (they do not clear it first).
    bool RemoveBytes(std::vector<unsigned char>& bytes);
    bool RemoveU32Vector(std::vector<std::uint32_t>& values);
    // Reads a u32 element count and checks that `count` elements of at least `minimumElementSize`
    // bytes each can still be there.
    bool RemoveCount(std::uint32_t& count, std::size_t minimumElementSize);

    // An object id and the entity it may carry (SmartObjectId::Read).
    bool Remove(SmartObjectId* id);
    // Marks the packet unreadable, for readers that find the data wrong though not cut short.
    void Fail() { failed_ = true; }

    bool IsValid() const { return !failed_; }
    std::size_t GetRemaining() const { return static_cast<std::size_t>(end_ - cursor_); }

private:
    bool Take(std::size_t count, const unsigned char*& at);

    const unsigned char* cursor_ = nullptr;
    const unsigned char* end_ = nullptr;
    bool failed_ = false;
};

} // namespace GAME
