/*
 * Limits packets in flight with a window that grows fast up to a threshold and then by one per
 * window of acknowledgements. The window halves on a loss only when round trips show queueing
 * against the minimum tracked over recent spans.
 */
#include "net/link/SendWindow.h"

#include <algorithm>

namespace GAME {

SendWindow::SendWindow(const Limits& limits) : limits_(limits)
{
    limits_.minimumPackets = std::max(1u, limits_.minimumPackets);
    limits_.maximumPackets = std::max(limits_.minimumPackets, limits_.maximumPackets);
    limits_.queueingFloorUs = std::max<std::int64_t>(0, limits_.queueingFloorUs);
    limits_.minimumSpanUs = std::max<std::int64_t>(1, limits_.minimumSpanUs);
    packets_ = std::clamp(limits_.initialPackets, limits_.minimumPackets, limits_.maximumPackets);
    threshold_ = limits_.maximumPackets;
}

bool SendWindow::CanSend(unsigned int packetsInFlight, std::size_t bytesInFlight, std::size_t size) const
{
    // With nothing in flight, one packet may always go, even if it exceeds the byte limit.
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
    // For example, window 10 and 25 acknowledgements give window 11 with credit 15, then window 12
    // with credit 4.
    credit_ += packets;
    while (credit_ >= packets_ && packets_ < limits_.maximumPackets) {
        credit_ -= packets_;
        ++packets_;
    }
    if (packets_ >= limits_.maximumPackets)
        credit_ = 0;
}

void SendWindow::OnRoundTrip(std::int64_t sampleUs, std::int64_t smoothedUs, std::int64_t nowUs)
{
    sampleUs = std::max<std::int64_t>(0, sampleUs);
    smoothedUs_ = std::max<std::int64_t>(0, smoothedUs);
    if (!measured_) {
        measured_ = true;
        spanStartUs_ = nowUs;
        spanMinimumUs_ = sampleUs;
        previousMinimumUs_ = sampleUs;
        return;
    }
    // When a span ends, its minimum becomes the previous one, so the baseline covers the current
    // span and the last.
    if (nowUs - spanStartUs_ >= limits_.minimumSpanUs) {
        previousMinimumUs_ = spanMinimumUs_;
        spanMinimumUs_ = sampleUs;
        spanStartUs_ = nowUs;
        return;
    }
    spanMinimumUs_ = std::min(spanMinimumUs_, sampleUs);
}

std::int64_t SendWindow::GetMinimumRoundTripUs() const
{
    return measured_ ? std::min(spanMinimumUs_, previousMinimumUs_) : 0;
}

bool SendWindow::ShowsQueueing() const
{
    if (!measured_)
        return false;
    const std::int64_t minimum = GetMinimumRoundTripUs();
    // For example, minimum 40000, floor 5000 and smoothed 65000 give an excess of 25000, which
    // exceeds 20000, so this counts as queueing.
    return smoothedUs_ - minimum > std::max(minimum / 2, limits_.queueingFloorUs);
}

bool SendWindow::OnLoss(unsigned int sequence, unsigned int highestSent)
{
    // While recovering, losses at or before the recovery point are ignored, so they cannot shrink
    // the window again.
    if (recovering_ && sequence <= recoveryPoint_)
        return false;
    if (!ShowsQueueing())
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
