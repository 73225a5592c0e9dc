#pragma once

#include "GLContext.h"
#include "GLFrameFences.h"

#include <epoxy/gl.h>

#include <atomic>
#include <cstddef>
#include <cstdint>

namespace GAME {

// Which storage of a buffer object a draw reads: the object, and the serial of its storage.
struct GLStorageRef {
    GLuint name = 0;
    std::uint32_t serial = 0;

    bool operator==(const GLStorageRef&) const = default;
};

// The storage of a buffer object that draws on the drawing thread read and any thread fills.
//
// A fill on the drawing thread is written in place: the driver orders it after the draws that
// context queued before it, at the cost of what is sent (and a wait where a queued draw reads
// it as it runs, as through a texture: such storage takes fresh storage instead where a draw has
// read it, DrawingThreadFill::Fresh). Another thread's context cannot order its writes after those draws, so a fill there that
// replaces the contents is written in place only once the draws that read the storage have been
// drawn: at once where none has since the storage was made, after waiting for their frame where
// it has ended (GLFrameFences). Where a draw of the frame under way read it, that draw may not
// have run yet, and the fill goes into fresh storage, which costs the driver the whole buffer
// (llvmpipe zeroes it and faults it in). A fill of part of the buffer that keeps the rest is
// written in place everywhere.
//
// The drawing context keeps reading the storage it last bound until it binds the buffer again
// (the driver looks at a buffer's storage when a binding changes, and pointing at the same buffer
// again is no change): the serial changes with each new storage, so that the device knows when to.
//
// Threads: Send on any thread with the device's context current (what a thread other than the
// drawing one sends is finished before Send returns); ReadByDraw on the drawing thread.
class GLSharedStorage {
public:
    // What a fill on the drawing thread that replaces the contents does where a draw has read them.
    enum class DrawingThreadFill {
        // Writes in place, at the cost of what is sent: vertex and index data, which a draw reads
        // when it is made.
        InPlace,
        // Takes fresh storage: data a draw reads through a texture as it runs (the driver waits
        // for the queued draws before writing such data in place), small enough to send whole.
        Fresh,
    };

    // Storage of `bytes` bytes holding `contents`; `fences` tell which frames have been drawn.
    GLSharedStorage(GLContext& context, const GLFrameFences& fences, std::size_t bytes, const void* contents,
                    DrawingThreadFill drawingThreadFill = DrawingThreadFill::InPlace);
    ~GLSharedStorage();
    GLSharedStorage(const GLSharedStorage&) = delete;
    GLSharedStorage& operator=(const GLSharedStorage&) = delete;

    // Sends `count` bytes from `offset` of `contents`, the buffer's whole contents after a fill;
    // `replaces`: the fill gave the buffer new contents (a whole or discarding lock), which fresh
    // storage may take.
    void Send(const std::uint8_t* contents, std::size_t offset, std::size_t count, bool replaces);
    // Marks the storage read by a draw about to be made, and tells which it is.
    GLStorageRef ReadByDraw()
    {
        const std::uint64_t frame = fences_.Frame();
        if (readInFrame_.load(std::memory_order_relaxed) != frame)
            readInFrame_.store(frame, std::memory_order_relaxed);
        return {name_, serial_.load(std::memory_order_acquire)};
    }
    GLuint GetName() const { return name_; }

private:
    GLContext& context_;
    const GLFrameFences& fences_;
    const std::size_t bytes_;
    const DrawingThreadFill drawingThreadFill_;
    GLuint name_ = 0;
    // The frame of the last draw that read the storage; 0 where none has since it was made.
    std::atomic<std::uint64_t> readInFrame_{0};
    std::atomic<std::uint32_t> serial_{0};
};

} // namespace GAME
