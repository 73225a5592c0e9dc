#pragma once

#include "core/EngineApi.h"

#include <cstdint>
#include <string>
#include <vector>

namespace GAME {

class NetPacket;

// Appends a packet's fields to its payload in the wire encodings, then (Done) writes header and
// payload into the packet's outgoing buffer. Main thread; one per PrepareOutBuffer call.
class GAME_API NetPacketOutBuffer {
public:
    explicit NetPacketOutBuffer(NetPacket* packet) : packet_(packet) {}

    void AddU32(std::uint32_t value);
    void AddInt(int value) { AddU32(static_cast<std::uint32_t>(value)); }
    void Add(bool value);
    void Add(char value);
    // u32 byte count, then the bytes (no terminator).
    void AddRaw(const std::string& text);
    // u32 count of UTF-16 units, then the units.
    void Add(const std::u16string& text);
    // u32 count, then the bytes.
    void AddBytes(const std::vector<unsigned char>& bytes);
    // u32 count, then each value.
    void AddU32Vector(const std::vector<std::uint32_t>& values);

    std::size_t GetPayloadSize() const { return payload_.size(); }

    // Stores the total size (header and payload) in the header, builds the outgoing buffer and
    // returns its size.
    unsigned int Done();

private:
    NetPacket* packet_; // not owned
    std::vector<unsigned char> payload_;
};

} // namespace GAME
