#pragma once

#include "core/EngineApi.h"
#include "core/threads/CriticalSection.h"

#include <netinet/in.h>

#include <atomic>
#include <deque>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace GAME {

class NetPacket;
class NetworkQueue;

// One socket of the engine's network code. Records the errors of its sends and receives (as
// Winsock numbers) for the connection managers, which reset a socket whose errors are fatal.
// Engine sockets are used by the main thread; the handle and the error list are locked so that
// diagnostics may read them from elsewhere.
//
// A socket can instead be read through a receive thread of its own, which fills a queue that
// GetPacket (or the owner) takes from; the engine keeps that threaded flag off in every socket it
// makes. The thread reads the handle, the flags and the error list only; everything else stays
// with the owner's thread.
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
    // The next received packet (the caller owns it), or null: from the receive queue when the
    // socket is threaded, else from the socket.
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

    // Selects the threaded receive path, attaching a receive queue of `queueBytes` when the socket
    // has none; set it before the thread starts (Accept or Connect). Owner's thread.
    static constexpr unsigned int kDefaultQueueBytes = 1u << 20;
    void SetThreaded(bool threaded, unsigned int queueBytes = kDefaultQueueBytes);
    bool IsThreaded() const { return threaded_; }
    NetworkQueue* GetReceiveQueue() const { return queue_.get(); }
    bool HasReceiveThread() const { return receiveThread_.joinable(); }

    bool SafeGetTerminateThread() const { return terminateThread_.load(); }
    void SafeSetTerminateThread(bool terminate) { terminateThread_.store(terminate); }
    bool SafeGetShutdownFlag() const { return shutDown_.load(); }
    void SafeSetShutdownFlag(bool shutDown) { shutDown_.store(shutDown); }
    bool IsShutDown() const { return SafeGetShutdownFlag(); }

    // Waits up to a second for the receive thread to end and logs how it went. A thread that
    // has not ended by then is still waited for: it uses this socket, so letting it run on
    // would let it outlive the object.
    void HandleReceiveThreadTermination();

protected:
    void SetOpen(bool open) { open_ = open; }
    bool IsLogging() const { return logging_; }

    // The loop of the receive thread; it must end soon after the terminate flag is set.
    virtual void ReceiveThread();
    // The next packet of the receive queue, or null.
    virtual std::unique_ptr<NetPacket> GetPacketThreaded();
    // Starts the receive thread (named "Receive Thread") with the terminate flag cleared; false,
    // with `failureText` logged, when it cannot start. The caller checks that none runs.
    bool StartReceiveThread(const char* failureText);
    // How long a receive loop waits for data before it looks at the terminate flag again.
    static constexpr int kReceivePollMilliseconds = 20;

private:
    mutable CriticalSection handleLock_;
    int handle_ = kInvalidHandle;
    sockaddr_in remoteAddress_{};
    bool logging_ = false;
    bool open_ = false;
    std::atomic<int> errorCount_{0};
    mutable CriticalSection errorLock_;
    std::deque<int> errors_;

    bool threaded_ = false;
    std::unique_ptr<NetworkQueue> queue_;
    std::atomic<bool> terminateThread_{false};
    std::atomic<bool> shutDown_{false};
    std::thread receiveThread_;
    std::future<void> receiveThreadEnded_; // ready when the thread's loop has returned
};

} // namespace GAME
