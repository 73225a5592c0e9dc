#pragma once

#include "core/EngineApi.h"
#include "core/threads/CriticalSection.h"

#include <netinet/in.h>

#include <atomic>
#include <deque>
#include <memory>
#include <string>
#include <vector>

namespace GAME {

class NetPacket;

// One socket of the engine's network code. Records the errors of its sends and receives (as
// Winsock numbers) for the connection managers, which reset a socket whose errors are fatal.
// Engine sockets are used by the main thread; the handle and the error list are locked so that
// diagnostics may read them from elsewhere.
class GAME_API Socket {
public:
    static constexpr int kInvalidHandle = -1;

    Socket();
    virtual ~Socket();
    Socket(const Socket&) = delete;
    Socket& operator=(const Socket&) = delete;

    // Makes the system socket; false when that fails.
    virtual bool Create() = 0;
    virtual void Update();
    // Binds to the port (host order) and address (network order), creating the socket first
    // when there is none; the socket is open afterwards.
    virtual bool Bind(int port, unsigned long address);
    virtual int Listen();
    virtual bool Accept(Socket* client);
    virtual bool Connect(const char* host, int port);
    virtual void Disconnect();
    virtual int Send(const unsigned char* data, int length, int flags);
    virtual int Receive(unsigned char* data, int length, int flags);
    // The next received packet (the caller owns it), or null.
    virtual std::unique_ptr<NetPacket> GetPacket();

    // Dotted text, or else a host-name look-up; the port in host order.
    static bool BuildAddress(sockaddr_in& address, const char* host, int port);

    void SetRemoteAddress(const sockaddr_in& address) { remoteAddress_ = address; }
    const sockaddr_in* GetRemoteAddress() const { return &remoteAddress_; }
    void SetNetworkLogging(bool enabled) { logging_ = enabled; }
    bool IsOpen() const { return open_; }

    int SafeGetSocketHandle() const;
    void SafeSetSocketHandle(int handle);
    // The port the socket is bound to (host order), or -1.
    int GetLocalPort() const;

    // Errors are all counted; the list keeps the newest kMaxListedErrors codes.
    static constexpr std::size_t kMaxListedErrors = 64;
    int GetErrorCount() const { return errorCount_.load(); }
    void GetErrors(std::vector<int>& errors) const;
    void ClearErrors();
    void LogError(int code);

    // Logs the machine's IPv4 interfaces, each line starting with the prefix.
    void DumpInterfaceInfo(const std::string& prefix) const;

protected:
    void SetOpen(bool open) { open_ = open; }
    bool IsLogging() const { return logging_; }

private:
    mutable CriticalSection handleLock_;
    int handle_ = kInvalidHandle;
    sockaddr_in remoteAddress_{};
    bool logging_ = false;
    bool open_ = false;
    std::atomic<int> errorCount_{0};
    mutable CriticalSection errorLock_;
    std::deque<int> errors_;
};

} // namespace GAME
