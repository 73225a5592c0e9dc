#pragma once

#include "core/EngineApi.h"

#include <cstdint>
#include <string>

namespace GAME {

// Settings of the network code, with the protocol's defaults. Ports and addresses are settings
// so that a server and a client can run on one machine; the limits bound what a hostile peer
// can make a link hold. Plain value; read by the thread that owns the network objects.
struct GAME_API NetworkSettings {
    int controlPort = 42800;
    int firstLinkPort = 49152;
    std::string broadcastAddress = "255.255.255.255";
    // Dotted IPv4 text; empty means the machine's first non-loopback IPv4 address.
    std::string localAddress;

    // Largest datagram a link sends whole; larger ones go as fragments. The largest UDP payload
    // over IPv4 is 65507 bytes.
    unsigned int mtu = 65507;
    // Largest packet a link sends or joins from fragments.
    unsigned int maxAssembledPacketBytes = 1024 * 1024;
    unsigned int maxOpenFragmentSets = 16;
    int fragmentSetTimeoutMs = 4000;
    // In-band sequence numbers this far or further beyond the last delivered one are dropped.
    unsigned int maxSequenceAhead = 4096;
    // Datagrams read from one socket in one update; the rest wait for the next frame.
    unsigned int maxDatagramsPerUpdate = 512;

    // The text whose MD5 digest is the key every peer shares before the key exchange; all peers
    // must use the same.
    std::string defaultKeyText = "GAME*LINK!";

    // The local address in network byte order: localAddress when set and valid, else the first
    // non-loopback IPv4 address of the machine's interfaces, else 127.0.0.1.
    std::uint32_t GetLocalAddress() const;
};

} // namespace GAME
