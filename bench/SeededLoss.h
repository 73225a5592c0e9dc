#pragma once

#include <array>
#include <atomic>
#include <random>

namespace GAME::Bench {

// The loss both contenders of a link benchmark meet: each datagram of the two watched sockets is
// lost or kept by one seeded draw, reseeded at each start so that every contender meets the same
// pattern. Start and Stop on the benchmark's thread, while neither socket is in use; Watches from
// any thread; Drop on the thread that sends or reads the watched sockets.
class SeededLoss {
public:
    explicit SeededLoss(unsigned int seed) : seed_(seed), random_(seed) {}

    // Watches the two sockets at `lossPercent` from the seed's first draw on, with no datagram
    // counted yet.
    void Start(int lossPercent, int first, int second)
    {
        random_.seed(seed_);
        percent_ = lossPercent;
        datagrams_ = 0;
        sockets_[0] = first;
        sockets_[1] = second;
    }
    void Stop()
    {
        sockets_[0] = -1;
        sockets_[1] = -1;
        percent_ = 0;
    }
    bool Watches(int fd) const { return fd >= 0 && (sockets_[0].load() == fd || sockets_[1].load() == fd); }
    // Whether the next datagram of a watched socket is lost; counts it either way.
    bool Drop()
    {
        ++datagrams_;
        return percent_ > 0 && static_cast<int>(random_() % 100) < percent_;
    }
    // The datagrams drawn for since the start.
    unsigned long long Datagrams() const { return datagrams_; }

private:
    const unsigned int seed_;
    std::mt19937 random_;
    int percent_ = 0;
    std::array<std::atomic<int>, 2> sockets_{-1, -1};
    unsigned long long datagrams_ = 0;
};

} // namespace GAME::Bench
