// A stream of datagrams fed to a connection. Each record is a flag byte, a 16-bit length and the
// datagram; the flags choose whether the target signs it with the session key (bit 0) or the
// default key (bit 1) before it is fed, and whether time moves and the link updates after it
// (bit 2), so that the fuzzer reaches the ordering, resends and fragments behind the check.
#include "core/system/TimeSystem.h"
#include "net/link/NetworkConnection.h"
#include "net/link/SessionKeyList.h"

#include "support/FakeOs.h"

#include <arpa/inet.h>

#include <cstdint>
#include <vector>

namespace {

const std::vector<unsigned char> kSessionKey = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    GAME::TestSupport::FakeOs os;
    GAME::InitializeTimeSystem();
    GAME::NetworkSettings settings;
    settings.maxAssembledPacketBytes = 64 * 1024;
    GAME::NetworkConnection link(settings);
    link.Bind(0, htonl(INADDR_LOOPBACK));
    link.Connect(htonl(INADDR_LOOPBACK), htons(9));
    link.SetDatagramPath([](const unsigned char*, int length) { return length; });
    link.SetLocalHostIdSource([] { return 0; });
    link.SetLogResends(false);
    link.SetStatisticsGathering(true);
    link.AddSessionKey(kSessionKey);
    GAME::SessionKeyList sessionSigner(settings.defaultKeyText);
    sessionSigner.AddSessionKey(kSessionKey);
    const GAME::SessionKeyList defaultSigner(settings.defaultKeyText);

    std::size_t at = 0;
    while (size - at >= 3) {
        const std::uint8_t flags = data[at];
        const std::size_t length = data[at + 1] | (static_cast<std::size_t>(data[at + 2]) << 8);
        at += 3;
        const std::size_t take = length < size - at ? length : size - at;
        std::vector<unsigned char> datagram(data + at, data + at + take);
        at += take;
        if (flags & 1)
            sessionSigner.Sign(datagram.data(), datagram.size(), 8, 8);
        else if (flags & 2)
            defaultSigner.Sign(datagram.data(), datagram.size(), 8, 8);
        link.ProcessDatagram(datagram.data(), datagram.size());
        if (flags & 4) {
            os.AdvanceMilliseconds(static_cast<std::int64_t>(flags >> 3) * 250);
            link.Update();
        }
        while (link.PopIncomingPacket() != nullptr) {
        }
    }
    link.DeliverStoredPackets();
    return 0;
}
