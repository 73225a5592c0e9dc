#pragma once

// What the effect ribbon benchmarks share: counting what a side drew from the device, and the
// plain side that writes as many vertex records through as many buffer locks.
#include "graphics/RenderDevice.h"
#include "graphics/device/RenderDynamicVertexBuffer.h"

#include "support/RunningEngine.h"

#include <cstdint>
#include <cstring>
#include <functional>
#include <vector>

namespace GAME::Bench {

// What one frame handed to the device: draw calls and triangles, read from the device's own
// counters (kept while recording is off), and the vertices those draws took. Every ribbon draw
// takes two vertices a point and two triangles a segment, so vertices = triangles + 2 a draw; a
// recorded frame confirms it (RecordedFrameMatches).
struct DrawnWork {
    std::uint64_t draws = 0;
    std::uint64_t triangles = 0;
    std::uint64_t Vertices() const { return triangles + 2 * draws; }
};

class DrawCounter {
public:
    explicit DrawCounter(RenderDevice& device) : device_(device) {}
    void Start()
    {
        draws_ = device_.GetNumDrawCalls();
        triangles_ = device_.GetNumFacesRendered();
    }
    DrawnWork Stop() const
    {
        return {static_cast<std::uint64_t>(device_.GetNumDrawCalls() - draws_),
                static_cast<std::uint64_t>(device_.GetNumFacesRendered() - triangles_)};
    }

private:
    RenderDevice& device_;
    int draws_ = 0;
    int triangles_ = 0;
};

// Runs one frame with the software back end recording and checks that the vertex counts of its
// dynamic draws add up to what the counters make of them.
inline bool RecordedFrameMatches(TestSupport::RunningEngine& running, const std::function<void()>& frame)
{
    DrawCounter counter(running.Device());
    running.Control().SetRecording(true);
    running.Control().ClearCalls();
    counter.Start();
    frame();
    const DrawnWork work = counter.Stop();
    std::uint64_t vertices = 0;
    const std::vector<SoftRenderCall> draws = running.Control().GetCalls("DrawDynamic");
    for (const SoftRenderCall& draw : draws)
        vertices += static_cast<std::uint64_t>(draw.Int(2));
    running.Control().SetRecording(false);
    running.Control().ClearCalls();
    return work.draws > 0 && draws.size() == work.draws && vertices == work.Vertices();
}

// The plain side: the same number of 24-byte vertex records, spread over as many buffer locks
// as the other side drew, each record written from a few numbers. Returns the records written.
inline std::uint64_t WritePlainVertices(RenderDynamicVertexBuffer& buffer, const DrawnWork& work)
{
    struct Record {
        float position[3];
        std::uint32_t colour;
        float u;
        float v;
    };
    static_assert(sizeof(Record) == 24);
    std::uint64_t written = 0;
    for (std::uint64_t lock = 0; lock < work.draws; ++lock) {
        const std::uint64_t share = work.Vertices() / work.draws + (lock < work.Vertices() % work.draws ? 1 : 0);
        auto* records = static_cast<Record*>(buffer.Lock(static_cast<unsigned int>(share * sizeof(Record))));
        if (records == nullptr)
            return written;
        for (std::uint64_t i = 0; i < share; ++i) {
            const float along = static_cast<float>(i >> 1) * 0.01f + static_cast<float>(lock);
            const Record record{{along, (i & 1) != 0 ? 1.0f : 2.0f, 0.0f}, 0xFFFFFFFFu, along, (i & 1) != 0 ? 1.0f : 0.0f};
            std::memcpy(&records[i], &record, sizeof(record));
        }
        buffer.Unlock();
        written += share;
    }
    return written;
}

// The plain side of a block of frames: true when every record of every frame was written.
inline bool WritePlainFrames(RenderDynamicVertexBuffer& buffer, const std::vector<DrawnWork>& frames)
{
    bool whole = true;
    for (const DrawnWork& work : frames)
        whole = WritePlainVertices(buffer, work) == work.Vertices() && whole;
    return whole;
}

} // namespace GAME::Bench
