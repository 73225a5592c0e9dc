#pragma once

#include "core/EngineApi.h"

#include <netinet/in.h>

#include <cstddef>
#include <cstdint>

namespace GAME {

// Socket helpers of the online services over POSIX sockets. Descriptors are plain ints (-1 for
// none); readiness is asked with poll, which has no limit on descriptor numbers. Main thread.

// Sockets need no start-up on this platform: the call succeeds (0) and only counts, so that
// PlatformSocketCleanup can tell a balanced cleanup (0) from one without a start-up (-1). Any
// thread.
GAME_API int PlatformSocketStartup();
GAME_API int PlatformSocketCleanup();
// Start-ups not yet balanced by a cleanup.
GAME_API int PlatformSocketStartupCount();

// The reason of the last failed socket call, as a Winsock error number (10035 would block,
// 10036 in progress, 10054 reset, ...).
GAME_API int PlatformSocketError();

// 1 on success, 0 on failure.
GAME_API int SocketSetBlocking(int socket, bool blocking);
GAME_API int SocketSetReceiveBuffer(int socket, int bytes);
// Asks, without waiting, whether the socket is readable, writable or failed; each flag whose
// pointer is not null is set to 1 or 0. Returns poll's result (-1 on error, flags untouched).
GAME_API int SocketPoll(int socket, int* readable, int* writable, int* failed);
// Whether a datagram or stream bytes (or an end of stream) wait; false on error.
GAME_API bool SocketCanRead(int socket);

// The machine's IPv4 addresses (network order) on interfaces that are up, loopback excepted, in
// interface order; at most `capacity` are stored. Returns how many were stored.
GAME_API int GetLocalHostAddresses(std::uint32_t* addresses, int capacity);
// 10.0.0.0/8, 172.16.0.0/12 and 192.168.0.0/16; the address in network order.
GAME_API bool IsPrivateIPv4(std::uint32_t address);

// A dotted address, or else the first IPv4 address of a host-name look-up (which blocks);
// false when neither gives one. The address comes out in network order.
GAME_API bool ResolveIPv4(const char* host, std::uint32_t& address);
// The address (network order) and port (host order) as a socket address.
GAME_API sockaddr_in MakeSocketAddress(std::uint32_t address, int port);
// Whether two socket addresses name the same IPv4 address and port.
GAME_API bool SameEndpoint(const sockaddr_in& first, const sockaddr_in& second);
// Dotted text of an address in network order, into a buffer of at least 16 bytes.
GAME_API const char* FormatIPv4(std::uint32_t address, char* out, std::size_t outBytes);

} // namespace GAME
