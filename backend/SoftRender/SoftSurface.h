#pragma once

#include "graphics/RenderDevice.h"

#include <vector>

namespace GAME {

// A surface of 32-bit pixels in memory.
class SoftSurface : public RenderSurface {
public:
    SoftSurface(int width, int height) : width_(width), height_(height), pixels_(size_t(width) * height, 0) {}

    int GetWidth() const override { return width_; }
    int GetHeight() const override { return height_; }
    bool ReadPixels(Pixel* pixels, int width, int height, int format) override;

    void Fill(Pixel colour);
    // New size, contents cleared.
    void Resize(int width, int height);
    const std::vector<Pixel>& GetPixels() const { return pixels_; }

private:
    int width_;
    int height_;
    std::vector<Pixel> pixels_;
};

} // namespace GAME
