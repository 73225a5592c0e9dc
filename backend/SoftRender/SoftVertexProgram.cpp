#include "SoftVertexProgram.h"

#include <cstring>

namespace GAME {

SoftVertexProgram SoftVertexProgram::FromCode(const std::vector<std::uint8_t>& code)
{
    SoftVertexProgram program;
    if (code.size() != 12 || std::memcmp(code.data(), "SWP1", 4) != 0)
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

} // namespace GAME
