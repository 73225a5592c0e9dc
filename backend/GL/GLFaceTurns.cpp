#include "GLFaceTurns.h"

namespace GAME {

GLFaceTurns::GLFaceTurns(GLContext& context, GLenum usage) : context_(context), usage_(usage)
{
    glGenBuffers(1, &buffer_);
    glGenTextures(1, &texture_);
}

GLFaceTurns::~GLFaceTurns()
{
    if (!context_.MakeCurrent())
        return;
    glDeleteTextures(1, &texture_);
    glDeleteBuffers(1, &buffer_);
}

void GLFaceTurns::Send(std::span<const std::uint32_t> words)
{
    glBindBuffer(GL_TEXTURE_BUFFER, buffer_);
    glBufferData(GL_TEXTURE_BUFFER, static_cast<GLsizeiptr>(words.size_bytes()), words.data(), usage_);
    glBindBuffer(GL_TEXTURE_BUFFER, 0);
    // Attached again to the new storage. The texture is bound on whichever unit is active: the
    // device binds it where the program reads it before each draw that does.
    glBindTexture(GL_TEXTURE_BUFFER, texture_);
    glTexBuffer(GL_TEXTURE_BUFFER, GL_R32UI, buffer_);
    glBindTexture(GL_TEXTURE_BUFFER, 0);
    // Bits sent on another thread must have landed before the drawing thread reads them.
    if (!context_.OnDrawingThread())
        glFinish();
}

} // namespace GAME
