#pragma once

#include "core/EngineApi.h"

#include <cstddef>
#include <memory>

namespace GAME {

// The memory the UDP sockets of one thread read their datagrams into: a slot of the largest
// datagram for each read of a batch, so that no datagram is ever cut short, whatever the mix of
// sizes. The sockets of a thread are read one after the other, so they share it: the arena costs
// a thread what one socket's slots would, whatever the number of sockets (1 MB, made at the
// thread's first read and freed with its last socket). A batch of 16 reads keeps that within
// what a server with a few clients may spend on reading; a joined run of datagrams is one read.
//
// A socket takes the arena for each batch it reads. A socket that had it and has not yet handed
// out every datagram of its batch keeps copies of the rest first (User::KeepUnread), so nothing
// it read is lost when another socket reads.
//
// One thread: the one whose arena it is (ForThisThread).
class GAME_API DatagramReadArena {
public:
    static constexpr int kSlots = 16;
    // The largest read: a datagram (65,507 bytes over IPv4 at most), or a run of equal datagrams
    // that the system joined into one read.
    static constexpr std::size_t kSlotBytes = 0x10000;

    // A socket's reads, which may lie in the arena.
    class User {
    public:
        // Another user takes the arena: copy out what has not been handed out yet.
        virtual void KeepUnread() = 0;

    protected:
        ~User() = default;
    };

    DatagramReadArena();
    DatagramReadArena(const DatagramReadArena&) = delete;
    DatagramReadArena& operator=(const DatagramReadArena&) = delete;

    // The calling thread's arena. Users hold it, so that it outlives them; it goes with the last.
    static std::shared_ptr<DatagramReadArena> ForThisThread();

    // Makes `user` the one whose reads lie in the slots; the previous one keeps its unread first.
    void Take(User& user);
    // The user goes, or holds nothing in the slots any more.
    void Leave(const User& user);
    unsigned char* Slot(int index) const { return bytes_.get() + static_cast<std::size_t>(index) * kSlotBytes; }
    static constexpr std::size_t GetBytes() { return kSlots * kSlotBytes; }

private:
    std::unique_ptr<unsigned char[]> bytes_;
    User* user_ = nullptr; // not owned
};

} // namespace GAME
