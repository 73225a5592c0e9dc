#include "support/ConstantSpyShader.h"

#include "GraphicsBuilder/ShaderFileWriter.h"

#include <stdexcept>

namespace GAME::TestSupport {

ShaderFileBlock ConstantSpyShader::Block() const
{
    ShaderFileBlock block;
    block.parameters.push_back({"objectToScreenMatrix", SHADER_FLOAT4X4, 1, -1});
    for (const Parameter& parameter : parameters)
        block.parameters.push_back({parameter.name, parameter.type, parameter.length, -1});

    ShaderFileValue program;
    program.type = SHADER_VERTEX_SHADER;
    program.code = Tools::ShaderFileWriter::SoftProgram(0, Tools::ShaderFileWriter::kNoRegister);
    program.bindings.push_back({0, 4, false, 0});
    for (std::size_t i = 0; i < parameters.size(); ++i) {
        const std::uint32_t registers = GetShaderRegistersPerElement(parameters[i].type) * parameters[i].length;
        program.bindings.push_back({Register(parameters[i].name), registers, false, static_cast<std::uint32_t>(i + 1)});
    }
    block.values.push_back(program);
    for (const std::string& style : styles)
        block.styles.push_back({style, 0, {{1, 0, true, 0}}});
    return block;
}

std::uint32_t ConstantSpyShader::Register(const std::string& name) const
{
    std::uint32_t next = 4;
    for (const Parameter& parameter : parameters) {
        if (parameter.name == name)
            return next;
        next += GetShaderRegistersPerElement(parameter.type) * parameter.length;
    }
    throw std::invalid_argument("no parameter " + name);
}

std::vector<float> ConstantSpyShader::Replay(const std::vector<SoftRenderCall>& calls)
{
    std::vector<float> registers(256 * 4, 0.0f);
    for (const SoftRenderCall& call : calls) {
        if (call.operation != "SetVertexShaderConstants")
            continue;
        const std::size_t first = static_cast<std::size_t>(call.Int(0));
        const std::size_t count = static_cast<std::size_t>(call.Int(1));
        for (std::size_t i = 0; i < count * 4 && first * 4 + i < registers.size(); ++i)
            registers[first * 4 + i] = static_cast<float>(call.Real(2 + i));
    }
    return registers;
}

} // namespace GAME::TestSupport
