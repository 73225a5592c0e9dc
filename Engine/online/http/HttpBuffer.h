#pragma once

#include "core/EngineApi.h"
#include "online/PlatformMemory.h"

#include <cstddef>

namespace GAME {

// A growable byte buffer of the HTTP client: the bytes waiting to be sent, a reply's head, a
// body kept in memory. Its block comes from the allocation hooks, grows geometrically and never
// past its limit; there is always a NUL after the data, so a text body can be read as a C
// string. A failed growth keeps the data and reports failure. One thread at a time.
class GAME_API HttpBuffer {
public:
    explicit HttpBuffer(std::size_t limit) : limit_(limit < kLargestLimit ? limit : kLargestLimit) {}
    ~HttpBuffer() { PlatformFree(data_); }
    HttpBuffer(const HttpBuffer&) = delete;
    HttpBuffer& operator=(const HttpBuffer&) = delete;

    // False, keeping what is there, when the data would pass the limit or memory runs out.
    bool Append(const void* data, std::size_t length);
    // Makes room for `bytes` in all; false as for Append.
    bool Reserve(std::size_t bytes);
    // Drops the first `count` bytes.
    void Consume(std::size_t count);
    // Empties the buffer, keeping its block.
    void Clear();
    // Frees the block.
    void Free();
    // Hands the block (the data and its NUL) to the caller, who frees it with PlatformFree; the
    // buffer is left empty. Null when nothing was ever stored.
    char* Release();

    const char* Data() const { return data_ != nullptr ? data_ : ""; }
    char* MutableData() { return data_; }
    std::size_t Size() const { return size_; }
    bool Empty() const { return size_ == 0; }
    std::size_t Limit() const { return limit_; }
    bool WouldPassLimit(std::size_t more) const { return more > limit_ - size_; }

private:
    static constexpr std::size_t kLargestLimit = static_cast<std::size_t>(-1) / 4;

    std::size_t limit_;
    std::size_t size_ = 0;
    std::size_t capacity_ = 0; // bytes of the block, the NUL included
    char* data_ = nullptr;
};

} // namespace GAME
