/*
 * Wraps POSIX socket calls for the online services: a start-up counter for code written around a
 * start-up and cleanup pair, descriptor settings through fcntl and setsockopt, zero-wait readiness
 * checks through poll, and IPv4 address listing, classification, resolution and formatting. Only
 * the counter is state.
 */
#include "online/PlatformSocket.h"

#include "net/NetworkErrors.h"
#include "net/sockets/Socket.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <poll.h>
#include <sys/socket.h>

#include <atomic>
#include <cerrno>

namespace GAME {

namespace {

std::atomic<int> startups{0};

} // namespace

int PlatformSocketStartup()
{
    startups.fetch_add(1, std::memory_order_relaxed);
    return 0;
}

int PlatformSocketCleanup()
{
    int count = startups.load(std::memory_order_relaxed);
    // compare_exchange_weak reloads count when another thread changed it, so the loop decrements
    // only a positive value and never takes the counter below 0.
    do {
        if (count == 0)
            return -1;
    } while (!startups.compare_exchange_weak(count, count - 1, std::memory_order_relaxed));
    return 0;
}

int PlatformSocketStartupCount()
{
    return startups.load(std::memory_order_relaxed);
}

int PlatformSocketError()
{
    return NetworkErrorFromErrno(errno);
}

int SocketSetBlocking(int socket, bool blocking)
{
    const int flags = fcntl(socket, F_GETFL, 0);
    if (flags < 0)
        return 0;
    const int wanted = blocking ? (flags & ~O_NONBLOCK) : (flags | O_NONBLOCK);
    return fcntl(socket, F_SETFL, wanted) == 0 ? 1 : 0;
}

int SocketSetReceiveBuffer(int socket, int bytes)
{
    return setsockopt(socket, SOL_SOCKET, SO_RCVBUF, &bytes, sizeof bytes) == 0 ? 1 : 0;
}

int SocketPoll(int socket, int* readable, int* writable, int* failed)
{
    pollfd entry{};
    entry.fd = socket;
    if (readable != nullptr)
        entry.events |= POLLIN;
    if (writable != nullptr)
        entry.events |= POLLOUT;
    // A timeout of 0 returns at once; a result of 0 leaves revents empty, so every asked flag
    // comes out 0, and POLLHUP is reported as readable so that a peer's close is read as the end
    // of the stream.
    const int result = poll(&entry, 1, 0);
    if (result < 0)
        return result;
    // A failed connect shows as writable with an error pending; POLLERR and POLLHUP come
    // whether asked for or not.
    if (readable != nullptr)
        *readable = (entry.revents & (POLLIN | POLLHUP)) != 0 ? 1 : 0;
    if (writable != nullptr)
        *writable = (entry.revents & POLLOUT) != 0 ? 1 : 0;
    if (failed != nullptr)
        *failed = (entry.revents & (POLLERR | POLLNVAL)) != 0 ? 1 : 0;
    return result;
}

bool SocketCanRead(int socket)
{
    int readable = 0;
    return SocketPoll(socket, &readable, nullptr, nullptr) == 1 && readable == 1;
}

int GetLocalHostAddresses(std::uint32_t* addresses, int capacity)
{
    ifaddrs* interfaces = nullptr;
    if (capacity <= 0 || getifaddrs(&interfaces) != 0)
        return 0;
    int stored = 0;
    for (const ifaddrs* entry = interfaces; entry != nullptr && stored < capacity; entry = entry->ifa_next) {
        // Entries can lack an address, and entries of other families such as IPv6 are skipped.
        if (entry->ifa_addr == nullptr || entry->ifa_addr->sa_family != AF_INET)
            continue;
        if ((entry->ifa_flags & IFF_UP) == 0 || (entry->ifa_flags & IFF_LOOPBACK) != 0)
            continue;
        addresses[stored++] = reinterpret_cast<const sockaddr_in*>(entry->ifa_addr)->sin_addr.s_addr;
    }
    freeifaddrs(interfaces);
    return stored;
}

bool IsPrivateIPv4(std::uint32_t address)
{
    const auto* bytes = reinterpret_cast<const unsigned char*>(&address);
    return bytes[0] == 10 || (bytes[0] == 172 && bytes[1] >= 16 && bytes[1] <= 31) ||
           (bytes[0] == 192 && bytes[1] == 168);
}

bool ResolveIPv4(const char* host, std::uint32_t& address)
{
    sockaddr_in resolved{};
    // An empty name is rejected before any look-up; port 0 is passed because only the address is
    // kept.
    if (host == nullptr || *host == '\0' || !Socket::BuildAddress(resolved, host, 0))
        return false;
    address = resolved.sin_addr.s_addr;
    return true;
}

sockaddr_in MakeSocketAddress(std::uint32_t address, int port)
{
    sockaddr_in result{};
    result.sin_family = AF_INET;
    result.sin_addr.s_addr = address;
    result.sin_port = htons(static_cast<std::uint16_t>(port));
    return result;
}

bool SameEndpoint(const sockaddr_in& first, const sockaddr_in& second)
{
    return first.sin_addr.s_addr == second.sin_addr.s_addr && first.sin_port == second.sin_port;
}

const char* FormatIPv4(std::uint32_t address, char* out, std::size_t outBytes)
{
    in_addr value{};
    value.s_addr = address;
    // A zero-sized buffer is returned untouched, since there is no room even for the terminator.
    if (outBytes == 0)
        return out;
    // inet_ntop fails when the text and its NUL do not fit, and the buffer is then left empty.
    if (inet_ntop(AF_INET, &value, out, static_cast<socklen_t>(outBytes)) == nullptr)
        out[0] = '\0';
    return out;
}

} // namespace GAME
