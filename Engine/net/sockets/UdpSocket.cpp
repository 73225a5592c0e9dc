/*
 * A non-blocking UDP socket that sends and receives datagrams in batches. Outgoing datagrams are
 * queued as pointers, grouped by RunLength into runs of one size for one receiver, and handed to
 * sendmmsg; runs go down the stack in one piece with a UDP_SEGMENT control message. Reads fill up
 * to DatagramReadBuffers::kReads slots with one recvmmsg, and ReceiveDatagram then hands the
 * datagrams out one at a time. In threaded mode, ReceiveThread copies each datagram into the
 * receive queue as a record with a 10-byte head, and GetPacketThreaded takes the records out again
 * on the owner's thread.
 */
#include "net/sockets/UdpSocket.h"

#include "core/system/Log.h"
#include "net/NetworkErrors.h"
#include "net/link/NetworkQueue.h"
#include "net/packets/NetPacket.h"

#include <fcntl.h>
#include <netinet/udp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>

namespace GAME {

namespace {

// Room for the one control message either direction uses: the size of each datagram in a run
// that travels, or arrives, as one.
struct alignas(cmsghdr) Control {
    // The alignment lets the CMSG macros treat the bytes as a cmsghdr; an int fits both the
    // receive-offload size and the 16-bit segment size that sends write.
    unsigned char bytes[CMSG_SPACE(sizeof(int))];
};

// A run of equal datagrams sent in one piece stays below the largest IPv4 packet.
constexpr std::size_t kMaxRunBytes = 60000;

// Errors that report a full or busy socket rather than a fault in one datagram;
// FlushQueuedDatagrams treats them as failing everything still queued.
bool IsPassing(int error)
{
    return error == EAGAIN || error == EWOULDBLOCK || error == ENOBUFS;
}

} // namespace

// Each array is indexed by read: headers[i] points at senders[i], buffers[i] and controls[i], and
// reads[i] collects what came back for DatagramReadBuffers::Finish.
struct UdpSocket::ReceiveBatch {
    static constexpr std::size_t kReads = DatagramReadBuffers::kReads;
    std::array<mmsghdr, kReads> headers{};
    // Each read's slot.
    std::array<iovec, kReads> buffers{};
    std::array<sockaddr_in, kReads> senders{};
    std::array<Control, kReads> controls{};
    std::array<DatagramReadBuffers::Read, kReads> reads{};
};

struct UdpSocket::SendBatch {
    // One per queued datagram.
    std::array<iovec, kBatchDatagrams> buffers{};
    std::array<sockaddr_in, kBatchDatagrams> receivers{};
    // One per system-call message: a datagram, or a run of them that the system cuts apart.
    std::array<mmsghdr, kBatchDatagrams> messages{};
    std::array<Control, kBatchDatagrams> controls{};
    // Maps each message back to the queued datagrams it carries, so the message count sendmmsg
    // returns can be turned into a datagram index.
    std::array<std::size_t, kBatchDatagrams> firstDatagram{};
    std::array<std::size_t, kBatchDatagrams> datagramCount{};
};

UdpSocket::UdpSocket() : received_(std::make_unique<ReceiveBatch>()), sending_(std::make_unique<SendBatch>())
{
    Create();
}

UdpSocket::UdpSocket(int handle)
    : received_(std::make_unique<ReceiveBatch>()), sending_(std::make_unique<SendBatch>())
{
    int type = 0;
    int protocol = 0;
    socklen_t length = sizeof type;
    // A handle that fails either check is never stored, so the socket keeps no handle and is not
    // marked open.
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
    // Reads always use MSG_DONTWAIT; non-blocking mode also keeps sendto and sendmmsg from
    // stalling the caller when the send buffer is full.
    const int flags = fcntl(handle, F_GETFL, 0);
    if (flags < 0 || fcntl(handle, F_SETFL, flags | O_NONBLOCK) != 0) {
        LogMessage(LOG_ERROR, "Error setting existing socket into non-blocking mode: %s",
                   FormatNetworkErrorMessage(NetworkErrorFromErrno(errno)).c_str());
    }
    // The same request is made for both buffers; the values read back below are what the system
    // actually granted, which can differ from the request.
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
    // Runs of equal datagrams go down the stack in one piece and arrive in one piece where the
    // system can do that (a joined run fits a read as any datagram does); on the wire each stays
    // a datagram of its own.
    const int joined = 1;
    setsockopt(handle, SOL_UDP, UDP_GRO, &joined, sizeof joined);
    // Only whether the UDP_SEGMENT query succeeds matters: success enables runs of datagrams up to
    // kLargestDatagram bytes, and failure sets the limit to 0, so RunLength returns 1 for every
    // datagram.
    int segment = 0;
    length = sizeof segment;
    largestRunDatagram_ = getsockopt(handle, SOL_UDP, UDP_SEGMENT, &segment, &length) == 0 ? kLargestDatagram : 0;
}

bool UdpSocket::Accept(Socket*)
{
    // Unthreaded sockets need no thread, so accepting always succeeds; a thread that is already
    // running counts as a failure.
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
    // The read state is cleared first, so that a stale current_ pointer is never handed out;
    // datagrams still queued are dropped without being sent.
    SetOpen(false);
    readBuffers_.Clear();
    current_ = nullptr;
    queued_ = 0;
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

void UdpSocket::LogSendError(int code)
{
    errorLog_.Log(LOG_ERROR, "UDP Send Error: %s", FormatNetworkErrorMessage(code).c_str());
    LogError(code);
}

int UdpSocket::Send(const unsigned char* data, int length, int flags)
{
    const int handle = SafeGetSocketHandle();
    // MSG_NOSIGNAL keeps a send failure from raising a signal, so the failure comes back as a
    // return value.
    const ssize_t sent = sendto(handle, data, static_cast<size_t>(length), flags | MSG_NOSIGNAL,
                                reinterpret_cast<const sockaddr*>(GetRemoteAddress()), sizeof(sockaddr_in));
    if (sent < 0) {
        LogSendError(NetworkErrorFromErrno(errno));
        return -1;
    }
    // A short send is logged but still returned as a success count.
    if (sent < length)
        LogMessage(LOG_ERROR, "UDP Send Error: send length mismatch.");
    return static_cast<int>(sent);
}

void UdpSocket::QueueDatagram(const unsigned char* data, std::size_t length)
{
    // Flushing before the store keeps queued_ below kBatchDatagrams, so the index is always in
    // range.
    if (queued_ == kBatchDatagrams)
        FlushQueuedDatagrams();
    SendBatch& batch = *sending_;
    // The remote address is copied at queue time, so changing the remote address later does not
    // redirect datagrams already queued.
    batch.receivers[queued_] = *GetRemoteAddress();
    batch.buffers[queued_] = iovec{const_cast<unsigned char*>(data), length};
    ++queued_;
}

std::size_t UdpSocket::RunLength(std::size_t first) const
{
    const SendBatch& batch = *sending_;
    const std::size_t size = batch.buffers[first].iov_len;
    // Empty datagrams, and datagrams larger than the current limit, always travel alone; with the
    // limit at 0, every datagram does.
    if (size == 0 || size > largestRunDatagram_)
        return 1;
    const sockaddr_in& receiver = batch.receivers[first];
    std::size_t total = size;
    std::size_t end = first + 1;
    // Every datagram of a run but the last has the first one's size; the last may be smaller.
    while (end < queued_ && batch.buffers[end - 1].iov_len == size) {
        const std::size_t next = batch.buffers[end].iov_len;
        // Example: sizes 1200, 1200, 1200, 800, 1200 to one receiver give a run of 4 (4400 bytes),
        // because the 800-byte datagram stops the loop condition. With 30000-byte datagrams, the
        // run stops at 2, since a third would bring the total above kMaxRunBytes.
        if (next == 0 || next > size || total + next > kMaxRunBytes ||
            batch.receivers[end].sin_addr.s_addr != receiver.sin_addr.s_addr ||
            batch.receivers[end].sin_port != receiver.sin_port)
            break;
        total += next;
        ++end;
    }
    return end - first;
}

void UdpSocket::FlushQueuedDatagrams()
{
    const int handle = SafeGetSocketHandle();
    SendBatch& batch = *sending_;
    std::size_t at = 0;
    while (at < queued_) {
        std::size_t messages = 0;
        // One pass builds a message for every remaining datagram, starting at `at`. After a
        // partial send or a lowered limit, the next pass rebuilds the messages from the first
        // datagram not yet sent.
        for (std::size_t datagram = at; datagram < queued_; ++messages) {
            const std::size_t run = RunLength(datagram);
            msghdr& header = batch.messages[messages].msg_hdr;
            header = msghdr{};
            header.msg_name = &batch.receivers[datagram];
            header.msg_namelen = sizeof(sockaddr_in);
            header.msg_iov = &batch.buffers[datagram];
            header.msg_iovlen = run;
            if (run > 1) {
                header.msg_control = batch.controls[messages].bytes;
                header.msg_controllen = sizeof batch.controls[messages].bytes;
                cmsghdr* control = CMSG_FIRSTHDR(&header);
                control->cmsg_level = SOL_UDP;
                control->cmsg_type = UDP_SEGMENT;
                control->cmsg_len = CMSG_LEN(sizeof(std::uint16_t));
                // A run has at least two datagrams, and those two total no more than 60000 bytes,
                // so the first size is at most 59999 and fits in 16 bits.
                const auto segment = static_cast<std::uint16_t>(batch.buffers[datagram].iov_len);
                std::memcpy(CMSG_DATA(control), &segment, sizeof segment);
            }
            batch.firstDatagram[messages] = datagram;
            batch.datagramCount[messages] = run;
            datagram += run;
        }
        const int sent = sendmmsg(handle, batch.messages.data(), static_cast<unsigned int>(messages), MSG_NOSIGNAL);
        if (sent > 0) {
            // sendmmsg counts messages, not datagrams; the last message sent tells where the next
            // pass starts.
            const auto last = static_cast<std::size_t>(sent) - 1;
            at = batch.firstDatagram[last] + batch.datagramCount[last];
            continue;
        }
        const int error = errno;
        // Only a run in the first message leads here. Lowering the limit makes RunLength send that
        // size alone on the retry, so the same `at` cannot fail this way twice. Example: a run of
        // 1400-byte datagrams rejected with EMSGSIZE sets the limit to 1399. Any other error sets
        // it to 0.
        if (batch.datagramCount[0] > 1 && !IsPassing(error)) {
            // The system would not cut the run apart (too large for the route, or no support):
            // such runs go datagram by datagram from now on.
            const std::size_t size = batch.buffers[at].iov_len;
            largestRunDatagram_ = error == EINVAL || error == EMSGSIZE ? std::min(largestRunDatagram_, size - 1) : 0;
            continue;
        }
        // The datagram at `at` failed. A full buffer fails the rest as well; anything else (a
        // refusal reported for the peer, say) costs only that one.
        const std::size_t failed = IsPassing(error) ? queued_ - at : batch.datagramCount[0];
        for (std::size_t i = 0; i < failed; ++i)
            LogSendError(NetworkErrorFromErrno(error));
        at += failed;
    }
    // The datagram bytes are no longer referenced after this point, so callers may reuse them.
    queued_ = 0;
}

bool UdpSocket::FillReceiveBatch(bool& failed)
{
    failed = false;
    ReceiveBatch& batch = *received_;
    // Prepare points each iovec at a slot of the thread's read arena and returns how many reads
    // this batch can take.
    const int reads = readBuffers_.Prepare(batch.buffers.data());
    for (int i = 0; i < reads; ++i) {
        const auto index = static_cast<std::size_t>(i);
        msghdr& header = batch.headers[index].msg_hdr;
        header = msghdr{};
        header.msg_name = &batch.senders[index];
        header.msg_namelen = sizeof(sockaddr_in);
        header.msg_iov = &batch.buffers[index];
        header.msg_iovlen = 1;
        // Every read gets room for the receive-offload control message; the kernel sets
        // msg_controllen to what it actually wrote.
        header.msg_control = batch.controls[index].bytes;
        header.msg_controllen = sizeof batch.controls[index].bytes;
    }
    const int count =
        recvmmsg(SafeGetSocketHandle(), batch.headers.data(), static_cast<unsigned int>(reads), MSG_DONTWAIT, nullptr);
    // An empty socket is not a failure: `failed` stays false and the caller sees nothing waiting.
    if (count < 0) {
        if (errno != EAGAIN && errno != EWOULDBLOCK) {
            const int code = NetworkErrorFromErrno(errno);
            errorLog_.Log(LOG_ERROR, "UDP Thread Recv Error: %s", FormatNetworkErrorMessage(code).c_str());
            LogError(code);
            failed = true;
        }
        return false;
    }
    bool truncated = false;
    for (int i = 0; i < count; ++i) {
        const auto index = static_cast<std::size_t>(i);
        msghdr& header = batch.headers[index].msg_hdr;
        DatagramReadBuffers::Read& read = batch.reads[index];
        read.length = batch.headers[index].msg_len;
        read.datagramBytes = read.length;
        read.from = batch.senders[index];
        // MSG_TRUNC marks a read that did not fit its slot; the flag goes on to Finish, and one
        // warning line covers the whole batch.
        read.truncated = (header.msg_flags & MSG_TRUNC) != 0;
        truncated = truncated || read.truncated;
        for (cmsghdr* control = CMSG_FIRSTHDR(&header); control != nullptr; control = CMSG_NXTHDR(&header, control)) {
            if (control->cmsg_level == SOL_UDP && control->cmsg_type == UDP_GRO) {
                int segment = 0;
                std::memcpy(&segment, CMSG_DATA(control), sizeof segment);
                // datagramBytes is the size of each datagram in a joined read. Example: a
                // 3000-byte read with a segment of 1200 gets length 3000 and datagramBytes 1200.
                // Without the message, datagramBytes equals the whole length.
                if (segment > 0)
                    read.datagramBytes = std::min(read.datagramBytes, static_cast<std::size_t>(segment));
            }
        }
    }
    readBuffers_.Finish(batch.reads.data(), count);
    if (truncated)
        lostLog_.Log(LOG_WARNING, "UDP receive: a read larger than %zu bytes was cut short and dropped",
                     DatagramReadArena::kSlotBytes);
    // A call that returns 0 messages reports nothing read, without failing.
    return count > 0;
}

UdpSocket::ReadResult UdpSocket::ReceiveDatagram(sockaddr_in& from, std::size_t& length)
{
    length = 0;
    if (!IsOpen())
        return ReadResult::NothingWaiting;
    // Next hands out what is left of the current batch; only when that is used up is a new batch
    // read, so the socket sees one recvmmsg per batch.
    while (!readBuffers_.Next(current_, length, from)) {
        bool failed = false;
        if (!FillReceiveBatch(failed))
            return failed ? ReadResult::Failed : ReadResult::NothingWaiting;
    }
    return ReadResult::Datagram;
}

int UdpSocket::SetReceiveBufferBytes(int bytes)
{
    const int handle = SafeGetSocketHandle();
    if (handle == kInvalidHandle)
        return 0;
    // Requests below kBufferBytes are raised to it. The return value is read back from the socket
    // rather than taken from the request.
    const int size = std::max(bytes, kBufferBytes);
    // The system caps the request at its limit for every process; below it the request holds.
    setsockopt(handle, SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
    return GetReceiveBufferGranted();
}

int UdpSocket::GetReceiveBufferGranted() const
{
    int granted = 0;
    socklen_t length = sizeof granted;
    const int handle = SafeGetSocketHandle();
    if (handle == kInvalidHandle || getsockopt(handle, SOL_SOCKET, SO_RCVBUF, &granted, &length) != 0)
        return 0;
    return granted;
}

void UdpSocket::Update()
{
    invalidLog_.Flush();
    errorLog_.Flush();
    lostLog_.Flush();
}

void UdpSocket::LogInvalid(const char* text)
{
    invalidLog_.Log(LOG_WARNING, "%s", text);
}

std::unique_ptr<NetPacket> UdpSocket::MakePacket(const unsigned char* data, std::size_t length, std::uint32_t address,
                                                 std::uint16_t port)
{
    NetworkPacketCreatorBase::DatagramResult result = NetworkPacketCreatorBase::DatagramResult::Ok;
    std::unique_ptr<NetPacket> packet =
        GetPacketCreator().CreatePacketFromDatagram(data, static_cast<unsigned int>(length), &result);
    // The datagram is dropped and counted in skipped_; the error text comes from the packet
    // creator's result.
    if (packet == nullptr) {
        ++skipped_;
        LogInvalid(result == NetworkPacketCreatorBase::DatagramResult::TooShort ? "Invalid Packet Received."
                                                                                : "Invalid Packet Received");
        return nullptr;
    }
    // Address and port are stored as they came from the socket, in network order.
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
        if (std::unique_ptr<NetPacket> packet = MakePacket(GetReceivedData(), length, from.sin_addr.s_addr, from.sin_port))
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
    // The thread reads one datagram a call: joined runs would reach it as one datagram.
    const int off = 0;
    setsockopt(handle, SOL_UDP, UDP_GRO, &off, sizeof off);
    // One buffer is reused for every record: the head is written in front of the datagram, so each
    // record needs only one Insert.
    std::vector<unsigned char> record(kRecordHeadBytes + kLargestDatagram);
    while (!SafeGetTerminateThread()) {
        pollfd entry{handle, POLLIN, 0};
        // The timeout lets the loop check the terminate flag regularly even when no datagrams
        // arrive.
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
        // Read errors are logged and the loop goes on; only a failure of poll itself ends the
        // thread.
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
        // The length is copied in host order; address and port keep the network order recvfrom
        // gave them.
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
        // Unlike GetPacket, this loop has no limit on skipped datagrams: it runs until a packet is
        // made or the queue has no complete head.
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
