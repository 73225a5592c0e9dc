// Datagrams fed to a running server manager that hosts one admitted client. Each record is a flag
// byte, a 16-bit length and the datagram. Bits 0-1 choose where it arrives: the control socket
// (from one of four source ports), the client's link, or the hosting player's own link; bit 2
// signs a link datagram with the client's session key; bit 3 lets time pass (bits 4-7 times
// 500 ms) and runs the manager's update, so that resolvers, heartbeats, time-outs and host
// removal are reached.
#include "core/system/TimeSystem.h"
#include "net/link/NetworkConnection.h"
#include "net/link/SessionKeyList.h"
#include "net/managers/ServerConnectionManager.h"
#include "net/packets/NetPacket.h"
#include "net/packets/NetworkPacketCreatorBase.h"

#include "support/FakeOs.h"
#include "support/TestEngine.h"

#include <arpa/inet.h>

#include <cstdint>
#include <vector>

namespace {

const std::vector<unsigned char> kSessionKey = {3, 1, 4, 1, 5, 9, 2, 6, 5, 3, 5, 8, 9, 7, 9, 3};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    GAME::TestSupport::FakeOs os;
    GAME::InitializeTimeSystem();
    GAME::TestSupport::TestEngine engine;
    GAME::NetworkSettings settings;
    settings.controlPort = 0;
    settings.firstLinkPort = 0;
    settings.localAddress = "127.0.0.1";
    settings.maxAssembledPacketBytes = 64 * 1024;
    GAME::ServerConnectionManager server;
    server.SetSettings(settings);
    server.Initialize();
    server.InitializeForLAN();
    server.GlobalEnableNetwork();
    server.Update(0);

    const std::uint32_t loopback = htonl(INADDR_LOOPBACK);
    const int hostId = server.CreateNewConnection(server.MakeConnection(), loopback, 9, 77);
    GAME::NetworkHostEntry* client = server.GetHostTable().Find(hostId);
    if (client == nullptr)
        return 0;
    client->GetConnection().AddSessionKey(kSessionKey);
    client->GetConnection().SetDatagramPath([](const unsigned char*, int length) { return length; });
    GAME::SessionKeyList signer(settings.defaultKeyText);
    signer.AddSessionKey(kSessionKey);
    GAME::NetworkPacketCreatorBase creator;

    std::size_t at = 0;
    while (size - at >= 3) {
        const std::uint8_t flags = data[at];
        const std::size_t length = data[at + 1] | (static_cast<std::size_t>(data[at + 2]) << 8);
        at += 3;
        const std::size_t take = length < size - at ? length : size - at;
        std::vector<unsigned char> datagram(data + at, data + at + take);
        at += take;
        switch (flags & 3) {
        case 0:
        case 1: {
            // What the control socket would make of it, from one of four client ports.
            std::unique_ptr<GAME::NetPacket> packet =
                creator.CreatePacketFromDatagram(datagram.data(), static_cast<unsigned int>(datagram.size()));
            if (packet != nullptr) {
                packet->GetHeader().SetSender(loopback, htons(static_cast<std::uint16_t>(40000 + (flags >> 6))));
                server.HandleControlSocketPacket(*packet);
            }
            break;
        }
        case 2:
            if ((flags & 4) != 0)
                signer.Sign(datagram.data(), datagram.size(), 8, 8);
            if (GAME::NetworkHostEntry* host = server.GetHostTable().Find(hostId))
                host->GetConnection().ProcessDatagram(datagram.data(), datagram.size());
            break;
        default:
            server.GetServerConnection().ProcessDatagram(datagram.data(), datagram.size());
            break;
        }
        if ((flags & 8) != 0) {
            os.AdvanceMilliseconds(static_cast<std::int64_t>(flags >> 4) * 500);
            server.Update(0);
        }
    }
    server.Update(0);
    server.Shutdown();
    return 0;
}
