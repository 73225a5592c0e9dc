#pragma once

#include <epoxy/gl.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>

namespace GAME {

// Which frames of the drawing thread the driver has finished drawing: the end of each frame sets
// a fence after its draws, so that another thread can wait for the draws of a frame that has
// ended. Never for those of the frame under way: its end may wait for that very thread.
//
// Threads: Frame and EndFrame the drawing thread; WaitForFrame any thread with a context of the
// device current. Destroyed on the drawing thread with its context current.
class GLFrameFences {
public:
    GLFrameFences() = default;
    GLFrameFences(const GLFrameFences&) = delete;
    GLFrameFences& operator=(const GLFrameFences&) = delete;

    // The number of the frame under way: 1 for the first, one more after each EndFrame.
    std::uint64_t Frame() const { return ended_.load(std::memory_order_relaxed) + 1; }
    // Ends the frame under way with a fence after its draws; the caller flushes.
    void EndFrame();
    // Waits until the draws of frame `frame` and every frame before it have been drawn (or a
    // second has passed); false at once where that frame has not ended, and where the wait ran
    // out.
    bool WaitForFrame(std::uint64_t frame) const;

private:
    // A fence, deleted by whichever thread lets it go last.
    struct Fence {
        GLsync sync = nullptr;
        ~Fence();
    };

    mutable std::mutex lock_;
    std::shared_ptr<const Fence> last_; // guarded by lock_: the last frame's fence
    std::uint64_t lastFrame_ = 0;       // guarded by lock_: the frame it ends
    std::atomic<std::uint64_t> ended_{0};
};

} // namespace GAME
