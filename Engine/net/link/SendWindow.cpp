#include "net/link/SendWindow.h"

#include <algorithm>

namespace GAME {

SendWindow::SendWindow(const Limits& limits) : limits_(limits)
{
    limits_.minimumPackets = std::max(1u, limits_.minimumPackets);
    limits_.maximumPackets = std::max(limits_.minimumPackets, limits_.maximumPackets);
    packets_ = std::clamp(limits_.initialPackets, limits_.minimumPackets, limits_.maximumPackets);
    threshold_ = limits_.maximumPackets;
}

bool SendWindow::CanSend(unsigned int packetsInFlight, std::size_t bytesInFlight, std::size_t size) const
{
    if (packetsInFlight == 0)
        return true;
    return packetsInFlight < packets_ && bytesInFlight + size <= limits_.maximumBytes;
}

void SendWindow::OnAcknowledged(unsigned int packets)
{
    if (packets_ < threshold_) {
        packets_ = std::min({packets_ + packets, threshold_, limits_.maximumPackets});
        return;
    }
    credit_ += packets;
    while (credit_ >= packets_ && packets_ < limits_.maximumPackets) {
        credit_ -= packets_;
        ++packets_;
    }
    if (packets_ >= limits_.maximumPackets)
        credit_ = 0;
}

bool SendWindow::OnLoss(unsigned int sequence, unsigned int highestSent)
{
    if (recovering_ && sequence <= recoveryPoint_)
        return false;
    Shrink(highestSent);
    return true;
}

void SendWindow::Shrink(unsigned int highestSent)
{
    packets_ = std::max(limits_.minimumPackets, packets_ / 2);
    threshold_ = packets_;
    credit_ = 0;
    recovering_ = true;
    recoveryPoint_ = highestSent;
}

} // namespace GAME
