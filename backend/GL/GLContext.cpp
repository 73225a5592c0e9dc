#include "GLContext.h"

#include <epoxy/gl.h>

#include <atomic>

namespace GAME {

namespace {

const EGLint kContextAttributes[] = {
    EGL_CONTEXT_MAJOR_VERSION,        3, EGL_CONTEXT_MINOR_VERSION, 3, EGL_CONTEXT_OPENGL_PROFILE_MASK,
    EGL_CONTEXT_OPENGL_CORE_PROFILE_BIT, EGL_NONE,
};

EGLDisplay SurfacelessDisplay()
{
    if (!epoxy_has_egl_extension(EGL_NO_DISPLAY, "EGL_MESA_platform_surfaceless"))
        return EGL_NO_DISPLAY;
    return eglGetPlatformDisplayEXT(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
}

// Gives back what EGL holds for a thread that made a context of its own current, when the
// thread ends: a context left current on a finished thread is never freed.
struct ThreadRelease {
    ~ThreadRelease()
    {
        const EGLDisplay display = eglGetCurrentDisplay();
        if (display != EGL_NO_DISPLAY)
            eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
        eglReleaseThread();
    }
};

std::atomic<std::uint64_t> gNextSerial{1};
// The serial of the context this thread last made current through GLContext; 0 for none.
thread_local std::uint64_t tCurrentSerial = 0;

} // namespace

std::unique_ptr<GLContext> GLContext::CreateHeadless(std::string& error)
{
    const EGLDisplay display = SurfacelessDisplay();
    if (display == EGL_NO_DISPLAY) {
        error = "no EGL surfaceless platform";
        return nullptr;
    }
    EGLint major = 0;
    EGLint minor = 0;
    if (!eglInitialize(display, &major, &minor)) {
        error = "EGL does not initialise";
        return nullptr;
    }
    if (!epoxy_has_egl_extension(display, "EGL_KHR_surfaceless_context") ||
        !epoxy_has_egl_extension(display, "EGL_KHR_no_config_context") || !eglBindAPI(EGL_OPENGL_API)) {
        error = "EGL cannot make an OpenGL context without a surface";
        return nullptr;
    }
    const EGLContext context = eglCreateContext(display, EGL_NO_CONFIG_KHR, EGL_NO_CONTEXT, kContextAttributes);
    if (context == EGL_NO_CONTEXT) {
        error = "no OpenGL 3.3 core context";
        return nullptr;
    }
    std::unique_ptr<GLContext> result(new GLContext(display, context));
    if (!result->MakeCurrent() || epoxy_gl_version() < 33) {
        error = "no OpenGL 3.3 core context";
        return nullptr;
    }
    result->description_ = std::string("OpenGL ") + reinterpret_cast<const char*>(glGetString(GL_VERSION)) + ", " +
                           reinterpret_cast<const char*>(glGetString(GL_RENDERER)) + " (headless)";
    return result;
}

GLContext::GLContext(EGLDisplay display, EGLContext context)
    : display_(display), context_(context), serial_(gNextSerial.fetch_add(1)), owner_(std::this_thread::get_id())
{
}

GLContext::~GLContext()
{
    if (tCurrentSerial == serial_)
        tCurrentSerial = 0;
    if (eglGetCurrentContext() == context_)
        eglMakeCurrent(display_, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    {
        std::lock_guard lock(sharedLock_);
        for (const auto& [thread, context] : shared_)
            eglDestroyContext(display_, context);
    }
    eglDestroyContext(display_, context_);
    // The display stays initialised: other devices of the process share it, EGL counts no
    // references of its own, and terminating it lets the driver drop memory it still points to.
}

bool GLContext::MakeCurrent(bool askEgl)
{
    if (!askEgl && tCurrentSerial == serial_)
        return true;
    if (OnDrawingThread())
        return MakeCurrentOnThisThread(context_);
    EGLContext context = EGL_NO_CONTEXT;
    {
        std::lock_guard lock(sharedLock_);
        auto found = shared_.find(std::this_thread::get_id());
        if (found == shared_.end()) {
            // The client API is the thread's own setting.
            if (!eglBindAPI(EGL_OPENGL_API))
                return false;
            context = eglCreateContext(display_, EGL_NO_CONFIG_KHR, context_, kContextAttributes);
            if (context == EGL_NO_CONTEXT)
                return false;
            shared_.emplace(std::this_thread::get_id(), context);
        } else {
            context = found->second;
        }
    }
    thread_local ThreadRelease release;
    (void)release;
    return MakeCurrentOnThisThread(context);
}

bool GLContext::MakeCurrentOnThisThread(EGLContext context)
{
    tCurrentSerial = 0;
    if (eglGetCurrentContext() != context &&
        eglMakeCurrent(display_, EGL_NO_SURFACE, EGL_NO_SURFACE, context) != EGL_TRUE)
        return false;
    tCurrentSerial = serial_;
    return true;
}

} // namespace GAME
