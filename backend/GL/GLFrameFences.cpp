#include "GLFrameFences.h"

namespace GAME {

namespace {

// Past this a fence is not waited for: the caller takes the way that needs no wait.
constexpr GLuint64 kLongestWait = 1'000'000'000; // nanoseconds

} // namespace

GLFrameFences::Fence::~Fence()
{
    glDeleteSync(sync);
}

void GLFrameFences::EndFrame()
{
    auto fence = std::make_shared<Fence>();
    fence->sync = glFenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0);
    const std::uint64_t frame = Frame();
    {
        std::lock_guard lock(lock_);
        last_ = std::move(fence);
        lastFrame_ = frame;
    }
    ended_.store(frame, std::memory_order_relaxed);
}

bool GLFrameFences::WaitForFrame(std::uint64_t frame) const
{
    std::shared_ptr<const Fence> fence;
    {
        std::lock_guard lock(lock_);
        if (lastFrame_ < frame || last_ == nullptr)
            return false;
        fence = last_;
    }
    // The drawing context flushed the fence with its frame: nothing of this context's to flush.
    const GLenum waited = glClientWaitSync(fence->sync, 0, kLongestWait);
    return waited == GL_ALREADY_SIGNALED || waited == GL_CONDITION_SATISFIED;
}

} // namespace GAME
