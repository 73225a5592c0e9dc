#pragma once

#include <epoxy/egl.h>

#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>

namespace GAME {

// An OpenGL 3.3 core context without a window: EGL on Mesa's surfaceless platform, drawing only
// into framebuffer objects. The thread that makes it draws through it; any other thread that
// makes or destroys resources gets a context of its own that shares textures, buffers and
// programs with it (made on that thread's first call). Objects that are never shared (vertex
// arrays, framebuffers) belong to the drawing thread.
//
// Threads: MakeCurrent from any thread; the rest from the thread that made the context.
class GLContext {
public:
    // A headless context of OpenGL 3.3 core or later; null with the reason in `error`.
    static std::unique_ptr<GLContext> CreateHeadless(std::string& error);
    ~GLContext();
    GLContext(const GLContext&) = delete;
    GLContext& operator=(const GLContext&) = delete;

    // Makes the calling thread's context current; false when no context can be made for it.
    bool MakeCurrent();
    // Whether the caller is the thread that draws.
    bool OnDrawingThread() const { return std::this_thread::get_id() == owner_; }
    // The GL version and renderer, for the device's description.
    const std::string& GetDescription() const { return description_; }

private:
    GLContext(EGLDisplay display, EGLContext context);

    EGLDisplay display_;
    EGLContext context_;
    const std::thread::id owner_;
    std::string description_;

    std::mutex sharedLock_;
    std::unordered_map<std::thread::id, EGLContext> shared_; // guarded by sharedLock_
};

} // namespace GAME
