/*
 * Wraps one descriptor so it is closed exactly once. Ownership passes through moves and Release,
 * and every operation first checks for the -1 that marks an empty handle. Open creates the socket,
 * Bind names it, and SendTo and ReceiveFrom move whole datagrams, each reporting failure through
 * its return value.
 */
#include "online/SocketHandle.h"

#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <utility>

namespace GAME {

SocketHandle& SocketHandle::operator=(SocketHandle&& other) noexcept
{
    // The self-move guard matters because Close runs before the descriptor is taken; without it,
    // moving a handle into itself would close its own socket.
    if (this != &other) {
        Close();
        descriptor_ = other.Release();
    }
    return *this;
}

SocketHandle SocketHandle::Open(int type, int protocol)
{
    // When socket fails it returns -1, which the constructor stores, so the handle comes back
    // invalid rather than throwing.
    return SocketHandle(socket(AF_INET, type | SOCK_NONBLOCK | SOCK_CLOEXEC, protocol));
}

SocketHandle SocketHandle::OpenUdp()
{
    return Open(SOCK_DGRAM, IPPROTO_UDP);
}

SocketHandle SocketHandle::OpenTcp()
{
    return Open(SOCK_STREAM, IPPROTO_TCP);
}

void SocketHandle::Close()
{
    // Setting -1 afterwards makes a second Close, or the destructor after Close, do nothing.
    if (descriptor_ >= 0)
        close(descriptor_);
    descriptor_ = -1;
}

int SocketHandle::Release()
{
    // The handle no longer closes the descriptor; the caller owns it. An empty handle yields -1.
    return std::exchange(descriptor_, -1);
}

bool SocketHandle::Bind(std::uint32_t address, int port)
{
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_addr.s_addr = address;
    local.sin_port = htons(static_cast<std::uint16_t>(port));
    return IsValid() && bind(descriptor_, reinterpret_cast<const sockaddr*>(&local), sizeof local) == 0;
}

int SocketHandle::GetLocalPort() const
{
    sockaddr_in local{};
    socklen_t length = sizeof local;
    if (!IsValid() || getsockname(descriptor_, reinterpret_cast<sockaddr*>(&local), &length) != 0)
        return -1;
    return ntohs(local.sin_port);
}

bool SocketHandle::SendTo(const void* data, std::size_t length, const sockaddr_in& to) const
{
    if (!IsValid())
        return false;
    // MSG_NOSIGNAL keeps a failed send from raising SIGPIPE. A short count is treated as failure,
    // just like an error.
    const ssize_t sent = sendto(descriptor_, data, length, MSG_NOSIGNAL, reinterpret_cast<const sockaddr*>(&to), sizeof to);
    return sent >= 0 && static_cast<std::size_t>(sent) == length;
}

int SocketHandle::ReceiveFrom(void* buffer, std::size_t capacity, sockaddr_in& from) const
{
    if (!IsValid())
        return -1;
    socklen_t fromLength = sizeof from;
    // Clearing the peer first means a failed receive leaves no address from an earlier call. An
    // empty datagram returns 0, which is distinct from the -1 of failure.
    from = sockaddr_in{};
    const ssize_t got = recvfrom(descriptor_, buffer, capacity, 0, reinterpret_cast<sockaddr*>(&from), &fromLength);
    return got < 0 ? -1 : static_cast<int>(got);
}

} // namespace GAME
