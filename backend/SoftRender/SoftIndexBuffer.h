/*
 * Holds 16-bit indices in a fixed, zero-filled vector handed out through an atomic lock flag.
 */
#pragma once

#include "graphics/device/RenderIndexBuffer.h"

#include <atomic>
#include <vector>

namespace GAME {

// 16-bit indices in memory.
class SoftIndexBuffer : public RenderIndexBuffer {
public:
    explicit SoftIndexBuffer(unsigned int count) : indices_(count, 0) {}

    // exchange sets the flag and returns its old value, so of two callers only the first gets the
    // pointer, and later ones get null until Unlock.
    std::uint16_t* Lock() override { return locked_.exchange(true) ? nullptr : indices_.data(); }
    void Unlock() override { locked_.store(false); }
    unsigned int GetCount() const override { return static_cast<unsigned int>(indices_.size()); }

    const std::vector<std::uint16_t>& GetIndices() const { return indices_; }

private:
    std::vector<std::uint16_t> indices_;
    std::atomic<bool> locked_{false};
};

} // namespace GAME
