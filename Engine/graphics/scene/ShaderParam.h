#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace GAME {

// A named shader parameter value of a model material. The type numbers are those of the shader
// parameters: 0 integer, 1 bool, 2 and 7 text (7 a texture path), 3 a 4 x 3 matrix, 4 a 4 x 4
// matrix, 5 and 6 programs (no value), 8 to 11 two, three, one and four floats. Only the field
// of the type is meaningful. Plain value.
struct ShaderParam {
    std::string name;
    std::uint32_t type = 0;
    std::uint32_t integer = 0; // types 0 and 1
    std::string text;          // types 2 and 7
    std::array<float, 16> floats{};

    bool operator==(const ShaderParam&) const = default;
};

} // namespace GAME
