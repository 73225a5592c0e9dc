// Arbitrary datagrams as availability replies: the first byte picks whether the sender is the
// endpoint; a datagram is a reply only when it says so in full, and the result is always one of
// the four codes.
#include "online/AvailabilityCheck.h"
#include "online/PlatformSocket.h"

#include <arpa/inet.h>

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0)
        return 0;
    const sockaddr_in endpoint = GAME::MakeSocketAddress(htonl(INADDR_LOOPBACK), 27900);
    const sockaddr_in other = GAME::MakeSocketAddress(htonl(INADDR_LOOPBACK), 27900 + (data[0] & 0x7F) + 1);
    const sockaddr_in& from = (data[0] & 0x80) != 0 ? other : endpoint;
    const int result = GAME::AvailabilityReplyResult(data + 1, size - 1, from, endpoint);
    if (result < 0 || result > 3)
        std::abort();
    if (result != 0 && ((data[0] & 0x80) != 0 || size - 1 < 7 || data[1] != 0xFE || data[2] != 0xFD || data[3] != 0x09))
        std::abort();
    return 0;
}
