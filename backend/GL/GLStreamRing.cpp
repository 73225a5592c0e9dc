/*
 * Appends each upload after the previous one in a single stream buffer. When the storage left is
 * too small, it replaces the storage and writes from offset 0, so draws still reading earlier data
 * keep the old storage.
 */
#include "GLStreamRing.h"

#include <cstring>

namespace GAME {

GLStreamRing::GLStreamRing(std::size_t size, std::size_t alignment) : size_(size), alignment_(alignment)
{
    glGenBuffers(1, &name_);
    glBindBuffer(GL_ARRAY_BUFFER, name_);
    glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(size_), nullptr, GL_STREAM_DRAW);
}

GLStreamRing::~GLStreamRing()
{
    glDeleteBuffers(1, &name_);
}

std::size_t GLStreamRing::Write(const void* data, std::size_t bytes)
{
    glBindBuffer(GL_ARRAY_BUFFER, name_);
    // Rounds head_ up to the alignment, e.g. head 37 with alignment 16 gives 48. The mask only
    // works for powers of two.
    const std::size_t start = (head_ + alignment_ - 1) & ~(alignment_ - 1);
    std::size_t at = start;
    if (bytes > size_ || start + bytes > size_) {
        while (bytes > size_)
            size_ *= 2;
        glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(size_), nullptr, GL_STREAM_DRAW);
        at = 0;
    }
    if (bytes != 0) {
        // Mapping without synchronizing holds because this range lies past every earlier write
        // into the current storage.
        void* target = glMapBufferRange(GL_ARRAY_BUFFER, static_cast<GLintptr>(at), static_cast<GLsizeiptr>(bytes),
                                        GL_MAP_WRITE_BIT | GL_MAP_UNSYNCHRONIZED_BIT | GL_MAP_INVALIDATE_RANGE_BIT);
        if (target != nullptr) {
            std::memcpy(target, data, bytes);
            glUnmapBuffer(GL_ARRAY_BUFFER);
        } else {
            glBufferSubData(GL_ARRAY_BUFFER, static_cast<GLintptr>(at), static_cast<GLsizeiptr>(bytes), data);
        }
    }
    head_ = at + bytes;
    return at;
}

} // namespace GAME
