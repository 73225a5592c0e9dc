/*
 * Turns program code into GLSL vertex and pixel text that GLProgram links. Translate takes one of
 * two paths: code tagged as GLSL is wrapped with a main that calls its Program function, and any
 * other code is parsed as a SoftVertexProgram whose options pick which pieces of text are
 * generated. Screen and Noise build fixed sources for screen-space drawing and for noise programs.
 * Every source starts with the same prelude of blocks and shares the pixel stage's Finish, while
 * the NO_ALPHA_TEST and CULL_BY_GIVEN_WINDING defines, added at link time, switch parts of the
 * shared text on or off.
 */
#include "GLProgramSource.h"

#include "SoftRender/SoftNoiseDraw.h"
#include "SoftRender/SoftVertexProgram.h"

#include <algorithm>
#include <cstring>

namespace GAME {

namespace {

// The count of vec4 registers in the Constants block; every register named in generated text is
// checked against it.
constexpr std::uint32_t kRegisters = 256;

// The blocks every stage sees: the program constants (binding 0) and the device's per-draw
// state (binding 1).
constexpr const char* kPrelude = R"(#version 330 core
layout(std140) uniform Constants { vec4 c[256]; };
layout(std140) uniform DrawState {
    vec4 clipPlanes[6];
    ivec4 modes;   // textured, alpha test function, shadow map bound, fog on
    ivec4 modes2;  // opacity map (0 none, 1 grey, 2 in alpha), plain (wireframe), line list, unused
    vec4 alphaReference;
    vec4 screen;   // 2 / width, 2 / height of the target
    vec4 screenColour;
};
)";

// Shared vertex text: ToDevice flips y and maps depth 0..w to OpenGL's -w..w by 2z - w, so a clip
// z of 0 gives -w and a z of w gives w.
constexpr const char* kVertexInputs = R"(layout(location = 0) in vec3 a_position;
layout(location = 1) in vec2 a_uv;
layout(location = 2) in vec4 a_colour;
layout(location = 3) in vec2 a_displacement;
out vec2 v_uv;
out vec4 v_colour;
out float gl_ClipDistance[6];
// Every pass of a surface must land on the depth its first pass wrote: each program computes the
// position by the same steps, and the compiler may not round them differently in one of them.
invariant gl_Position;
#ifdef CULL_BY_GIVEN_WINDING
// The cull mode and the bit of the draw's first triangle, for the pixel stage that culls by the
// given winding. They change from draw to draw; in the pixel stage's own state each change
// would cost the rasteriser a state of its own.
uniform ivec2 u_culling;
flat out ivec2 v_culling;
void HandOnCulling() { v_culling = u_culling; }
#else
void HandOnCulling() {}
#endif
vec4 Rows(int r, vec4 p) { return vec4(dot(c[r], p), dot(c[r + 1], p), dot(c[r + 2], p), dot(c[r + 3], p)); }
// Clip space with depth 0..w to OpenGL's, rows stored from the top (OpenGL's y grows
// downwards on the screen). Lines move 1/256 of a pixel right and down: OpenGL lights the pixel
// whose centre is nearest, which is the pixel a line passes through (the software back end's
// rule) everywhere but on a pixel's edge; there it would take the pixel above or to the left.
vec4 ToDevice(vec4 clip)
{
    vec4 device = vec4(clip.x, -clip.y, 2.0 * clip.z - clip.w, clip.w);
    if (modes2.z != 0)
        device.xy += screen.xy * (clip.w / 512.0);
    return device;
}
)";

// The inputs of the stages that draw positions given straight in screen or clip space.
constexpr const char* kFlatVertexInputs = R"(layout(location = 0) in vec3 a_position;
layout(location = 1) in vec2 a_uv;
out vec2 v_uv;
out vec4 v_colour;
)";

// Shared pixel text: Passes reads the test codes as 0 never, 1 less, 2 equal, 3 less or equal, 4
// greater, 5 not equal, 6 greater or equal, and any other always. Finish rounds alpha to a 1/255
// step before the test, so 0.5 becomes floor(127.5 + 0.5) / 255 = 128 / 255, and code 7 skips the
// test.
constexpr const char* kPixelCommon = R"(uniform sampler2D u_texture;
in vec2 v_uv;
in vec4 v_colour;
out vec4 o_colour;
bool Passes(int test, float value, float reference)
{
    if (test == 0) return false;
    if (test == 1) return value < reference;
    if (test == 2) return value == reference;
    if (test == 3) return value <= reference;
    if (test == 4) return value > reference;
    if (test == 5) return value != reference;
    if (test == 6) return value >= reference;
    return true;
}
#ifdef CULL_BY_GIVEN_WINDING
// The device hands each triangle over with its corners in ascending order (GLRenderDevice) and
// culls here by the way round they were given: a set bit marks a triangle that order turned.
uniform usamplerBuffer u_turned;
flat in ivec2 v_culling;
void CullByGivenWinding()
{
    int triangle = v_culling.y + gl_PrimitiveID;
    bool turned = ((texelFetch(u_turned, triangle >> 5).r >> uint(triangle & 31)) & 1u) != 0u;
    // OpenGL's front faces are the ones clockwise on the screen (rows are stored from the top),
    // which cull mode 2 culls; mode 3 culls the others.
    bool front = gl_FrontFacing != turned;
    if (front == (v_culling.x == 2))
        discard;
}
#else
void CullByGivenWinding() {}
#endif
void Finish(vec4 colour)
{
    colour = clamp(colour, 0.0, 1.0);
    float alpha = floor(colour.a * 255.0 + 0.5) / 255.0;
#ifndef NO_ALPHA_TEST
    if (modes.y != 7 && !Passes(modes.y, alpha, alphaReference.x))
        discard;
#endif
    o_colour = colour;
}
)";

// The particle form's corner of a camera-facing quad, as SoftParticleQuad makes it.
constexpr const char* kParticleCorner = R"(layout(location = 4) in vec4 a_axis;
layout(location = 5) in vec4 a_transform;
vec3 Unit(vec3 v, vec3 none)
{
    float l = length(v);
    return (l > 1e-12 && !isinf(l)) ? v / l : none;
}
vec3 ParticleCorner(int m, out vec2 uv)
{
    vec3 right = Unit(c[m].xyz, vec3(1.0, 0.0, 0.0));
    vec3 up = Unit(c[m + 1].xyz, vec3(0.0, 1.0, 0.0));
    vec2 a = vec2(dot(a_axis.xyz, right), dot(a_axis.xyz, up));
    float l = length(a);
    a = l > 1e-6 ? a / l : vec2(0.0, 1.0);
    float co = cos(a_transform.x);
    float si = sin(a_transform.x);
    vec2 u = vec2(a.x * co - a.y * si, a.x * si + a.y * co);
    float along = (a_uv.y - 0.5) * (a_transform.y + a_axis.w * a_transform.z);
    float across = (a_uv.x - 0.5) * a_transform.y;
    uv = vec2(a_uv.x, 1.0 - a_uv.y);
    return a_position + along * (u.x * right + u.y * up) + across * (u.y * right - u.x * up);
}
)";

// The skinned form's vertex moved by its bones (SoftVertexProgram): `first` is the palette's
// first register and `bones` how many it holds. The device gives vertices without bones indices
// past any byte (GLRenderDevice); those are drawn as they are.
std::string SkinFunction(std::uint32_t first, std::uint32_t bones)
{
    // An empty palette reads no register; keep the number a valid literal.
    if (bones == 0)
        first = 0;
    // The palette's size and first register are written into the text as literals. With first 20
    // and 3 bones, bone 2 reads registers 26 to 28 and adds their rows' product with the position,
    // weighted. A bone index of 3 or more, or a zero weight, adds nothing, and an x index of
    // 0xFFFFFFFF leaves the position as given.
    return R"(layout(location = 6) in vec4 a_boneWeights;
layout(location = 7) in uvec4 a_boneIndices;
vec4 Skin(vec4 p)
{
    if (a_boneIndices.x == 0xFFFFFFFFu)
        return p;
    vec3 moved = vec3(0.0);
    for (int i = 0; i < 4; ++i) {
        uint bone = a_boneIndices[i];
        float weight = a_boneWeights[i];
        if (bone >= )" + std::to_string(bones) + R"(u || weight == 0.0)
            continue;
        int r = )" + std::to_string(first) + R"( + 3 * int(bone);
        moved += weight * vec3(dot(c[r], p), dot(c[r + 1], p), dot(c[r + 2], p));
    }
    return vec4(moved, 1.0);
}
)";
}

std::string Register(std::uint32_t reg)
{
    return "c[" + std::to_string(reg) + "]";
}

// A register that holds `count` registers from it, or none.
std::optional<std::uint32_t> Within(const std::optional<std::uint32_t>& reg, std::uint32_t count = 1)
{
    // Rejects a register whose run of `count` registers would pass the last one: with count 4,
    // register 252 (252 to 255) passes and 253 fails.
    if (!reg.has_value() || *reg > kRegisters - count)
        return std::nullopt;
    return reg;
}

bool IsKnownMagic(const std::vector<std::uint8_t>& code)
{
    static const char* const kMagics[] = {"SWP1", "SWP2", "SWF1", "SWT1", "SWG1", "SWQ1", "SWS1"};
    return code.size() >= 4 &&
           std::any_of(std::begin(kMagics), std::end(kMagics),
                       [&](const char* magic) { return std::memcmp(code.data(), magic, 4) == 0; });
}

bool IsGlsl(const std::vector<std::uint8_t>& code)
{
    return code.size() >= 4 && std::memcmp(code.data(), "GLS1", 4) == 0;
}

void TranslateGlsl(const std::vector<std::uint8_t>& code, GLProgramSource& source)
{
    const std::string text(code.begin() + 4, code.end());
    source.vertex = std::string(kPrelude) + kVertexInputs + "vec4 Program(vec4 position);\n" +
                    "void main()\n{\n    HandOnCulling();\n    v_uv = a_uv;\n    v_colour = a_colour;\n"
                    "    vec4 clip = Program(vec4(a_position, 1.0));\n"
                    "    for (int i = 0; i < 6; ++i) gl_ClipDistance[i] = dot(clipPlanes[i], clip);\n"
                    "    gl_Position = ToDevice(clip);\n}\n#line 1\n" +
                    text;
    // The pixel stage is fixed: the vertex colour, times the texture when one is bound and the
    // draw is not plain.
    source.pixel = std::string(kPrelude) + kPixelCommon +
                   "void main()\n{\n    CullByGivenWinding();\n    vec4 colour = v_colour;\n"
                   "    if (modes.x != 0 && modes2.y == 0) colour *= texture(u_texture, v_uv);\n"
                   "    Finish(colour);\n}\n";
}

void TranslateForm(const SoftVertexProgram& program, GLProgramSource& source)
{
    // A matrix register that would need registers past 255 makes the form not drawable, and its
    // text then reads register 0 so that it still compiles; with no register given, the matrix
    // starts at 0.
    const std::uint32_t matrix = program.objectToScreenRegister.value_or(0);
    source.drawable = matrix <= kRegisters - 4;
    const std::string m = std::to_string(source.drawable ? matrix : 0);
    const auto world = Within(program.objectToWorldRegister, 4);
    const auto shadow = Within(program.worldToShadowRegister, 4);
    // Shadowing needs lighting, both matrices in range and a shadow stage below 16; otherwise the
    // shadow text is left out and no shadow sampler is bound.
    const bool shadowed = program.lit && world && shadow && program.shadowStage && *program.shadowStage < 16;
    const bool pointLit = program.lit && program.pointLight;
    const bool fog = program.fog && world.has_value();
    const bool needsWorld = pointLit || fog;
    const auto offset = Within(program.textureOffsetRegister);
    const auto scale = Within(program.textureScaleRegister);
    // The opacity map needs a terrain layer, its scale register and a stage below 16.
    const bool opacity = program.terrainLayer && scale && program.opacityStage && *program.opacityStage < 16;
    if (shadowed)
        source.shadowStage = program.shadowStage;
    if (opacity)
        source.opacityStage = program.opacityStage;
    source.fog = program.fog;

    std::string v = std::string(kPrelude) + kVertexInputs;
    std::string outputs;
    // The varyings are listed once, one per line, and written out below with "out" in the vertex
    // stage and "in" in the pixel stage, so both stages declare the same set.
    if (shadowed)
        outputs += "vec4 v_shadow;\n";
    if (needsWorld)
        outputs += "vec3 v_world;\n";
    if (opacity)
        outputs += "vec2 v_opacityUV;\n";
    // Each entry ends with a newline, so find always succeeds and the loop stops exactly at the
    // end of the list.
    for (std::size_t at = 0; at < outputs.size();) {
        const std::size_t end = outputs.find('\n', at);
        v += "out " + outputs.substr(at, end + 1 - at);
        at = end + 1;
    }
    if (program.particle)
        v += kParticleCorner;
    if (program.skinned)
        v += SkinFunction(program.paletteRegister, program.paletteBones);
    v += program.skinned ? "void main()\n{\n    HandOnCulling();\n    vec4 p = Skin(vec4(a_position, 1.0));\n"
                         : "void main()\n{\n    HandOnCulling();\n    vec4 p = vec4(a_position, 1.0);\n";
    // The particle corner takes its right and up axes from registers m and m + 1, the first two
    // rows of the screen matrix, and replaces the position before the matrix applies.
    if (program.particle)
        v += "    vec2 particleUV;\n    p.xyz = ParticleCorner(" + m + ", particleUV);\n";
    if (program.displaced)
        v += "    p.xz += a_displacement;\n";
    v += "    vec4 clip = Rows(" + m + ", p);\n";
    v += "    for (int i = 0; i < 6; ++i) gl_ClipDistance[i] = dot(clipPlanes[i], clip);\n";
    const auto colour = Within(program.colourRegister);
    // An unlit form multiplies the vertex colour by its colour register's rgb and keeps the alpha;
    // a lit form uses that register as the light colour in the pixel stage instead.
    if (!program.lit && colour)
        v += "    v_colour = a_colour * vec4(" + Register(*colour) + ".rgb, 1.0);\n";
    else if (program.particle)
        v += "    v_colour = clamp(a_colour, 0.0, 1.0);\n";
    else
        v += "    v_colour = a_colour;\n";
    if (program.particle)
        v += "    v_uv = particleUV;\n";
    else if (program.terrainLayer)
        v += "    v_uv = p.xz * 0.1 + " + (offset ? Register(*offset) + ".xy" : std::string("vec2(0.0)")) + ";\n";
    else
        v += "    v_uv = a_uv;\n";
    if (needsWorld)
        v += "    v_world = Rows(" + std::to_string(*world) + ", p).xyz;\n";
    // The shadow point is the world position put through the shadow matrix, leaving its w for
    // InShadow to divide by.
    if (shadowed)
        v += "    v_shadow = Rows(" + std::to_string(*shadow) + ", vec4(Rows(" + std::to_string(*world) + ", p).xyz, 1.0));\n";
    if (opacity)
        v += "    v_opacityUV = p.xz * " + Register(*scale) + ".xy;\n";
    v += "    gl_Position = ToDevice(clip);\n}\n";
    source.vertex = std::move(v);

    std::string f = std::string(kPrelude) + kPixelCommon;
    for (std::size_t at = 0; at < outputs.size();) {
        const std::size_t end = outputs.find('\n', at);
        f += "in " + outputs.substr(at, end + 1 - at);
        at = end + 1;
    }
    if (shadowed) {
        // InShadow counts a point as lit when its w is not above 0 or when it lies outside the
        // unit cube once divided. Otherwise the point is shadowed when its depth is greater than
        // the stored depth of the texel under it; for example, x 0.5 on a 1024-wide map reads
        // texel 512.
        f += R"(uniform sampler2D u_shadowMap;
bool InShadow(vec4 point)
{
    if (modes.z == 0 || !(point.w > 0.0)) return false;
    vec3 p = point.xyz / point.w;
    if (!(p.x >= 0.0 && p.x < 1.0 && p.y >= 0.0 && p.y < 1.0 && p.z >= 0.0 && p.z <= 1.0)) return false;
    ivec2 size = textureSize(u_shadowMap, 0);
    ivec2 texel = min(ivec2(p.xy * vec2(size)), size - 1);
    return p.z > texelFetch(u_shadowMap, texel, 0).r;
}
)";
    }
    if (opacity)
        f += "uniform sampler2D u_opacity;\n";
    if (fog) {
        // FogPart gives clamp((value - x) * y) scaled by a clamped z, taken from the register's
        // components: with x 10, y 0.05 and z 1, a value of 20 gives 0.5. A NaN amount gives 0.
        f += R"(float FogPart(float value, vec4 params)
{
    float amount = clamp((value - params.x) * params.y, 0.0, 1.0) * clamp(params.z, 0.0, 1.0);
    return isnan(amount) ? 0.0 : amount;
}
)";
    }
    f += "void main()\n{\n    CullByGivenWinding();\n    vec4 colour = v_colour;\n";
    // Lighting is skipped for plain draws; otherwise the colour is scaled by ambient plus light
    // times the lit factor, which shadow and point light may lower.
    if (program.lit) {
        const std::string light = colour ? Register(*colour) + ".rgb" : std::string("vec3(1.0)");
        const auto ambientRegister = Within(program.ambientRegister);
        const std::string ambient = ambientRegister ? Register(*ambientRegister) + ".rgb" : std::string("vec3(0.0)");
        f += "    if (modes2.y == 0) {\n        float lit = 1.0;\n";
        if (shadowed)
            f += "        if (InShadow(v_shadow)) lit = 0.0;\n";
        if (pointLit) {
            const auto position = Within(program.lightPositionRegister);
            const auto radius = Within(program.lightRadiusRegister);
            if (world && position && radius) {
                f += "        vec3 d = v_world - " + Register(*position) + ".xyz;\n";
                f += "        float r2 = " + Register(*radius) + ".x * " + Register(*radius) + ".x;\n";
                f += "        float d2 = dot(d, d);\n";
                // Light falls off as (1 - d²/r²)²: at half the radius d²/r² is 0.25 and the factor
                // is 0.5625, and at or past the radius the factor is 0.
                f += "        lit *= d2 < r2 ? (1.0 - d2 / r2) * (1.0 - d2 / r2) : 0.0;\n";
            } else {
                // Without the world matrix or the light's registers, a point-lit form gets ambient
                // light alone.
                f += "        lit = 0.0;\n";
            }
        }
        f += "        colour.rgb *= " + ambient + " + " + light + " * lit;\n    }\n";
    }
    // The colour is clamped before the texture multiplies it, since lighting may push it above 1.
    f += "    colour = clamp(colour, 0.0, 1.0);\n";
    f += "    if (modes.x != 0 && modes2.y == 0) colour *= texture(u_texture, v_uv);\n";
    if (opacity)
        f += "    if (modes2.x != 0) {\n        vec4 opacity = texture(u_opacity, v_opacityUV);\n"
             "        colour.a *= modes2.x == 2 ? opacity.a : opacity.r;\n    }\n";
    if (fog) {
        const auto fogColour = Within(program.fogColourRegister);
        const auto camera = Within(program.cameraRegister);
        const auto depth = Within(program.depthFogRegister);
        const auto height = Within(program.heightFogRegister);
        f += "    if (modes.w != 0) {\n";
        f += "        vec3 camera = " + (camera ? Register(*camera) + ".xyz" : std::string("vec3(0.0)")) + ";\n";
        f += "        float depthAmount = FogPart(distance(v_world, camera), " +
             (depth ? Register(*depth) : std::string("vec4(0.0)")) + ");\n";
        f += "        float heightAmount = FogPart(v_world.y, " + (height ? Register(*height) : std::string("vec4(0.0)")) +
             ");\n";
        // The two parts combine as 1 - (1 - a)(1 - b), so 0.5 and 0.5 give 0.75.
        f += "        float amount = 1.0 - (1.0 - depthAmount) * (1.0 - heightAmount);\n";
        // The result is the fog colour with the surface's alpha scaled by the amount, so the
        // surface's own colour is not kept.
        f += "        colour = vec4(" + (fogColour ? Register(*fogColour) + ".rgb" : std::string("vec3(0.0)")) +
             ", colour.a * amount);\n    }\n";
    }
    f += "    Finish(colour);\n}\n";
    source.pixel = std::move(f);
}

} // namespace

bool GLProgramSource::Translate(const std::vector<std::uint8_t>& code, GLProgramSource& source, std::string& error)
{
    // Cleared first, so nothing of an earlier translation survives into this one or into a failed
    // one.
    source = GLProgramSource();
    if (IsGlsl(code)) {
        // Only newline, carriage return, tab and printable ASCII count as text.
        const bool text = std::all_of(code.begin() + 4, code.end(), [](std::uint8_t b) {
            return b == '\n' || b == '\r' || b == '\t' || (b >= 0x20 && b < 0x7F);
        });
        if (code.size() == 4 || !text) {
            error = "GLSL program text is empty or not text";
            return false;
        }
        TranslateGlsl(code, source);
        return true;
    }
    const SoftVertexProgram program = SoftVertexProgram::FromCode(code);
    // Only a tagged form that fails to parse is an error; code with no known tag is translated
    // from whatever FromCode makes of it.
    if (IsKnownMagic(code) && !program.known) {
        error = "program of a known form with " + std::to_string(code.size()) + " bytes";
        return false;
    }
    TranslateForm(program, source);
    return true;
}

std::uint32_t GLProgramSource::TurnsUnit() const
{
    // Starts at the last unit and steps down past the shadow and opacity stages, in whichever
    // order they sit, so the bits never share a unit with either.
    std::uint32_t unit = kLastUnit;
    while (unit == shadowStage || unit == opacityStage)
        --unit;
    return unit;
}

GLProgramSource GLProgramSource::Screen()
{
    GLProgramSource source;
    // Positions are in pixels of the target: with screen.x = 2 / 800, x 0 maps to -1 and x 400 to
    // 0, and depth 0..1 maps to -1..1.
    source.vertex = std::string(kPrelude) + kFlatVertexInputs + R"(void main()
{
    v_uv = a_uv;
    v_colour = screenColour;
    gl_Position = vec4(a_position.x * screen.x - 1.0, a_position.y * screen.y - 1.0, a_position.z * 2.0 - 1.0, 1.0);
}
)";
    // The screen form has no culling, lighting or plain check: the vertex colour is screenColour,
    // times the texture when textured.
    source.pixel = std::string(kPrelude) + kPixelCommon +
                   "void main()\n{\n    vec4 colour = v_colour;\n"
                   "    if (modes.x != 0) colour *= texture(u_texture, v_uv);\n"
                   "    Finish(colour);\n}\n";
    return source;
}

GLProgramSource GLProgramSource::Noise(const SoftNoiseProgram& program)
{
    GLProgramSource source;
    source.noise = true;
    // Noise positions already arrive in clip space; y is flipped and depth set to 0.
    source.vertex = std::string(kPrelude) + kFlatVertexInputs + R"(void main()
{
    v_uv = a_uv;
    v_colour = vec4(1.0);
    gl_Position = vec4(a_position.x, -a_position.y, 0.0, 1.0);
}
)";
    std::string f = std::string(kPrelude) + kPixelCommon + "uniform vec4 u_noise[3];\n";
    for (int stage = 0; stage < 8; ++stage)
        f += "uniform sampler2D u_stage" + std::to_string(stage) + ";\n";
    const auto component = [](std::uint32_t index) { return std::string(1, "xyzw"[index < 4 ? index : 0]); };
    f += "void main()\n{\n";
    if (program.kind == SoftNoiseProgram::Kind::Normal) {
        // The Normal kind takes differences of stage 0's red at s either side in u and in v,
        // scales them by k, and packs the normal from -1..1 into 0..1.
        f += R"(    float s = u_noise[0].x;
    float k = u_noise[1].x;
    float dx = k * (texture(u_stage0, v_uv - vec2(s, 0.0)).r - texture(u_stage0, v_uv + vec2(s, 0.0)).r);
    float dy = k * (texture(u_stage0, v_uv - vec2(0.0, s)).r - texture(u_stage0, v_uv + vec2(0.0, s)).r);
    vec3 n = normalize(vec3(dx, dy, 1.0));
    Finish(vec4((n + 1.0) * 0.5, 1.0));
}
)";
    } else {
        f += "    float sum = 0.0;\n";
        // At most four pairs are read, each blending stages 2i and 2i + 1, which the eight
        // samplers cover.
        for (std::size_t i = 0; i < program.pairs.size() && i < 4; ++i) {
            const SoftNoiseProgram::Pair& pair = program.pairs[i];
            // A component past w reads 0 on the software back end.
            const auto read = [&](int reg, std::uint32_t index) {
                return index < 4 ? "u_noise[" + std::to_string(reg) + "]." + component(index) : std::string("0.0");
            };
            const std::string scale = read(2, pair.scaleComponent);
            const std::string at = "v_uv * " + scale;
            f += "    {\n        float from = texture(u_stage" + std::to_string(2 * i) + ", " + at + ").r;\n";
            f += "        float to = texture(u_stage" + std::to_string(2 * i + 1) + ", " + at + ").r;\n";
            // Each pair adds its level times a blend from the first stage's red to the second's,
            // both read at v_uv times the pair's scale.
            f += "        sum += " + read(1, pair.levelComponent) + " * mix(from, to, " + read(0, pair.blendComponent) +
                 ");\n    }\n";
        }
        f += "    Finish(vec4(sum, sum, sum, 1.0));\n}\n";
    }
    source.pixel = std::move(f);
    return source;
}

} // namespace GAME
