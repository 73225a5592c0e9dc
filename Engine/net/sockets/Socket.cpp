/*
 * Gives the operations every socket shares: binding, a lock around the handle, a capped error list
 * and address look-up, and defaults for the operations a subclass may not support. It also runs
 * the optional receive thread. StartReceiveThread clears the terminate flag, starts the thread and
 * keeps a future that becomes ready when the thread's loop returns. HandleReceiveThreadTermination
 * and the destructor use that future and the flag to stop and join the thread before the object
 * goes.
 */
#include "net/sockets/Socket.h"

#include "core/system/Log.h"
#include "core/threads/Thread.h"
#include "net/NetworkErrors.h"
#include "net/link/NetworkQueue.h"
#include "net/packets/NetPacket.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <netdb.h>
#include <sys/socket.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <system_error>

namespace GAME {

Socket::Socket() = default;

// The terminate flag is set before the join so that a loop which checks it each poll period
// returns, and the join does not wait on data that may never come.
Socket::~Socket()
{
    // Subclasses end their thread when they disconnect; this only makes sure that no thread
    // outlives the object.
    if (receiveThread_.joinable()) {
        SafeSetTerminateThread(true);
        receiveThread_.join();
    }
    SetOpen(false);
}

void Socket::Update() {}

// Bind(7777, INADDR_ANY) puts htons(7777) in the port, while the address is already in network
// order and is copied as it is.
bool Socket::Bind(int port, unsigned long address)
{
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_port = htons(static_cast<std::uint16_t>(port));
    local.sin_addr.s_addr = static_cast<in_addr_t>(address);
    // The subclass's Create makes the handle on demand; if it fails, the handle stays invalid and
    // the check below reports it.
    if (SafeGetSocketHandle() == kInvalidHandle)
        Create();
    const int handle = SafeGetSocketHandle();
    if (handle == kInvalidHandle) {
        LogMessage(LOG_ERROR, "Attempt to bind unintialized socket.  Initialization failed, aborting.");
        return false;
    }
    if (bind(handle, reinterpret_cast<const sockaddr*>(&local), sizeof local) == 0) {
        SetOpen(true);
        return true;
    }
    // errno is converted at once, before inet_ntop and the log call can change it.
    const int code = NetworkErrorFromErrno(errno);
    char dotted[INET_ADDRSTRLEN] = {};
    inet_ntop(AF_INET, &local.sin_addr, dotted, sizeof dotted);
    LogMessage(LOG_ERROR, "Socket Bind Error (%s:%d) : %s", dotted, port, FormatNetworkErrorMessage(code).c_str());
    return false;
}

// Defaults for sockets that lack the operation: they report nothing done and touch no handle.
int Socket::Listen()
{
    return 0;
}

bool Socket::Accept(Socket*)
{
    return false;
}

bool Socket::Connect(const char*, int)
{
    return false;
}

void Socket::Disconnect()
{
    SetOpen(false);
}

int Socket::Send(const unsigned char*, int, int)
{
    return 0;
}

int Socket::Receive(unsigned char*, int, int)
{
    return 0;
}

std::unique_ptr<NetPacket> Socket::GetPacket()
{
    // An unthreaded socket gets null here; subclasses that read directly override this.
    return threaded_ ? GetPacketThreaded() : nullptr;
}

void Socket::ReceiveThread() {}

std::unique_ptr<NetPacket> Socket::GetPacketThreaded()
{
    return nullptr;
}

// The queue is made only once, so a later call with another size keeps the first queue, and
// turning threading off keeps it attached.
void Socket::SetThreaded(bool threaded, unsigned int queueBytes)
{
    threaded_ = threaded;
    if (threaded && queue_ == nullptr)
        queue_ = std::make_unique<NetworkQueue>(queueBytes);
}

bool Socket::StartReceiveThread(const char* failureText)
{
    // Cleared first, so a flag left set by an earlier Disconnect does not end the new loop at
    // once.
    SafeSetTerminateThread(false);
    std::promise<void> ended;
    std::future<void> endedFuture = ended.get_future();
    try {
        receiveThread_ = std::thread([this, ended = std::move(ended)]() mutable {
            SetThreadName("Receive Thread");
            ReceiveThread();
            // Set only after the loop returns, so the future being ready means the thread no
            // longer touches the socket.
            ended.set_value();
        });
    } catch (const std::system_error&) {
        LogMessage(LOG_ERROR, "%s", failureText);
        return false;
    }
    // The future is stored only once std::thread has started; on std::system_error the old future
    // is left as it was.
    receiveThreadEnded_ = std::move(endedFuture);
    return true;
}

void Socket::HandleReceiveThreadTermination()
{
    if (!receiveThread_.joinable())
        return;
    const int handle = SafeGetSocketHandle();
    if (receiveThreadEnded_.wait_for(std::chrono::milliseconds(1000)) == std::future_status::ready)
        LogMessage(LOG_INFO, "Socket Receive Thread Closed. (socket %d)\n", handle);
    else
        LogMessage(LOG_ERROR, "Wait for Socket Receieve Thread Close timed out. Forcing close. (socket %d)\n", handle);
    receiveThread_.join();
    // Left empty until StartReceiveThread stores the next thread's future.
    receiveThreadEnded_ = std::future<void>();
}

bool Socket::BuildAddress(sockaddr_in& address, const char* host, int port)
{
    address = sockaddr_in{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    if (host == nullptr)
        return false;
    if (inet_pton(AF_INET, host, &address.sin_addr) == 1)
        return true;
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_DGRAM;
    addrinfo* found = nullptr;
    if (getaddrinfo(host, nullptr, &hints, &found) != 0 || found == nullptr)
        return false;
    // The hints allow only AF_INET, so the first result is a sockaddr_in; any later results are
    // ignored.
    address.sin_addr = reinterpret_cast<const sockaddr_in*>(found->ai_addr)->sin_addr;
    freeaddrinfo(found);
    return true;
}

int Socket::SafeGetSocketHandle() const
{
    // Locked because the receive thread and diagnostics read the handle while the owner may
    // replace it.
    CriticalSectionLock lock(handleLock_);
    return handle_;
}

void Socket::SafeSetSocketHandle(int handle)
{
    CriticalSectionLock lock(handleLock_);
    handle_ = handle;
}

int Socket::GetLocalPort() const
{
    const int handle = SafeGetSocketHandle();
    if (handle == kInvalidHandle)
        return -1;
    sockaddr_in local{};
    socklen_t length = sizeof local;
    // After a Bind to port 0, this reports the port the system chose.
    if (getsockname(handle, reinterpret_cast<sockaddr*>(&local), &length) != 0)
        return -1;
    return ntohs(local.sin_port);
}

void Socket::GetErrors(std::vector<int>& errors) const
{
    CriticalSectionLock lock(errorLock_);
    errors.assign(errors_.begin(), errors_.end());
}

void Socket::ClearErrors()
{
    CriticalSectionLock lock(errorLock_);
    errors_.clear();
    errorCount_ = 0;
}

// The oldest code is dropped once 64 are listed, but the count keeps growing: after 65 errors the
// list holds 64 codes and the count is 65.
void Socket::LogError(int code)
{
    CriticalSectionLock lock(errorLock_);
    if (errors_.size() >= kMaxListedErrors)
        errors_.pop_front();
    errors_.push_back(code);
    ++errorCount_;
}

void Socket::DumpInterfaceInfo(const std::string& prefix) const
{
    ifaddrs* interfaces = nullptr;
    if (getifaddrs(&interfaces) != 0) {
        LogMessage(LOG_ERROR, "%sgetifaddrs returned error: %s", prefix.c_str(),
                   FormatNetworkErrorMessage(NetworkErrorFromErrno(errno)).c_str());
        return;
    }
    for (const ifaddrs* entry = interfaces; entry != nullptr; entry = entry->ifa_next) {
        // Only IPv4 entries that have an address are logged; the netmask is left blank when the
        // entry has none.
        if (entry->ifa_addr == nullptr || entry->ifa_addr->sa_family != AF_INET)
            continue;
        char address[INET_ADDRSTRLEN] = {};
        char netmask[INET_ADDRSTRLEN] = {};
        inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(entry->ifa_addr)->sin_addr, address, sizeof address);
        if (entry->ifa_netmask != nullptr)
            inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(entry->ifa_netmask)->sin_addr, netmask, sizeof netmask);
        LogMessage(LOG_INFO, "%sInterface:", prefix.c_str());
        LogMessage(LOG_INFO, "%s    Address: %s", prefix.c_str(), address);
        LogMessage(LOG_INFO, "%s    Netmask: %s", prefix.c_str(), netmask);
    }
    freeifaddrs(interfaces);
}

} // namespace GAME
