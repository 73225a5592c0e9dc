// Buffers filled again every frame and drawn on the OpenGL back end: this build against other
// builds of the back end loaded beside it in the same process, each with a device of its own.
// ENGINE_BENCH_GL_BUILDS names them as label=path pairs, separated by commas, the first being
// the reference of the goal, for example
//
//     ENGINE_BENCH_GL_BUILDS=old=/path/to/an/old/build/bin/GLRender.so,main=/path/to/GLRender.so
//
// Without it, each row times this build alone and says so in its label.
//
// A frame clears a small target, fills the row's buffers (on the drawing thread, or on a loader
// thread that the drawing thread waits for), draws a quad from each and ends; each round of a
// side makes its buffers (not timed), runs a frame to warm up and then kFrames frames, the last
// read back, and fails unless that frame shows the last fill. Rows: an 8 MB and a 16 MB vertex
// buffer locked whole, over its first 64 KB with discard, and over all but its last 64 bytes
// without discard (which is written in place on every build); the 8 MB locks on a loader thread;
// a 4 MB index buffer (locked whole, as index buffers are) on each thread; 64 vertex buffers of
// 16 KB locked whole with discard; a 64 KB index buffer drawn culled (its draws read the bits of
// which triangles its order turned, kept beside it), filled at each frame's start and filled 32
// times a frame between draws, on the drawing thread. A loader fills after the frame has begun and before its draws,
// and in the rows "after a draw", between two draws of the frame: the first of them may not have
// been drawn when the fill comes, and must still read what it was made with. Each row runs with
// the heap as a fresh process has it, and as it is once it has freed a large block:
//
//   - Fresh: glibc's start thresholds (a block of 128 KB or more mapped of its own and handed back
//     when freed, the top of the heap handed back past 128 KB free) held for the whole row, so
//     that every large block the driver takes is mapped and faulted in anew, as in a process that
//     has freed no large block yet.
//   - Settled: the thresholds glibc sets once a process has freed a 24 MB block, so that freed
//     blocks of the buffers' sizes are kept and taken again.
//
// The thresholds are set with mallopt, which keeps them from then on: each row sets its own, and
// leaves the settled ones for the benchmarks after it. Counters: "new_ms" (this build's frame,
// the median round), and for each other build "<label>_ms" and "new_vs_<label>" (this build's
// frame over that build's, the median of the rounds' ratios); "goal_met" when this build's frame
// is at most 1.5 times the reference build's, except in the rows "after a draw", where a build
// that writes the storage a queued draw reads in place sets no bar.
#include "GLSceneVertex.h"
#include "PairedRounds.h"
#include "support/BackEndDevice.h"
#include "support/BackEndLibraryDevice.h"

#include <benchmark/benchmark.h>

#include <malloc.h>

#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using GAME::Pixel;
using GAME::RenderDevice;
using Vertex = GAME::Bench::SceneVertex;
using GAME::Bench::kIdentityMatrix;
using GAME::Bench::kSceneVertexElements;

constexpr int kWidth = 64;
constexpr int kHeight = 48;
constexpr int kFrames = 6;
constexpr std::uint32_t kColours[2] = {0xFFFF0000u, 0xFF00FF00u};
constexpr Pixel kClear = 0xFF000000u;
constexpr unsigned int kMegabyte = 1u << 20;

enum class Target { Vertices, Indices, SmallVertices };
enum class Lock { Whole, Front64KWithDiscard, AllButTheEnd };
// The thread that fills the buffers, and whether a draw of the frame reads them before the fill
// (and must still read what it was made with).
enum class Filler { Drawing, DrawingAfterADraw, Loader, LoaderAfterADraw };
enum class Heap { Settled, Fresh };

struct Row {
    const char* name;
    Target target;
    unsigned int bytes; // of each buffer
    Lock lock;
    Filler filler;
    // The draws cull by the way round each triangle was given, and how many times a frame the
    // buffers are filled and drawn.
    bool culled = false;
    int fills = 1;
    Heap heap = Heap::Fresh;
};

// The cull mode that keeps the quad as its indices name it.
constexpr unsigned int kCullKeepingTheQuad = 2;

constexpr unsigned int kSmallBuffers = 64;

// Each kind of fill, with the heap of a fresh process and with a settled one.
std::vector<Row> Rows()
{
    const Row kinds[] = {
        {"vertices 8 MB locked whole", Target::Vertices, 8 * kMegabyte, Lock::Whole, Filler::Drawing},
        {"vertices 8 MB front 64 KB with discard", Target::Vertices, 8 * kMegabyte, Lock::Front64KWithDiscard,
         Filler::Drawing},
        {"vertices 8 MB all but the end", Target::Vertices, 8 * kMegabyte, Lock::AllButTheEnd, Filler::Drawing},
        {"vertices 16 MB locked whole", Target::Vertices, 16 * kMegabyte, Lock::Whole, Filler::Drawing},
        {"vertices 16 MB front 64 KB with discard", Target::Vertices, 16 * kMegabyte, Lock::Front64KWithDiscard,
         Filler::Drawing},
        {"vertices 16 MB all but the end", Target::Vertices, 16 * kMegabyte, Lock::AllButTheEnd, Filler::Drawing},
        {"vertices 8 MB locked whole on a loader", Target::Vertices, 8 * kMegabyte, Lock::Whole, Filler::Loader},
        {"vertices 8 MB front 64 KB with discard on a loader", Target::Vertices, 8 * kMegabyte,
         Lock::Front64KWithDiscard, Filler::Loader},
        {"vertices 8 MB all but the end on a loader", Target::Vertices, 8 * kMegabyte, Lock::AllButTheEnd,
         Filler::Loader},
        {"vertices 8 MB locked whole on a loader after a draw", Target::Vertices, 8 * kMegabyte, Lock::Whole,
         Filler::LoaderAfterADraw},
        {"vertices 8 MB front 64 KB with discard on a loader after a draw", Target::Vertices, 8 * kMegabyte,
         Lock::Front64KWithDiscard, Filler::LoaderAfterADraw},
        {"indices 4 MB", Target::Indices, 4 * kMegabyte, Lock::Whole, Filler::Drawing},
        {"indices 4 MB on a loader", Target::Indices, 4 * kMegabyte, Lock::Whole, Filler::Loader},
        {"64 vertex buffers of 16 KB with discard", Target::SmallVertices, 16u << 10, Lock::Whole, Filler::Drawing},
        {"64 vertex buffers of 16 KB with discard on a loader", Target::SmallVertices, 16u << 10, Lock::Whole,
         Filler::Loader},
        {"indices 64 KB drawn culled, filled at the frame's start", Target::Indices, 64u << 10, Lock::Whole,
         Filler::Drawing, true},
        {"indices 64 KB drawn culled, 32 fills a frame between draws", Target::Indices, 64u << 10, Lock::Whole,
         Filler::DrawingAfterADraw, true, 32},
    };
    std::vector<Row> rows;
    for (const Heap heap : {Heap::Fresh, Heap::Settled}) {
        for (Row row : kinds) {
            row.heap = heap;
            rows.push_back(row);
        }
    }
    return rows;
}

const std::vector<Row> kRows = Rows();

// glibc's thresholds as a process starts, or as it sets them once the process has freed a block
// of 24 MB (the size of the block, and twice that for trimming).
void SetHeap(Heap heap)
{
    const int map = heap == Heap::Fresh ? 128 << 10 : 24 << 20;
    mallopt(M_MMAP_THRESHOLD, map);
    mallopt(M_TRIM_THRESHOLD, 2 * map);
}

// One thread that runs what it is given while its caller waits, as a loader thread fills buffers
// for the drawing thread: one per device, so that the device makes one context for it.
class LoaderThread {
public:
    LoaderThread() : thread_([this] { Serve(); }) {}
    ~LoaderThread()
    {
        Run({});
        thread_.join();
    }
    LoaderThread(const LoaderThread&) = delete;
    LoaderThread& operator=(const LoaderThread&) = delete;

    // Runs `work` on the thread and returns when it is done; empty work ends the thread.
    void Run(std::function<void()> work)
    {
        std::unique_lock lock(mutex_);
        work_ = std::move(work);
        pending_ = true;
        changed_.notify_all();
        changed_.wait(lock, [this] { return !pending_; });
    }

private:
    void Serve()
    {
        for (;;) {
            std::unique_lock lock(mutex_);
            changed_.wait(lock, [this] { return pending_; });
            const bool last = !work_;
            if (work_)
                work_();
            pending_ = false;
            changed_.notify_all();
            if (last)
                return;
        }
    }

    std::mutex mutex_;
    std::condition_variable changed_;
    std::function<void()> work_; // guarded by mutex_
    bool pending_ = false;       // guarded by mutex_
    std::thread thread_;
};

// A quad over the middle of the target in clip space.
void WriteQuad(Vertex* vertices, std::uint32_t colour)
{
    const float corners[4][2] = {{-0.5f, -0.5f}, {0.5f, -0.5f}, {-0.5f, 0.5f}, {0.5f, 0.5f}};
    for (int i = 0; i < 4; ++i)
        vertices[i] = {corners[i][0], corners[i][1], 0.5f, 0, 0, colour};
}

// What a row's fills copy from: vertices (the quad, then the same quad again to the end) or
// indices (the quad's, then zeros, which name triangles of no area).
std::vector<std::uint8_t> Contents(const Row& row)
{
    std::vector<std::uint8_t> bytes(row.bytes, 0);
    if (row.target == Target::Indices) {
        const std::uint16_t quad[6] = {0, 1, 2, 2, 1, 3};
        std::memcpy(bytes.data(), quad, sizeof(quad));
        return bytes;
    }
    Vertex quad[4];
    WriteQuad(quad, kColours[0]);
    for (std::size_t at = 0; at + sizeof(Vertex) <= bytes.size(); at += sizeof(Vertex))
        std::memcpy(bytes.data() + at, &quad[(at / sizeof(Vertex)) % 4], sizeof(Vertex));
    return bytes;
}

// A row's buffers on one device, filled with the row's contents and destroyed with the object.
class RefilledBuffers {
public:
    RefilledBuffers(RenderDevice& device, const Row& row, const std::vector<std::uint8_t>& contents)
        : device_(device), row_(row), contents_(contents)
    {
        declaration_ = device.CreateVertexDeclaration(kSceneVertexElements, GAME::Bench::kSceneVertexElementCount);
        const unsigned int vertexBuffers = row.target == Target::SmallVertices ? kSmallBuffers : 1;
        const unsigned int vertexBytes = row.target == Target::Indices ? 4 * sizeof(Vertex) : row.bytes;
        for (unsigned int i = 0; i < vertexBuffers; ++i) {
            vertices_.push_back(device.CreateVertexBuffer(GAME::RENDER_USAGE_DYNAMIC, vertexBytes));
            if (vertices_.back() == nullptr)
                return;
            void* written = vertices_.back()->Lock(0, vertexBytes, GAME::RENDER_LOCK_NONE);
            if (row.target == Target::Indices)
                WriteQuad(static_cast<Vertex*>(written), kColours[0]);
            else
                std::memcpy(written, contents.data(), vertexBytes);
            vertices_.back()->Unlock();
        }
        const unsigned int indexCount = row.target == Target::Indices ? row.bytes / 2 : 6;
        indices_ = device.CreateIndexBuffer(indexCount, 2);
        if (indices_ == nullptr || declaration_ == nullptr)
            return;
        std::uint16_t* written = indices_->Lock();
        if (row.target == Target::Indices) {
            std::memcpy(written, contents.data(), row.bytes);
        } else {
            const std::uint16_t quad[6] = {0, 1, 2, 2, 1, 3};
            std::memcpy(written, quad, sizeof(quad));
        }
        indices_->Unlock();
        ready_ = true;
    }
    ~RefilledBuffers()
    {
        for (GAME::RenderVertexBuffer*& buffer : vertices_)
            device_.DestroyVertexBuffer(buffer);
        device_.DestroyIndexBuffer(indices_);
        device_.DestroyVertexDeclaration(declaration_);
    }
    RefilledBuffers(const RefilledBuffers&) = delete;
    RefilledBuffers& operator=(const RefilledBuffers&) = delete;

    bool IsReady() const { return ready_; }

    // Frame `number`: its fill, on the loader when one is given, and the draws.
    void Frame(int number, LoaderThread* loader)
    {
        RenderDevice& d = device_;
        d.BeginFrame();
        d.SetClearColor(GAME::Color(0, 0, 0, 1));
        d.Clear(GAME::RENDER_CLEAR_COLOR | GAME::RENDER_CLEAR_DEPTH);
        d.SetVertexShaderConstants(0, kIdentityMatrix, 4);
        if (row_.filler == Filler::LoaderAfterADraw || row_.filler == Filler::DrawingAfterADraw)
            Draw();
        for (int fill = 0; fill < row_.fills; ++fill) {
            if (loader != nullptr)
                loader->Run([&] { Fill(number); });
            else
                Fill(number);
            Draw();
        }
        d.EndFrame();
    }
    // Whether the frame read back shows what frame `number` filled.
    bool Shows(int number)
    {
        std::vector<Pixel> frame(std::size_t(kWidth) * kHeight);
        if (!device_.ReadFrameBuffer(frame.data(), kWidth, kHeight))
            return false;
        const Pixel middle = frame[std::size_t(kHeight / 2) * kWidth + kWidth / 2];
        if (row_.target == Target::Indices)
            return middle == (number % 2 == 0 ? kColours[0] : kClear);
        return middle == kColours[number % 2];
    }

private:
    void Draw()
    {
        device_.SetCullMode(row_.culled ? kCullKeepingTheQuad : 0);
        device_.SetVertexDeclaration(declaration_);
        device_.SetIndexBuffer(indices_);
        for (GAME::RenderVertexBuffer* buffer : vertices_) {
            device_.SetVertexBuffer(0, buffer, 0, sizeof(Vertex));
            device_.DrawIndexedPrimitive(GAME::RENDER_PRIMITIVE_TRIANGLE_LIST, 0, 4, 2, 0);
        }
    }
    void Fill(int number)
    {
        if (row_.target == Target::Indices) {
            std::uint16_t* indices = indices_->Lock();
            std::memcpy(indices, contents_.data(), row_.bytes);
            // Odd frames name the quad's corners twice over: nothing is drawn.
            if (number % 2 != 0)
                std::fill(indices, indices + 6, std::uint16_t(0));
            indices_->Unlock();
            return;
        }
        unsigned int bytes = row_.bytes;
        unsigned int flags = GAME::RENDER_LOCK_NONE;
        if (row_.target == Target::SmallVertices) {
            flags = GAME::RENDER_LOCK_DISCARD;
        } else if (row_.lock == Lock::Front64KWithDiscard) {
            bytes = 64u << 10;
            flags = GAME::RENDER_LOCK_DISCARD;
        } else if (row_.lock == Lock::AllButTheEnd) {
            bytes -= 64;
        }
        for (GAME::RenderVertexBuffer* buffer : vertices_) {
            void* written = buffer->Lock(0, bytes, flags);
            std::memcpy(written, contents_.data(), bytes);
            WriteQuad(static_cast<Vertex*>(written), kColours[number % 2]);
            buffer->Unlock();
        }
    }

    RenderDevice& device_;
    const Row& row_;
    const std::vector<std::uint8_t>& contents_;
    std::vector<GAME::RenderVertexBuffer*> vertices_;
    GAME::RenderIndexBuffer* indices_ = nullptr;
    GAME::RenderVertexDeclaration* declaration_ = nullptr;
    bool ready_ = false;
};

// A device of one build of the back end, with its loader thread.
//
// Each build remembers for itself which of its contexts a thread made current last, and another
// build's may have been made current since: its device must begin a frame, which asks EGL, before
// anything else is done with it on the drawing thread (MakeCurrentHere).
struct Build {
    std::string label;
    std::unique_ptr<GAME::TestSupport::BackEndDevice> engineLoaded;  // this build
    std::unique_ptr<GAME::TestSupport::BackEndLibraryDevice> byPath; // another build
    std::unique_ptr<LoaderThread> loader = std::make_unique<LoaderThread>();

    Build() = default;
    Build(Build&&) = default;
    ~Build()
    {
        loader.reset();
        if (engineLoaded != nullptr || byPath != nullptr)
            MakeCurrentHere();
    }

    RenderDevice* Device() const { return engineLoaded != nullptr ? engineLoaded->Device() : byPath->Device(); }
    void MakeCurrentHere() const
    {
        if (Device() != nullptr)
            Device()->BeginFrame();
    }
};

// The other builds ENGINE_BENCH_GL_BUILDS names; an empty list without it, and false with a
// reason where a build does not load.
bool OtherBuilds(std::vector<Build>& builds, std::string& error)
{
    const char* variable = std::getenv("ENGINE_BENCH_GL_BUILDS");
    const std::string list = variable != nullptr ? variable : "";
    for (std::size_t from = 0; from < list.size();) {
        std::size_t end = list.find(',', from);
        if (end == std::string::npos)
            end = list.size();
        const std::string entry = list.substr(from, end - from);
        from = end + 1;
        const std::size_t equals = entry.find('=');
        if (equals == std::string::npos || equals == 0) {
            error = "ENGINE_BENCH_GL_BUILDS takes label=path pairs: " + entry;
            return false;
        }
        Build build;
        build.label = entry.substr(0, equals);
        build.byPath =
            std::make_unique<GAME::TestSupport::BackEndLibraryDevice>(entry.substr(equals + 1), kWidth, kHeight);
        if (!build.byPath->IsReady()) {
            error = build.byPath->GetError();
            return false;
        }
        builds.push_back(std::move(build));
    }
    return true;
}

// One round of a build's side: its buffers made and warmed up, kFrames frames timed with the
// last one read back; seconds a frame, or -1 when the last frame does not show its fill.
double Round(const Build& build, const Row& row, const std::vector<std::uint8_t>& contents)
{
    build.MakeCurrentHere();
    RefilledBuffers buffers(*build.Device(), row, contents);
    if (!buffers.IsReady())
        return -1.0;
    const bool onALoader = row.filler == Filler::Loader || row.filler == Filler::LoaderAfterADraw;
    LoaderThread* loader = onALoader ? build.loader.get() : nullptr;
    buffers.Frame(0, loader);
    bool shown = false;
    const double seconds = GAME::Bench::WallSeconds([&] {
        for (int number = 1; number <= kFrames; ++number)
            buffers.Frame(number, loader);
        shown = buffers.Shows(kFrames);
    });
    return shown ? seconds / kFrames : -1.0;
}

void BM_BufferRefillGL(benchmark::State& state)
{
    const Row& row = kRows[state.range(0)];
    SetHeap(row.heap);
    std::vector<Build> builds;
    std::string error;
    if (!OtherBuilds(builds, error)) {
        SetHeap(Heap::Settled);
        state.SkipWithError(error.c_str());
        return;
    }
    Build self;
    self.label = "new";
    self.engineLoaded =
        std::make_unique<GAME::TestSupport::BackEndDevice>(GAME::TestSupport::kGLBackEnd, kWidth, kHeight);
    if (!self.engineLoaded->IsReady()) {
        SetHeap(Heap::Settled);
        state.SkipWithError("no OpenGL device");
        return;
    }
    const std::vector<std::uint8_t> contents = Contents(row);
    GAME::Bench::PairedOptions options;
    options.maxRounds = 11;
    std::vector<GAME::Bench::PairedResult> results(builds.size());
    double alone = 0;
    bool failed = false;
    for (auto _ : state) {
        if (builds.empty()) {
            std::vector<double> rounds;
            for (int i = 0; i < options.minRounds && !failed; ++i) {
                rounds.push_back(Round(self, row, contents));
                failed = rounds.back() < 0;
            }
            alone = GAME::Bench::Median(rounds);
        }
        for (std::size_t b = 0; b < builds.size() && !failed; ++b) {
            results[b] = GAME::Bench::RunPaired([&] { return Round(self, row, contents); },
                                                [&] { return Round(builds[b], row, contents); }, options);
            failed = results[b].failed;
        }
        if (failed)
            break;
        state.SetIterationTime(builds.empty() ? alone : results.front().aSeconds);
    }
    SetHeap(Heap::Settled);
    if (failed) {
        state.SkipWithError("a frame did not show the fill made for it");
        return;
    }
    std::string label = std::string(row.name) + (row.heap == Heap::Fresh ? ", fresh heap" : ", settled heap");
    if (builds.empty()) {
        state.counters["new_ms"] = 1e3 * alone;
        state.SetLabel(label + "; no other build to compare: set ENGINE_BENCH_GL_BUILDS=label=path/GLRender.so");
        return;
    }
    state.SetLabel(label);
    state.counters["new_ms"] = 1e3 * results.front().aSeconds;
    for (std::size_t b = 0; b < builds.size(); ++b) {
        state.counters[builds[b].label + "_ms"] = 1e3 * results[b].bSeconds;
        state.counters["new_vs_" + builds[b].label] = results[b].ratio;
    }
    // A build that writes what a queued draw may still read in place sets no bar for this one.
    if (row.filler != Filler::LoaderAfterADraw)
        state.counters["goal_met"] = results.front().ratio <= 1.5 ? 1 : 0;
}

void RefillRows(benchmark::internal::Benchmark* benchmark)
{
    for (std::size_t row = 0; row < kRows.size(); ++row)
        benchmark->Arg(static_cast<int>(row));
}
BENCHMARK(BM_BufferRefillGL)
    ->ArgName("row")
    ->Apply(RefillRows)
    ->UseManualTime()
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

} // namespace
