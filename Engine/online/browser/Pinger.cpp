#include "online/browser/Pinger.h"

#include "online/SocketHandle.h"

#include <linux/icmp.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cstring>
#include <new>

namespace GAME {

namespace {

// Echo requests and replies over one ICMP socket: raw (replies come with their IP header) or a
// ping socket (no IP header, and the system owns the identifier).
class IcmpPinger : public Pinger {
public:
    IcmpPinger(SocketHandle socket, bool raw) : socket_(std::move(socket)), raw_(raw) {}

    bool Send(std::uint32_t address, std::uint32_t sendTime, std::uint32_t serverAddress,
              std::uint16_t serverPort) override
    {
        unsigned char request[kEchoBytes];
        WriteEchoRequest(request, sendTime, serverAddress, serverPort);
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_addr.s_addr = address;
        return socket_.SendTo(request, sizeof request, to);
    }

    bool Receive(Reply& reply) override
    {
        unsigned char datagram[1500];
        for (;;) {
            sockaddr_in from{};
            const int length = socket_.ReceiveFrom(datagram, sizeof datagram, from);
            if (length < 0)
                return false;
            const unsigned char* icmp = datagram;
            std::size_t icmpLength = static_cast<std::size_t>(length);
            if (raw_) {
                // The IP header's length is in its first byte; a raw socket sees every echo reply
                // of the host, whole or not.
                if (icmpLength < 20)
                    continue;
                const std::size_t header = static_cast<std::size_t>(datagram[0] & 0x0F) * 4;
                if (header < 20 || header > icmpLength)
                    continue;
                icmp += header;
                icmpLength -= header;
            }
            if (!ReadEchoReply(icmp, icmpLength, !raw_, reply))
                continue;
            reply.from = from.sin_addr.s_addr;
            return true;
        }
    }

private:
    SocketHandle socket_;
    bool raw_;
};

} // namespace

std::unique_ptr<Pinger> Pinger::Open()
{
    SocketHandle raw = SocketHandle::Open(SOCK_RAW, IPPROTO_ICMP);
    if (raw.IsValid()) {
        // A raw socket receives every ICMP message of the host: the system keeps all but echo
        // replies out of its queue.
        icmp_filter onlyReplies{};
        onlyReplies.data = ~(1u << ICMP_ECHOREPLY);
        setsockopt(raw.Get(), SOL_RAW, ICMP_FILTER, &onlyReplies, sizeof onlyReplies);
        return std::unique_ptr<Pinger>(new (std::nothrow) IcmpPinger(std::move(raw), true));
    }
    SocketHandle datagram = SocketHandle::Open(SOCK_DGRAM, IPPROTO_ICMP);
    if (datagram.IsValid())
        return std::unique_ptr<Pinger>(new (std::nothrow) IcmpPinger(std::move(datagram), false));
    return nullptr;
}

std::uint16_t Pinger::Checksum(const unsigned char* bytes, std::size_t length)
{
    std::uint32_t sum = 0;
    for (std::size_t i = 0; i + 1 < length; i += 2)
        sum += static_cast<std::uint32_t>((bytes[i] << 8) | bytes[i + 1]);
    if ((length & 1) != 0)
        sum += static_cast<std::uint32_t>(bytes[length - 1] << 8);
    while ((sum >> 16) != 0)
        sum = (sum & 0xFFFF) + (sum >> 16);
    return static_cast<std::uint16_t>(~sum & 0xFFFF);
}

void Pinger::WriteEchoRequest(unsigned char request[kEchoBytes], std::uint32_t sendTime, std::uint32_t serverAddress,
                              std::uint16_t serverPort)
{
    std::memset(request, 0, kEchoBytes);
    request[0] = 8; // echo request
    // Identifier and sequence: the send time, high half first.
    request[4] = static_cast<unsigned char>(sendTime >> 24);
    request[5] = static_cast<unsigned char>(sendTime >> 16);
    request[6] = static_cast<unsigned char>(sendTime >> 8);
    request[7] = static_cast<unsigned char>(sendTime);
    std::memcpy(request + 8, &serverAddress, 4);
    std::memcpy(request + 12, &serverPort, 2);
    const std::uint16_t checksum = Checksum(request, kEchoBytes);
    request[2] = static_cast<unsigned char>(checksum >> 8);
    request[3] = static_cast<unsigned char>(checksum);
}

bool Pinger::ReadEchoReply(const unsigned char* icmp, std::size_t length, bool lowBitsOnly, Reply& reply)
{
    if (length < kEchoBytes || icmp[0] != 0 || Checksum(icmp, length) != 0)
        return false;
    reply.lowBitsOnly = lowBitsOnly;
    reply.sendTime = (std::uint32_t(icmp[4]) << 24) | (std::uint32_t(icmp[5]) << 16) | (std::uint32_t(icmp[6]) << 8) |
                     icmp[7];
    if (lowBitsOnly)
        reply.sendTime &= 0xFFFF;
    std::memcpy(&reply.serverAddress, icmp + 8, 4);
    std::memcpy(&reply.serverPort, icmp + 12, 2);
    return true;
}

} // namespace GAME
