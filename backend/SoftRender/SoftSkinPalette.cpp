/*
 * Moves a vertex by a weighted blend of bone matrices read straight from the constant registers,
 * twelve floats per bone.
 */
#include "SoftSkinPalette.h"

#include <algorithm>

namespace GAME {

namespace {

constexpr std::size_t kFloatsPerBone = 12;

} // namespace

// The bone count is cut to whole bones the registers hold, so any bone index below bones_ reads
// inside the span: 30 floats give 2 bones.
SoftSkinPalette::SoftSkinPalette(std::span<const float> registers, std::uint32_t bones)
    : registers_(registers),
      bones_(std::min<std::uint32_t>(bones, static_cast<std::uint32_t>(registers.size() / kFloatsPerBone)))
{
}

void SoftSkinPalette::Skin(const float (&weights)[4], const std::uint8_t (&bones)[4], float (&p)[3]) const
{
    float moved[3] = {0.0f, 0.0f, 0.0f};
    for (int i = 0; i < 4; ++i) {
        if (bones[i] >= bones_ || weights[i] == 0.0f)
            continue;
        const float* m = registers_.data() + std::size_t(bones[i]) * kFloatsPerBone;
        for (int row = 0; row < 3; ++row) {
            const float* r = m + row * 4;
            moved[row] += weights[i] * (r[0] * p[0] + r[1] * p[1] + r[2] * p[2] + r[3]);
        }
    }
    // Written back only after all four bones, since each bone must read the unmoved p.
    std::copy_n(moved, 3, p);
}

} // namespace GAME
