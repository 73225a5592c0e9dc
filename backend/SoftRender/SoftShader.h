#pragma once

#include "graphics/device/RenderPixelShader.h"
#include "graphics/device/RenderVertexShader.h"

#include <cstdint>
#include <cstring>
#include <optional>
#include <vector>

namespace GAME {

// What the back end understands of a program: its own small form,
//
//     "SWP1", u32 register of the object-to-screen matrix, u32 register of a colour
//
// (0xFFFFFFFF for either means none). The colour multiplies the red, green and blue of whatever is
// drawn while the program is set, after the texture. Any other bytes are a program it cannot run:
// drawing then takes the colour times the texture.
struct SoftProgram {
    static constexpr std::uint32_t kNone = 0xFFFFFFFFu;

    std::optional<std::uint32_t> objectToScreenRegister;
    std::optional<std::uint32_t> colourRegister;

    static SoftProgram Parse(const std::uint8_t* code, std::size_t length)
    {
        SoftProgram program;
        if (code == nullptr || length != 12 || std::memcmp(code, "SWP1", 4) != 0)
            return program;
        const auto word = [&](std::size_t at) {
            return std::uint32_t(code[at]) | std::uint32_t(code[at + 1]) << 8 | std::uint32_t(code[at + 2]) << 16 |
                   std::uint32_t(code[at + 3]) << 24;
        };
        if (word(4) != kNone)
            program.objectToScreenRegister = word(4);
        if (word(8) != kNone)
            program.colourRegister = word(8);
        return program;
    }
};

// A program's bytes as the shader file gave them, and what the back end makes of them.
template <class Interface>
class SoftShader : public Interface {
public:
    SoftShader(const void* code, unsigned int length)
        : code_(static_cast<const std::uint8_t*>(code), static_cast<const std::uint8_t*>(code) + length),
          program_(SoftProgram::Parse(code_.data(), code_.size()))
    {
    }

    const std::vector<std::uint8_t>& GetCode() const { return code_; }
    const SoftProgram& GetProgram() const { return program_; }

private:
    std::vector<std::uint8_t> code_;
    SoftProgram program_;
};

using SoftVertexShader = SoftShader<RenderVertexShader>;
using SoftPixelShader = SoftShader<RenderPixelShader>;

} // namespace GAME
