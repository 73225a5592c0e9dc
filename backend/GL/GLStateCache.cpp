/*
 * Each setter compares what it is asked for with the value last sent to the drawing context and
 * calls GL only when they differ, storing the new value as it sends it. Capabilities go into a
 * small table in the order they are first asked for. The other states each have a field of their
 * own.
 */
#include "GLStateCache.h"

namespace GAME {

void GLStateCache::Enable(GLenum capability, bool enabled)
{
    std::size_t at = 0;
    // Linear search: at ends on the capability's slot, or on enabledCount_ when it is not in the
    // table yet.
    while (at < enabledCount_ && enabled_[at].first != capability)
        ++at;
    if (at < enabledCount_ && enabled_[at].second == enabled)
        return;
    // A new capability takes the next free slot. Once all 16 are used it is not recorded, so every
    // call for it is sent.
    if (at == enabledCount_ && enabledCount_ < kCapabilities)
        enabled_[enabledCount_++].first = capability;
    // Also reached for a capability just added, because the increment above puts at inside the
    // table.
    if (at < enabledCount_)
        enabled_[at].second = enabled;
    enabled ? glEnable(capability) : glDisable(capability);
}

void GLStateCache::DepthFunc(GLenum function)
{
    if (depthFunc_ != function)
        glDepthFunc(depthFunc_ = function);
}

void GLStateCache::DepthMask(bool write)
{
    if (depthMask_ != int(write))
        glDepthMask((depthMask_ = int(write)) != 0 ? GL_TRUE : GL_FALSE);
}

void GLStateCache::ColorMask(bool colour, bool alpha)
{
    // Both flags are packed into one int, e.g. colour true and alpha false gives 1. The starting
    // -1 matches no packing, so the first call is sent.
    const int mask = int(colour) | int(alpha) << 1;
    if (colourMask_ == mask)
        return;
    colourMask_ = mask;
    const GLboolean c = colour ? GL_TRUE : GL_FALSE;
    glColorMask(c, c, c, alpha ? GL_TRUE : GL_FALSE);
}

void GLStateCache::BlendFunc(GLenum source, GLenum destination)
{
    if (blendSource_ == source && blendDestination_ == destination)
        return;
    blendSource_ = source;
    blendDestination_ = destination;
    glBlendFunc(source, destination);
}

void GLStateCache::CullFace(GLenum face)
{
    if (cullFace_ != face)
        glCullFace(cullFace_ = face);
}

void GLStateCache::PolygonOffset(float factor, float units)
{
    if (offsetFactor_ == factor && offsetUnits_ == units)
        return;
    offsetFactor_ = factor;
    offsetUnits_ = units;
    glPolygonOffset(factor, units);
}

void GLStateCache::PolygonMode(GLenum mode)
{
    // Front and back faces are always set together, so one cached mode covers both.
    if (polygonMode_ != mode)
        glPolygonMode(GL_FRONT_AND_BACK, polygonMode_ = mode);
}

void GLStateCache::Viewport(int x, int y, int width, int height)
{
    const std::array<int, 4> value{x, y, width, height};
    if (viewport_ == value)
        return;
    viewport_ = value;
    glViewport(x, y, width, height);
}

void GLStateCache::Scissor(int x, int y, int width, int height)
{
    const std::array<int, 4> value{x, y, width, height};
    if (scissor_ == value)
        return;
    scissor_ = value;
    glScissor(x, y, width, height);
}

void GLStateCache::UseProgram(GLuint program)
{
    if (program_ != program)
        glUseProgram(program_ = program);
}

void GLStateCache::BindFramebuffer(GLuint framebuffer)
{
    // GL_FRAMEBUFFER binds both the draw and the read target. After other code rebinds either,
    // ForgetFramebuffer makes the next call here send again.
    if (framebuffer_ != framebuffer)
        glBindFramebuffer(GL_FRAMEBUFFER, framebuffer_ = framebuffer);
}

} // namespace GAME
