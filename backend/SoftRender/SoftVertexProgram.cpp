#include "SoftVertexProgram.h"

#include <cstring>

namespace GAME {

SoftVertexProgram SoftVertexProgram::FromCode(const std::vector<std::uint8_t>& code)
{
    SoftVertexProgram program;
    const bool plain = code.size() == 12 && std::memcmp(code.data(), "SWP1", 4) == 0;
    const bool lit = code.size() == 28 && std::memcmp(code.data(), "SWP2", 4) == 0;
    if (!plain && !lit)
        return program;
    const auto word = [&](std::size_t at) -> std::optional<std::uint32_t> {
        const std::uint32_t value = std::uint32_t(code[at]) | std::uint32_t(code[at + 1]) << 8 |
                                    std::uint32_t(code[at + 2]) << 16 | std::uint32_t(code[at + 3]) << 24;
        if (value == kNone)
            return std::nullopt;
        return value;
    };
    program.objectToScreenRegister = word(4);
    program.colourRegister = word(8);
    if (lit) {
        program.lit = true;
        program.ambientRegister = word(12);
        program.objectToWorldRegister = word(16);
        program.worldToShadowRegister = word(20);
        program.shadowStage = word(24);
    }
    return program;
}

} // namespace GAME
