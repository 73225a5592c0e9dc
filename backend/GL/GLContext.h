#pragma once

#include <epoxy/egl.h>

#include <cstdint>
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
    // Each thread remembers which context it last made current through this class, so a call on
    // a thread where it already is asks EGL nothing (every EGL call costs a system call, and the
    // device makes its context current on each draw). `askEgl` checks with EGL all the same, for
    // the start of a frame, in case code outside the back end made another context current.
    bool MakeCurrent(bool askEgl = false);
    // Whether the caller is the thread that draws.
    bool OnDrawingThread() const { return std::this_thread::get_id() == owner_; }
    // The GL version and renderer, for the device's description.
    const std::string& GetDescription() const { return description_; }

private:
    GLContext(EGLDisplay display, EGLContext context);

    bool MakeCurrentOnThisThread(EGLContext context);

    EGLDisplay display_;
    EGLContext context_;
    // Unique over the process, never reused: what a thread remembers as current.
    const std::uint64_t serial_;
    const std::thread::id owner_;
    std::string description_;

    std::mutex sharedLock_;
    std::unordered_map<std::thread::id, EGLContext> shared_; // guarded by sharedLock_
};

} // namespace GAME
