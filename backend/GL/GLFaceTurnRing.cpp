#include "GLFaceTurnRing.h"

#include <algorithm>

namespace GAME {

GLFaceTurnRing::GLFaceTurnRing(std::size_t maxTexels)
    : words_(std::max<std::size_t>(std::min(kDefaultBytes / sizeof(std::uint32_t), maxTexels), 1)),
      ring_(words_ * sizeof(std::uint32_t), sizeof(std::uint32_t))
{
    glGenTextures(1, &texture_);
    glBindTexture(GL_TEXTURE_BUFFER, texture_);
    glTexBuffer(GL_TEXTURE_BUFFER, GL_R32UI, ring_.GetName());
    glBindTexture(GL_TEXTURE_BUFFER, 0);
}

GLFaceTurnRing::~GLFaceTurnRing()
{
    glDeleteTextures(1, &texture_);
}

unsigned int GLFaceTurnRing::Write(std::span<const std::uint32_t> words)
{
    // Never more than the ring holds, so that it never grows past what the texture may read.
    const std::size_t count = std::min(words.size(), words_);
    const std::size_t at = ring_.Write(words.data(), count * sizeof(std::uint32_t));
    return static_cast<unsigned int>(at / sizeof(std::uint32_t) * 32);
}

} // namespace GAME
