/*
 * Builds the sample shader blocks in memory, each with three lists. The parameters are named
 * inputs whose last field is a default value index, or -1 for none. The values are programs from
 * ShaderFileWriter and constants. The styles are named lists of state entries. Bindings and state
 * entries point at a parameter or a value by index; their bool picks values when true and
 * parameters when false, so each function's local enums must list the vectors in the order they
 * are filled. The overlay, skinned and dissolve blocks start from another block and only append,
 * which keeps the base block's indices valid.
 */
#include "GraphicsBuilder/SampleShaders.h"

#include "GraphicsBuilder/ShaderFileWriter.h"
#include "graphics/device/RenderTypes.h"

#include <algorithm>

namespace GAME::Tools {

namespace {

// Wraps a software program given its object-to-screen matrix register and colour register.
// kNoRegister is passed where a program has no such register, as the basic pixel program does for
// its matrix.
ShaderFileValue Program(ShaderDataType type, std::vector<ShaderFileBinding> bindings, std::uint32_t objectToScreen,
                        std::uint32_t colour)
{
    ShaderFileValue value;
    value.type = type;
    value.bindings = std::move(bindings);
    value.code = ShaderFileWriter::SoftProgram(objectToScreen, colour);
    return value;
}

// A constant of up to four floats; components not given stay 0, so a float3 white is stored as (1,
// 1, 1, 0).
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

// An integer constant, used by state entries for blend factors, write masks and other counts.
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
    // The pixel program's colour register 0 is bound to the color parameter, whose default points
    // at WHITE, value index 2.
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
    // Entry fields are the state, the stage, whether the index names a value, and the index. Here
    // state 1 takes the vertex program, state 2 the pixel program, and state 0 on stage 0 the
    // baseTexture parameter.
    block.styles = {{"normal", 0, {{1, 0, true, VERTEX_PROGRAM}, {2, 0, true, PIXEL_PROGRAM}, {0, 0, false, BASE_TEXTURE}}}};
    return block;
}

ShaderFileBlock MakeOverlayShader()
{
    ShaderFileBlock block = MakeBasicShader();
    // Appending keeps the basic block's indices intact. With its three values, sourceAlpha is 3,
    // so the two integers land at 3 and 4, which the entries for states 3 and 4 point at.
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
    // HALF, the float4 of 0.5, is bound as a value into pixel register 0, the program's colour
    // register; that is what draws each pass at half strength. The four sampleWeight elements take
    // registers 2 to 5.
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
    // State 4 reads the blendDstFactor parameter (flag false), so the caller picks replacing or
    // adding for each pass. States 3 and 5 take the constants named ONE and ALWAYS.
    block.styles = {{"normal", 0,
                     {{2, 0, true, PIXEL_PROGRAM},
                      {0, 0, false, TEXTURE},
                      {3, 0, true, ONE},
                      {4, 0, false, BLEND_DST_FACTOR},
                      {5, 0, true, ALWAYS}}}};
    return block;
}

ShaderFileBlock MakeLitShader(int sortOrder, bool blended)
{
    enum { OBJECT_TO_SCREEN, OBJECT_TO_WORLD, COLOR, BASE_TEXTURE, LIGHT_COLOR, SKY_AMBIENT, WORLD_TO_SHADOW, SHADOW_TEXTURE,
           LIGHT_POSITION, LIGHT_MAX_DISTANCE, CAMERA_ORIGIN, FOG_COLOR, DEPTH_FOG, HEIGHT_FOG };
    // Both enums must follow the order of block.parameters and block.values below. Inserting
    // anywhere but the end shifts every later index that the bindings and styles use.
    enum { AMBIENT, DIRECTIONAL_AMBIENT, DIRECTIONAL, POINT_AMBIENT, POINT, PLAIN, WHITE, ONE, ZERO, DISABLED,
           SOURCE_ALPHA, INVERSE_SOURCE_ALPHA, REFLECTED, FOG, FOG_ON, DEPTH_BIAS, SLOPE_SCALE_DEPTH_BIAS };
    // Registers: the object-to-screen matrix 0-3, object-to-world 4-7, world-to-shadow 8-11,
    // the light's colour 12, the sky's 13, the light's position 14 and radius 15, the camera's
    // position 16, the fog's colour 17, depth fog 18 and height fog 19; the shadow map on stage 1.
    using Registers = ShaderFileWriter::LitRegisters;
    // Bindings shared by several programs. Fields are the first register, the register count, the
    // value flag and the parameter index; toScreen covers registers 0 to 3.
    const ShaderFileBinding toScreen{0, 4, false, OBJECT_TO_SCREEN};
    const ShaderFileBinding toWorld{4, 4, false, OBJECT_TO_WORLD};
    const ShaderFileBinding toShadow{8, 4, false, WORLD_TO_SHADOW};
    const ShaderFileBinding light{12, 1, false, LIGHT_COLOR};
    const ShaderFileBinding sky{13, 1, false, SKY_AMBIENT};
    const ShaderFileBinding lightPosition{14, 1, false, LIGHT_POSITION};
    const ShaderFileBinding lightRadius{15, 1, false, LIGHT_MAX_DISTANCE};
    // The ambient-plus-light programs and the light-only programs differ only by kNone in the sky
    // slot and by whether sky is in the binding list.
    const auto lit = [](std::vector<ShaderFileBinding> bindings, const Registers& registers) {
        ShaderFileValue value;
        value.type = SHADER_VERTEX_SHADER;
        value.bindings = std::move(bindings);
        value.code = ShaderFileWriter::LitSoftProgram(registers);
        return value;
    };
    constexpr std::uint32_t kNone = ShaderFileWriter::kNoRegister;
    ShaderFileValue fog;
    fog.type = SHADER_VERTEX_SHADER;
    fog.bindings = {toScreen, toWorld, {16, 1, false, CAMERA_ORIGIN}, {17, 1, false, FOG_COLOR},
                    {18, 1, false, DEPTH_FOG}, {19, 1, false, HEIGHT_FOG}};
    // The fog program's register list repeats its bindings: matrices at 0 and 4, camera 16, colour
    // 17, depth fog 18 and height fog 19.
    fog.code = ShaderFileWriter::FogSoftProgram({0, 4, 16, 17, 18, 19});

    ShaderFileBlock block;
    block.parameters = {
        {"objectToScreenMatrix", SHADER_FLOAT4X4, 1, -1}, {"objectToWorldMatrix", SHADER_FLOAT4X4, 1, -1},
        {"color", SHADER_FLOAT3, 1, WHITE},                {"baseTexture", SHADER_RENDER_TEXTURE, 1, -1},
        {"lightColor", SHADER_FLOAT3, 1, -1},              {"skyAmbientColor", SHADER_FLOAT3, 1, -1},
        {"worldToShadowMatrix", SHADER_FLOAT4X4, 1, -1},   {"shadowTexture", SHADER_RENDER_TEXTURE, 1, -1},
        {"lightPosition", SHADER_FLOAT3, 1, -1},           {"lightMaxDistance", SHADER_FLOAT, 1, -1},
        {"cameraOrigin", SHADER_FLOAT3, 1, -1},            {"fogColor", SHADER_FLOAT3, 1, -1},
        {"depthFogParams", SHADER_FLOAT3, 1, -1},          {"heightFogParams", SHADER_FLOAT3, 1, -1},
    };
    // Registers entries follow the register map: screen matrix 0, light colour 12, sky 13, world
    // matrix 4, shadow matrix 8 and shadow stage 1. The point-light programs give kNone for the
    // shadow matrix and stage, and add position 14 and radius 15.
    block.values = {
        Program(SHADER_VERTEX_SHADER, {toScreen, sky}, 0, 13),
        lit({toScreen, toWorld, toShadow, light, sky}, Registers{0, 12, 13, 4, 8, 1}),
        lit({toScreen, toWorld, toShadow, light}, Registers{0, 12, kNone, 4, 8, 1}),
        lit({toScreen, toWorld, light, sky, lightPosition, lightRadius}, Registers{0, 12, 13, 4, kNone, kNone, 14, 15}),
        lit({toScreen, toWorld, light, lightPosition, lightRadius}, Registers{0, 12, kNone, 4, kNone, kNone, 14, 15}),
        Program(SHADER_VERTEX_SHADER, {toScreen}, 0, ShaderFileWriter::kNoRegister),
        Number(SHADER_FLOAT3, 1.0f, 1.0f, 1.0f),
        Integer(RENDER_BLEND_ONE),
        Integer(RENDER_BLEND_ZERO),
        Integer(RENDER_WRITE_DISABLED),
        Integer(RENDER_BLEND_SOURCE_ALPHA),
        Integer(RENDER_BLEND_INVERSE_SOURCE_ALPHA),
        // Reflections are drawn without lights: the ambient and whatever light colour is set,
        // with no falloff from a position that nobody sets.
        lit({toScreen, light, sky}, Registers{0, 12, 13, kNone, kNone, kNone}),
        fog,
        Integer(1),
        // Depth written into shadow maps lies a little behind the caster, more so on faces the
        // light meets at a slant, so that a lit face never finds itself behind its own depth.
        Integer(16),
        Integer(2),
    };
    const ShaderFileStateEntry texture{0, 0, false, BASE_TEXTURE};
    const ShaderFileStateEntry shadowMap{0, 1, false, SHADOW_TEXTURE};
    // In this block state 1 is the only program state any style sets; no style sets a pixel
    // program.
    const auto program = [](std::uint32_t value) { return ShaderFileStateEntry{1, 0, true, value}; };
    // The light of a further pass adds to what is there, without writing depth again.
    const std::vector<ShaderFileStateEntry> added = {{3, 0, true, ONE}, {4, 0, true, ONE}, {9, 0, true, DISABLED}};
    const std::vector<ShaderFileStateEntry> over = {{3, 0, true, SOURCE_ALPHA}, {4, 0, true, INVERSE_SOURCE_ALPHA}};
    // Both shadow styles share this list: the plain program and no texture, with states 20 and 21
    // set to the bias constants.
    const std::vector<ShaderFileStateEntry> biased = {
        program(PLAIN), {20, 0, true, DEPTH_BIAS}, {21, 0, true, SLOPE_SCALE_DEPTH_BIAS}};
    // The source-alpha pair is appended only when the caller asked for `blended` and the style
    // passes true. The added-light, depth, shadow and fog styles pass false because they set their
    // own blend or depth states.
    const auto style = [&](const char* name, std::vector<ShaderFileStateEntry> entries, bool blend) {
        if (blend && blended)
            entries.insert(entries.end(), over.begin(), over.end());
        return ShaderFileStyle{name, sortOrder, std::move(entries)};
    };
    // The additive passes reuse their ambient counterparts' program and textures, plus the ONE/ONE
    // blend with state 9 disabled.
    std::vector<ShaderFileStateEntry> directional = {program(DIRECTIONAL), texture, shadowMap};
    directional.insert(directional.end(), added.begin(), added.end());
    std::vector<ShaderFileStateEntry> point = {program(POINT), texture};
    point.insert(point.end(), added.begin(), added.end());
    block.styles = {
        style("ambientLightStyle", {program(AMBIENT), texture}, true),
        style("dLightDiffuseAmbientStyle", {program(DIRECTIONAL_AMBIENT), texture, shadowMap}, true),
        style("pLightDiffuseAmbientStyle", {program(POINT_AMBIENT), texture}, true),
        style("dLightDiffuseStyle", directional, false),
        style("pLightDiffuseStyle", point, false),
        style("depthStyle", {program(PLAIN), {8, 0, true, DISABLED}}, false),
        style("shadow", biased, false),
        style("pLightShadowStyle", biased, false),
        style("reflectionStyle", {program(REFLECTED), texture}, true),
        // The fog over what the other passes drew, blended by its amount.
        style("fogStyle",
              {program(FOG), {23, 0, true, FOG_ON}, {3, 0, true, SOURCE_ALPHA}, {4, 0, true, INVERSE_SOURCE_ALPHA},
               {9, 0, true, DISABLED}},
              false),
    };
    return block;
}

ShaderFileBlock MakeSkinned(ShaderFileBlock block)
{
    // The palette starts one past the highest register any vertex program binds. For the lit
    // block, height fog at 19 gives 20, so the 27 bones of 3 registers each take registers 20 to
    // 100.
    std::uint32_t palette = 0;
    for (const ShaderFileValue& value : block.values) {
        if (value.type != SHADER_VERTEX_SHADER)
            continue;
        for (const ShaderFileBinding& binding : value.bindings)
            palette = std::max(palette, binding.firstRegister + binding.maxRegisters);
    }
    // Index of the appended parameter, e.g. 14 after the lit block's 14 parameters; earlier
    // indices are untouched.
    const auto boneMatrix = static_cast<std::uint32_t>(block.parameters.size());
    block.parameters.push_back({"boneMatrix", SHADER_FLOAT4X3, kSkinnedPaletteBones, -1});
    for (ShaderFileValue& value : block.values) {
        if (value.type != SHADER_VERTEX_SHADER)
            continue;
        // Only vertex programs are rewritten: each wraps its old code and gets the palette
        // binding, so every style keeps drawing what it drew. Pixel programs and styles stay as
        // they are.
        value.code = ShaderFileWriter::SkinnedSoftProgram(palette, kSkinnedPaletteBones, value.code);
        value.bindings.push_back({palette, 3 * kSkinnedPaletteBones, false, boneMatrix});
    }
    return block;
}

ShaderFileBlock MakeLitSkinnedShader()
{
    return MakeSkinned(MakeLitShader());
}

ShaderFileBlock MakeDissolveShader(bool skinned)
{
    // The three dissolve parameters go at the end, indices 14 to 16 of the lit block, so the lit
    // bindings stay valid; skinning then adds boneMatrix as 17. No program or style here binds
    // them.
    ShaderFileBlock block = MakeLitShader();
    block.parameters.push_back({"dissolveTexture", SHADER_RENDER_TEXTURE, 1, -1});
    block.parameters.push_back({"dissolveValue", SHADER_FLOAT, 1, -1});
    block.parameters.push_back({"dissolveColor", SHADER_FLOAT3, 1, -1});
    return skinned ? MakeSkinned(std::move(block)) : block;
}

ShaderFileBlock MakeTerrainShader()
{
    enum { OBJECT_TO_SCREEN, OBJECT_TO_REGION, REGION_TO_SCENE, TEXTURE_OFFSET, TEXTURE_SCALE, BASE_TEXTURE,
           BUMP_TEXTURE, OPACITY_TEXTURE, CAMERA_ORIGIN, FOG_COLOR, DEPTH_FOG, HEIGHT_FOG };
    enum { DEPTH_PROGRAM, LAYER_PROGRAM, FOG_PROGRAM, DISABLED, SOURCE_ALPHA, INVERSE_SOURCE_ALPHA, FOG_ON };
    // Registers: the object-to-screen matrix 0-3, the texture offset 4 and scale 5, the
    // object-to-region matrix 6-9 and the fog's camera 16, colour 17, depth 18 and height 19.
    const ShaderFileBinding toScreen{0, 4, false, OBJECT_TO_SCREEN};
    ShaderFileBlock block;
    block.parameters = {
        {"objectToScreenMatrix", SHADER_FLOAT4X4, 1, -1}, {"objectToRegionMatrix", SHADER_FLOAT4X4, 1, -1},
        {"regionToSceneOffset", SHADER_FLOAT3, 1, -1},     {"textureOffset", SHADER_FLOAT2, 1, -1},
        {"textureScale", SHADER_FLOAT2, 1, -1},            {"baseTexture", SHADER_RENDER_TEXTURE, 1, -1},
        {"bumpTexture", SHADER_RENDER_TEXTURE, 1, -1},     {"opacityTexture", SHADER_RENDER_TEXTURE, 1, -1},
        {"cameraOrigin", SHADER_FLOAT3, 1, -1},            {"fogColor", SHADER_FLOAT3, 1, -1},
        {"depthFogParams", SHADER_FLOAT3, 1, -1},          {"heightFogParams", SHADER_FLOAT3, 1, -1},
    };
    ShaderFileValue layer;
    layer.type = SHADER_VERTEX_SHADER;
    layer.bindings = {toScreen, {4, 1, false, TEXTURE_OFFSET}, {5, 1, false, TEXTURE_SCALE}};
    // TerrainSoftProgram gets matrix register 0 and offset and scale registers 4 and 5, matching
    // the bindings placed just above.
    layer.code = ShaderFileWriter::TerrainSoftProgram({0, 4, 5, 1});
    ShaderFileValue fog;
    fog.type = SHADER_VERTEX_SHADER;
    fog.bindings = {toScreen, {6, 4, false, OBJECT_TO_REGION}, {16, 1, false, CAMERA_ORIGIN}, {17, 1, false, FOG_COLOR},
                    {18, 1, false, DEPTH_FOG}, {19, 1, false, HEIGHT_FOG}};
    // This fog program reads objectToRegionMatrix at registers 6 to 9, where the lit block's fog
    // reads the world matrix at 4.
    fog.code = ShaderFileWriter::FogSoftProgram({0, 6, 16, 17, 18, 19});
    block.values = {
        Program(SHADER_VERTEX_SHADER, {toScreen}, 0, ShaderFileWriter::kNoRegister),
        layer,
        fog,
        Integer(RENDER_WRITE_DISABLED),
        Integer(RENDER_BLEND_SOURCE_ALPHA),
        Integer(RENDER_BLEND_INVERSE_SOURCE_ALPHA),
        Integer(1),
    };
    const auto program = [](std::uint32_t value) { return ShaderFileStateEntry{1, 0, true, value}; };
    // The three depth styles share this list: the bare program, with state 8 set to
    // RENDER_WRITE_DISABLED.
    const std::vector<ShaderFileStateEntry> depthOnly = {program(DEPTH_PROGRAM), {8, 0, true, DISABLED}};
    // All four colour styles draw this same list: base texture on stage 0, opacity texture on
    // stage 1, a source-alpha blend and state 9 disabled.
    const std::vector<ShaderFileStateEntry> layered = {program(LAYER_PROGRAM),
                                                       {0, 0, false, BASE_TEXTURE},
                                                       {0, 1, false, OPACITY_TEXTURE},
                                                       {3, 0, true, SOURCE_ALPHA},
                                                       {4, 0, true, INVERSE_SOURCE_ALPHA},
                                                       {9, 0, true, DISABLED}};
    block.styles = {
        {"depthStyle", 0, depthOnly},
        {"dShadowFilterStyle", 0, depthOnly},
        {"pShadowFilterStyle", 0, depthOnly},
        {"fogStyle",
         0,
         {program(FOG_PROGRAM), {23, 0, true, FOG_ON}, {3, 0, true, SOURCE_ALPHA}, {4, 0, true, INVERSE_SOURCE_ALPHA},
          {9, 0, true, DISABLED}}},
        {"ambientLightStyle", 0, layered},
        {"dLightDiffuseAmbientStyle", 0, layered},
        {"pLightDiffuseAmbientStyle", 0, layered},
        {"reflectionStyle", 0, layered},
    };
    return block;
}

ShaderFileBlock MakeGrassShader()
{
    enum { OBJECT_TO_SCREEN, OBJECT_TO_WORLD, TERRAIN_OFFSET, BASE_TEXTURE, BLADE_HEIGHT };
    // GREATER and HALF are the comparison and reference of the alpha test, set through states 6
    // and 7; the reference is the raw integer 128.
    enum { PROGRAM, GREATER, HALF };
    ShaderFileBlock block;
    block.parameters = {
        {"objectToScreenMatrix", SHADER_FLOAT4X4, 1, -1}, {"objectToWorldMatrix", SHADER_FLOAT4X4, 1, -1},
        {"terrainOffset", SHADER_FLOAT3, 1, -1},           {"baseTexture", SHADER_RENDER_TEXTURE, 1, -1},
        {"bladeHeight", SHADER_FLOAT, 1, -1},
    };
    ShaderFileValue program;
    program.type = SHADER_VERTEX_SHADER;
    program.bindings = {{0, 4, false, OBJECT_TO_SCREEN}};
    // GrassSoftProgram takes the matrix register, 0 here, matching the program's one binding.
    program.code = ShaderFileWriter::GrassSoftProgram(0);
    block.values = {program, Integer(RENDER_TEST_GREATER), Integer(128)};
    // Blades are cut out of their texture by its alpha.
    const std::vector<ShaderFileStateEntry> blades = {
        {1, 0, true, PROGRAM}, {0, 0, false, BASE_TEXTURE}, {6, 0, true, GREATER}, {7, 0, true, HALF}};
    // One list serves the ambient, both light-type and reflection styles. No depth or fog style is
    // given.
    block.styles = {
        {"ambientLightStyle", 0, blades},
        {"dLightDiffuseAmbientStyle", 0, blades},
        {"pLightDiffuseAmbientStyle", 0, blades},
        {"reflectionStyle", 0, blades},
    };
    return block;
}

ShaderFileBlock MakeParticleShader(std::uint32_t sourceBlend, std::uint32_t destinationBlend)
{
    enum { OBJECT_TO_SCREEN, BASE_TEXTURE };
    enum { PROGRAM, SOURCE, DESTINATION, DISABLED, NO_CULLING };
    ShaderFileBlock block;
    block.parameters = {
        {"objectToScreenMatrix", SHADER_FLOAT4X4, 1, -1},
        {"baseTexture", SHADER_RENDER_TEXTURE, 1, -1},
    };
    ShaderFileValue program;
    program.type = SHADER_VERTEX_SHADER;
    program.bindings = {{0, 4, false, OBJECT_TO_SCREEN}};
    program.code = ShaderFileWriter::ParticleSoftProgram(0);
    // The blend factors arrive as uint32 render constants and are stored as int32 integers. The
    // value order PROGRAM, SOURCE, DESTINATION, DISABLED, NO_CULLING matches the enum.
    block.values = {program, Integer(static_cast<std::int32_t>(sourceBlend)),
                    Integer(static_cast<std::int32_t>(destinationBlend)), Integer(RENDER_WRITE_DISABLED), Integer(1)};
    // Particles give their own light: drawn once, after the lit passes, over what is there.
    block.styles = {{"emissiveStyle",
                     0,
                     {{1, 0, true, PROGRAM},
                      {0, 0, false, BASE_TEXTURE},
                      {3, 0, true, SOURCE},
                      {4, 0, true, DESTINATION},
                      {9, 0, true, DISABLED},
                      {18, 0, true, NO_CULLING}}}};
    return block;
}

std::vector<std::pair<std::string, ShaderFileBlock>> MakeNoiseTextureGenShader()
{
    enum { TEXTURE_OFFSET, TEXTURE_SCALE, BLEND_FACTOR, LEVEL, TEXTURE0 };
    // TEXTURE0 is 4, the index of texture0 after the four named parameters. STRENGTH is the 8.0
    // float bound into register 4 of the normals program.
    enum { ONE_PASS, FIRST_PAIRS, NORMALS, STRENGTH, BLEND_ONE, BLEND_ZERO };
    // Pixel registers: blendFactor 0, level 1, textureScale 2, textureOffset 3, the normals'
    // strength 4.
    const std::vector<ShaderFileBinding> bindings = {{0, 1, false, BLEND_FACTOR},
                                                     {1, 1, false, LEVEL},
                                                     {2, 1, false, TEXTURE_SCALE},
                                                     {3, 1, false, TEXTURE_OFFSET}};
    // Every pixel program binds the four shared registers, plus any extra bindings; only the
    // normals program adds one, its strength at register 4.
    const auto program = [&](std::vector<std::uint8_t> code, std::vector<ShaderFileBinding> extra = {}) {
        ShaderFileValue value;
        value.type = SHADER_PIXEL_SHADER;
        value.bindings = bindings;
        value.bindings.insert(value.bindings.end(), extra.begin(), extra.end());
        value.code = std::move(code);
        return value;
    };
    ShaderFileBlock block;
    block.parameters = {{"textureOffset", SHADER_FLOAT, 1, -1},
                        {"textureScale", SHADER_FLOAT4, 1, -1},
                        {"blendFactor", SHADER_FLOAT4, 1, -1},
                        {"level", SHADER_FLOAT4, 1, -1}};
    // Appends texture0 to texture7 at parameter indices 4 to 11, which style() reaches as TEXTURE0
    // + i.
    for (int i = 0; i < 8; ++i)
        block.parameters.push_back({"texture" + std::to_string(i), SHADER_RENDER_TEXTURE, 1, -1});
    block.values = {
        program(ShaderFileWriter::NoiseSumSoftProgram(0, 1, 2, {{0, 0, 0}, {1, 1, 1}, {2, 2, 2}, {3, 3, 3}})),
        // Two layers a pass: the first reads x, the second w, at the scales in x and y.
        program(ShaderFileWriter::NoiseSumSoftProgram(0, 1, 2, {{0, 0, 0}, {3, 3, 1}})),
        program(ShaderFileWriter::NoiseNormalSoftProgram(3, 4), {{4, 1, true, STRENGTH}}),
        Number(SHADER_FLOAT, 8.0f),
        Integer(RENDER_BLEND_ONE),
        Integer(RENDER_BLEND_ZERO),
    };
    // Pixel program on state 2, source blend ONE on state 3, the given destination blend on state
    // 4, and stage i bound to texture i. For example, textures = 4 binds texture0 to texture3 on
    // stages 0 to 3.
    const auto style = [](const char* name, std::uint32_t pixelProgram, std::uint32_t destination, int textures) {
        ShaderFileStyle result{name, 0, {{2, 0, true, pixelProgram}, {3, 0, true, BLEND_ONE}, {4, 0, true, destination}}};
        for (int i = 0; i < textures; ++i)
            result.entries.push_back({0, std::uint32_t(i), false, std::uint32_t(TEXTURE0 + i)});
        return result;
    };
    // The conversion binds only texture0 and replaces what is drawn (destination ZERO); both
    // variants share it.
    const ShaderFileStyle convert = style("convertStyle", NORMALS, BLEND_ZERO, 1);

    ShaderFileBlock onePass = block;
    onePass.styles = {style("compositeBaseStyle", ONE_PASS, BLEND_ZERO, 8), convert};
    ShaderFileBlock twoPass = block;
    // The add style uses destination ONE, so its output sums with what compositeBaseStyle left;
    // both styles run the same two-layer program.
    twoPass.styles = {style("compositeBaseStyle", FIRST_PAIRS, BLEND_ZERO, 4),
                      style("compositeAddStyle", FIRST_PAIRS, BLEND_ONE, 4), convert};

    std::vector<std::pair<std::string, ShaderFileBlock>> blocks;
    // Each generation name gets its own copy of a block. The three names tested get the one-pass
    // block and any other gets the two-pass one, so a generation newly added to AllGenerations
    // falls to two passes.
    for (const std::string& generation : ShaderFileWriter::AllGenerations()) {
        const bool shaderModel2 = generation == "GeForce5" || generation == "GeForce6" || generation == "Radeon9000";
        blocks.emplace_back(generation, shaderModel2 ? onePass : twoPass);
    }
    return blocks;
}

} // namespace GAME::Tools
