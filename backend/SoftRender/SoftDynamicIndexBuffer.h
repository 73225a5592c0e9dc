#pragma once

#include "graphics/device/RenderDynamicIndexBuffer.h"

#include <vector>

namespace GAME {

class SoftRenderDevice;

// 32-bit index memory for immediate drawing; binding and drawing go through the device. Main
// thread.
class SoftDynamicIndexBuffer : public RenderDynamicIndexBuffer {
public:
    SoftDynamicIndexBuffer(SoftRenderDevice& device, unsigned int count) : device_(device), indices_(count, 0) {}

    std::uint32_t* Lock(unsigned int count) override;
    void Unlock() override;
    void Bind() override;
    void Draw(RenderPrimitiveType type, unsigned int vertexCount, unsigned int primitiveCount) override;
    unsigned int GetCount() const override { return static_cast<unsigned int>(indices_.size()); }

    const std::vector<std::uint32_t>& GetIndices() const { return indices_; }

private:
    SoftRenderDevice& device_;
    std::vector<std::uint32_t> indices_;
    bool locked_ = false;
};

} // namespace GAME
