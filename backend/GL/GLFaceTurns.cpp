#include "GLFaceTurns.h"

namespace GAME {

GLFaceTurns::GLFaceTurns(GLContext& context, const GLFrameFences& fences, std::size_t words)
    : context_(context),
      storage_(context, fences, words * sizeof(std::uint32_t), std::vector<std::uint32_t>(words, 0u).data(),
               GLSharedStorage::DrawingThreadFill::Fresh)
{
    glGenTextures(1, &texture_);
    // Attached once: the texture follows the buffer object to each new storage it gets.
    glBindTexture(GL_TEXTURE_BUFFER, texture_);
    glTexBuffer(GL_TEXTURE_BUFFER, GL_R32UI, storage_.GetName());
    glBindTexture(GL_TEXTURE_BUFFER, 0);
}

GLFaceTurns::~GLFaceTurns()
{
    if (context_.MakeCurrent())
        glDeleteTextures(1, &texture_);
}

void GLFaceTurns::Send(std::span<const std::uint32_t> words)
{
    storage_.Send(reinterpret_cast<const std::uint8_t*>(words.data()), 0, words.size_bytes(), true);
}

} // namespace GAME
