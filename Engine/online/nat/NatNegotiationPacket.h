#pragma once

#include "core/EngineApi.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace GAME {

// The datagrams of NAT negotiation. Each begins with a 12-byte header: the magic FD FC 1E 66 6A
// B2, version 2, the type and the cookie (big-endian); addresses travel in network order and
// ports big-endian. Plain functions; any thread.
enum NatPacketType : unsigned char {
    NAT_PACKET_REGISTER = 0,
    NAT_PACKET_REGISTER_ACK = 1,
    NAT_PACKET_REACHABILITY_TEST = 2,
    NAT_PACKET_REACHABILITY_REPLY = 3,
    NAT_PACKET_PEER_ADDRESS = 5,
    NAT_PACKET_PEER_ADDRESS_ACK = 6,
    NAT_PACKET_PEER_PING = 7,
};

// Which of a side's three registrations a register packet is: from the game socket to the first
// server, from the negotiation's own socket to the first server, and to the second server.
enum NatPortType : unsigned char { NAT_PORT_GAME = 0, NAT_PORT_FIRST = 1, NAT_PORT_SECOND = 2 };

constexpr std::size_t kNatHeaderBytes = 12;
// Longest datagram read; anything longer is cut to this and still read.
constexpr std::size_t kNatMaxDatagramBytes = 512;
// Longest game name a register packet carries.
constexpr std::size_t kNatMaxGameNameBytes = 63;

// The fields of one datagram, as far as its type has them.
struct NatDatagram {
    unsigned char type = 0;
    std::uint32_t cookie = 0;
    // Register and its acknowledgement.
    unsigned char portType = 0;
    unsigned char clientIndex = 0;    // register, peer-address acknowledgement
    bool usesGameSocket = false;      // register
    // Register: the sender's local address; peer address: the peer's public address; ping: the
    // sender's view of the peer. Address in network order, port in host order.
    std::uint32_t address = 0;
    std::uint16_t port = 0;
    bool heard = false;               // peer address, ping
    unsigned char failureCode = 0;    // peer address: 0 none
    bool finished = false;            // ping
    std::string_view gameName;        // register: into the parsed bytes
};

// Reads a datagram; false when it lacks the magic, is shorter than its type needs (peer address
// and ping 20 bytes, a register 22 with its name's NUL in the datagram, the rest 21) or has a
// type not listed above.
GAME_API bool ParseNatDatagram(const unsigned char* data, std::size_t length, NatDatagram& out);

// Builders: each writes one whole datagram into `out` (kNatMaxDatagramBytes of room) and
// returns its length. The game name is cut to kNatMaxGameNameBytes.
GAME_API std::size_t WriteNatRegister(unsigned char* out, std::uint32_t cookie, NatPortType portType, int clientIndex,
                                      bool usesGameSocket, std::uint32_t localAddress, std::uint16_t localPort,
                                      const char* gameName);
GAME_API std::size_t WriteNatRegisterAck(unsigned char* out, std::uint32_t cookie, unsigned char portType);
GAME_API std::size_t WriteNatReachabilityTest(unsigned char* out, std::uint32_t cookie);
GAME_API std::size_t WriteNatPeerAddress(unsigned char* out, std::uint32_t cookie, std::uint32_t address,
                                         std::uint16_t port, unsigned char failureCode);
GAME_API std::size_t WriteNatPeerAddressAck(unsigned char* out, std::uint32_t cookie, int clientIndex);
GAME_API std::size_t WriteNatPing(unsigned char* out, std::uint32_t cookie, std::uint32_t address,
                                  std::uint16_t port, bool heard, bool finished);

} // namespace GAME
