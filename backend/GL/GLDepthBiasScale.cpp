/*
 * Measures, once on the drawing context, how many polygon offset units equal one depth-bias step
 * in 16-bit, 24-bit and 32-bit float depth buffers. Measure links a small probe program and sets
 * the pipeline so every draw writes its depth. For each format, MeasureFormat draws a full-target
 * triangle into a small framebuffer twice, once without an offset and once with kProbeUnits, and
 * reads the centre depth back. UnitsPerStep then picks a format's result for the device. Any
 * failure keeps that format's nominal value.
 */
#include "GLDepthBiasScale.h"

#include <epoxy/gl.h>

#include <cmath>

namespace GAME {

namespace {

constexpr int kSide = 4;
// The offset measured: large enough that the depth buffer's own rounding is lost in it, small
// enough to stay well inside the depth range.
constexpr float kProbeUnits = 1024.0f;
// One step of the device's depth bias, as a fraction of the depth range.
constexpr float kBiasStep = 1.0f / 65536.0f;

// A triangle over the whole target at depth 0.75 (z 0.5 in clip space).
constexpr const char* kVertexText = "#version 330 core\n"
                                    "void main() {\n"
                                    "    vec2 corner = vec2(gl_VertexID == 1 ? 3.0 : -1.0, gl_VertexID == 2 ? 3.0 : -1.0);\n"
                                    "    gl_Position = vec4(corner, 0.5, 1.0);\n"
                                    "}\n";
constexpr const char* kPixelText = "#version 330 core\n"
                                   "out vec4 colour;\n"
                                   "void main() { colour = vec4(1.0); }\n";

// Answers the compiled shader, or 0 after deleting it when compilation fails.
GLuint Compile(GLenum kind, const char* text)
{
    const GLuint stage = glCreateShader(kind);
    glShaderSource(stage, 1, &text, nullptr);
    glCompileShader(stage);
    GLint compiled = GL_FALSE;
    glGetShaderiv(stage, GL_COMPILE_STATUS, &compiled);
    if (compiled == GL_TRUE)
        return stage;
    glDeleteShader(stage);
    return 0;
}

// Both stages are deleted at the end whatever happened: once attached they live on with the
// program, and OpenGL ignores a delete of 0.
GLuint LinkProbe()
{
    const GLuint vertex = Compile(GL_VERTEX_SHADER, kVertexText);
    const GLuint pixel = Compile(GL_FRAGMENT_SHADER, kPixelText);
    GLuint program = 0;
    if (vertex != 0 && pixel != 0) {
        program = glCreateProgram();
        glAttachShader(program, vertex);
        glAttachShader(program, pixel);
        glLinkProgram(program);
        GLint linked = GL_FALSE;
        glGetProgramiv(program, GL_LINK_STATUS, &linked);
        if (linked != GL_TRUE) {
            glDeleteProgram(program);
            program = 0;
        }
    }
    glDeleteShader(vertex);
    glDeleteShader(pixel);
    return program;
}

// The units of one bias step in a buffer of `internalFormat`; `nominal` where it cannot be
// measured.
float MeasureFormat(GLenum internalFormat, float nominal)
{
    GLuint textures[2] = {0, 0};
    glGenTextures(2, textures);
    glBindTexture(GL_TEXTURE_2D, textures[0]);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, kSide, kSide, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    glBindTexture(GL_TEXTURE_2D, textures[1]);
    glTexImage2D(GL_TEXTURE_2D, 0, static_cast<GLint>(internalFormat), kSide, kSide, 0, GL_DEPTH_COMPONENT, GL_FLOAT,
                 nullptr);
    glBindTexture(GL_TEXTURE_2D, 0);
    GLuint framebuffer = 0;
    glGenFramebuffers(1, &framebuffer);
    glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, textures[0], 0);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_TEXTURE_2D, textures[1], 0);
    float depths[2] = {0.0f, 0.0f};
    const bool complete = glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
    if (complete) {
        for (int pass = 0; pass < 2; ++pass) {
            // Each pass starts from depth 1, the clear value Measure sets, and the always-passing
            // depth test writes the triangle's depth either way.
            glClear(GL_DEPTH_BUFFER_BIT);
            glPolygonOffset(0.0f, pass == 0 ? 0.0f : kProbeUnits);
            glDrawArrays(GL_TRIANGLES, 0, 3);
            glReadPixels(kSide / 2, kSide / 2, 1, 1, GL_DEPTH_COMPONENT, GL_FLOAT, &depths[pass]);
        }
    }
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glDeleteFramebuffers(1, &framebuffer);
    glDeleteTextures(2, textures);
    // Worked example: where one unit is 2^-24 of the range, pass 1 reads 1024 × 2^-24 = 2^-14
    // deeper, so unit is 2^-24, and a step of 2^-16 gives 256 units, the 24-bit nominal value.
    const float unit = (depths[1] - depths[0]) / kProbeUnits;
    // An incomplete framebuffer, or a difference that is zero, negative or not finite, keeps the
    // nominal value.
    if (!complete || !std::isfinite(unit) || !(unit > 0.0f))
        return nominal;
    return kBiasStep / unit;
}

} // namespace

GLDepthBiasScale GLDepthBiasScale::Measure()
{
    GLDepthBiasScale scale;
    const GLuint program = LinkProbe();
    // Without a probe program, every format keeps its nominal value.
    if (program == 0)
        return scale;
    glUseProgram(program);
    glViewport(0, 0, kSide, kSide);
    glDisable(GL_SCISSOR_TEST);
    glDisable(GL_BLEND);
    glDisable(GL_CULL_FACE);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    glEnable(GL_DEPTH_TEST);
    glDepthFunc(GL_ALWAYS);
    glDepthMask(GL_TRUE);
    glClearDepth(1.0);
    glEnable(GL_POLYGON_OFFSET_FILL);
    const GLenum formats[3] = {GL_DEPTH_COMPONENT16, GL_DEPTH_COMPONENT24, GL_DEPTH_COMPONENT32F};
    // Each format's default in unitsPerStep_ is its fallback.
    for (int k = 0; k < 3; ++k)
        scale.unitsPerStep_[k] = MeasureFormat(formats[k], scale.unitsPerStep_[k]);
    glDisable(GL_POLYGON_OFFSET_FILL);
    glPolygonOffset(0.0f, 0.0f);
    glUseProgram(0);
    glDeleteProgram(program);
    return scale;
}

float GLDepthBiasScale::UnitsPerStep(RenderTextureFormat depthFormat) const
{
    switch (depthFormat) {
    case RENDER_TEXTURE_FORMAT_D16: return unitsPerStep_[0];
    // D32 reads the measurement of the 32-bit float buffer.
    case RENDER_TEXTURE_FORMAT_D32: return unitsPerStep_[2];
    default: return unitsPerStep_[1];
    }
}

} // namespace GAME
