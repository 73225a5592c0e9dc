/*
 * Builds and parses the negotiation datagrams at fixed byte offsets. Every builder starts from
 * Begin, which zero-fills the whole datagram and writes the shared header; it then sets only its
 * own type's fields, so anything left unset reads as zero. ParseNatDatagram checks the magic and
 * the minimum length for the type, then fills a NatDatagram with the fields that type carries.
 * Addresses are copied byte for byte in network order, while the cookie and ports go between
 * big-endian bytes and host order.
 */
#include "online/nat/NatNegotiationPacket.h"

#include <cstring>

namespace GAME {

namespace {

constexpr unsigned char kMagic[] = {0xFD, 0xFC, 0x1E, 0x66, 0x6A, 0xB2};
constexpr unsigned char kVersion = 2;
// Layout: bytes 12-15 address, 16-17 port, 18 heard flag, 19 failure code or finished flag.
constexpr std::size_t kShortBytes = 20; // peer address, ping
// Fields only at 12 (port type) and 13 (client index); bytes 14 to 20 stay zero.
constexpr std::size_t kLongBytes = 21;  // acknowledgements, reachability
// Register layout: 12 port type, 13 client index, 14 game-socket flag, 15-18 address, 19-20 port,
// then the game name and its NUL from 21.
constexpr std::size_t kRegisterFixedBytes = 21;

// Example: bytes 00 00 01 02 give 258.
std::uint32_t ReadBigEndian32(const unsigned char* bytes)
{
    return (std::uint32_t(bytes[0]) << 24) | (std::uint32_t(bytes[1]) << 16) | (std::uint32_t(bytes[2]) << 8) |
           std::uint32_t(bytes[3]);
}

// No byte swap: the four bytes keep the order they were sent in, so the value stays in network
// order, like a sockaddr_in address.
std::uint32_t ReadAddress(const unsigned char* bytes)
{
    std::uint32_t address = 0;
    std::memcpy(&address, bytes, 4);
    return address;
}

std::uint16_t ReadBigEndian16(const unsigned char* bytes)
{
    return static_cast<std::uint16_t>((bytes[0] << 8) | bytes[1]);
}

// The header, then zeroes up to `length`.
std::size_t Begin(unsigned char* out, unsigned char type, std::uint32_t cookie, std::size_t length)
{
    // Zero-filling first leaves every field a builder does not set at 0, e.g. the heard byte of a
    // peer address packet.
    std::memset(out, 0, length);
    std::memcpy(out, kMagic, sizeof kMagic);
    out[6] = kVersion;
    out[7] = type;
    // Most significant byte first: cookie 0x01020304 becomes 01 02 03 04 at offsets 8 to 11.
    out[8] = static_cast<unsigned char>(cookie >> 24);
    out[9] = static_cast<unsigned char>(cookie >> 16);
    out[10] = static_cast<unsigned char>(cookie >> 8);
    out[11] = static_cast<unsigned char>(cookie);
    return length;
}

void WriteAddressAndPort(unsigned char* out, std::uint32_t address, std::uint16_t port)
{
    // The address bytes go out as stored; the port goes high byte first, so 6500 (0x1964) becomes
    // 19 64.
    std::memcpy(out, &address, 4);
    out[4] = static_cast<unsigned char>(port >> 8);
    out[5] = static_cast<unsigned char>(port);
}

} // namespace

bool ParseNatDatagram(const unsigned char* data, std::size_t length, NatDatagram& out)
{
    if (data == nullptr || length < kNatHeaderBytes || std::memcmp(data, kMagic, sizeof kMagic) != 0)
        return false;
    // Reset, so that fields the type does not carry hold their defaults and not values from an
    // earlier parse.
    out = NatDatagram{};
    out.type = data[7];
    out.cookie = ReadBigEndian32(data + 8);
    switch (out.type) {
    case NAT_PACKET_REGISTER: {
        // At least one name byte, the NUL of an empty name, is needed: 22 bytes.
        if (length < kRegisterFixedBytes + 1)
            return false;
        const auto* name = reinterpret_cast<const char*>(data + kRegisterFixedBytes);
        // The name must end with a NUL inside the datagram, and bytes after it are ignored; 25
        // bytes ending in 'a', 'b', 'c', 0 give the name "abc".
        const void* end = std::memchr(name, '\0', length - kRegisterFixedBytes);
        if (end == nullptr)
            return false;
        out.portType = data[12];
        out.clientIndex = data[13];
        out.usesGameSocket = data[14] != 0;
        out.address = ReadAddress(data + 15);
        out.port = ReadBigEndian16(data + 19);
        // The view points into `data`, so it is valid only while the caller's buffer is.
        out.gameName = std::string_view(name, static_cast<std::size_t>(static_cast<const char*>(end) - name));
        return true;
    }
    case NAT_PACKET_REGISTER_ACK:
    case NAT_PACKET_REACHABILITY_TEST:
    case NAT_PACKET_REACHABILITY_REPLY:
    case NAT_PACKET_PEER_ADDRESS_ACK:
        if (length < kLongBytes)
            return false;
        out.portType = data[12];
        out.clientIndex = data[13];
        return true;
    case NAT_PACKET_PEER_ADDRESS:
    case NAT_PACKET_PEER_PING:
        if (length < kShortBytes)
            return false;
        out.address = ReadAddress(data + 12);
        out.port = ReadBigEndian16(data + 16);
        out.heard = data[18] != 0;
        if (out.type == NAT_PACKET_PEER_ADDRESS)
            out.failureCode = data[19];
        else
            out.finished = data[19] != 0;
        return true;
    default:
        return false;
    }
}

std::size_t WriteNatRegister(unsigned char* out, std::uint32_t cookie, NatPortType portType, int clientIndex,
                             bool usesGameSocket, std::uint32_t localAddress, std::uint16_t localPort,
                             const char* gameName)
{
    // strnlen caps the name at 63 bytes. A longer name is cut without its own NUL, and the zero
    // fill supplies it at offset 84, giving an 85-byte datagram.
    const std::size_t nameLength = gameName != nullptr ? strnlen(gameName, kNatMaxGameNameBytes) : 0;
    // The fixed part, the name and its NUL: 21 + 3 + 1 = 25 for "abc", and 22 with no name.
    const std::size_t length = Begin(out, NAT_PACKET_REGISTER, cookie, kRegisterFixedBytes + nameLength + 1);
    out[12] = portType;
    out[13] = static_cast<unsigned char>(clientIndex);
    out[14] = usesGameSocket ? 1 : 0;
    WriteAddressAndPort(out + 15, localAddress, localPort);
    if (nameLength > 0)
        std::memcpy(out + kRegisterFixedBytes, gameName, nameLength);
    return length;
}

std::size_t WriteNatRegisterAck(unsigned char* out, std::uint32_t cookie, unsigned char portType)
{
    const std::size_t length = Begin(out, NAT_PACKET_REGISTER_ACK, cookie, kLongBytes);
    out[12] = portType;
    return length;
}

std::size_t WriteNatReachabilityTest(unsigned char* out, std::uint32_t cookie)
{
    return Begin(out, NAT_PACKET_REACHABILITY_TEST, cookie, kLongBytes);
}

std::size_t WriteNatPeerAddress(unsigned char* out, std::uint32_t cookie, std::uint32_t address, std::uint16_t port,
                                unsigned char failureCode)
{
    const std::size_t length = Begin(out, NAT_PACKET_PEER_ADDRESS, cookie, kShortBytes);
    WriteAddressAndPort(out + 12, address, port);
    out[19] = failureCode;
    return length;
}

std::size_t WriteNatPeerAddressAck(unsigned char* out, std::uint32_t cookie, int clientIndex)
{
    const std::size_t length = Begin(out, NAT_PACKET_PEER_ADDRESS_ACK, cookie, kLongBytes);
    // Only the client index is set; the port-type byte stays 0.
    out[13] = static_cast<unsigned char>(clientIndex);
    return length;
}

std::size_t WriteNatPing(unsigned char* out, std::uint32_t cookie, std::uint32_t address, std::uint16_t port,
                         bool heard, bool finished)
{
    const std::size_t length = Begin(out, NAT_PACKET_PEER_PING, cookie, kShortBytes);
    WriteAddressAndPort(out + 12, address, port);
    out[18] = heard ? 1 : 0;
    out[19] = finished ? 1 : 0;
    return length;
}

} // namespace GAME
