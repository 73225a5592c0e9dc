#pragma once

#include "core/EngineApi.h"
#include "net/packets/NetPacket.h"

#include <cstdint>
#include <vector>

namespace GAME {

// One slice of a signed datagram larger than the link's MTU. Fragments carry the
// sequence number of the packet they belong to and are not signed themselves.
class GAME_API FragmentPacket : public NetPacket {
public:
    // Header plus the count, the index and the payload's length field.
    static constexpr unsigned int kOverhead = NetPacketHeader::kSize + 12;
    static constexpr unsigned int GetOverhead() { return kOverhead; }

    FragmentPacket();

    unsigned int PrepareOutBuffer() override;
    bool CopyInbound(const unsigned char* data, unsigned int size) override;
    std::string GetPacketDescription(bool offsetMode) override;

    std::uint32_t fragmentCount = 0;
    std::uint32_t fragmentNumber = 0; // index, 0 to count - 1
    std::vector<unsigned char> payload;
};

} // namespace GAME
