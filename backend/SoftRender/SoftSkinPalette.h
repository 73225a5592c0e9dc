#pragma once

#include <cstdint>
#include <span>

namespace GAME {

// The bone palette of the skinned program form (SoftVertexProgram): the matrices of a face set's
// bones as the constant registers hold them, three registers a bone, each one row (x, y, z) of the
// bone's matrix. It moves a vertex by the bones it names. Views the registers it is given, which
// must outlive it; stateless otherwise, the caller's thread.
class SoftSkinPalette {
public:
    // `registers` holds at least 12 floats for each of the `bones`.
    SoftSkinPalette(std::span<const float> registers, std::uint32_t bones);

    // p moved by its bones: the sum over the four of weight x (matrix x [p, 1]). A bone past the
    // palette or of weight 0 adds nothing, so that palette slots nobody set cannot reach it.
    void Skin(const float (&weights)[4], const std::uint8_t (&bones)[4], float (&p)[3]) const;

private:
    std::span<const float> registers_;
    std::uint32_t bones_;
};

} // namespace GAME
