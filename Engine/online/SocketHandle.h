#pragma once

#include "core/EngineApi.h"

#include <netinet/in.h>

#include <cstddef>
#include <cstdint>

namespace GAME {

// Owns one socket descriptor of the online services and closes it. Datagram helpers take the
// peer as a sockaddr_in; failures are return values (PlatformSocketError gives the reason).
// Move-only; one thread at a time.
class GAME_API SocketHandle {
public:
    SocketHandle() = default;
    explicit SocketHandle(int descriptor) : descriptor_(descriptor) {}
    ~SocketHandle() { Close(); }
    SocketHandle(SocketHandle&& other) noexcept : descriptor_(other.Release()) {}
    SocketHandle& operator=(SocketHandle&& other) noexcept;
    SocketHandle(const SocketHandle&) = delete;
    SocketHandle& operator=(const SocketHandle&) = delete;

    // A new non-blocking, close-on-exec socket; invalid when the system refuses.
    static SocketHandle OpenUdp();
    static SocketHandle OpenTcp();
    // A non-blocking socket of another kind (ICMP); invalid when refused.
    static SocketHandle Open(int type, int protocol);

    bool IsValid() const { return descriptor_ >= 0; }
    int Get() const { return descriptor_; }
    void Close();
    int Release();

    // Binds to the address (network order) and port (host order).
    bool Bind(std::uint32_t address, int port);
    // The bound port in host order, or -1.
    int GetLocalPort() const;

    // The whole datagram or nothing: true when the system took all of it.
    bool SendTo(const void* data, std::size_t length, const sockaddr_in& to) const;
    // Reads one waiting datagram (cut to `capacity`); its length, or -1 when none waits or on a
    // failure.
    int ReceiveFrom(void* buffer, std::size_t capacity, sockaddr_in& from) const;

private:
    int descriptor_ = -1;
};

} // namespace GAME
