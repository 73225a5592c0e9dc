#pragma once

#include "SoftTexture.h"

#include "graphics/device/RenderTypes.h"

#include <array>

namespace GAME {

// A texture as a stage samples it, with the stage's sampler states: the address mode per axis,
// the filters for magnification and minification (2 bilinear, anything else the nearest texel)
// and the mip filter (0 the first level only, 1 the nearest level, 2 a blend of the two nearest).
// Texel centres lie at (i + 0.5) / size. Stateless once made; any thread.
class SoftSampler {
public:
    static constexpr unsigned int kLinear = 2;

    using States = std::array<unsigned int, RENDER_SAMPLER_STATE_COUNT>;

    SoftSampler() = default;
    // A texture with no texels samples as none.
    SoftSampler(const SoftTexture* texture, const States& states);

    // Whether there is anything to sample.
    bool HasTexture() const { return texture_ != nullptr; }
    // The first level's size in texels (0 without a texture).
    int GetWidth() const { return texture_ != nullptr ? texture_->GetWidth() : 0; }
    int GetHeight() const { return texture_ != nullptr ? texture_->GetHeight() : 0; }
    // Whether the texel picked depends on the level of detail, so that the caller must work it out.
    bool NeedsDetail() const { return usesMips_ || minLinear_ != magLinear_; }

    // The texel at (u, v) with the level of detail `detail`: log2 of the level-0 texels that one
    // pixel spans (0 or less magnifies).
    Pixel Sample(float u, float v, float detail = 0.0f) const;

private:
    Pixel SampleLevel(int level, float u, float v, bool linear) const;

    const SoftTexture* texture_ = nullptr;
    RenderTextureAddress addressU_ = RENDER_ADDRESS_WRAP;
    RenderTextureAddress addressV_ = RENDER_ADDRESS_WRAP;
    bool magLinear_ = false;
    bool minLinear_ = false;
    unsigned int mipFilter_ = 0;
    bool usesMips_ = false; // a mip filter and more than one level
};

} // namespace GAME
