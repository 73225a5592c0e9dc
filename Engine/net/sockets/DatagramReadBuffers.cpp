#include "net/sockets/DatagramReadBuffers.h"

#include <algorithm>
#include <cstring>

namespace GAME {

namespace {

// Whether the reads hold a run of equal datagrams: what a peer sent as one run arrives so when
// the system does not join it.
bool HoldsRun(const std::size_t* lengths, int count)
{
    int inRow = 1;
    for (int i = 1; i < count; ++i) {
        inRow = lengths[i] == lengths[i - 1] ? inRow + 1 : 1;
        if (inRow >= DatagramReadBuffers::kRunLength)
            return true;
    }
    return false;
}

} // namespace

DatagramReadBuffers::DatagramReadBuffers()
    : arena_(std::make_unique_for_overwrite<unsigned char[]>(kLargeSlots * kLargestRead))
{
}

void DatagramReadBuffers::JoiningUnavailable()
{
    joiningAvailable_ = false;
    wantJoined_ = false;
}

int DatagramReadBuffers::Prepare(iovec (*parts)[2])
{
    layout_ = nextLayout_;
    joinedIndex_ = -1;
    lostInRead_.fill(false);
    if (layout_ == Layout::Large) {
        for (int i = 0; i < kLargeSlots; ++i) {
            parts[i][0] = iovec{LargeSlot(i), kLargestRead};
            parts[i][1] = iovec{nullptr, 0};
        }
        return kLargeSlots;
    }
    for (int i = 0; i < kSmallSlots; ++i) {
        parts[i][0] = iovec{SmallSlot(i), kSmallSlot};
        parts[i][1] = iovec{Overflow(), kLargestRead};
    }
    return kSmallSlots;
}

int DatagramReadBuffers::Finish(const std::size_t* lengths, const std::size_t* datagramBytes, int count)
{
    int lost = 0;
    if (layout_ == Layout::Small)
        FinishSmall(lengths, count, lost);
    else
        FinishLarge(lengths, datagramBytes, count);
    lost_ += static_cast<unsigned long>(lost);
    return lost;
}

void DatagramReadBuffers::FinishSmall(const std::size_t* lengths, int count, int& lost)
{
    int lastOver = -1;
    for (int i = 0; i < count; ++i) {
        if (lengths[i] > kSmallSlot)
            lastOver = i;
    }
    for (int i = 0; i < lastOver; ++i) {
        if (lengths[i] > kSmallSlot) {
            lostInRead_[static_cast<std::size_t>(i)] = true;
            ++lost;
        }
    }
    if (lastOver >= 0) {
        // Only the last one's tail is still in the overflow.
        const std::size_t length = lengths[lastOver];
        std::memcpy(Joined(), SmallSlot(lastOver), kSmallSlot);
        std::memmove(Joined() + kSmallSlot, Overflow(), length - kSmallSlot);
        joinedIndex_ = lastOver;
    }
    if (HoldsRun(lengths, count))
        ++readsWithRuns_;
    if (lastOver >= 0 || (joiningAvailable_ && readsWithRuns_ >= kReadsWithRunsBeforeJoining)) {
        nextLayout_ = Layout::Large;
        wantJoined_ = joiningAvailable_;
        readsWithRuns_ = 0;
        quietReads_ = 0;
        splitting_ = false;
    }
}

void DatagramReadBuffers::FinishLarge(const std::size_t* lengths, const std::size_t* datagramBytes, int count)
{
    bool needsLarge = false;
    for (int i = 0; i < count; ++i)
        needsLarge = needsLarge || datagramBytes[i] < lengths[i] || lengths[i] > kSmallSlot;
    if (needsLarge) {
        quietReads_ = 0;
        splitting_ = false;
        wantJoined_ = joiningAvailable_;
        return;
    }
    // Only a busy socket gains by small slots: reads that come back full.
    if (count < kLargeSlots || splitting_ || ++quietReads_ < kReadsBeforeSplitting)
        return;
    // Stop the joining first; the small slots come once what was joined has been read.
    wantJoined_ = false;
    splitting_ = true;
}

void DatagramReadBuffers::Drained()
{
    if (!splitting_ || layout_ != Layout::Large)
        return;
    nextLayout_ = Layout::Small;
    splitting_ = false;
    quietReads_ = 0;
    readsWithRuns_ = 0;
}

unsigned char* DatagramReadBuffers::Read(int index)
{
    if (layout_ == Layout::Large)
        return index >= 0 && index < kLargeSlots ? LargeSlot(index) : nullptr;
    if (index < 0 || index >= kSmallSlots || lostInRead_[static_cast<std::size_t>(index)])
        return nullptr;
    return index == joinedIndex_ ? Joined() : SmallSlot(index);
}

} // namespace GAME
