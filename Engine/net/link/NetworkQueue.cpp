/*
 * A fixed-size byte ring buffer for one writer and one reader. Insert and Remove copy in at most
 * two pieces when a run crosses the end of the buffer, and each moves only its own position. The
 * free-space count is the only value both sides change, and it is read and updated under the lock.
 */
#include "net/link/NetworkQueue.h"

#include "core/system/Log.h"

#include <cstring>

namespace GAME {

NetworkQueue::NetworkQueue(unsigned int capacity)
    : buffer_(capacity, 0), freeSpace_(static_cast<int>(capacity)), capacity_(static_cast<int>(capacity))
{
}

bool NetworkQueue::Insert(const void* data, int n)
{
    const int freeSpace = GetSpaceFree();
    // A negative free space or an oversized request is refused before anything is copied, and the
    // positions stay unchanged.
    if (n < 0 || freeSpace < 0 || n > freeSpace) {
        LogMessage(LOG_ERROR, "NetworkQueue: Buffer overrun.");
        return false;
    }
    const auto* bytes = static_cast<const unsigned char*>(data);
    const int toEnd = capacity_ - writePosition_;
    // For example, capacity 8, write position 6 and n 5 give toEnd 2. Two bytes go at the end,
    // three at the front, and the write position becomes 3.
    if (n > toEnd) {
        std::memcpy(&buffer_[writePosition_], bytes, toEnd);
        std::memcpy(buffer_.data(), bytes + toEnd, n - toEnd);
        writePosition_ = n - toEnd;
    } else {
        if (n > 0)
            std::memcpy(&buffer_[writePosition_], bytes, n);
        writePosition_ += n;
        if (writePosition_ == capacity_)
            writePosition_ = 0;
    }
    // Free space shrinks only after the bytes are in place, so the reader never counts bytes that
    // are not written yet.
    DecrementFreeSpace(n);
    CheckConsistency("Queue Error in QueueInsert()\n", writePosition_);
    return true;
}

void NetworkQueue::CopyOut(unsigned char* out, int n, int from) const
{
    const int toEnd = capacity_ - from;
    if (n > toEnd) {
        std::memcpy(out, &buffer_[from], toEnd);
        std::memcpy(out + toEnd, buffer_.data(), n - toEnd);
    } else if (n > 0) {
        std::memcpy(out, &buffer_[from], n);
    }
}

bool NetworkQueue::Remove(unsigned char* out, int n)
{
    if (n < 0 || n > GetDataSize() || GetSpaceFree() > capacity_)
        return false;
    CopyOut(out, n, readPosition_);
    readPosition_ += n;
    if (readPosition_ >= capacity_)
        readPosition_ -= capacity_;
    // Space is released only after the copy-out, so the writer cannot overwrite bytes still being
    // read.
    IncrementFreeSpace(n);
    CheckConsistency("Queue Error in QueueRemove()\n", readPosition_);
    return true;
}

bool NetworkQueue::Peek(unsigned char* out, int n) const
{
    if (n < 0 || n > GetDataSize())
        return false;
    CopyOut(out, n, readPosition_);
    return true;
}

int NetworkQueue::GetDataSize() const
{
    return capacity_ - GetSpaceFree();
}

int NetworkQueue::GetSpaceFree() const
{
    CriticalSectionLock lock(lock_);
    return freeSpace_;
}

void NetworkQueue::IncrementFreeSpace(int n)
{
    CriticalSectionLock lock(lock_);
    freeSpace_ += n;
}

void NetworkQueue::DecrementFreeSpace(int n)
{
    CriticalSectionLock lock(lock_);
    freeSpace_ -= n;
}

void NetworkQueue::CheckConsistency(const char* where, int ownPosition) const
{
    if (!consistencyCheck_)
        return;
    // Each side checks the position it moves: the other side's is being changed meanwhile.
    const bool positionInside = ownPosition >= 0 && ownPosition < capacity_;
    if (!positionInside || GetDataSize() < 0 || GetSpaceFree() > capacity_)
        LogMessage(LOG_ERROR, "%s", where);
}

} // namespace GAME
