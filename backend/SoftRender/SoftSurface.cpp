/*
 * Implements a drawing target over a shared colour texture's first level and an optional depth
 * texture. It reads pixels back, copies a rectangle into another texture, reports memory and
 * resizes the primary surface. Resize replaces both textures, so pointers taken earlier from
 * GetColour or GetDepth no longer refer to this surface's buffers.
 */
#include "SoftSurface.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace GAME {

SoftSurface::SoftSurface(std::shared_ptr<SoftTexture> colour, bool exposeTexture, RenderTextureFormat depthFormat)
    : colour_(std::move(colour)), exposeTexture_(exposeTexture)
{
    // colour_ is already set here, so the depth buffer takes the colour level's size.
    if (IsDepthFormat(depthFormat))
        depth_ = SoftTexture::MakeDepth(GetWidth(), GetHeight(), depthFormat);
}

bool SoftSurface::ReadPixels(Pixel* pixels, int width, int height, int format)
{
    // Only an exact-size RGBA read is served. Rows are packed with no padding, so one block copy
    // moves the whole level.
    if (pixels == nullptr || format != RENDER_TEXTURE_FORMAT_RGBA || width != GetWidth() || height != GetHeight())
        return false;
    const std::vector<Pixel>& source = GetPixels();
    std::memcpy(pixels, source.data(), source.size() * sizeof(Pixel));
    return true;
}

bool SoftSurface::CopyToTexture(RenderTexture* texture, const Rect& rect)
{
    auto* target = dynamic_cast<SoftTexture*>(texture);
    if (target == nullptr)
        return false;
    SoftTexture::Level& out = target->GetLevel(0);
    // The rectangle is rounded and its origin clamped at 0. Its size is cut to what remains of the
    // surface and to the target's first level, and a negative size copies nothing. Rows land at
    // the target's top left.
    const int x0 = std::max(0, static_cast<int>(std::lround(rect.x)));
    const int y0 = std::max(0, static_cast<int>(std::lround(rect.y)));
    const int width = std::min({static_cast<int>(std::lround(rect.width)), GetWidth() - x0, out.width});
    const int height = std::min({static_cast<int>(std::lround(rect.height)), GetHeight() - y0, out.height});
    const std::vector<Pixel>& in = GetPixels();
    for (int y = 0; y < height; ++y)
        std::copy_n(in.data() + std::size_t(y0 + y) * GetWidth() + x0, std::max(width, 0),
                    out.pixels.data() + std::size_t(y) * out.width);
    return true;
}

unsigned int SoftSurface::GetVideoMemoryUsage() const
{
    // An exposed colour texture adds nothing here. The total is capped at the largest unsigned
    // int.
    const std::uint64_t colour = exposeTexture_ ? 0 : colour_->GetVideoMemoryUsage();
    const std::uint64_t depth = depth_ != nullptr ? depth_->GetDepthTexels().size() * sizeof(float) : 0;
    return static_cast<unsigned int>(std::min<std::uint64_t>(colour + depth, 0xFFFFFFFFu));
}

void SoftSurface::Resize(int width, int height)
{
    // The new colour is one opaque black level. Depth is remade, cleared to 1 in its old format,
    // only if there was a depth buffer.
    colour_ = std::make_shared<SoftTexture>(SoftTexture::MakeChain(width, height, 1, 0xFF000000u),
                                            RENDER_TEXTURE_FORMAT_RGBA, RENDER_USAGE_STATIC);
    if (depth_ != nullptr)
        depth_ = SoftTexture::MakeDepth(width, height, depth_->GetFormat());
}

} // namespace GAME
