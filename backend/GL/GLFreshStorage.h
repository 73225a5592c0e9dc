#pragma once

#include <epoxy/gl.h>

#include <cstddef>

namespace GAME {

// Sends `bytes` bytes as the whole of the buffer bound to `target`, into new storage: the storage
// that draws already made read (on this context or on another) stays as it was until they are
// done, and nothing waits for them. glBufferData with the data alone does not promise that: a
// driver may write a buffer of the same size in place (Mesa does), which waits for the draws of
// this context that read it and changes what the draws queued on another context read.
inline void SendIntoFreshStorage(GLenum target, const void* data, std::size_t bytes, GLenum usage)
{
    glBufferData(target, static_cast<GLsizeiptr>(bytes), nullptr, usage);
    glBufferSubData(target, 0, static_cast<GLsizeiptr>(bytes), data);
}

} // namespace GAME
