// Arbitrary datagrams for one NAT negotiation, from the negotiation servers, a third address or
// the negotiation's deadlines. The input is a series of records: a selector byte (bits 0-1: from
// the first server, the second server, 127.0.0.3 or a poll; bit 2: the game socket), a length
// byte and that many bytes. Whatever arrives, the negotiation stays in its states, fires its
// completion at most once, and closes or hands over its socket.
#include "online/SocketHandle.h"
#include "online/nat/NatNegotiation.h"

#include <arpa/inet.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>

namespace {

struct Outcome {
    int completions = 0;
    int lastState = 0;
    int gameSocket = -1;
};

void OnProgress(int state, void* user)
{
    auto& outcome = *static_cast<Outcome*>(user);
    // Progress only moves forward, and only into states 1 and 2.
    if ((state != GAME::NAT_STATE_REGISTERED && state != GAME::NAT_STATE_PINGING) || state <= outcome.lastState)
        std::abort();
    outcome.lastState = state;
}

void OnComplete(int result, int socket, const sockaddr_in* peer, void* user)
{
    auto& outcome = *static_cast<Outcome*>(user);
    if (++outcome.completions > 1 || result < 0 || result > 3)
        std::abort();
    if ((result == GAME::NAT_RESULT_SUCCESS) != (socket >= 0) || (result == GAME::NAT_RESULT_SUCCESS) != (peer != nullptr))
        std::abort();
    // A handed-over own socket is the receiver's to close; the game socket stays the caller's.
    if (socket >= 0 && socket != outcome.gameSocket)
        close(socket);
}

sockaddr_in Endpoint(const char* address, int port)
{
    sockaddr_in endpoint{};
    endpoint.sin_family = AF_INET;
    endpoint.sin_port = htons(static_cast<std::uint16_t>(port));
    inet_pton(AF_INET, address, &endpoint.sin_addr);
    return endpoint;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    GAME::SocketHandle own = GAME::SocketHandle::OpenUdp();
    GAME::SocketHandle game = GAME::SocketHandle::OpenUdp();
    if (!own.Bind(htonl(INADDR_LOOPBACK), 0) || !game.Bind(htonl(INADDR_LOOPBACK), 0))
        return 0;
    const int ownSocket = own.Get();
    const bool useGame = size > 0 && (data[0] & 0x80) != 0;
    Outcome outcome;
    outcome.gameSocket = useGame ? game.Get() : -1;
    GAME::NatNegotiation::Setup setup;
    setup.gameSocket = useGame ? game.Get() : -1;
    setup.cookie = 0x01020304;
    setup.progress = &OnProgress;
    setup.completion = &OnComplete;
    setup.userData = &outcome;
    // Nobody listens on these ports: what the negotiation sends goes nowhere.
    setup.servers.first = Endpoint("127.0.0.1", 9);
    setup.servers.second = Endpoint("127.0.0.2", 9);
    setup.gameName = "fuzz";
    {
        GAME::NatNegotiation negotiation(std::move(own), setup);
        negotiation.Begin();
        for (std::size_t at = useGame ? 1 : 0; at + 2 <= size;) {
            const std::uint8_t selector = data[at];
            const std::size_t length = data[at + 1];
            at += 2;
            if (length > size - at)
                break;
            static const sockaddr_in kSources[] = {Endpoint("127.0.0.1", 9), Endpoint("127.0.0.2", 9),
                                                   Endpoint("127.0.0.3", 4000)};
            if ((selector & 3) == 3) {
                negotiation.Poll();
            } else {
                const int socket = (selector & 4) != 0 && useGame ? game.Get() : ownSocket;
                negotiation.HandleDatagram(data + at, length, kSources[selector & 3], socket);
            }
            at += length;
            if (negotiation.GetState() < GAME::NAT_STATE_REGISTERING || negotiation.GetState() > GAME::NAT_STATE_DONE)
                std::abort();
        }
    }
    return 0;
}
