#include "net/sockets/UdpSocket.h"

#include "core/system/Log.h"
#include "net/NetworkErrors.h"
#include "net/link/NetworkQueue.h"
#include "net/packets/NetPacket.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace GAME {

UdpSocket::UdpSocket() : buffer_(kLargestDatagram)
{
    Create();
}

UdpSocket::UdpSocket(int handle) : buffer_(kLargestDatagram)
{
    int type = 0;
    int protocol = 0;
    socklen_t length = sizeof type;
    if (getsockopt(handle, SOL_SOCKET, SO_TYPE, &type, &length) != 0) {
        LogMessage(LOG_ERROR, "Attempt to create UdpSocket with an invalid socket handle.  getsockopt() failed.");
        return;
    }
    length = sizeof protocol;
    if (getsockopt(handle, SOL_SOCKET, SO_PROTOCOL, &protocol, &length) != 0 || type != SOCK_DGRAM ||
        protocol != IPPROTO_UDP) {
        LogMessage(LOG_ERROR, "Attempt to create UdpSocket with an invalid socket handle.");
        return;
    }
    SafeSetSocketHandle(handle);
    Configure();
    SetOpen(true);
}

UdpSocket::~UdpSocket()
{
    Disconnect();
}

bool UdpSocket::Create()
{
    const int handle = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_UDP);
    if (handle < 0) {
        LogMessage(LOG_ERROR, "UDP socket creation failed: %s",
                   FormatNetworkErrorMessage(NetworkErrorFromErrno(errno)).c_str());
        return false;
    }
    SafeSetSocketHandle(handle);
    Configure();
    return true;
}

void UdpSocket::Configure()
{
    const int handle = SafeGetSocketHandle();
    const int flags = fcntl(handle, F_GETFL, 0);
    if (flags < 0 || fcntl(handle, F_SETFL, flags | O_NONBLOCK) != 0) {
        LogMessage(LOG_ERROR, "Error setting existing socket into non-blocking mode: %s",
                   FormatNetworkErrorMessage(NetworkErrorFromErrno(errno)).c_str());
    }
    const int size = kBufferBytes;
    setsockopt(handle, SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
    setsockopt(handle, SOL_SOCKET, SO_SNDBUF, &size, sizeof size);
    int readBack = 0;
    socklen_t length = sizeof readBack;
    if (getsockopt(handle, SOL_SOCKET, SO_SNDBUF, &readBack, &length) == 0)
        LogMessage(LOG_INFO, "UDP Socket Transmit Buffer length %d bytes.", readBack);
    else
        LogMessage(LOG_ERROR, "Getsockopt() failed during socket creation.");
    length = sizeof readBack;
    if (getsockopt(handle, SOL_SOCKET, SO_RCVBUF, &readBack, &length) == 0)
        LogMessage(LOG_INFO, "UDP Socket Receive Buffer length %d bytes.", readBack);
    else
        LogMessage(LOG_ERROR, "Getsockopt() failed during socket creation.");
}

bool UdpSocket::Accept(Socket*)
{
    if (!IsThreaded())
        return true;
    if (HasReceiveThread()) {
        LogMessage(LOG_ERROR, "Error creating receive thread");
        return false;
    }
    return StartReceiveThread("Client receive thread creation failed");
}

void UdpSocket::Disconnect()
{
    SetOpen(false);
    // The thread reads the handle: it ends before the handle is closed, so that it can never
    // read a number the system has given to another file meanwhile.
    if (HasReceiveThread()) {
        SafeSetTerminateThread(true);
        HandleReceiveThreadTermination();
    }
    const int handle = SafeGetSocketHandle();
    if (handle != kInvalidHandle)
        close(handle);
    SafeSetSocketHandle(kInvalidHandle);
}

int UdpSocket::Send(const unsigned char* data, int length, int flags)
{
    const int handle = SafeGetSocketHandle();
    const ssize_t sent = sendto(handle, data, static_cast<size_t>(length), flags | MSG_NOSIGNAL,
                                reinterpret_cast<const sockaddr*>(GetRemoteAddress()), sizeof(sockaddr_in));
    if (sent < 0) {
        const int code = NetworkErrorFromErrno(errno);
        if (errorLog_.Allow())
            LogMessage(LOG_ERROR, "UDP Send Error: %s", FormatNetworkErrorMessage(code).c_str());
        LogError(code);
        return -1;
    }
    if (sent < length)
        LogMessage(LOG_ERROR, "UDP Send Error: send length mismatch.");
    return static_cast<int>(sent);
}

UdpSocket::ReadResult UdpSocket::ReceiveDatagram(sockaddr_in& from, std::size_t& length)
{
    length = 0;
    if (!IsOpen())
        return ReadResult::NothingWaiting;
    socklen_t fromLength = sizeof from;
    const ssize_t received = recvfrom(SafeGetSocketHandle(), buffer_.data(), buffer_.size(), 0,
                                      reinterpret_cast<sockaddr*>(&from), &fromLength);
    if (received < 0) {
        if (errno == EAGAIN || errno == EWOULDBLOCK)
            return ReadResult::NothingWaiting;
        const int code = NetworkErrorFromErrno(errno);
        if (errorLog_.Allow())
            LogMessage(LOG_ERROR, "UDP Thread Recv Error: %s", FormatNetworkErrorMessage(code).c_str());
        LogError(code);
        return ReadResult::Failed;
    }
    length = static_cast<std::size_t>(received);
    return ReadResult::Datagram;
}

void UdpSocket::LogInvalid(const char* text)
{
    if (invalidLog_.Allow())
        LogMessage(LOG_WARNING, "%s", text);
}

std::unique_ptr<NetPacket> UdpSocket::MakePacket(const unsigned char* data, std::size_t length, std::uint32_t address,
                                                 std::uint16_t port)
{
    NetworkPacketCreatorBase::DatagramResult result = NetworkPacketCreatorBase::DatagramResult::Ok;
    std::unique_ptr<NetPacket> packet =
        GetPacketCreator().CreatePacketFromDatagram(data, static_cast<unsigned int>(length), &result);
    if (packet == nullptr) {
        ++skipped_;
        LogInvalid(result == NetworkPacketCreatorBase::DatagramResult::TooShort ? "Invalid Packet Received."
                                                                                : "Invalid Packet Received");
        return nullptr;
    }
    packet->GetHeader().SetSender(address, port);
    if (IsLogging()) {
        LogMessage(LOG_INFO, "Received Packet of Type: %s from host %d", GetPacketTypeAsText(packet->GetPacketType()),
                   packet->GetHeader().GetHostID());
    }
    return packet;
}

std::unique_ptr<NetPacket> UdpSocket::GetPacket()
{
    if (IsThreaded())
        return GetPacketThreaded();
    // A datagram that is no packet must not end the caller's reading: skip it and read on.
    for (int skipped = 0; skipped <= kMaxSkippedPerCall; ++skipped) {
        sockaddr_in from{};
        std::size_t length = 0;
        if (ReceiveDatagram(from, length) != ReadResult::Datagram)
            return nullptr;
        if (std::unique_ptr<NetPacket> packet = MakePacket(buffer_.data(), length, from.sin_addr.s_addr, from.sin_port))
            return packet;
    }
    return nullptr;
}

void UdpSocket::ReceiveThread()
{
    NetworkQueue* queue = GetReceiveQueue();
    const int handle = SafeGetSocketHandle();
    if (queue == nullptr || handle == kInvalidHandle)
        return;
    std::vector<unsigned char> record(kRecordHeadBytes + kLargestDatagram);
    while (!SafeGetTerminateThread()) {
        pollfd entry{handle, POLLIN, 0};
        const int ready = poll(&entry, 1, kReceivePollMilliseconds);
        if (ready < 0) {
            if (errno == EINTR)
                continue;
            LogMessage(LOG_ERROR, "UDP Thread Recv Error on select call: %s",
                       FormatNetworkErrorMessage(NetworkErrorFromErrno(errno)).c_str());
            return;
        }
        if (ready == 0)
            continue;
        sockaddr_in from{};
        socklen_t fromLength = sizeof from;
        const ssize_t received = recvfrom(handle, record.data() + kRecordHeadBytes, kLargestDatagram, 0,
                                          reinterpret_cast<sockaddr*>(&from), &fromLength);
        if (received < 0) {
            if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)
                continue;
            const int code = NetworkErrorFromErrno(errno);
            LogMessage(LOG_ERROR, "UDP Thread Recv Error: %s", FormatNetworkErrorMessage(code).c_str());
            LogError(code);
            continue;
        }
        const auto length = static_cast<std::uint32_t>(received);
        if (queue->GetSpaceFree() < static_cast<int>(length) + kRecordHeadBytes)
            continue; // a full queue drops the datagram, as a full socket buffer would
        std::memcpy(record.data(), &length, 4);
        std::memcpy(record.data() + 4, &from.sin_addr.s_addr, 4);
        std::memcpy(record.data() + 8, &from.sin_port, 2);
        queue->Insert(record.data(), static_cast<int>(length) + kRecordHeadBytes);
    }
}

std::unique_ptr<NetPacket> UdpSocket::GetPacketThreaded()
{
    NetworkQueue* queue = GetReceiveQueue();
    // The thread inserts whole records, so a head that is there has its datagram behind it.
    while (queue != nullptr && queue->GetDataSize() >= kRecordHeadBytes) {
        unsigned char head[kRecordHeadBytes];
        queue->Remove(head, kRecordHeadBytes);
        std::uint32_t length = 0;
        std::uint32_t address = 0;
        std::uint16_t port = 0;
        std::memcpy(&length, head, 4);
        std::memcpy(&address, head + 4, 4);
        std::memcpy(&port, head + 8, 2);
        std::vector<unsigned char> datagram(length);
        if (!queue->Remove(datagram.data(), static_cast<int>(length)))
            return nullptr;
        if (std::unique_ptr<NetPacket> packet = MakePacket(datagram.data(), length, address, port))
            return packet;
    }
    return nullptr;
}

bool UdpSocket::SetReuseAddress(bool enabled)
{
    const int value = enabled ? 1 : 0;
    return setsockopt(SafeGetSocketHandle(), SOL_SOCKET, SO_REUSEADDR, &value, sizeof value) == 0;
}

bool UdpSocket::SetBroadcast(bool enabled)
{
    const int value = enabled ? 1 : 0;
    return setsockopt(SafeGetSocketHandle(), SOL_SOCKET, SO_BROADCAST, &value, sizeof value) == 0;
}

} // namespace GAME
