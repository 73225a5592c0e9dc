#include "GLFaceTurns.h"

#include "GLFreshStorage.h"

namespace GAME {

GLFaceTurns::GLFaceTurns(GLContext& context) : context_(context)
{
    glGenBuffers(1, &buffer_);
    glGenTextures(1, &texture_);
    // Attached once: the texture follows the buffer object to each new storage Send gives it.
    glBindBuffer(GL_TEXTURE_BUFFER, buffer_);
    glBindTexture(GL_TEXTURE_BUFFER, texture_);
    glTexBuffer(GL_TEXTURE_BUFFER, GL_R32UI, buffer_);
    glBindTexture(GL_TEXTURE_BUFFER, 0);
    glBindBuffer(GL_TEXTURE_BUFFER, 0);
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
    SendIntoFreshStorage(GL_TEXTURE_BUFFER, words.data(), words.size_bytes(), GL_STATIC_DRAW);
    glBindBuffer(GL_TEXTURE_BUFFER, 0);
    // Bits sent on another thread must have landed before the drawing thread reads them.
    if (!context_.OnDrawingThread())
        glFinish();
}

} // namespace GAME
