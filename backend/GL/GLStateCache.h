#pragma once

#include <epoxy/gl.h>

#include <array>
#include <cstddef>
#include <utility>

namespace GAME {

// What the drawing context was last told, so that a state is sent only when it changes. Every
// value starts unknown and is sent the first time. Texture bindings are the device's own (it
// keeps the bound textures alive, so that a name is never reused under a binding). Main thread
// (the drawing context).
class GLStateCache {
public:
    void Enable(GLenum capability, bool enabled);
    void DepthFunc(GLenum function);
    void DepthMask(bool write);
    void ColorMask(bool colour, bool alpha);
    void BlendFunc(GLenum source, GLenum destination);
    void CullFace(GLenum face);
    void PolygonOffset(float factor, float units);
    void PolygonMode(GLenum mode);
    void Viewport(int x, int y, int width, int height);
    void Scissor(int x, int y, int width, int height);
    void UseProgram(GLuint program);
    void BindFramebuffer(GLuint framebuffer);
    // The framebuffer binding is unknown again (a surface was made or read).
    void ForgetFramebuffer() { framebuffer_ = ~0u; }

private:
    // The few capabilities the device switches, each with its last value: searched in place,
    // since a draw asks for about a dozen of them.
    static constexpr std::size_t kCapabilities = 16;
    std::array<std::pair<GLenum, bool>, kCapabilities> enabled_{};
    std::size_t enabledCount_ = 0;
    GLenum depthFunc_ = 0;
    int depthMask_ = -1;
    int colourMask_ = -1;
    GLenum blendSource_ = 0;
    GLenum blendDestination_ = 0;
    GLenum cullFace_ = 0;
    float offsetFactor_ = -1.0f;
    float offsetUnits_ = -1.0f;
    GLenum polygonMode_ = 0;
    std::array<int, 4> viewport_{-1, -1, -1, -1};
    std::array<int, 4> scissor_{-1, -1, -1, -1};
    GLuint program_ = ~0u;
    GLuint framebuffer_ = ~0u;
};

} // namespace GAME
