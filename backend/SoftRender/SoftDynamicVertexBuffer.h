/*
 * Declares a zero-filled, fixed-size vertex byte buffer whose Lock and Unlock only toggle a flag,
 * so GetBytes reads the contents at any time.
 */
#pragma once

#include "graphics/device/RenderDynamicVertexBuffer.h"

#include <cstdint>
#include <vector>

namespace GAME {

class SoftRenderDevice;

// Vertex memory for immediate drawing; binding goes through the device. Main thread.
class SoftDynamicVertexBuffer : public RenderDynamicVertexBuffer {
public:
    // The size is fixed here; a Lock for more bytes than this returns null.
    SoftDynamicVertexBuffer(SoftRenderDevice& device, unsigned int bytes) : device_(device), bytes_(bytes, 0) {}

    void* Lock(unsigned int bytes) override;
    void Unlock() override;
    void Bind(int stream, unsigned int stride) override;
    unsigned int GetSize() const override { return static_cast<unsigned int>(bytes_.size()); }

    const std::vector<std::uint8_t>& GetBytes() const { return bytes_; }

private:
    SoftRenderDevice& device_;
    std::vector<std::uint8_t> bytes_;
    bool locked_ = false;
};

} // namespace GAME
