#pragma once

#include "core/EngineApi.h"

#include <cstdint>
#include <string>

namespace GAME {

// Settings of the network code, with the protocol's defaults. Ports and addresses are settings
// so that a server and a client can run on one machine; the limits bound what a hostile peer
// can make a link hold. Plain value; read by the thread that owns the network objects.
struct GAME_API NetworkSettings {
    // The control socket's own port (0: any free port).
    int controlPort = 42800;
    // The port servers listen on for LAN queries: where a client's query goes.
    int lanQueryPort = 42800;
    // Links are bound from this port upward (0: any free port).
    int firstLinkPort = 49152;
    std::string broadcastAddress = "255.255.255.255";
    // A hosted Internet game answers queries from the first free port from this one on (0: any
    // free port), on this dotted address (empty: every address).
    int reportingBasePort = 42801;
    std::string reportingAddress;
    // Dotted IPv4 text; empty means the machine's first non-loopback IPv4 address.
    std::string localAddress;

    // Largest datagram a link sends whole; larger ones go as fragments. The largest UDP payload
    // over IPv4 is 65507 bytes.
    unsigned int mtu = 65507;
    // Largest packet a link sends or joins from fragments.
    unsigned int maxAssembledPacketBytes = 1024 * 1024;
    unsigned int maxOpenFragmentSets = 16;
    // A packet's fragments are kept while they keep coming, over as many passes as it takes; a set
    // that took no fragment for this long is dropped (never sooner than twice the longest
    // retransmit time-out, the longest a request for the next pass may wait).
    int fragmentSetTimeoutMs = 10000;
    // In-band sequence numbers this far or further beyond the last delivered one are dropped.
    unsigned int maxSequenceAhead = 4096;
    // Datagrams read from one socket in one update; the rest wait for the next frame.
    unsigned int maxDatagramsPerUpdate = 512;

    // Loss recovery follows the measured round trip: the time-out is the smoothed round trip plus
    // four deviations, doubled for each unanswered attempt and kept within these bounds.
    int initialRetransmitTimeoutMs = 800;
    int minRetransmitTimeoutUs = 200;
    int maxRetransmitTimeoutMs = 4000;
    // A kept out-of-band packet is sent once more after the time-out, never later than this.
    int maxOutOfBandResendTimeoutMs = 800;

    // In-band packets in flight (sent, not yet acknowledged); the rest wait in the link's queue.
    // The byte limit keeps a window within the peer's socket buffer.
    unsigned int initialWindowPackets = 32;
    unsigned int minWindowPackets = 16;
    unsigned int maxWindowPackets = 128;
    unsigned int maxWindowBytes = 96 * 1024;

    // What one link may hold: bytes the peer sent ahead of a gap (stored packets and open fragment
    // sets), and bytes of its own waiting to go or to be acknowledged. A peer past either limit is
    // dropped.
    unsigned int maxBufferedReceiveBytes = 8 * 1024 * 1024;
    unsigned int maxBufferedSendBytes = 32 * 1024 * 1024;
    // Answering a connect request costs a key exchange, and anyone can send requests: a server
    // does at most this many steps of an exchange (a key pair, a shared secret, a host's link) in
    // one frame, and starts one exchange per source address within the interval.
    unsigned int maxKeyExchangesPerFrame = 1;
    // Each request or query on the server's control socket costs an answer (a system call, which
    // on loopback also carries the datagram to its receiver: up to half a millisecond), so a burst
    // of them is spread over frames: the rest wait in the socket for the next update.
    unsigned int maxControlPacketsPerUpdate = 4;
    int keyExchangeIntervalMs = 500;
    // Bytes resent for one resend request (at least one packet) and in one frame.
    unsigned int maxResendBytesPerRequest = 64 * 1024;
    unsigned int maxResendBytesPerFrame = 256 * 1024;

    // The text whose MD5 digest is the key every peer shares before the key exchange; all peers
    // must use the same.
    std::string defaultKeyText = "GAME*LINK!";

    // The local address in network byte order: localAddress when set and valid, else the first
    // non-loopback IPv4 address of the machine's interfaces, else 127.0.0.1.
    std::uint32_t GetLocalAddress() const;
};

} // namespace GAME
