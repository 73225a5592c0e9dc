#pragma once

#include "core/EngineApi.h"
#include "net/sockets/DatagramReadArena.h"

#include <netinet/in.h>
#include <sys/uio.h>

#include <array>
#include <cstddef>
#include <memory>
#include <vector>

namespace GAME {

// The datagrams of one socket's last batched read, handed out one by one. The reads land in the
// slots of the reading thread's arena (DatagramReadArena), each of which takes the largest
// datagram, so a read never cuts one short. When another socket of the thread takes the arena
// before this one has handed out its whole batch, the rest is copied into memory of this socket's
// own, sized by what it holds, and handed out from there: the socket keeps only what it has not
// handed out yet.
//
// One thread (the socket's owner), which must be the one that reads it.
class GAME_API DatagramReadBuffers final : private DatagramReadArena::User {
public:
    static constexpr int kReads = DatagramReadArena::kSlots;

    // One read of a batch: a datagram, or a run of equal datagrams the system joined.
    struct Read {
        std::size_t length = 0;
        // The size of each datagram of the read (its length but for a joined run).
        std::size_t datagramBytes = 0;
        sockaddr_in from{};
        // The system cut it short: it did not fit a slot.
        bool truncated = false;
    };

    DatagramReadBuffers() = default;
    ~DatagramReadBuffers();
    DatagramReadBuffers(const DatagramReadBuffers&) = delete;
    DatagramReadBuffers& operator=(const DatagramReadBuffers&) = delete;

    // Takes the thread's arena for the next batch and points one buffer per read at its slot; the
    // number of reads to ask for. What the last batch held is done with.
    int Prepare(iovec* buffers);
    // The batch holds `count` reads; their slots are the first `count` that Prepare gave. Reads
    // the system cut short are dropped and counted.
    void Finish(const Read* reads, int count);
    // The next datagram of the batch, or false when all are handed out. A joined read hands out
    // its datagrams one by one. The bytes stay valid until the next call on this object, or until
    // another socket of the thread reads.
    bool Next(unsigned char*& data, std::size_t& length, sockaddr_in& from);
    // Forgets the batch (the socket closed).
    void Clear();

    unsigned long GetLostCount() const { return lost_; }
    // The memory this socket holds of its own for reading: the batch's records and kept copies.
    std::size_t GetBytes() const { return sizeof *this + kept_.capacity(); }

private:
    void KeepUnread() override;

    std::shared_ptr<DatagramReadArena> arena_;
    std::array<Read, kReads> reads_{};
    std::array<unsigned char*, kReads> bytes_{}; // each read's bytes: a slot, or a kept copy
    int count_ = 0;
    int next_ = 0;           // the read the next datagram comes from
    std::size_t offset_ = 0; // where in that read
    std::vector<unsigned char> kept_;
    unsigned long lost_ = 0;
};

} // namespace GAME
