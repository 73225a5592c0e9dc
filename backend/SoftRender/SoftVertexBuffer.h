/*
 * Holds vertex bytes in a zero-filled vector sized at creation, handed out by Lock to one holder
 * at a time.
 */
#pragma once

#include "graphics/device/RenderVertexBuffer.h"

#include <atomic>
#include <cstdint>
#include <cstring>
#include <vector>

namespace GAME {

// Vertex bytes in memory.
class SoftVertexBuffer : public RenderVertexBuffer {
public:
    SoftVertexBuffer(RenderUsage usage, unsigned int bytes) : usage_(usage), bytes_(bytes, 0) {}

    void* Lock(unsigned int offset, unsigned int bytes, unsigned int flags) override
    {
        // The sum is taken in 64 bits so that offset plus bytes cannot wrap past the check. The
        // range test comes first, so a rejected range leaves the lock free.
        if (std::uint64_t(offset) + bytes > bytes_.size() || locked_.exchange(true))
            return nullptr;
        // A discard clears the whole buffer, not only the locked range.
        if ((flags & RENDER_LOCK_DISCARD) != 0)
            std::memset(bytes_.data(), 0, bytes_.size());
        return bytes_.data() + offset;
    }
    void Unlock() override { locked_.store(false); }
    unsigned int GetSize() const override { return static_cast<unsigned int>(bytes_.size()); }

    RenderUsage GetUsage() const { return usage_; }
    const std::vector<std::uint8_t>& GetBytes() const { return bytes_; }

private:
    const RenderUsage usage_;
    std::vector<std::uint8_t> bytes_;
    std::atomic<bool> locked_{false};
};

} // namespace GAME
