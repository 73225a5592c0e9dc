#include "GLSharedStorage.h"

namespace GAME {

// Sends go through the copy-write binding, which no vertex array or texture keeps: a send on the
// drawing thread leaves the bindings of its draws as they were.

GLSharedStorage::GLSharedStorage(GLContext& context, const GLFrameFences& fences, std::size_t bytes,
                                 const void* contents, DrawingThreadFill drawingThreadFill)
    : context_(context), fences_(fences), bytes_(bytes), drawingThreadFill_(drawingThreadFill)
{
    glGenBuffers(1, &name_);
    glBindBuffer(GL_COPY_WRITE_BUFFER, name_);
    glBufferData(GL_COPY_WRITE_BUFFER, static_cast<GLsizeiptr>(bytes_), contents, GL_STATIC_DRAW);
    glBindBuffer(GL_COPY_WRITE_BUFFER, 0);
}

GLSharedStorage::~GLSharedStorage()
{
    if (context_.MakeCurrent())
        glDeleteBuffers(1, &name_);
}

void GLSharedStorage::Send(const std::uint8_t* contents, std::size_t offset, std::size_t count, bool replaces)
{
    const bool drawing = context_.OnDrawingThread();
    bool fresh = false;
    if (replaces) {
        const std::uint64_t read = readInFrame_.load(std::memory_order_relaxed);
        fresh = read != 0 && (drawing ? drawingThreadFill_ == DrawingThreadFill::Fresh : !fences_.WaitForFrame(read));
        // No draw has read the new storage yet.
        if (fresh)
            readInFrame_.store(0, std::memory_order_relaxed);
    }
    glBindBuffer(GL_COPY_WRITE_BUFFER, name_);
    if (fresh) {
        // With the data in the same call a driver may write the old storage in place (Mesa does
        // for the same size).
        glBufferData(GL_COPY_WRITE_BUFFER, static_cast<GLsizeiptr>(bytes_), nullptr, GL_STATIC_DRAW);
        glBufferSubData(GL_COPY_WRITE_BUFFER, 0, static_cast<GLsizeiptr>(bytes_), contents);
    } else if (count != 0) {
        glBufferSubData(GL_COPY_WRITE_BUFFER, static_cast<GLintptr>(offset), static_cast<GLsizeiptr>(count),
                        contents + offset);
    }
    glBindBuffer(GL_COPY_WRITE_BUFFER, 0);
    // What another thread sent must have landed before the drawing thread reads it, and a new
    // storage before the drawing thread learns of it.
    if (!drawing)
        glFinish();
    if (fresh)
        serial_.fetch_add(1, std::memory_order_release);
}

} // namespace GAME
