#pragma once

#include "graphics/device/RenderTexture.h"
#include "graphics/device/RenderTypes.h"

#include <atomic>
#include <memory>
#include <vector>

namespace GAME {

// A texture in memory: 32-bit pixels per level, the largest level first. Textures of other
// formats keep their texels widened to 32 bits (luminance in red, green and blue). Its size and
// levels are fixed at creation; its pixels are written by the thread that locks it or draws
// into it.
class SoftTexture : public RenderTexture {
public:
    struct Level {
        int width = 0;
        int height = 0;
        std::vector<Pixel> pixels;
    };

    SoftTexture(std::vector<Level> levels, RenderTextureFormat format, RenderUsage usage);

    int GetWidth() const override { return levels_.front().width; }
    int GetHeight() const override { return levels_.front().height; }
    unsigned int GetVideoMemoryUsage() const override { return memory_; }
    void* Lock(int& pitch) override;
    void Unlock() override;
    bool Refresh(const std::uint8_t* texels) override;

    RenderTextureFormat GetFormat() const { return format_; }
    int GetLevelCount() const { return static_cast<int>(levels_.size()); }
    const Level& GetLevel(int level) const { return levels_[level]; }
    Level& GetLevel(int level) { return levels_[level]; }

    // The levels of a texture of that size, each half the one before, down to 1 by 1; `levels`
    // 0 makes the whole chain. Pixels start as `fill`.
    static std::vector<Level> MakeChain(int width, int height, unsigned int levels, Pixel fill);
    // Fills every level below the first by averaging 2 by 2 blocks of the one above.
    void BuildSmallerLevels();

    // A depth texture: one level whose depth texels (0 nearest, 1 farthest) start at 1. Its
    // colour texels are white, for whoever samples it as colour.
    static std::shared_ptr<SoftTexture> MakeDepth(int width, int height, RenderTextureFormat format);
    // The depth texels, row by row from the top; empty for a texture of another format.
    std::vector<float>& GetDepthTexels() { return depth_; }
    const std::vector<float>& GetDepthTexels() const { return depth_; }

private:
    std::vector<Level> levels_;
    std::vector<float> depth_;
    const RenderTextureFormat format_;
    const RenderUsage usage_;
    unsigned int memory_ = 0;
    std::atomic<bool> locked_{false};
};

} // namespace GAME
