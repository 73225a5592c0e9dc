#pragma once

#include "graphics/device/RenderDynamicIndexBuffer.h"
#include "graphics/device/RenderDynamicVertexBuffer.h"

#include <atomic>
#include <cstdint>
#include <vector>

namespace GAME {

class GLRenderDevice;

// Vertices for one batch of immediate drawing, written in memory: the device copies what was
// written last into its stream ring when a draw reads them. Main thread.
class GLDynamicVertexBuffer final : public RenderDynamicVertexBuffer {
public:
    GLDynamicVertexBuffer(GLRenderDevice& device, unsigned int bytes) : device_(device), bytes_(bytes, 0) {}

    void* Lock(unsigned int bytes) override
    {
        if (bytes > bytes_.size() || locked_.exchange(true))
            return nullptr;
        written_ = bytes;
        return bytes_.data();
    }
    void Unlock() override { locked_.store(false); }
    void Bind(int stream, unsigned int stride) override;
    unsigned int GetSize() const override { return static_cast<unsigned int>(bytes_.size()); }

    const std::uint8_t* GetBytes() const { return bytes_.data(); }
    // The bytes written by the last lock.
    unsigned int GetWritten() const { return written_; }

private:
    GLRenderDevice& device_;
    std::vector<std::uint8_t> bytes_;
    unsigned int written_ = 0;
    std::atomic<bool> locked_{false};
};

// 32-bit indices for one batch of immediate drawing, written in memory. Main thread.
class GLDynamicIndexBuffer final : public RenderDynamicIndexBuffer {
public:
    GLDynamicIndexBuffer(GLRenderDevice& device, unsigned int count) : device_(device), indices_(count, 0) {}

    std::uint32_t* Lock(unsigned int count) override
    {
        if (count > indices_.size() || locked_.exchange(true))
            return nullptr;
        written_ = count;
        return indices_.data();
    }
    void Unlock() override { locked_.store(false); }
    void Bind() override;
    void Draw(RenderPrimitiveType type, unsigned int vertexCount, unsigned int primitiveCount) override;
    unsigned int GetCount() const override { return static_cast<unsigned int>(indices_.size()); }

    const std::uint32_t* GetIndices() const { return indices_.data(); }
    unsigned int GetWritten() const { return written_; }

private:
    GLRenderDevice& device_;
    std::vector<std::uint32_t> indices_;
    unsigned int written_ = 0;
    std::atomic<bool> locked_{false};
};

} // namespace GAME
