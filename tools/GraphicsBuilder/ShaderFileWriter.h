#pragma once

#include "graphics/shaders/ShaderFile.h"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace GAME::Tools {

// Writes shader files (ShaderFile.h) for tests and sample data: one block per generation, each
// chunk with its correct length. Tests break the bytes afterwards where they need damage.
class ShaderFileWriter {
public:
    // Every hardware generation's name, in the device's order.
    static const std::vector<std::string>& AllGenerations();

    // The file with the given blocks in order.
    static std::string Write(const std::vector<std::pair<std::string, ShaderFileBlock>>& blocks,
                             std::uint8_t version = ShaderFile::kVersion);
    // The file with the same block for every generation.
    static std::string WriteForAllGenerations(const ShaderFileBlock& block);
    // A generation block's chunks alone.
    static std::string WriteBlock(const ShaderFileBlock& block);

    // A program in the software back end's own form: "SWP1", the register of the
    // object-to-screen matrix and the register of a colour that multiplies what is drawn (each
    // kNoRegister for none).
    static constexpr std::uint32_t kNoRegister = 0xFFFFFFFFu;
    static std::vector<std::uint8_t> SoftProgram(std::uint32_t objectToScreenRegister, std::uint32_t colourRegister);
    // The back end's lit form, "SWP2": what is drawn times (ambient + light colour x lit x
    // falloff), lit being 0 where the point, taken by the world-to-shadow matrix times the
    // object-to-world matrix into the depth texture at the shadow stage, lies behind the depth
    // stored there. With a light position or radius register the light is a point light whose
    // light falls off to nothing at the radius; the form then has both words.
    struct LitRegisters {
        std::uint32_t objectToScreen = kNoRegister;
        std::uint32_t lightColour = kNoRegister;
        std::uint32_t ambientColour = kNoRegister;
        std::uint32_t objectToWorld = kNoRegister;
        std::uint32_t worldToShadow = kNoRegister;
        std::uint32_t shadowStage = kNoRegister;
        std::uint32_t lightPosition = kNoRegister;
        std::uint32_t lightRadius = kNoRegister;
    };
    static std::vector<std::uint8_t> LitSoftProgram(const LitRegisters& registers);
    // The back end's fog form, "SWF1": the vertex colour, and while the fog mode is on the fog
    // colour with the vertex alpha times the amount of depth and height fog at each pixel (each
    // fog register holds start, inverse range and maximum).
    struct FogRegisters {
        std::uint32_t objectToScreen = kNoRegister;
        std::uint32_t objectToWorld = kNoRegister;
        std::uint32_t cameraPosition = kNoRegister;
        std::uint32_t fogColour = kNoRegister;
        std::uint32_t depthFog = kNoRegister;
        std::uint32_t heightFog = kNoRegister;
    };
    static std::vector<std::uint8_t> FogSoftProgram(const FogRegisters& registers);
    // The back end's terrain layer form, "SWT1": the ground texture on stage 0 at (x, z) / 10
    // plus the offset register's x and y, its alpha times the red of the opacity texture on the
    // opacity stage at (x, z) times the scale register's x and y.
    struct TerrainRegisters {
        std::uint32_t objectToScreen = kNoRegister;
        std::uint32_t textureOffset = kNoRegister;
        std::uint32_t textureScale = kNoRegister;
        std::uint32_t opacityStage = kNoRegister;
    };
    static std::vector<std::uint8_t> TerrainSoftProgram(const TerrainRegisters& registers);
    // The back end's grass form, "SWG1": each vertex moved by its second-stream displacement.
    static std::vector<std::uint8_t> GrassSoftProgram(std::uint32_t objectToScreenRegister);
    // The back end's particle form, "SWQ1": each vertex a corner of a camera-facing quad, its
    // colour (four floats) times the texture.
    static std::vector<std::uint8_t> ParticleSoftProgram(std::uint32_t objectToScreenRegister);
    // The back ends' skinned form, "SWS1": the program given (one of the forms above) with each
    // vertex first moved by its bones, p' = the sum over its four bones of weight x (bone matrix x
    // [p, 1]); the matrix of palette position k in the three registers from paletteRegister + 3k,
    // one row each. Vertices without bone weights and indices are drawn as they are.
    static std::vector<std::uint8_t> SkinnedSoftProgram(std::uint32_t paletteRegister, std::uint32_t bones,
                                                        const std::vector<std::uint8_t>& program);
    // The OpenGL back end's own form, "GLS1" and GLSL text that defines
    // vec4 Program(vec4 position), the object's clip-space position (depth z from 0 to w); it may
    // set v_colour and v_uv and read the constant registers as c[0] to c[255].
    static std::vector<std::uint8_t> GlslProgram(const std::string& text);
    // The back end's noise forms (pixel programs). "SWN1": the sum over the pairs of level x the
    // mix by blend of the textures on stages 2i and 2i + 1 at the texture coordinates x scale,
    // each pair naming the components of the blend, level and scale registers it reads.
    struct NoisePair {
        std::uint32_t blendComponent = 0;
        std::uint32_t levelComponent = 0;
        std::uint32_t scaleComponent = 0;
    };
    static std::vector<std::uint8_t> NoiseSumSoftProgram(std::uint32_t blendRegister, std::uint32_t levelRegister,
                                                         std::uint32_t scaleRegister,
                                                         const std::vector<NoisePair>& pairs);
    // "SWN2": the heights on stage 0 as normals, the neighbours one step (x of its register) away,
    // the slopes times the strength (x of its register; 1 for none).
    static std::vector<std::uint8_t> NoiseNormalSoftProgram(std::uint32_t stepRegister, std::uint32_t strengthRegister);
};

} // namespace GAME::Tools
