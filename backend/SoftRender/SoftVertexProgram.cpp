#include "SoftVertexProgram.h"

#include <cstring>

namespace GAME {

SoftVertexProgram SoftVertexProgram::FromCode(const std::vector<std::uint8_t>& code)
{
    SoftVertexProgram program;
    if (code.size() < 4 || std::memcmp(code.data(), "SWP1", 4) != 0)
        return program;
    std::uint32_t* fields[] = {&program.matrixRegister, &program.colourRegister, &program.flags};
    std::size_t offset = 4;
    for (std::uint32_t* field : fields) {
        if (code.size() - offset < 4)
            break;
        *field = std::uint32_t(code[offset]) | std::uint32_t(code[offset + 1]) << 8 |
                 std::uint32_t(code[offset + 2]) << 16 | std::uint32_t(code[offset + 3]) << 24;
        offset += 4;
    }
    return program;
}

} // namespace GAME
