/*
 * Samples a texture for one stage. The constructor reads the sampler states once into per-axis
 * address modes, filter flags and a mip choice. Sample uses the level of detail to pick level 0,
 * one mip level or a blend of two, and SampleLevel fetches the nearest texel or blends the four
 * texels around the point. Address wraps or clamps texel coordinates and Mix blends each 8-bit
 * channel; without a usable texture every sample is opaque white.
 */
#include "SoftSampler.h"

#include <algorithm>
#include <cmath>

namespace GAME {

namespace {

// Values of the mip filter state; any other value leaves mips unused.
constexpr unsigned int kMipNearest = 1;
constexpr unsigned int kMipLinear = 2;

// Coordinates from vertex data may be anything: far off (or not a number) they count as 0 rather
// than overflow.
float Tame(float value)
{
    // Both comparisons are false for not-a-number, so that also becomes 0.
    return value > -1e9f && value < 1e9f ? value : 0.0f;
}

int Address(int texel, int size, RenderTextureAddress mode)
{
    // Clamp keeps the texel in 0..size-1; any other mode wraps.
    if (mode == RENDER_ADDRESS_CLAMP)
        return std::clamp(texel, 0, size - 1);
    // % keeps the sign of the dividend, so a negative remainder is shifted up: texel -1 with size
    // 4 gives -1, then 3.
    const int wrapped = texel % size;
    return wrapped < 0 ? wrapped + size : wrapped;
}

// a + (b - a) x t per channel, t in 0..1.
Pixel Mix(Pixel a, Pixel b, float t)
{
    Pixel result = 0;
    for (int shift = 0; shift < 32; shift += 8) {
        const float from = static_cast<float>((a >> shift) & 0xFFu);
        const float to = static_cast<float>((b >> shift) & 0xFFu);
        // Rounds to nearest: channels 0 and 255 at t 0.5 give 127.5, stored as 128.
        result |= static_cast<Pixel>(std::lround(from + (to - from) * t)) << shift;
    }
    return result;
}

} // namespace

SoftSampler::SoftSampler(const SoftTexture* texture, const States& states)
{
    // A null or empty texture leaves texture_ null, so HasTexture is false and Sample returns
    // white.
    if (texture == nullptr || texture->GetWidth() <= 0 || texture->GetHeight() <= 0)
        return;
    texture_ = texture;
    // Only clamp is kept as given; every other address value becomes wrap.
    addressU_ = states[RENDER_SAMPLER_ADDRESS_U] == RENDER_ADDRESS_CLAMP ? RENDER_ADDRESS_CLAMP : RENDER_ADDRESS_WRAP;
    addressV_ = states[RENDER_SAMPLER_ADDRESS_V] == RENDER_ADDRESS_CLAMP ? RENDER_ADDRESS_CLAMP : RENDER_ADDRESS_WRAP;
    magLinear_ = states[RENDER_SAMPLER_MAG_FILTER] == kLinear;
    minLinear_ = states[RENDER_SAMPLER_MIN_FILTER] == kLinear;
    const unsigned int mip = states[RENDER_SAMPLER_MIP_FILTER];
    mipFilter_ = mip == kMipNearest || mip == kMipLinear ? mip : 0;
    // With a single level there is nothing to choose between, so mips stay off even when a mip
    // filter is set.
    usesMips_ = mipFilter_ != 0 && texture->GetLevelCount() > 1;
}

Pixel SoftSampler::Sample(float u, float v, float detail) const
{
    if (texture_ == nullptr)
        return 0xFFFFFFFFu;
    // Not a number magnifies, as 0 does.
    if (!(detail > 0.0f))
        return SampleLevel(0, u, v, magLinear_);
    if (!usesMips_)
        return SampleLevel(0, u, v, minLinear_);
    const float last = static_cast<float>(texture_->GetLevelCount() - 1);
    // Detail past the last level samples the last one: with 4 levels, detail 5.2 gives level 3.
    const float level = std::min(detail, last);
    if (mipFilter_ == kMipNearest)
        return SampleLevel(static_cast<int>(std::floor(level + 0.5f)), u, v, minLinear_);
    const float lower = std::floor(level);
    const Pixel larger = SampleLevel(static_cast<int>(lower), u, v, minLinear_);
    // A whole-number level needs no second level, which also keeps lower + 1 inside the chain when
    // level equals the last.
    if (level == lower)
        return larger;
    // Blends by the fraction: at 1.25, three quarters of level 1 and one quarter of level 2.
    return Mix(larger, SampleLevel(static_cast<int>(lower) + 1, u, v, minLinear_), level - lower);
}

Pixel SoftSampler::SampleLevel(int level, float u, float v, bool linear) const
{
    const SoftTexture::Level& texels = texture_->GetLevel(level);
    const int width = texels.width;
    const int height = texels.height;
    const auto at = [&](int x, int y) {
        return texels.pixels[std::size_t(Address(y, height, addressV_)) * std::size_t(width) +
                             std::size_t(Address(x, width, addressU_))];
    };
    // The floor of u x width picks the texel whose span holds u: u 0.3 on width 4 gives 1.2, texel
    // 1.
    if (!linear)
        return at(static_cast<int>(std::floor(Tame(u * static_cast<float>(width)))),
                  static_cast<int>(std::floor(Tame(v * static_cast<float>(height)))));
    // Between the four texel centres around the point.
    const float x = Tame(u * static_cast<float>(width) - 0.5f);
    const float y = Tame(v * static_cast<float>(height) - 0.5f);
    const float left = std::floor(x);
    const float top = std::floor(y);
    const int x0 = static_cast<int>(left);
    const int y0 = static_cast<int>(top);
    const Pixel upper = Mix(at(x0, y0), at(x0 + 1, y0), x - left);
    const Pixel lower = Mix(at(x0, y0 + 1), at(x0 + 1, y0 + 1), x - left);
    return Mix(upper, lower, y - top);
}

} // namespace GAME
