/*
 * Gives a blocking TCP socket whose incoming bytes a receive thread moves into the receive queue.
 * Create makes the handle; Connect, or Accept on a listening socket, opens the connection and
 * starts the thread with a queue attached. The thread polls in short waits, reads up to 64 KiB at
 * a time and queues each read behind its 4-byte length. Disconnect shuts the sending side, stops
 * and joins the thread, and only then closes the handle.
 */
#include "net/sockets/TcpSocket.h"

#include "core/system/Log.h"
#include "net/NetworkErrors.h"
#include "net/link/NetworkQueue.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <vector>

namespace GAME {

namespace {

// Reads errno, so it must be called before any other call can change it.
std::string LastErrorText()
{
    return FormatNetworkErrorMessage(NetworkErrorFromErrno(errno));
}

} // namespace

TcpSocket::TcpSocket() = default;

TcpSocket::~TcpSocket()
{
    Disconnect();
}

bool TcpSocket::Create()
{
    const int handle = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, IPPROTO_TCP);
    if (handle < 0) {
        LogMessage(LOG_ERROR, "TCP socket creation failed: %s", LastErrorText().c_str());
        return false;
    }
    SafeSetSocketHandle(handle);
    // Cleared so that Disconnect shuts the new handle's sending side down.
    SafeSetShutdownFlag(false);
    return true;
}

int TcpSocket::Listen()
{
    // The system holds the backlog to its own limit.
    return listen(SafeGetSocketHandle(), 0x7FFFFFFF);
}

bool TcpSocket::StartThread(const char* failureText)
{
    // A socket without a queue gets the default 1 MB queue and the threaded flag; one that already
    // has a queue keeps its flag as it is.
    if (GetReceiveQueue() == nullptr)
        SetThreaded(true);
    return StartReceiveThread(failureText);
}

bool TcpSocket::Accept(Socket* client)
{
    if (client == nullptr)
        return false;
    sockaddr_in remote{};
    socklen_t length = sizeof remote;
    const int handle = accept4(SafeGetSocketHandle(), reinterpret_cast<sockaddr*>(&remote), &length, SOCK_CLOEXEC);
    if (handle < 0)
        return false;
    client->SafeSetSocketHandle(handle);
    client->SafeSetShutdownFlag(false);
    client->SetRemoteAddress(remote);
    // The cast is needed because SetOpen and StartThread can only be called on a TcpSocket, not
    // through a Socket pointer. The client keeps the accepted handle and the call returns true
    // even when no thread is started.
    auto* tcpClient = dynamic_cast<TcpSocket*>(client);
    if (tcpClient == nullptr || client->HasReceiveThread()) {
        LogMessage(LOG_ERROR, "Error creating receive thread");
        return true;
    }
    tcpClient->SetOpen(true);
    tcpClient->StartThread("Server receive thread creation failed\n");
    return true;
}

bool TcpSocket::Connect(const char* host, int port)
{
    if (SafeGetSocketHandle() == kInvalidHandle && !Create())
        return false;
    sockaddr_in address{};
    if (!BuildAddress(address, host, port) ||
        connect(SafeGetSocketHandle(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        LogMessage(LOG_ERROR, "TCP Socket Connect Error: %s\n", LastErrorText().c_str());
        // Closes the handle, so the next Connect creates a fresh socket.
        Disconnect();
        return false;
    }
    SetRemoteAddress(address);
    SetOpen(true);
    if (HasReceiveThread()) {
        LogMessage(LOG_ERROR, "Receive Thread already running\n");
        return true;
    }
    StartThread("Client receive thread creation failed\n");
    return true;
}

void TcpSocket::Disconnect()
{
    SetOpen(false);
    const int handle = SafeGetSocketHandle();
    if (handle != kInvalidHandle && !IsShutDown()) {
        // SHUT_WR tells the peer that no more data will come. The flag keeps this from happening
        // twice, since the thread also shuts down when the peer closes first.
        shutdown(handle, SHUT_WR);
        SafeSetShutdownFlag(true);
    }
    // The thread would end when the peer closes too; it is not left waiting for that.
    if (HasReceiveThread()) {
        SafeSetTerminateThread(true);
        // The thread is joined before close so that its poll and recv never use a handle number
        // the system may already have handed to another socket.
        HandleReceiveThreadTermination();
    }
    if (handle != kInvalidHandle)
        close(handle);
    // With the handle invalid, a second Disconnect (for example from the destructor) only marks
    // the socket closed again.
    SafeSetSocketHandle(kInvalidHandle);
}

int TcpSocket::Send(const unsigned char* data, int length, int flags)
{
    // MSG_NOSIGNAL makes a send to a closed peer fail with EPIPE instead of raising SIGPIPE.
    const ssize_t sent = send(SafeGetSocketHandle(), data, static_cast<size_t>(length), flags | MSG_NOSIGNAL);
    if (sent < 0) {
        const int code = NetworkErrorFromErrno(errno);
        LogMessage(LOG_ERROR, "TCP Send Error: %s", FormatNetworkErrorMessage(code).c_str());
        LogError(code);
        return -1;
    }
    return static_cast<int>(sent);
}

int TcpSocket::Receive(unsigned char* data, int length, int flags)
{
    // The raw recv result: the byte count, 0 when the peer closed, -1 on error, with nothing
    // logged.
    return static_cast<int>(recv(SafeGetSocketHandle(), data, static_cast<size_t>(length), flags));
}

void TcpSocket::ReceiveThread()
{
    NetworkQueue* queue = GetReceiveQueue();
    const int handle = SafeGetSocketHandle();
    if (queue == nullptr || handle == kInvalidHandle)
        return;
    // Bytes are read 4 in, so the length can be written in front without a copy.
    std::vector<unsigned char> record(4 + kLargestRead);
    while (!SafeGetTerminateThread()) {
        pollfd entry{handle, POLLIN, 0};
        const int ready = poll(&entry, 1, kReceivePollMilliseconds);
        if (ready < 0 && errno != EINTR) {
            LogMessage(LOG_ERROR, "TCP Thread Recv Error: %s", LastErrorText().c_str());
            SafeSetTerminateThread(true);
            break;
        }
        // A timeout or an EINTR means no data yet; the loop goes back and checks the terminate
        // flag.
        if (ready <= 0)
            continue;
        const ssize_t received = recv(handle, record.data() + 4, kLargestRead, 0);
        if (received < 0) {
            if (errno == EINTR || errno == EAGAIN)
                continue;
            const int code = NetworkErrorFromErrno(errno);
            LogMessage(LOG_ERROR, "TCP Thread Recv Error: %s", FormatNetworkErrorMessage(code).c_str());
            LogError(code);
            SafeSetTerminateThread(true);
            break;
        }
        // A read of 0 means the peer has closed; this side shuts its sending down in turn and the
        // loop ends.
        if (received == 0) {
            if (!IsShutDown()) {
                shutdown(handle, SHUT_WR);
                SafeSetShutdownFlag(true);
            }
            LogMessage(LOG_INFO, "TCP Socket Receive Thread got graceful shutdown notification.  (socket %d)", handle);
            SafeSetTerminateThread(true);
            break;
        }
        const auto length = static_cast<std::uint32_t>(received);
        // A read of 1500 bytes needs 1504 free bytes; the length is stored in host byte order.
        if (queue->GetSpaceFree() < static_cast<int>(length) + 4)
            continue; // a full queue drops what came
        std::memcpy(record.data(), &length, 4);
        queue->Insert(record.data(), static_cast<int>(length) + 4);
    }
}

} // namespace GAME
