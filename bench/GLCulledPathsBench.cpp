// Culled draws against the same draws unculled on the OpenGL back end, for each way a draw reaches
// the driver. A draw that culls turns the driver's culling off and culls in the pixel stage by
// one bit a triangle (GLFaceTurns): a static list drawn from a whole triangle reads the bits kept
// beside its index buffer (the direct path), and every other draw is checked and ordered on the
// calling thread and sends its bits with it (the checked path: dynamic buffers, strips, a list
// started inside a triangle). The direct path's culled-over-unculled ratio is the reference: the
// checked path's bits must cost about what the direct path's cost, not a wait per draw.
//
// Every quad whose x + y is even names its corners the other way round (every other row of the
// strip), and the culled frames drop those quads; every frame is read back, which waits for the
// driver, and must show a turned quad as the clear colour when culled and drawn when not. Rows:
// "Direct" (400 static draws of a 128-triangle grid), "InsideATriangle" (the same, each started
// one index into the buffer), "DynamicSmall" (600 dynamic draws of 32 triangles), "DynamicLarge"
// (60 dynamic draws of 512 triangles) and "Strip" (a strip over 96 x 96 quads, 4 times). Counters:
// the culled and unculled frame in ms, "culled_vs_unculled", and for the checked rows the direct
// path's ratio measured in the same row, "over_direct" (the row's ratio over it) and "goal_met"
// (the row's ratio at most 1.25, or at most 1.25 times the direct path's).
#include "GLSceneVertex.h"
#include "PairedRounds.h"
#include "support/BackEndDevice.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

using GAME::Pixel;
using GAME::RenderDevice;

constexpr int kWidth = 640;
constexpr int kHeight = 480;
constexpr Pixel kClear = 0xFF000000u;
// The cull mode that drops the quads named the other way round.
constexpr unsigned int kCullTurned = 3;

using Vertex = GAME::Bench::SceneVertex;
using GAME::Bench::kIdentityMatrix;
using GAME::Bench::kSceneVertexElements;

// Every grid spans the same square of the screen, from kLow to kHigh in x and y.
constexpr float kLow = -0.2f;
constexpr float kHigh = 0.2f;

std::vector<Vertex> GridVertices(int side)
{
    std::vector<Vertex> vertices;
    for (int y = 0; y <= side; ++y) {
        for (int x = 0; x <= side; ++x) {
            const float u = float(x) / float(side);
            const float v = float(y) / float(side);
            vertices.push_back({kLow + u * (kHigh - kLow), kLow + v * (kHigh - kLow), 0.5f, u, v, 0xFFE0C080u});
        }
    }
    return vertices;
}

// The grid's quads as a list, those whose x + y is even named the other way round.
template <class Index>
std::vector<Index> GridList(int side)
{
    std::vector<Index> indices;
    const auto at = [side](int i, int j) { return static_cast<Index>(j * (side + 1) + i); };
    for (int y = 0; y < side; ++y) {
        for (int x = 0; x < side; ++x) {
            if ((x + y) % 2 == 0)
                indices.insert(indices.end(), {at(x, y), at(x, y + 1), at(x + 1, y), at(x, y + 1), at(x + 1, y + 1), at(x + 1, y)});
            else
                indices.insert(indices.end(), {at(x, y), at(x + 1, y), at(x, y + 1), at(x, y + 1), at(x + 1, y), at(x + 1, y + 1)});
        }
    }
    return indices;
}

// The grid as one strip, row by row: even rows run from left to right, which names their quads
// the way the list's turned quads are named, odd rows back; rows are joined by two repeated
// indices, which keeps every row's first triangle at an even place.
std::vector<std::uint16_t> GridStrip(int side)
{
    std::vector<std::uint16_t> indices;
    const auto at = [side](int i, int j) { return static_cast<std::uint16_t>(j * (side + 1) + i); };
    for (int y = 0; y < side; ++y) {
        if (y > 0) {
            indices.push_back(indices.back());
            indices.push_back(at(y % 2 == 0 ? 0 : side, y));
        }
        for (int k = 0; k <= side; ++k) {
            const int x = y % 2 == 0 ? k : side - k;
            indices.push_back(at(x, y));
            indices.push_back(at(x, y + 1));
        }
    }
    return indices;
}

enum class Path { Direct, InsideATriangle, DynamicSmall, DynamicLarge, Strip };

// Static buffers of one grid and its declaration, destroyed with the object.
class StaticGrid {
public:
    StaticGrid(RenderDevice& device, int side, const std::vector<std::uint16_t>& indices)
        : device_(device), vertexCount_(unsigned((side + 1) * (side + 1)))
    {
        const auto vertices = GridVertices(side);
        const auto bytes = static_cast<unsigned int>(vertices.size() * sizeof(Vertex));
        vertices_ = device.CreateVertexBuffer(GAME::RENDER_USAGE_STATIC, bytes);
        indices_ = device.CreateIndexBuffer(static_cast<unsigned int>(indices.size()), 2);
        declaration_ = device.CreateVertexDeclaration(kSceneVertexElements, GAME::Bench::kSceneVertexElementCount);
        if (vertices_ == nullptr || indices_ == nullptr || declaration_ == nullptr)
            std::abort();
        std::memcpy(vertices_->Lock(0, bytes, GAME::RENDER_LOCK_DISCARD), vertices.data(), bytes);
        vertices_->Unlock();
        std::memcpy(indices_->Lock(), indices.data(), indices.size() * 2);
        indices_->Unlock();
    }
    ~StaticGrid()
    {
        device_.DestroyVertexBuffer(vertices_);
        device_.DestroyIndexBuffer(indices_);
        device_.DestroyVertexDeclaration(declaration_);
    }
    void Draw(GAME::RenderPrimitiveType type, unsigned int first, unsigned int primitives) const
    {
        device_.SetVertexDeclaration(declaration_);
        device_.SetVertexBuffer(0, vertices_, 0, sizeof(Vertex));
        device_.SetIndexBuffer(indices_);
        device_.DrawIndexedPrimitive(type, first, vertexCount_, primitives, 0);
    }

private:
    RenderDevice& device_;
    const unsigned int vertexCount_;
    GAME::RenderVertexBuffer* vertices_ = nullptr;
    GAME::RenderIndexBuffer* indices_ = nullptr;
    GAME::RenderVertexDeclaration* declaration_ = nullptr;
};

// A grid written into dynamic buffers before each draw, as immediate drawing does.
class DynamicGrid {
public:
    DynamicGrid(RenderDevice& device, int side)
        : device_(device), vertices_(GridVertices(side)), indices_(GridList<std::uint32_t>(side))
    {
        vertexBuffer_ = device.CreateDynamicVertexBuffer(static_cast<unsigned int>(vertices_.size() * sizeof(Vertex)));
        indexBuffer_ = device.CreateDynamicIndexBuffer(static_cast<unsigned int>(indices_.size() * 4));
        declaration_ = device.CreateVertexDeclaration(kSceneVertexElements, GAME::Bench::kSceneVertexElementCount);
        if (vertexBuffer_ == nullptr || indexBuffer_ == nullptr || declaration_ == nullptr)
            std::abort();
    }
    ~DynamicGrid()
    {
        device_.DestroyDynamicVertexBuffer(vertexBuffer_);
        device_.DestroyDynamicIndexBuffer(indexBuffer_);
        device_.DestroyVertexDeclaration(declaration_);
    }
    void Draw()
    {
        const auto bytes = static_cast<unsigned int>(vertices_.size() * sizeof(Vertex));
        std::memcpy(vertexBuffer_->Lock(bytes), vertices_.data(), bytes);
        vertexBuffer_->Unlock();
        const auto count = static_cast<unsigned int>(indices_.size());
        std::memcpy(indexBuffer_->Lock(count), indices_.data(), count * 4);
        indexBuffer_->Unlock();
        device_.SetVertexDeclaration(declaration_);
        vertexBuffer_->Bind(0, sizeof(Vertex));
        indexBuffer_->Bind();
        indexBuffer_->Draw(GAME::RENDER_PRIMITIVE_TRIANGLE_LIST, static_cast<unsigned int>(vertices_.size()), count / 3);
    }

private:
    RenderDevice& device_;
    const std::vector<Vertex> vertices_;
    const std::vector<std::uint32_t> indices_;
    GAME::RenderDynamicVertexBuffer* vertexBuffer_ = nullptr;
    GAME::RenderDynamicIndexBuffer* indexBuffer_ = nullptr;
    GAME::RenderVertexDeclaration* declaration_ = nullptr;
};

constexpr int kSmallSide = 4;  // 32 triangles
constexpr int kListSide = 8;   // 128 triangles
constexpr int kLargeSide = 16; // 512 triangles
constexpr int kStripSide = 96;

std::vector<std::uint16_t> ListAfterOneIndex()
{
    std::vector<std::uint16_t> indices{0};
    const auto list = GridList<std::uint16_t>(kListSide);
    indices.insert(indices.end(), list.begin(), list.end());
    return indices;
}

// The OpenGL device with every path's grids.
class CullingScene {
public:
    CullingScene()
        : device_(GAME::TestSupport::kGLBackEnd, kWidth, kHeight), list_(Device(), kListSide, GridList<std::uint16_t>(kListSide)),
          afterOne_(Device(), kListSide, ListAfterOneIndex()), strip_(Device(), kStripSide, GridStrip(kStripSide)),
          stripIndices_(static_cast<unsigned int>(GridStrip(kStripSide).size())), small_(Device(), kSmallSide),
          large_(Device(), kLargeSide)
    {
    }

    // One frame of the path's draws, culled or not, read back: false when the frame does not
    // show the turned quads culled or drawn as asked, or the kept ones drawn.
    bool Frame(Path path, bool culled)
    {
        RenderDevice& d = Device();
        d.BeginFrame();
        d.SetClearColor(GAME::Color(0, 0, 0, 1));
        d.Clear(GAME::RENDER_CLEAR_COLOR | GAME::RENDER_CLEAR_DEPTH);
        d.SetVertexShaderConstants(0, kIdentityMatrix, 4);
        d.SetCullMode(culled ? kCullTurned : 0);
        int side = kListSide;
        switch (path) {
        case Path::Direct:
            for (int i = 0; i < 400; ++i)
                list_.Draw(GAME::RENDER_PRIMITIVE_TRIANGLE_LIST, 0, kListSide * kListSide * 2);
            break;
        case Path::InsideATriangle:
            for (int i = 0; i < 400; ++i)
                afterOne_.Draw(GAME::RENDER_PRIMITIVE_TRIANGLE_LIST, 1, kListSide * kListSide * 2);
            break;
        case Path::DynamicSmall:
            side = kSmallSide;
            for (int i = 0; i < 600; ++i)
                small_.Draw();
            break;
        case Path::DynamicLarge:
            side = kLargeSide;
            for (int i = 0; i < 60; ++i)
                large_.Draw();
            break;
        case Path::Strip:
            side = kStripSide;
            for (int i = 0; i < 4; ++i)
                strip_.Draw(GAME::RENDER_PRIMITIVE_TRIANGLE_STRIP, 0, stripIndices_ - 2);
            break;
        }
        d.SetCullMode(0);
        d.EndFrame();
        if (!d.ReadFrameBuffer(frame_.data(), kWidth, kHeight))
            return false;
        // Quad (0, 0) is turned in every grid, quad (0, 1) kept (the strip's row 1 runs back).
        return (At(side, 0, 0) == kClear) == culled && At(side, 0, 1) != kClear;
    }

    bool IsReady() const { return device_.IsReady(); }
    RenderDevice& Device() const { return *device_.Device(); }

private:
    // The pixel at the middle of the grid's quad (x, y).
    Pixel At(int side, int x, int y) const
    {
        const float step = (kHigh - kLow) / float(side);
        const float cx = kLow + (float(x) + 0.5f) * step;
        const float cy = kLow + (float(y) + 0.5f) * step;
        const int column = static_cast<int>((cx + 1.0f) * 0.5f * kWidth);
        const int row = static_cast<int>((cy + 1.0f) * 0.5f * kHeight);
        return frame_[std::size_t(row) * kWidth + std::size_t(column)];
    }

    GAME::TestSupport::BackEndDevice device_;
    StaticGrid list_;
    StaticGrid afterOne_; // the list after one index, so that a draw from index 1 starts inside a triangle
    StaticGrid strip_;
    const unsigned int stripIndices_;
    DynamicGrid small_;
    DynamicGrid large_;
    std::vector<Pixel> frame_ = std::vector<Pixel>(std::size_t(kWidth) * kHeight);
};

// Frees a block large enough that the heap keeps what it frees from then on (glibc raises its
// thresholds for mapping and for trimming past the block's size, as any program's heap does once
// it frees a large block): otherwise the driver's (llvmpipe's) per-frame memory may be handed
// back and faulted in again every frame, which where page faults are dear times the allocator
// rather than the draws, and differently for each side by chance.
void SettleTheHeap()
{
    void* block = std::malloc(std::size_t(24) << 20);
    benchmark::DoNotOptimize(block);
    std::free(block);
}

// The culled frames of a path against its unculled ones, kFramesPerRound frames a side a round.
GAME::Bench::PairedResult CulledOverUnculled(CullingScene& scene, Path path)
{
    constexpr int kFramesPerRound = 3;
    const auto side = [&](bool culled) {
        return [&scene, path, culled] {
            bool drawn = true;
            const double seconds = GAME::Bench::WallSeconds([&] {
                for (int frame = 0; frame < kFramesPerRound; ++frame)
                    drawn = scene.Frame(path, culled) && drawn;
            });
            return drawn ? seconds / kFramesPerRound : -1.0;
        };
    };
    GAME::Bench::PairedOptions options;
    options.maxRounds = 21;
    return GAME::Bench::RunPaired(side(true), side(false), options);
}

void BM_CulledOverUnculledGL(benchmark::State& state)
{
    const auto path = static_cast<Path>(state.range(0));
    SettleTheHeap();
    CullingScene scene;
    if (!scene.IsReady()) {
        state.SkipWithError("no OpenGL device");
        return;
    }
    // The programs' culling forms are linked at their first culled draw: not timed.
    for (const Path warm : {Path::Direct, path}) {
        scene.Frame(warm, true);
        scene.Frame(warm, false);
    }
    GAME::Bench::PairedResult row;
    GAME::Bench::PairedResult reference;
    for (auto _ : state) {
        row = CulledOverUnculled(scene, path);
        reference = path == Path::Direct || row.failed ? row : CulledOverUnculled(scene, Path::Direct);
        if (row.failed || reference.failed) {
            state.SkipWithError("a frame did not show the turned quads culled (or drawn) as asked");
            return;
        }
        state.SetIterationTime(row.aSeconds);
    }
    state.counters["culled_ms"] = 1e3 * row.aSeconds;
    state.counters["unculled_ms"] = 1e3 * row.bSeconds;
    state.counters["culled_vs_unculled"] = row.ratio;
    state.counters["rounds"] = row.rounds;
    if (path == Path::Direct)
        return;
    state.counters["direct_culled_vs_unculled"] = reference.ratio;
    state.counters["over_direct"] = row.ratio / reference.ratio;
    state.counters["goal_met"] = row.ratio <= 1.25 || row.ratio <= 1.25 * reference.ratio ? 1 : 0;
}
BENCHMARK(BM_CulledOverUnculledGL)
    ->ArgName("path")
    ->Arg(int(Path::Direct))
    ->Arg(int(Path::InsideATriangle))
    ->Arg(int(Path::DynamicSmall))
    ->Arg(int(Path::DynamicLarge))
    ->Arg(int(Path::Strip))
    ->UseManualTime()
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

} // namespace
