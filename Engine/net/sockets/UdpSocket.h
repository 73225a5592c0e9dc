#pragma once

#include "core/EngineApi.h"
#include "core/system/RepeatedLogLine.h"
#include "net/packets/NetworkPacketCreatorBase.h"
#include "net/sockets/DatagramReadBuffers.h"
#include "net/sockets/Socket.h"

#include <memory>
#include <vector>

namespace GAME {

// A non-blocking UDP socket read on the main thread (or, threaded, by its receive thread).
// GetPacket turns the next datagram that is a packet into a packet object through the packet
// creator, skipping (and counting) those that are not; ReceiveDatagram hands the raw bytes of one
// datagram to callers (the connection) that check a datagram before it is parsed.
//
// System calls and the trip of each datagram through the system are the cost of a busy socket,
// so both directions go in batches: a read takes every waiting datagram up to a batch in one call
// (recvmmsg) and hands them out one by one, and datagrams queued for the remote address leave
// together (sendmmsg) when the queue is flushed or full. Where the system offers it, a run of
// queued datagrams of one size passes down the stack as one piece that the system cuts into
// datagrams (UDP segmentation offload), and runs may arrive joined (UDP receive offload), with
// their size given, and are handed out one by one: on the wire every datagram stays one packet.
// Every read of a batch has room for the largest datagram: the reads land in the slots of the
// thread's read arena, which the sockets of a thread share (DatagramReadBuffers), so a socket
// holds little memory of its own for reading. Main thread.
class GAME_API UdpSocket : public Socket {
public:
    // The send buffer, and the least receive buffer a socket asks for.
    static constexpr int kBufferBytes = 0x20000;
    static constexpr int kLargestDatagram = 0x10000;
    // Datagrams that are no packets GetPacket skips in one call before it gives up for now.
    static constexpr int kMaxSkippedPerCall = 512;
    // Datagrams sent in one system call at most (a read takes DatagramReadBuffers::kReads).
    static constexpr int kBatchDatagrams = 32;

    enum class ReadResult {
        Datagram,       // one datagram was read (it may be empty)
        NothingWaiting, // or the socket is closed
        Failed,         // logged and recorded
    };

    UdpSocket();
    // Adopts an existing handle when it is a UDP socket; otherwise keeps none (logged).
    explicit UdpSocket(int handle);
    ~UdpSocket() override;

    bool Create() override;
    bool Accept(Socket* client) override;
    void Disconnect() override;
    // Sends to the remote address; -1 on a failure (logged and recorded).
    int Send(const unsigned char* data, int length, int flags) override;
    std::unique_ptr<NetPacket> GetPacket() override;
    // Once a frame: counts of log lines held back in a second that is over.
    void Update() override;

    // The next waiting datagram; `length` is its length and GetReceivedData its bytes, valid
    // until the next call, or until another socket of the thread reads.
    ReadResult ReceiveDatagram(sockaddr_in& from, std::size_t& length);
    const unsigned char* GetReceivedData() const { return current_; }
    // The same bytes for a reader that changes them in place (an authentication check does).
    unsigned char* GetReceivedDataForChange() { return current_; }

    // Queues a datagram for the remote address. The bytes are not copied: they must stay as they
    // are until the queue is flushed. A full queue is flushed at once.
    void QueueDatagram(const unsigned char* data, std::size_t length);
    // Sends what is queued; datagrams that fail are logged, recorded and dropped as a Send would.
    void FlushQueuedDatagrams();
    std::size_t GetQueuedDatagramCount() const { return queued_; }

    // The creator for received packets (not owned); null restores the built-in one.
    void SetPacketCreator(NetworkPacketCreatorBase* creator) { creator_ = creator; }
    NetworkPacketCreatorBase& GetPacketCreator() { return creator_ != nullptr ? *creator_ : defaultCreator_; }

    // The head of a record in the receive queue: the datagram's length (u32), then its source
    // address (u32) and port (u16), both in network order; the datagram follows.
    static constexpr int kRecordHeadBytes = 10;

    // Datagrams GetPacket skipped because they were no packets (empty ones included).
    unsigned int GetSkippedDatagramCount() const { return skipped_; }
    // Memory the socket holds of its own for reading (the thread's read arena aside), and
    // datagrams lost in reading: cut short as they did not fit a read (DatagramReadBuffers).
    std::size_t GetReceiveBufferBytes() const { return readBuffers_.GetBytes(); }
    unsigned long GetLostDatagramCount() const { return readBuffers_.GetLostCount(); }
    // Asks the system for a receive buffer of at least this many bytes (never less than
    // kBufferBytes), as far as it allows; what it granted (the system counts its bookkeeping
    // too, so it grants about twice what is asked), or 0 when the socket has no handle.
    int SetReceiveBufferBytes(int bytes);
    int GetReceiveBufferGranted() const;

    bool SetReuseAddress(bool enabled);
    bool SetBroadcast(bool enabled);

protected:
    // The threaded path: the thread moves whole datagrams into the receive queue (a datagram
    // that does not fit is dropped); GetPacketThreaded takes one out on the owner's thread.
    void ReceiveThread() override;
    std::unique_ptr<NetPacket> GetPacketThreaded() override;

private:
    // A batch of received datagrams and the system call's records of them.
    struct ReceiveBatch;
    // The datagrams waiting to be sent.
    struct SendBatch;

    void Configure();
    // Turns one datagram into a packet from `from`, or counts and logs it; null when it is none.
    std::unique_ptr<NetPacket> MakePacket(const unsigned char* data, std::size_t length, std::uint32_t address,
                                          std::uint16_t port);
    void LogInvalid(const char* text);
    void LogSendError(int code);
    // Reads the next batch; false when nothing came (or the read failed, then `failed` is set).
    bool FillReceiveBatch(bool& failed);
    // How many queued datagrams from `first` on can travel as one run.
    std::size_t RunLength(std::size_t first) const;

    DatagramReadBuffers readBuffers_;
    std::unique_ptr<ReceiveBatch> received_;
    unsigned char* current_ = nullptr; // the datagram handed out last
    std::unique_ptr<SendBatch> sending_;
    std::size_t queued_ = 0;
    // Datagrams up to this size travel in runs (0: the system cannot cut runs apart).
    std::size_t largestRunDatagram_ = 0;
    NetworkPacketCreatorBase defaultCreator_;
    NetworkPacketCreatorBase* creator_ = nullptr; // not owned
    RepeatedLogLine invalidLog_;
    RepeatedLogLine errorLog_;
    RepeatedLogLine lostLog_;
    unsigned int skipped_ = 0;
};

} // namespace GAME
