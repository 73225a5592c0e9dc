#include "support/EmulatedPath.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <deque>
#include <random>
#include <vector>

namespace GAME::TestSupport {

namespace {

using Clock = std::chrono::steady_clock;

// What a datagram costs the path beyond its payload: the UDP and IPv4 headers.
constexpr std::size_t kHeaderBytes = 28;
// The longest the relay sleeps without looking whether it should stop.
constexpr std::chrono::milliseconds kLongestWait(5);
// Datagrams read from one socket before the relay sends what is due.
constexpr int kReadsPerTurn = 256;

sockaddr_in Loopback(unsigned short port)
{
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    return address;
}

// A socket on a free loopback port whose buffers hold a burst of a fast sender, or -1.
int OpenSocket(unsigned short& port)
{
    const int handle = socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (handle < 0)
        return -1;
    const int bytes = 4 * 1024 * 1024;
    for (const auto& [forced, plain] : {std::pair{SO_RCVBUFFORCE, SO_RCVBUF}, std::pair{SO_SNDBUFFORCE, SO_SNDBUF}}) {
        if (setsockopt(handle, SOL_SOCKET, forced, &bytes, sizeof bytes) != 0)
            setsockopt(handle, SOL_SOCKET, plain, &bytes, sizeof bytes);
    }
    sockaddr_in address = Loopback(0);
    socklen_t length = sizeof address;
    if (bind(handle, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        getsockname(handle, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        close(handle);
        return -1;
    }
    port = ntohs(address.sin_port);
    return handle;
}

} // namespace

// One way of the path: what entered it, lost or held until it is due at the far end.
class EmulatedPath::Way {
public:
    enum class Fate { Held, LostByDraw, LostToTheQueue };

    Way(const Shape& shape, unsigned int seed, unsigned short farEnd)
        : shape_(shape), random_(seed), farEnd_(Loopback(farEnd))
    {
    }

    Fate Take(const unsigned char* data, std::size_t size, Clock::time_point now)
    {
        if (shape_.lossPercent > 0 && static_cast<int>(random_() % 100) < shape_.lossPercent)
            return Fate::LostByDraw;
        Clock::time_point leaves = now;
        if (shape_.bitsPerSecond > 0) {
            // The queue drains at the rate: what it still holds is the time it stays busy.
            const double rate = static_cast<double>(shape_.bitsPerSecond) / 8.0;
            const double backlog = std::max(0.0, std::chrono::duration<double>(busyUntil_ - now).count()) * rate;
            const std::size_t wire = size + kHeaderBytes;
            if (backlog + static_cast<double>(wire) > static_cast<double>(shape_.queueBytes))
                return Fate::LostToTheQueue;
            leaves = std::max(now, busyUntil_) +
                     std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(wire / rate));
            busyUntil_ = leaves;
        }
        held_.push_back(Held{std::vector<unsigned char>(data, data + size), leaves + shape_.oneWayDelay});
        return Fate::Held;
    }

    // Sends through `socket` what is due by `now`; when the next datagram is due.
    Clock::time_point SendDue(int socket, Clock::time_point now)
    {
        while (!held_.empty() && held_.front().due <= now) {
            const std::vector<unsigned char>& bytes = held_.front().bytes;
            sendto(socket, bytes.data(), bytes.size(), 0, reinterpret_cast<const sockaddr*>(&farEnd_), sizeof farEnd_);
            held_.pop_front();
        }
        return held_.empty() ? Clock::time_point::max() : held_.front().due;
    }

private:
    struct Held {
        std::vector<unsigned char> bytes;
        Clock::time_point due;
    };

    const Shape shape_;
    std::mt19937 random_;
    const sockaddr_in farEnd_;
    // In the order they are due: every datagram of a way waits the same delay after the queue.
    std::deque<Held> held_;
    Clock::time_point busyUntil_{};
};

EmulatedPath::Shape EmulatedPath::Internet(std::chrono::milliseconds oneWayDelay, int lossPercent, unsigned int seed)
{
    Shape shape;
    shape.lossPercent = lossPercent;
    shape.oneWayDelay = oneWayDelay;
    shape.bitsPerSecond = 16'000'000;
    shape.queueBytes = 500'000;
    shape.seed = seed;
    return shape;
}

EmulatedPath::EmulatedPath(const Shape& shape, unsigned short portOfA, unsigned short portOfB)
{
    ways_[0] = std::make_unique<Way>(shape, shape.seed, portOfB);
    ways_[1] = std::make_unique<Way>(shape, shape.seed + 1, portOfA);
    sockets_[0] = OpenSocket(ports_[0]);
    sockets_[1] = OpenSocket(ports_[1]);
    if (sockets_[0] >= 0 && sockets_[1] >= 0)
        thread_ = std::thread([this] { Relay(); });
}

EmulatedPath::~EmulatedPath()
{
    stop_ = true;
    if (thread_.joinable())
        thread_.join();
    for (const int handle : sockets_) {
        if (handle >= 0)
            close(handle);
    }
}

void EmulatedPath::Relay()
{
    // Way i takes what reaches socket i and sends it on through the other socket.
    std::vector<unsigned char> buffer(65536);
    while (!stop_) {
        Clock::time_point now = Clock::now();
        Clock::time_point wake = now + kLongestWait;
        for (int i = 0; i < 2; ++i)
            wake = std::min(wake, ways_[i]->SendDue(sockets_[1 - i], now));
        const auto wait = std::chrono::duration_cast<std::chrono::nanoseconds>(std::max(wake - now, Clock::duration{}));
        const timespec timeout{static_cast<time_t>(wait.count() / 1'000'000'000),
                               static_cast<long>(wait.count() % 1'000'000'000)};
        pollfd readable[2] = {{sockets_[0], POLLIN, 0}, {sockets_[1], POLLIN, 0}};
        if (ppoll(readable, 2, &timeout, nullptr) <= 0)
            continue;
        now = Clock::now();
        for (int i = 0; i < 2; ++i) {
            if ((readable[i].revents & POLLIN) == 0)
                continue;
            for (int read = 0; read < kReadsPerTurn; ++read) {
                const ssize_t size = recv(sockets_[i], buffer.data(), buffer.size(), 0);
                if (size < 0)
                    break;
                switch (ways_[i]->Take(buffer.data(), static_cast<std::size_t>(size), now)) {
                case Way::Fate::Held:
                    break;
                case Way::Fate::LostByDraw:
                    ++lostByDraw_;
                    break;
                case Way::Fate::LostToTheQueue:
                    ++lostToQueue_;
                    break;
                }
            }
        }
    }
}

} // namespace GAME::TestSupport
