#include "GraphicsBuilder/SampleShaders.h"

#include "GraphicsBuilder/ShaderFileWriter.h"

namespace GAME::Tools {

namespace {

ShaderFileValue Program(ShaderDataType type, std::vector<ShaderFileBinding> bindings, std::uint32_t objectToScreen,
                        std::uint32_t colour)
{
    ShaderFileValue value;
    value.type = type;
    value.bindings = std::move(bindings);
    value.code = ShaderFileWriter::SoftProgram(objectToScreen, colour);
    return value;
}

ShaderFileValue Number(ShaderDataType type, float x, float y = 0.0f, float z = 0.0f, float w = 0.0f)
{
    ShaderFileValue value;
    value.type = type;
    value.floats[0] = x;
    value.floats[1] = y;
    value.floats[2] = z;
    value.floats[3] = w;
    return value;
}

ShaderFileValue Integer(std::int32_t number)
{
    ShaderFileValue value;
    value.type = SHADER_INT;
    value.integer = number;
    return value;
}

} // namespace

ShaderFileBlock MakeBasicShader()
{
    // Parameters and values by index: the styles and bindings below name them so.
    enum { OBJECT_TO_SCREEN, OBJECT_TO_WORLD, COLOR, TIME, CAMERA_ORIGIN, BASE_TEXTURE, BASE_TEXTURE2 };
    enum { VERTEX_PROGRAM, PIXEL_PROGRAM, WHITE };
    ShaderFileBlock block;
    block.parameters = {
        {"objectToScreenMatrix", SHADER_FLOAT4X4, 1, -1},
        {"objectToWorldMatrix", SHADER_FLOAT4X4, 1, -1},
        {"color", SHADER_FLOAT3, 1, WHITE},
        {"time", SHADER_FLOAT, 1, -1},
        {"cameraOrigin", SHADER_FLOAT3, 1, -1},
        {"baseTexture", SHADER_RENDER_TEXTURE, 1, -1},
        {"baseTexture2", SHADER_RENDER_TEXTURE, 1, -1},
    };
    block.values = {
        Program(SHADER_VERTEX_SHADER, {{0, 4, false, OBJECT_TO_SCREEN}}, 0, ShaderFileWriter::kNoRegister),
        Program(SHADER_PIXEL_SHADER, {{0, 1, false, COLOR}}, ShaderFileWriter::kNoRegister, 0),
        Number(SHADER_FLOAT3, 1.0f, 1.0f, 1.0f),
    };
    block.styles = {{"normal", 0, {{1, 0, true, VERTEX_PROGRAM}, {2, 0, true, PIXEL_PROGRAM}, {0, 0, false, BASE_TEXTURE}}}};
    return block;
}

ShaderFileBlock MakeOverlayShader()
{
    ShaderFileBlock block = MakeBasicShader();
    const auto sourceAlpha = static_cast<std::uint32_t>(block.values.size());
    block.values.push_back(Integer(6));
    block.values.push_back(Integer(8));
    block.styles[0].entries.push_back({3, 0, true, sourceAlpha});
    block.styles[0].entries.push_back({4, 0, true, sourceAlpha + 1});
    return block;
}

ShaderFileBlock MakeFilterShader()
{
    enum { TEXTURE, SAMPLE_OFFSET, SAMPLE_WEIGHT, BLEND_DST_FACTOR };
    enum { PIXEL_PROGRAM, HALF, ONE, ALWAYS };
    ShaderFileBlock block;
    block.parameters = {
        {"texture", SHADER_RENDER_TEXTURE, 1, -1},
        {"sampleOffset", SHADER_FLOAT2, 1, -1},
        {"sampleWeight", SHADER_FLOAT, 4, -1},
        {"blendDstFactor", SHADER_INT, 1, -1},
    };
    // The software back end takes one sample a pass: two passes at half strength, the second
    // added to the first, give the picture back whole.
    block.values = {
        Program(SHADER_PIXEL_SHADER, {{0, 1, true, HALF}, {1, 1, false, SAMPLE_OFFSET}, {2, 4, false, SAMPLE_WEIGHT}},
                ShaderFileWriter::kNoRegister, 0),
        Number(SHADER_FLOAT4, 0.5f, 0.5f, 0.5f, 0.5f),
        Integer(0),
        Integer(7),
    };
    block.styles = {{"normal", 0,
                     {{2, 0, true, PIXEL_PROGRAM},
                      {0, 0, false, TEXTURE},
                      {3, 0, true, ONE},
                      {4, 0, false, BLEND_DST_FACTOR},
                      {5, 0, true, ALWAYS}}}};
    return block;
}

} // namespace GAME::Tools
