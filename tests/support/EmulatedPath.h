#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <thread>

namespace GAME::TestSupport {

// An Internet path between two UDP ends on loopback, in the process: each end sends to the port
// the path gives it instead of to the other end, and a thread of the path's own relays what
// arrives. Each way on its own loses datagrams by a seeded draw, holds the rest in a bounded queue
// that drains at the path's rate (a datagram that would overflow it is lost), and hands each one
// to the other end a fixed delay after it left the queue. The ends see each other at the path's
// ports. Made and ended on one thread; the counts may be read from any.
class EmulatedPath {
public:
    struct Shape {
        int lossPercent = 0;
        std::chrono::microseconds oneWayDelay{0};
        // The rate of each way, and the bytes its queue holds; no limit at 0.
        std::uint64_t bitsPerSecond = 0;
        std::size_t queueBytes = 0;
        unsigned int seed = 1;
    };

    // An ordinary Internet path: 16 Mbit/s each way, with a queue that holds a quarter of a second
    // of it.
    static Shape Internet(std::chrono::milliseconds oneWayDelay, int lossPercent, unsigned int seed);

    // Relays between the ends bound to 127.0.0.1 at `portOfA` and `portOfB` (host order).
    EmulatedPath(const Shape& shape, unsigned short portOfA, unsigned short portOfB);
    ~EmulatedPath();
    EmulatedPath(const EmulatedPath&) = delete;
    EmulatedPath& operator=(const EmulatedPath&) = delete;

    // Whether both of the path's sockets were made and its thread runs; nothing relays when not.
    bool IsOpen() const { return thread_.joinable(); }
    // Where end a sends (its datagrams reach b), and where end b sends (host order).
    unsigned short PortForA() const { return ports_[0]; }
    unsigned short PortForB() const { return ports_[1]; }
    // Datagrams each way lost by the draw and by a full queue.
    unsigned long LostByDraw() const { return lostByDraw_; }
    unsigned long LostToTheQueue() const { return lostToQueue_; }

private:
    class Way;

    void Relay();

    int sockets_[2] = {-1, -1};
    unsigned short ports_[2] = {0, 0};
    std::unique_ptr<Way> ways_[2];
    std::atomic<bool> stop_{false};
    std::atomic<unsigned long> lostByDraw_{0};
    std::atomic<unsigned long> lostToQueue_{0};
    std::thread thread_;
};

} // namespace GAME::TestSupport
