#pragma once

#include "core/EngineApi.h"
#include "core/objects/Object.h"
#include "core/objects/RTTI_ClassInfo.h"

#include <array>
#include <atomic>

namespace GAME {

class GraphicsShader2;
class RenderSurface;
class RenderTexture;

// An animated noise picture made from a record: a square render surface that the noise generator
// redraws, when asked to, from four layers. Each layer blends two of the generator's random
// textures at its own scale and weight, and moves on to a new pair at its rate. With "normalMap"
// the picture holds the normals of the noise as a height field instead of the noise.
//
// Record fields: "size" (1 to kMaxSize texels; anything else makes no surface), "normalMap",
// "levels" and "rates" (four elements each).
//
// Threads: made and destroyed through the object manager (water types acquire theirs on loading
// threads); the generator drives it under its lock. SetNeedsUpdate may be called from any thread.
class GAME_API NoiseTexture : public Object {
    GAME_DECLARE_CLASS(NoiseTexture)

public:
    static constexpr unsigned int kNumLayers = 4;
    static constexpr unsigned int kMaxSize = 4096;

    struct Layer {
        float level = 0.0f;
        float rate = 0.0f;  // blend cycles per second
        float blend = 0.0f; // 0 to below 1, from the current texture to the next
        unsigned int current = 0;
        unsigned int next = 0;
    };

    NoiseTexture() = default;
    ~NoiseTexture() override;
    NoiseTexture(const NoiseTexture&) = delete;
    NoiseTexture& operator=(const NoiseTexture&) = delete;

    void Load(const LoadTable& table) override;

    // Makes the surface again (after a device reset); a size outside 1..kMaxSize makes none.
    void InitalizeSurface();
    void ReleaseRenderSurface();

    // Moves each layer's blend on by the engine's update time; a layer that reaches 1 moves to
    // the next texture and picks a new one from `count` (with the engine's 0..32767 generator).
    void UpdateLayers(unsigned int count);
    // The same for a given time.
    void AdvanceLayers(unsigned int count, int milliseconds);
    // The generator's shader parameters for one pass: one pass at pixel shader 2.0 and above does
    // all four layers, otherwise pass 0 does layers 0 and 1 and pass 1 layers 2 and 3.
    void SetShaderParams(GraphicsShader2& shader, const RenderTexture* const* textures, int pass) const;

    unsigned int GetSize() const { return size_; }
    bool IsNormalMap() const { return normalMap_; }
    RenderSurface* GetRenderSurface() const { return surface_; }
    bool GetNeedsUpdate() const { return needsUpdate_.load(std::memory_order_relaxed); }
    // Asks the generator to redraw the picture in its next frame.
    void SetNeedsUpdate(bool needsUpdate) const { needsUpdate_.store(needsUpdate, std::memory_order_relaxed); }
    // The surface's texture, or null without a surface.
    const RenderTexture* GetTexture() const;

    const Layer& GetLayer(unsigned int index) const { return layers_[index]; }
    // Tests and tools set layers directly.
    void SetLayer(unsigned int index, const Layer& layer) { layers_[index] = layer; }

private:
    bool normalMap_ = false;
    mutable std::atomic<bool> needsUpdate_{true};
    unsigned int size_ = 0;
    std::array<Layer, kNumLayers> layers_{};
    RenderSurface* surface_ = nullptr; // made and destroyed through the render device
};

} // namespace GAME
