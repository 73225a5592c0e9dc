#include "net/link/FragmentPacer.h"

#include <algorithm>

namespace GAME {

FragmentPacer::FragmentPacer(std::uint64_t burstBytes, std::uint64_t largestWindowBytes)
    : burst_(std::max<std::uint64_t>(1, burstBytes)), largest_(std::max(burst_, largestWindowBytes)), window_(burst_)
{
}

bool FragmentPacer::MayGo(std::uint64_t bytes) const
{
    const std::uint64_t unread = sent_ - read_;
    if (unread == 0)
        return true;
    return unread + bytes <= window_ && sentThisFrame_ + bytes <= burst_;
}

void FragmentPacer::OnSent(std::uint64_t bytes)
{
    sent_ += bytes;
    sentThisFrame_ += bytes;
}

void FragmentPacer::OnRead(std::uint64_t sentBefore)
{
    if (sentBefore <= read_)
        return;
    // The window grows only while it is what holds the fragments back: a link that sends little
    // learns nothing of what the path carries.
    const bool full = 2 * (sent_ - read_) >= window_;
    const std::uint64_t newlyRead = std::min(sentBefore, sent_) - read_;
    read_ += newlyRead;
    if (full)
        window_ = std::min(largest_, window_ + newlyRead);
}

void FragmentPacer::OnLoss(std::uint64_t sentBefore)
{
    if (sentBefore <= recoveryPoint_)
        return;
    window_ = std::max(burst_, window_ / 2);
    recoveryPoint_ = sent_;
}

} // namespace GAME
