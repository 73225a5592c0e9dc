#pragma once

#include "graphics/shaders/ShaderFile.h"

#include "SoftRender/SoftRenderControl.h"

#include <cstdint>
#include <string>
#include <vector>

namespace GAME::TestSupport {

// A shader that shows what code sets on it: its style "normal" (and any other names given) runs
// a vertex program of the software back end's form that draws through objectToScreenMatrix
// (registers 0 to 3) and reads every other parameter from registers of its own, one after the
// other from register 4, so that the values arrive in the device's constant uploads.
struct ConstantSpyShader {
    struct Parameter {
        std::string name;
        ShaderDataType type = SHADER_FLOAT4;
        std::uint32_t length = 1;
    };

    std::vector<Parameter> parameters;
    std::vector<std::string> styles = {"normal"};

    ShaderFileBlock Block() const;
    // The first register of a parameter's uploads.
    std::uint32_t Register(const std::string& name) const;

    // The vertex constant registers (four floats each) after the uploads recorded in `calls`,
    // applied in order onto zeros.
    static std::vector<float> Replay(const std::vector<SoftRenderCall>& calls);
};

} // namespace GAME::TestSupport
