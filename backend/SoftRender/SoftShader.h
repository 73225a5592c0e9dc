#pragma once

#include "graphics/device/RenderPixelShader.h"
#include "graphics/device/RenderVertexShader.h"

#include <cstdint>
#include <vector>

namespace GAME {

// A program's bytes as the shader file gave them.
template <class Interface>
class SoftShader : public Interface {
public:
    SoftShader(const void* code, unsigned int length)
        : code_(static_cast<const std::uint8_t*>(code), static_cast<const std::uint8_t*>(code) + length)
    {
    }

    const std::vector<std::uint8_t>& GetCode() const { return code_; }

private:
    std::vector<std::uint8_t> code_;
};

using SoftVertexShader = SoftShader<RenderVertexShader>;
using SoftPixelShader = SoftShader<RenderPixelShader>;

} // namespace GAME
