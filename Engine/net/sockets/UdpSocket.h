#pragma once

#include "core/EngineApi.h"
#include "net/NetworkLogLimiter.h"
#include "net/packets/NetworkPacketCreatorBase.h"
#include "net/sockets/Socket.h"

#include <memory>
#include <vector>

namespace GAME {

// A non-blocking UDP socket read on the main thread (or, threaded, by its receive thread). GetPacket turns the next datagram that is a
// packet into a packet object through the packet creator, skipping (and counting) those that are
// not; ReceiveDatagram hands the raw bytes of one datagram to callers (the connection) that check
// a datagram before it is parsed. Main thread.
class GAME_API UdpSocket : public Socket {
public:
    static constexpr int kBufferBytes = 0x20000;
    static constexpr int kLargestDatagram = 0x10000;
    // Datagrams that are no packets GetPacket skips in one call before it gives up for now.
    static constexpr int kMaxSkippedPerCall = 512;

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

    // Reads one waiting datagram into the socket's buffer; `length` is its length.
    ReadResult ReceiveDatagram(sockaddr_in& from, std::size_t& length);
    const unsigned char* GetReceivedData() const { return buffer_.data(); }

    // The creator for received packets (not owned); null restores the built-in one.
    void SetPacketCreator(NetworkPacketCreatorBase* creator) { creator_ = creator; }
    NetworkPacketCreatorBase& GetPacketCreator() { return creator_ != nullptr ? *creator_ : defaultCreator_; }

    // The head of a record in the receive queue: the datagram's length (u32), then its source
    // address (u32) and port (u16), both in network order; the datagram follows.
    static constexpr int kRecordHeadBytes = 10;

    // Datagrams GetPacket skipped because they were no packets (empty ones included).
    unsigned int GetSkippedDatagramCount() const { return skipped_; }

    bool SetReuseAddress(bool enabled);
    bool SetBroadcast(bool enabled);

protected:
    // The threaded path: the thread moves whole datagrams into the receive queue (a datagram
    // that does not fit is dropped); GetPacketThreaded takes one out on the owner's thread.
    void ReceiveThread() override;
    std::unique_ptr<NetPacket> GetPacketThreaded() override;

private:
    void Configure();
    // Turns one datagram into a packet from `from`, or counts and logs it; null when it is none.
    std::unique_ptr<NetPacket> MakePacket(const unsigned char* data, std::size_t length, std::uint32_t address,
                                          std::uint16_t port);
    void LogInvalid(const char* text);

    std::vector<unsigned char> buffer_;
    NetworkPacketCreatorBase defaultCreator_;
    NetworkPacketCreatorBase* creator_ = nullptr; // not owned
    NetworkLogLimiter invalidLog_;
    NetworkLogLimiter errorLog_;
    unsigned int skipped_ = 0;
};

} // namespace GAME
