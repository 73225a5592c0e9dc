#pragma once

#include "GLContext.h"
#include "GLFaceTurns.h"
#include "GLSharedStorage.h"

#include "graphics/device/RenderIndexBuffer.h"
#include "graphics/device/RenderVertexBuffer.h"

#include <epoxy/gl.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <vector>

namespace GAME {

// A buffer object with a copy of its contents in memory: Lock hands out the copy (old contents,
// or zeros with RENDER_LOCK_DISCARD), Unlock sends the locked range, or where a fill on another
// thread replaces what a draw may still read, the whole copy into fresh storage
// (GLSharedStorage). The copy also lets the device check that a draw names no vertex outside the
// buffer.
//
// Threads: Lock and Unlock the thread that fills it (its context is made current there);
// ReadByDraw the drawing thread.
class GLBufferStore {
public:
    GLBufferStore(GLContext& context, const GLFrameFences& fences, unsigned int bytes)
        : context_(context), bytes_(bytes, 0), storage_(context, fences, bytes, bytes_.data())
    {
    }
    GLBufferStore(const GLBufferStore&) = delete;
    GLBufferStore& operator=(const GLBufferStore&) = delete;

    void* Lock(unsigned int offset, unsigned int bytes, unsigned int flags)
    {
        if (offset > bytes_.size() || bytes > bytes_.size() - offset || locked_.exchange(true))
            return nullptr;
        lockOffset_ = offset;
        lockBytes_ = bytes;
        discard_ = (flags & RENDER_LOCK_DISCARD) != 0;
        if (discard_)
            std::memset(bytes_.data() + offset, 0, bytes);
        return bytes_.data() + offset;
    }
    // Sends what was locked; false when nothing was.
    bool Unlock()
    {
        if (!locked_.exchange(false) || !context_.MakeCurrent())
            return false;
        storage_.Send(bytes_.data(), lockOffset_, lockBytes_, discard_ || lockBytes_ == bytes_.size());
        return true;
    }

    GLStorageRef ReadByDraw() { return storage_.ReadByDraw(); }
    GLuint GetName() const { return storage_.GetName(); }
    unsigned int GetSize() const { return static_cast<unsigned int>(bytes_.size()); }
    const std::vector<std::uint8_t>& GetBytes() const { return bytes_; }

private:
    GLContext& context_;
    std::vector<std::uint8_t> bytes_;
    GLSharedStorage storage_;
    std::atomic<bool> locked_{false};
    unsigned int lockOffset_ = 0;
    unsigned int lockBytes_ = 0;
    bool discard_ = false;
};

class GLVertexBuffer final : public RenderVertexBuffer {
public:
    GLVertexBuffer(GLContext& context, const GLFrameFences& fences, unsigned int bytes) : store_(context, fences, bytes)
    {
    }

    void* Lock(unsigned int offset, unsigned int bytes, unsigned int flags) override
    {
        return store_.Lock(offset, bytes, flags);
    }
    void Unlock() override { store_.Unlock(); }
    unsigned int GetSize() const override { return store_.GetSize(); }
    GLuint GetName() const { return store_.GetName(); }
    // Drawing thread, before a draw that reads the vertices.
    GLStorageRef ReadByDraw() { return store_.ReadByDraw(); }

private:
    GLBufferStore store_;
};

// 16-bit indices; it keeps the largest index it holds, so that a draw whose vertices all lie in
// the bound buffer needs no check of its own. Beside them it keeps the same indices with each
// whole triangle of a list naming its corners in ascending order, which filled draws hand the
// driver (GLRenderDevice): a triangle then reaches it in one order in every pass, culled or not,
// and a triangle and its twin that names the same corners the other way round reach it as one
// and the same triangle, with one and the same depth at every pixel. Which triangles that order
// turned round (GLFaceTurns) is kept for draws that cull.
class GLIndexBuffer final : public RenderIndexBuffer {
public:
    GLIndexBuffer(GLContext& context, const GLFrameFences& fences, unsigned int count)
        : store_(context, fences, count * sizeof(std::uint16_t)),
          ascending_(context, fences, count * sizeof(std::uint16_t)),
          turns_(context, fences, GLFaceTurns::Words(count / 3)), count_(count)
    {
    }

    std::uint16_t* Lock() override
    {
        return static_cast<std::uint16_t*>(store_.Lock(0, store_.GetSize(), RENDER_LOCK_NONE));
    }
    void Unlock() override
    {
        if (!store_.Unlock())
            return;
        const std::uint16_t* indices = GetIndices();
        largest_.store(*std::max_element(indices, indices + count_));
        auto* ascending = static_cast<std::uint16_t*>(ascending_.Lock(0, ascending_.GetSize(), RENDER_LOCK_DISCARD));
        if (ascending == nullptr)
            return;
        std::copy(indices, indices + count_, ascending);
        std::vector<std::uint32_t> turned(GLFaceTurns::Words(count_ / 3), 0u);
        for (unsigned int first = 0; first + 3 <= count_; first += 3) {
            if (GLFaceTurns::Order(ascending + first))
                GLFaceTurns::Mark(turned, first / 3);
        }
        ascending_.Unlock();
        turns_.Send(turned);
    }
    unsigned int GetCount() const override { return count_; }

    // Drawing thread, before a draw that reads the indices from their buffer object: as given,
    // or with the corners of each triangle from index 0 on in ascending order.
    GLStorageRef ReadByDraw(bool ascending) { return ascending ? ascending_.ReadByDraw() : store_.ReadByDraw(); }
    // Which of the ascending triangles the order turned round, a bit each from triangle 0 on.
    GLFaceTurns& GetTurns() { return turns_; }
    const std::uint16_t* GetIndices() const { return reinterpret_cast<const std::uint16_t*>(store_.GetBytes().data()); }
    std::uint16_t GetLargestIndex() const { return largest_.load(); }

private:
    GLBufferStore store_;
    GLBufferStore ascending_;
    GLFaceTurns turns_;
    const unsigned int count_;
    std::atomic<std::uint16_t> largest_{0};
};

} // namespace GAME
