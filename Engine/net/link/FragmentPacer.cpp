#include "net/link/FragmentPacer.h"

#include <algorithm>

namespace GAME {

namespace {

// The system counts a received datagram at up to twice its bytes and about a kilobyte of
// bookkeeping (832 bytes for one of 100 bytes, 2,304 for 1,400, 66,339 for 65,507), against twice
// the receive buffer asked for: half of that bookkeeping per datagram, beside its bytes, against
// the buffer asked for.
constexpr std::uint64_t kBookkeepingBytes = 512;

} // namespace

FragmentPacer::FragmentPacer(std::uint64_t burstBytes, std::uint64_t largestWindowBytes)
    : burst_(std::max<std::uint64_t>(1, burstBytes)), largest_(std::max(burst_, largestWindowBytes)),
      bufferBytes_(std::max(burst_, 2 * largestWindowBytes)), window_(burst_)
{
}

bool FragmentPacer::MayGo(std::uint64_t bytes) const
{
    const std::uint64_t unread = sent_.bytes - read_.bytes;
    if (unread == 0)
        return true;
    const std::uint64_t unreadDatagrams = sent_.datagrams - read_.datagrams;
    const bool fitsTheBuffer = unread + bytes + (unreadDatagrams + 1) * kBookkeepingBytes <= bufferBytes_;
    return fitsTheBuffer && unread + bytes <= window_ && sentThisFrame_ + bytes <= burst_;
}

void FragmentPacer::OnSent(std::uint64_t bytes)
{
    sent_.bytes += bytes;
    ++sent_.datagrams;
    sentThisFrame_ += bytes;
}

void FragmentPacer::OnRead(const Mark& sentBefore)
{
    if (sentBefore.bytes <= read_.bytes)
        return;
    // The window grows only while it is what holds the fragments back: a link that sends little
    // learns nothing of what the path carries.
    const bool full = 2 * (sent_.bytes - read_.bytes) >= window_;
    const std::uint64_t newlyRead = std::min(sentBefore.bytes, sent_.bytes) - read_.bytes;
    read_.bytes += newlyRead;
    read_.datagrams = std::min(sentBefore.datagrams, sent_.datagrams);
    if (full)
        window_ = std::min(largest_, window_ + newlyRead);
}

void FragmentPacer::OnLoss(std::uint64_t sentBefore)
{
    if (sentBefore <= recoveryPoint_)
        return;
    window_ = std::max(burst_, window_ / 2);
    recoveryPoint_ = sent_.bytes;
}

} // namespace GAME
