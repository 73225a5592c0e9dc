#include "SoftSurface.h"

#include <algorithm>
#include <cstring>

namespace GAME {

bool SoftSurface::ReadPixels(Pixel* pixels, int width, int height, int format)
{
    if (pixels == nullptr || format != 2 || width != width_ || height != height_)
        return false;
    std::memcpy(pixels, pixels_.data(), pixels_.size() * sizeof(Pixel));
    return true;
}

void SoftSurface::Fill(Pixel colour)
{
    std::fill(pixels_.begin(), pixels_.end(), colour);
}

void SoftSurface::Resize(int width, int height)
{
    width_ = width;
    height_ = height;
    pixels_.assign(size_t(width) * height, 0);
}

} // namespace GAME
