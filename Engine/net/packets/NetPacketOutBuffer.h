#pragma once

#include "core/EngineApi.h"

#include <cstdint>
#include <string>
#include <vector>

namespace GAME {

class NetPacket;
class WorldCoords;
class WorldVec3;
struct Vec3;
class SmartObjectId;

// Appends a packet's fields in the wire encodings straight into the packet's outgoing buffer,
// behind room for the header, which Done writes. The buffer keeps its storage from one packet to
// the next, so a packet object that is sent again and again allocates nothing. Main thread; one
// per PrepareOutBuffer call.
class GAME_API NetPacketOutBuffer {
public:
    explicit NetPacketOutBuffer(NetPacket* packet);

    void AddU32(std::uint32_t value);
    void AddInt(int value) { AddU32(static_cast<std::uint32_t>(value)); }
    void Add(bool value);
    void Add(char value);
    void AddFloat(float value);
    // u32 byte count, then the bytes (no terminator).
    void AddRaw(const std::string& text);
    // A database string: the u32 index of the text exactly as it stands in the database
    // archive's string table, 0xFFFFFFFF when the archive lacks it.
    void Add(const std::string& text);
    void Add(const char* text) = delete; // would become a bool: say AddRaw or Add(std::string)
    // A file name: the index of the name with '/' turned into '\\' and in lower case.
    void AddFileName(const std::string& name);
    // Three f32.
    void Add(const Vec3& value);
    // The region-relative position (0, 0, 0 without a region) and the u16 index of the region in
    // the world (0xFFFF without a region or for one the world does not hold): 14 bytes.
    void Add(const WorldVec3& point);
    // The origin as a WorldVec3, then the x, y and z axes: 50 bytes.
    void Add(const WorldCoords& coords);
    // u32 count of UTF-16 units, then the units.
    void Add(const std::u16string& text);
    // u32 count, then the bytes.
    void AddBytes(const std::vector<unsigned char>& bytes);
    // u32 count, then each value.
    void AddU32Vector(const std::vector<std::uint32_t>& values);

    // An object id and, when it is marked and names an actor, the actor (SmartObjectId::Write).
    void Add(const SmartObjectId* id);

    std::size_t GetPayloadSize() const;

    // Stores the total size (header and payload) in the header, builds the outgoing buffer and
    // returns its size.
    unsigned int Done();

private:
    NetPacket* packet_;                  // not owned
    std::vector<unsigned char>& payload_; // the packet's outgoing buffer, header room first
};

} // namespace GAME
