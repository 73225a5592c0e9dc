/*
 * Keeps a texture as 32-bit pixel levels in memory. The constructor works out the memory figure
 * from the format's texel size. Lock and Unlock give the first level of a dynamic texture to one
 * holder at a time, and Refresh rewrites a one-byte texture and then rebuilds its smaller levels.
 * MakeChain, MakeDepth and BuildSmallerLevels create and fill level chains. Lock and Refresh write
 * only the first level; the others follow it only through BuildSmallerLevels.
 */
#include "SoftTexture.h"

#include <algorithm>

namespace GAME {

namespace {

// The bytes per texel the format would take, used only for the memory figure; the pixels kept are
// always 32 bits.
int BytesPerTexel(RenderTextureFormat format)
{
    switch (format) {
    case RENDER_TEXTURE_FORMAT_R16F:
    case RENDER_TEXTURE_FORMAT_D16:
    case RENDER_TEXTURE_FORMAT_RGB16:
    case RENDER_TEXTURE_FORMAT_DSDT:
        return 2;
    case RENDER_TEXTURE_FORMAT_NONE: // one byte per texel
        return 1;
    default:
        return 4;
    }
}

Pixel Average(Pixel a, Pixel b, Pixel c, Pixel d)
{
    Pixel result = 0;
    for (int shift = 0; shift < 32; shift += 8) {
        const Pixel sum = ((a >> shift) & 0xFF) + ((b >> shift) & 0xFF) + ((c >> shift) & 0xFF) + ((d >> shift) & 0xFF);
        // Adding 2 before dividing by 4 rounds to nearest: channels 1, 1, 2, 2 sum to 6 and give
        // 2.
        result |= ((sum + 2) / 4) << shift;
    }
    return result;
}

} // namespace

SoftTexture::SoftTexture(std::vector<Level> levels, RenderTextureFormat format, RenderUsage usage)
    : levels_(std::move(levels)), format_(format), usage_(usage)
{
    std::uint64_t bytes = 0;
    for (const Level& level : levels_)
        bytes += std::uint64_t(level.width) * std::uint64_t(level.height) * std::uint64_t(BytesPerTexel(format_));
    // Capped at the largest unsigned int rather than wrapping.
    memory_ = static_cast<unsigned int>(std::min<std::uint64_t>(bytes, 0xFFFFFFFFu));
}

void* SoftTexture::Lock(int& pitch)
{
    pitch = 0;
    // Non-dynamic textures never lock. Because exchange both tests and sets the flag, a second
    // Lock before Unlock gets null. Pitch stays 0 on failure.
    if (usage_ != RENDER_USAGE_DYNAMIC || locked_.exchange(true))
        return nullptr;
    // Bytes per row: width 64 gives a pitch of 256.
    pitch = levels_.front().width * static_cast<int>(sizeof(Pixel));
    return levels_.front().pixels.data();
}

void SoftTexture::Unlock()
{
    locked_.store(false);
}

bool SoftTexture::Refresh(const std::uint8_t* texels)
{
    // Only one-byte textures take refreshes, and the caller supplies one byte for each first-level
    // texel.
    if (texels == nullptr || format_ != RENDER_TEXTURE_FORMAT_NONE)
        return false;
    // One-byte texels are kept widened to grey, as at creation.
    for (Pixel& pixel : levels_.front().pixels)
        pixel = 0xFF000000u | Pixel(*texels++) * 0x010101u;
    BuildSmallerLevels();
    return true;
}

std::shared_ptr<SoftTexture> SoftTexture::MakeDepth(int width, int height, RenderTextureFormat format)
{
    // The colour level is white. The depth values live apart in depth_, one float per texel.
    auto texture = std::make_shared<SoftTexture>(MakeChain(width, height, 1, 0xFFFFFFFFu), format, RENDER_USAGE_STATIC);
    texture->depth_.assign(std::size_t(width) * std::size_t(height), 1.0f);
    return texture;
}

std::vector<SoftTexture::Level> SoftTexture::MakeChain(int width, int height, unsigned int levels, Pixel fill)
{
    std::vector<Level> chain;
    for (;;) {
        chain.push_back({width, height, std::vector<Pixel>(std::size_t(width) * std::size_t(height), fill)});
        // Stops at the asked count, or at 1 by 1 for a whole chain: 8 by 2 with levels 0 gives
        // 8x2, 4x1, 2x1 and 1x1.
        if ((levels != 0 && chain.size() == levels) || (width == 1 && height == 1))
            break;
        width = std::max(width / 2, 1);
        height = std::max(height / 2, 1);
    }
    return chain;
}

void SoftTexture::BuildSmallerLevels()
{
    // Levels are filled in order, so each one reads a level above that is already finished.
    for (std::size_t i = 1; i < levels_.size(); ++i) {
        const Level& above = levels_[i - 1];
        Level& level = levels_[i];
        for (int y = 0; y < level.height; ++y) {
            // Clamping to the last row and column handles odd and one-wide sizes: a 3-wide level
            // above reads columns 0 and 1, and a 1-wide one reads column 0 twice.
            const int y0 = std::min(y * 2, above.height - 1);
            const int y1 = std::min(y * 2 + 1, above.height - 1);
            for (int x = 0; x < level.width; ++x) {
                const int x0 = std::min(x * 2, above.width - 1);
                const int x1 = std::min(x * 2 + 1, above.width - 1);
                level.pixels[std::size_t(y) * level.width + x] =
                    Average(above.pixels[std::size_t(y0) * above.width + x0], above.pixels[std::size_t(y0) * above.width + x1],
                            above.pixels[std::size_t(y1) * above.width + x0], above.pixels[std::size_t(y1) * above.width + x1]);
            }
        }
    }
}

} // namespace GAME
