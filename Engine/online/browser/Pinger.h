#pragma once

#include "core/EngineApi.h"
#include "online/PlatformMemory.h"

#include <cstddef>
#include <cstdint>
#include <memory>

namespace GAME {

// How the server browser measures a server's round trip: ICMP echo requests of 14 bytes (type 8,
// code 0, checksum, the 32-bit send time as identifier and sequence, the server's public address
// and port) and their replies. A back end sends requests and hands back replies that passed the
// length, type and checksum checks; the browser matches them to its records. Main thread.
class GAME_API Pinger : public PlatformAllocated {
public:
    static constexpr std::size_t kEchoBytes = 14;

    virtual ~Pinger() = default;
    // Sends an echo request to the address (network order).
    virtual bool Send(std::uint32_t address, std::uint32_t sendTime, std::uint32_t serverAddress,
                      std::uint16_t serverPort) = 0;
    // One waiting echo reply: its sender, the time it carries (the low 16 bits only when the
    // system rewrote the identifier, as ping sockets do), and the echoed address and port. False
    // when none waits.
    struct Reply {
        std::uint32_t from = 0;
        std::uint32_t sendTime = 0;
        bool lowBitsOnly = false;
        std::uint32_t serverAddress = 0;
        std::uint16_t serverPort = 0;
    };
    virtual bool Receive(Reply& reply) = 0;

    // A raw ICMP socket when the process may open one, else a ping socket when the system allows
    // it for this user, else null (pings then fail at once).
    static std::unique_ptr<Pinger> Open();

    // The Internet checksum of the bytes.
    static std::uint16_t Checksum(const unsigned char* bytes, std::size_t length);
    // Checks an ICMP message (the IP header already taken off): an echo reply of at least 14
    // bytes with a right checksum. Fills the reply's fields but `from`.
    static bool ReadEchoReply(const unsigned char* icmp, std::size_t length, bool lowBitsOnly, Reply& reply);
    // The 14-byte request.
    static void WriteEchoRequest(unsigned char request[kEchoBytes], std::uint32_t sendTime, std::uint32_t serverAddress,
                                 std::uint16_t serverPort);
};

} // namespace GAME
