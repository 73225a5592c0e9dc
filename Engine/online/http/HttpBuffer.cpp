#include "online/http/HttpBuffer.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace GAME {

namespace {

constexpr std::size_t kFirstBlock = 2048;

} // namespace

// The strict bytes < capacity_ keeps one spare byte for the NUL that Append and Consume write at
// data_[size_].
bool HttpBuffer::Reserve(std::size_t bytes)
{
    if (bytes > limit_)
        return false;
    if (bytes < capacity_)
        return true;
    std::size_t wanted = std::max(capacity_, kFirstBlock);
    // Doubling from 2048: bytes 3000 give 4096. A doubling that would pass half the limit jumps
    // straight to limit_ + 1, so capacity never exceeds the limit plus its terminator byte.
    while (wanted <= bytes)
        wanted = wanted > limit_ / 2 ? limit_ + 1 : wanted * 2;
    void* grown = PlatformRealloc(data_, wanted);
    if (grown == nullptr)
        return false;
    data_ = static_cast<char*>(grown);
    capacity_ = wanted;
    // A fresh block is terminated at once, so even an empty buffer reads as a string.
    data_[size_] = '\0';
    return true;
}

bool HttpBuffer::Append(const void* data, std::size_t length)
{
    if (WouldPassLimit(length) || !Reserve(size_ + length))
        return false;
    if (length != 0)
        std::memcpy(data_ + size_, data, length);
    size_ += length;
    data_[size_] = '\0';
    return true;
}

void HttpBuffer::Consume(std::size_t count)
{
    count = std::min(count, size_);
    if (count == 0)
        return;
    // Moves the unread rest to the front so data_ stays a NUL-terminated string starting at the
    // next unread byte.
    std::memmove(data_, data_ + count, size_ - count);
    size_ -= count;
    data_[size_] = '\0';
}

void HttpBuffer::Clear()
{
    size_ = 0;
    if (data_ != nullptr)
        data_[0] = '\0';
}

void HttpBuffer::Free()
{
    PlatformFree(std::exchange(data_, nullptr));
    size_ = 0;
    capacity_ = 0;
}

// The caller now owns the block and must free it; the buffer is left empty, as Free leaves it,
// without freeing.
char* HttpBuffer::Release()
{
    size_ = 0;
    capacity_ = 0;
    return std::exchange(data_, nullptr);
}

} // namespace GAME
