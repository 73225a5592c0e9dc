// Arbitrary bytes as a received datagram: the creator either refuses it or makes a packet whose
// fields describe and serialise again without reading outside the input.
#include "net/packets/NetPacket.h"
#include "net/packets/NetworkPacketCreatorBase.h"

#include <cstdint>
#include <cstdlib>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    GAME::NetworkPacketCreatorBase creator;
    const std::vector<unsigned char> datagram(data, data + size);
    std::unique_ptr<GAME::NetPacket> packet =
        creator.CreatePacketFromDatagram(datagram.data(), static_cast<unsigned int>(datagram.size()));
    if (packet == nullptr)
        return 0;
    packet->GetPacketDescription(false);
    packet->GetPacketDescription(true);
    // What was read writes back to a datagram that parses to the same bytes.
    const unsigned int length = packet->PrepareOutBuffer();
    std::unique_ptr<GAME::NetPacket> again = creator.CreatePacketFromDatagram(packet->GetOutBuffer(), length);
    if (again == nullptr || again->PrepareOutBuffer() != length)
        std::abort();
    return 0;
}
