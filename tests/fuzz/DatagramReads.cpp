// Datagrams of any size, count and order through the read path of two UDP sockets on loopback,
// which take the thread's read arena in turn, and reads of any length between the sends. Every
// datagram sent must come out of its socket once, whole and in order, and none may count as lost.
// The input is a row of steps; a step's first byte chooses what it does (its low two bits):
//   0, 1  send a datagram to the first or second socket; two more bytes give its size (modulo
//         the largest datagram plus one: empty ones too)
//   2, 3  read from the first or second socket as many datagrams as the other six bits say (63:
//         all that wait)
// A socket's unread datagrams are kept within what its receive buffer holds, so that the system
// never drops one before a read: what is missing was lost in the read path. An input sends a few
// megabytes at most, so that a run stays short.
#include "core/system/TimeSystem.h"
#include "net/sockets/UdpSocket.h"

#include <arpa/inet.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <memory>
#include <vector>

namespace {

constexpr std::size_t kLargestDatagram = 65507;
constexpr std::size_t kBytesPerInput = 4 * 1024 * 1024;
// What the system charges a receive buffer for a datagram on loopback, at most: twice its size
// and a little.
std::size_t ChargeOf(std::size_t size)
{
    return 2 * size + 4096;
}

[[noreturn]] void Fail(const char* what, unsigned long number)
{
    std::fprintf(stderr, "datagram read path: %s (datagram %lu)\n", what, number);
    std::abort();
}

// Datagram `number` carries the pattern from an offset of its own, so that one cut short, joined
// with another or overwritten by another shows.
const unsigned char* ContentOf(unsigned long number)
{
    static const std::vector<unsigned char> pattern = [] {
        std::vector<unsigned char> bytes(kLargestDatagram + 256);
        for (std::size_t at = 0; at < bytes.size(); ++at)
            bytes[at] = static_cast<unsigned char>(at * 7 + at / 256);
        return bytes;
    }();
    return pattern.data() + number % 251;
}

struct Expected {
    unsigned long number;
    std::size_t size;
};

// One receiving socket and what it should hand out next.
struct Receiver {
    GAME::UdpSocket socket;
    sockaddr_in address{};
    std::deque<Expected> waiting;
    std::size_t charge = 0; // of the datagrams waiting
    std::size_t capacity = 0;

    Receiver()
    {
        socket.Bind(0, htonl(INADDR_LOOPBACK));
        const int granted = socket.SetReceiveBufferBytes(4 * 1024 * 1024);
        capacity = static_cast<std::size_t>(granted) / 2;
        GAME::Socket::BuildAddress(address, "127.0.0.1", socket.GetLocalPort());
    }

    // Reads up to `count` datagrams and checks each against what was sent.
    void Read(std::size_t count)
    {
        for (std::size_t i = 0; i < count; ++i) {
            sockaddr_in from{};
            std::size_t length = 0;
            const GAME::UdpSocket::ReadResult result = socket.ReceiveDatagram(from, length);
            if (result != GAME::UdpSocket::ReadResult::Datagram) {
                if (!waiting.empty())
                    Fail("a datagram sent did not come out", waiting.front().number);
                return;
            }
            if (waiting.empty())
                Fail("a datagram came out that was not sent", 0);
            const Expected expected = waiting.front();
            waiting.pop_front();
            charge -= ChargeOf(expected.size);
            if (length != expected.size) {
                std::fprintf(stderr, "%zu bytes came out where %zu were sent\n", length, expected.size);
                Fail("a datagram came out with another size", expected.number);
            }
            if (length > 0 && std::memcmp(socket.GetReceivedData(), ContentOf(expected.number), length) != 0)
                Fail("a datagram came out damaged", expected.number);
        }
    }

    void ReadAll() { Read(~std::size_t{0}); }
};

struct Rig {
    Receiver receivers[2];
    int sender = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_UDP);
    unsigned long next = 1;

    void Send(Receiver& to, std::size_t size)
    {
        if (to.charge + ChargeOf(size) > to.capacity)
            to.ReadAll(); // room first: the system would drop what its buffer cannot hold
        const unsigned long number = next++;
        const ssize_t sent = sendto(sender, ContentOf(number), size, 0, reinterpret_cast<const sockaddr*>(&to.address),
                                    sizeof to.address);
        if (sent != static_cast<ssize_t>(size))
            Fail("the system would not send a datagram", number);
        to.waiting.push_back({number, size});
        to.charge += ChargeOf(size);
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static const bool initialized = (GAME::InitializeTimeSystem(), true);
    static Rig rig;
    (void)initialized;
    std::size_t at = 0;
    std::size_t sent = 0;
    while (at < size) {
        const std::uint8_t step = data[at++];
        Receiver& receiver = rig.receivers[step & 1];
        if ((step & 2) == 0) {
            if (size - at < 2)
                break;
            const std::size_t field = data[at] | (static_cast<std::size_t>(data[at + 1]) << 8);
            const std::size_t bytes = field % (kLargestDatagram + 1);
            at += 2;
            sent += bytes;
            if (sent > kBytesPerInput)
                break;
            rig.Send(receiver, bytes);
        } else {
            const std::size_t count = step >> 2;
            receiver.Read(count == 63 ? ~std::size_t{0} : count);
        }
    }
    for (Receiver& receiver : rig.receivers) {
        receiver.ReadAll();
        if (receiver.socket.GetLostDatagramCount() != 0)
            Fail("the read path counted a datagram lost", 0);
    }
    return 0;
}
