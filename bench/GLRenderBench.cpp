// The OpenGL back end against the software one, and against bare OpenGL: a 20,000-triangle
// textured frame at 1280 x 720 drawn on each back end (the frame read back on both, which waits
// for OpenGL to finish), and draw calls per second through the device against a bare OpenGL loop
// drawing the same buffers in a context of its own. Both sides run in the same run, in rounds
// that take turns (PairedRounds.h); the counters give their ratios. The "Culled" rows draw the
// grid with every other quad turned away and a cull mode that drops those: the bare loop lets
// the driver cull, the device culls by the given winding (GLFaceTurns).
#include "GLSceneVertex.h"
#include "PairedRounds.h"
#include "ThreadClock.h"
#include "support/BackEndDevice.h"

#include <benchmark/benchmark.h>
#include <epoxy/egl.h>
#include <epoxy/gl.h>

#include <chrono>
#include <ctime>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

namespace {

using GAME::Pixel;
using GAME::RenderDevice;
using GAME::TestSupport::BackEndDevice;
using Clock = std::chrono::steady_clock;

constexpr int kWidth = 1280;
constexpr int kHeight = 720;
// 100 by 100 quads over the screen: 20,000 triangles.
constexpr int kGrid = 100;
constexpr int kTriangles = kGrid * kGrid * 2;

using Vertex = GAME::Bench::SceneVertex;
using GAME::Bench::kIdentityMatrix;
using GAME::Bench::kSceneVertexElements;

double Seconds(Clock::time_point from, Clock::time_point to)
{
    return std::chrono::duration<double>(to - from).count();
}

// Processor seconds of the whole process so far: every thread's, the driver's threads included.
double ProcessSeconds()
{
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

std::vector<Vertex> GridVertices()
{
    std::vector<Vertex> vertices;
    for (int y = 0; y <= kGrid; ++y) {
        for (int x = 0; x <= kGrid; ++x) {
            const float u = float(x) / kGrid;
            const float v = float(y) / kGrid;
            vertices.push_back({u * 2 - 1, v * 2 - 1, 0.5f, u * 4, v * 4, 0xFFFFFFFFu});
        }
    }
    return vertices;
}

// With `culled`, the quads whose x + y is even name their corners the other way round: a cull
// mode of kCullTurned drops them, the middle of the screen keeps its quad.
std::vector<std::uint16_t> GridIndices(int quads, bool culled = false)
{
    std::vector<std::uint16_t> indices;
    for (int q = 0; q < quads; ++q) {
        const int x = q % kGrid;
        const int y = q / kGrid % kGrid;
        const auto at = [](int i, int j) { return static_cast<std::uint16_t>(j * (kGrid + 1) + i); };
        if (culled && (x + y) % 2 == 0) {
            for (const std::uint16_t index : {at(x, y), at(x, y + 1), at(x + 1, y), at(x, y + 1), at(x + 1, y + 1), at(x + 1, y)})
                indices.push_back(index);
            continue;
        }
        for (const std::uint16_t index : {at(x, y), at(x + 1, y), at(x, y + 1), at(x, y + 1), at(x + 1, y), at(x + 1, y + 1)})
            indices.push_back(index);
    }
    return indices;
}

// The cull mode that drops the turned quads of a culled grid, and the face bare OpenGL culls for
// it (the programs turn y over, as the device's do).
constexpr unsigned int kCullTurned = 2;
constexpr GLenum kBareCullTurned = GL_FRONT;

// A back end's device with the grid in static buffers and a 64 x 64 texture on stage 0; with
// `culled`, every other quad turned away and culled.
struct GridScene {
    explicit GridScene(const char* backEnd, bool culled = false) : device(backEnd, kWidth, kHeight), culled(culled)
    {
        if (!device.IsReady())
            std::abort();
        RenderDevice& d = *device.Device();
        const auto vertices = GridVertices();
        const auto indices = GridIndices(kGrid * kGrid, culled);
        const auto bytes = static_cast<unsigned int>(vertices.size() * sizeof(Vertex));
        vertexBuffer = d.CreateVertexBuffer(GAME::RENDER_USAGE_STATIC, bytes);
        indexBuffer = d.CreateIndexBuffer(static_cast<unsigned int>(indices.size()), 2);
        declaration = d.CreateVertexDeclaration(kSceneVertexElements, GAME::Bench::kSceneVertexElementCount);
        std::memcpy(vertexBuffer->Lock(0, bytes, GAME::RENDER_LOCK_DISCARD), vertices.data(), bytes);
        vertexBuffer->Unlock();
        std::memcpy(indexBuffer->Lock(), indices.data(), indices.size() * 2);
        indexBuffer->Unlock();
        std::vector<Pixel> pixels(64 * 64);
        for (int i = 0; i < 64 * 64; ++i)
            pixels[std::size_t(i)] = ((i % 64 / 8 + i / 64 / 8) & 1) != 0 ? 0xFFE0C080u : 0xFF204060u;
        texture = d.CreateTexture(64, 64, pixels.data(), 1, GAME::RENDER_USAGE_STATIC);
    }
    ~GridScene()
    {
        RenderDevice& d = *device.Device();
        d.DestroyVertexBuffer(vertexBuffer);
        d.DestroyIndexBuffer(indexBuffer);
        d.DestroyVertexDeclaration(declaration);
        d.DestroyTexture(texture);
    }
    // One frame: cleared, the grid drawn in `calls` draw calls, read back into `frame` (kept
    // between frames, as a host keeps its buffer and as the bare loop does).
    const std::vector<Pixel>& Frame(int calls)
    {
        RenderDevice& d = *device.Device();
        d.BeginFrame();
        d.SetClearColor(GAME::Color(0, 0, 0, 1));
        d.Clear(GAME::RENDER_CLEAR_COLOR | GAME::RENDER_CLEAR_DEPTH);
        d.SetVertexShaderConstants(0, kIdentityMatrix, 4);
        d.SetTexture(0, texture);
        d.SetVertexDeclaration(declaration);
        d.SetVertexBuffer(0, vertexBuffer, 0, sizeof(Vertex));
        d.SetIndexBuffer(indexBuffer);
        d.SetCullMode(culled ? kCullTurned : 0);
        const unsigned int perCall = kTriangles / calls;
        for (int call = 0; call < calls; ++call)
            d.DrawIndexedPrimitive(GAME::RENDER_PRIMITIVE_TRIANGLE_LIST, call * perCall * 3, (kGrid + 1) * (kGrid + 1),
                                   perCall, 0);
        d.EndFrame();
        if (!d.ReadFrameBuffer(frame.data(), kWidth, kHeight))
            std::abort();
        return frame;
    }

    BackEndDevice device;
    const bool culled;
    GAME::RenderVertexBuffer* vertexBuffer = nullptr;
    GAME::RenderIndexBuffer* indexBuffer = nullptr;
    GAME::RenderVertexDeclaration* declaration = nullptr;
    GAME::RenderTexture* texture = nullptr;
    std::vector<Pixel> frame = std::vector<Pixel>(std::size_t(kWidth) * kHeight);
};

// Whether a frame holds the grid: its middle is not the clear colour.
bool HoldsTheGrid(const std::vector<Pixel>& frame)
{
    return frame[std::size_t(kHeight / 2) * kWidth + kWidth / 2] != 0xFF000000u;
}

// The frame in one draw call on each back end, kFramesPerRound frames a side in each round;
// "soft_vs_gl" is how many times longer the software back end takes.
void TexturedTrianglesGLVsSoft(benchmark::State& state, bool culled)
{
    constexpr int kFramesPerRound = 3;
    GridScene gl(GAME::TestSupport::kGLBackEnd, culled);
    GridScene soft(GAME::TestSupport::kSoftBackEnd, culled);
    // Both drew the same picture.
    const auto difference = GAME::TestSupport::CompareScreenshots(gl.Frame(1), soft.Frame(1), 12);
    if (difference.differing > kWidth * kHeight * 15 / 1000) {
        state.SkipWithError("the two back ends drew different frames");
        return;
    }
    double glProcessor = 0;
    double softProcessor = 0;
    double glCallingThread = 0;
    int glFrames = 0;
    int softFrames = 0;
    // Every frame must hold the grid.
    const auto glSide = [&] {
        const double processorStart = ProcessSeconds();
        const double threadStart = GAME::Bench::ThreadSeconds();
        bool drawn = true;
        const double seconds = GAME::Bench::WallSeconds([&] {
            for (int frame = 0; frame < kFramesPerRound; ++frame)
                drawn = HoldsTheGrid(gl.Frame(1)) && drawn;
        });
        glCallingThread += GAME::Bench::ThreadSeconds() - threadStart;
        glProcessor += ProcessSeconds() - processorStart;
        glFrames += kFramesPerRound;
        return drawn ? seconds / kFramesPerRound : -1.0;
    };
    const auto softSide = [&] {
        const double processorStart = ProcessSeconds();
        bool drawn = true;
        const double seconds = GAME::Bench::WallSeconds([&] {
            for (int frame = 0; frame < kFramesPerRound; ++frame)
                drawn = HoldsTheGrid(soft.Frame(1)) && drawn;
        });
        softProcessor += ProcessSeconds() - processorStart;
        softFrames += kFramesPerRound;
        return drawn ? seconds / kFramesPerRound : -1.0;
    };
    // The iteration is an OpenGL frame.
    const auto paired = GAME::Bench::RunPairedBenchmark(state, "a back end did not draw the grid", softSide, glSide,
                                                        GAME::Bench::PairedOptions{},
                                                        GAME::Bench::IterationTime{.ofB = true});
    if (!paired)
        return;
    const GAME::Bench::PairedResult& result = *paired;
    GAME::Bench::ReportPaired(state, result, "soft", "gl");
    state.counters["gl_frames_per_s"] = 1 / result.bSeconds;
    state.counters["soft_frames_per_s"] = 1 / result.aSeconds;
    // The processor time a frame takes on each side (on OpenGL, llvmpipe's threads' as well): what
    // the frame costs apart from how many cores the machine can give the driver's threads.
    state.counters["gl_cpu_ms_per_frame"] = glProcessor * 1000 / glFrames;
    state.counters["soft_cpu_ms_per_frame"] = softProcessor * 1000 / softFrames;
    // Of the OpenGL frame's, the calling thread's: the device, and the driver's work that runs
    // there (vertices, triangle set-up and binning, the read-back), which its threads wait on.
    state.counters["gl_calling_thread_cpu_ms_per_frame"] = glCallingThread * 1000 / glFrames;
}

void BM_TexturedTrianglesGLVsSoft(benchmark::State& state)
{
    TexturedTrianglesGLVsSoft(state, false);
}
BENCHMARK(BM_TexturedTrianglesGLVsSoft)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_CulledTexturedTrianglesGLVsSoft(benchmark::State& state)
{
    TexturedTrianglesGLVsSoft(state, true);
}
BENCHMARK(BM_CulledTexturedTrianglesGLVsSoft)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

// The read-back alone: the drawn 1280 x 720 frame read again, nothing drawn in between, on each
// back end.
void BM_FrameReadBack(benchmark::State& state, const char* backEnd)
{
    GridScene scene(backEnd);
    scene.Frame(1);
    std::vector<Pixel> pixels(std::size_t(kWidth) * kHeight);
    for (auto _ : state) {
        if (!scene.device.Device()->ReadFrameBuffer(pixels.data(), kWidth, kHeight)) {
            state.SkipWithError("the frame cannot be read back");
            return;
        }
        benchmark::DoNotOptimize(pixels.data());
    }
    state.SetBytesProcessed(std::int64_t(state.iterations()) * kWidth * kHeight * std::int64_t(sizeof(Pixel)));
}
BENCHMARK_CAPTURE(BM_FrameReadBack, gl, GAME::TestSupport::kGLBackEnd)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_FrameReadBack, soft, GAME::TestSupport::kSoftBackEnd)->Unit(benchmark::kMillisecond);

// --- A bare OpenGL loop in a headless context of its own ---

constexpr const char* kBareVertex = R"(#version 330 core
layout(location = 0) in vec3 a_position;
layout(location = 1) in vec2 a_uv;
layout(location = 2) in vec4 a_colour;
out vec2 v_uv;
out vec4 v_colour;
void main() { v_uv = a_uv; v_colour = a_colour; gl_Position = vec4(a_position.x, -a_position.y, 2.0 * a_position.z - 1.0, 1.0); }
)";
constexpr const char* kBarePixel = R"(#version 330 core
uniform sampler2D u_texture;
in vec2 v_uv;
in vec4 v_colour;
out vec4 o_colour;
void main() { o_colour = v_colour * texture(u_texture, v_uv); }
)";

// Draws the grid in `calls` calls of `perCall` triangles per frame into a framebuffer of the same
// size, with the same buffers' contents, and returns the seconds of `frames` frames after a first
// one (each ended by reading the frame back, as the device's frames are); -1 without a context or
// when the last frame does not hold the grid. With `culled`, the culled grid, culled by the driver.
double BareLoopSeconds(int calls, int frames, bool culled)
{
    const EGLint attributes[] = {EGL_CONTEXT_MAJOR_VERSION, 3, EGL_CONTEXT_MINOR_VERSION, 3,
                                 EGL_CONTEXT_OPENGL_PROFILE_MASK, EGL_CONTEXT_OPENGL_CORE_PROFILE_BIT, EGL_NONE};
    const EGLDisplay display = eglGetPlatformDisplayEXT(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
    if (display == EGL_NO_DISPLAY || !eglInitialize(display, nullptr, nullptr) || !eglBindAPI(EGL_OPENGL_API))
        return -1;
    const EGLContext context = eglCreateContext(display, EGL_NO_CONFIG_KHR, EGL_NO_CONTEXT, attributes);
    if (context == EGL_NO_CONTEXT || !eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, context))
        return -1;
    GLuint colour = 0, depth = 0, framebuffer = 0;
    glGenRenderbuffers(1, &colour);
    glBindRenderbuffer(GL_RENDERBUFFER, colour);
    glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, kWidth, kHeight);
    glGenRenderbuffers(1, &depth);
    glBindRenderbuffer(GL_RENDERBUFFER, depth);
    glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH24_STENCIL8, kWidth, kHeight);
    glGenFramebuffers(1, &framebuffer);
    glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, colour);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER, depth);
    glViewport(0, 0, kWidth, kHeight);

    const auto compile = [](GLenum kind, const char* text) {
        const GLuint shader = glCreateShader(kind);
        glShaderSource(shader, 1, &text, nullptr);
        glCompileShader(shader);
        return shader;
    };
    const GLuint program = glCreateProgram();
    glAttachShader(program, compile(GL_VERTEX_SHADER, kBareVertex));
    glAttachShader(program, compile(GL_FRAGMENT_SHADER, kBarePixel));
    glLinkProgram(program);
    glUseProgram(program);

    const auto vertices = GridVertices();
    const auto indices = GridIndices(kGrid * kGrid, culled);
    GLuint array = 0, buffers[2] = {0, 0}, texture = 0;
    glGenVertexArrays(1, &array);
    glBindVertexArray(array);
    glGenBuffers(2, buffers);
    glBindBuffer(GL_ARRAY_BUFFER, buffers[0]);
    glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(vertices.size() * sizeof(Vertex)), vertices.data(), GL_STATIC_DRAW);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, buffers[1]);
    glBufferData(GL_ELEMENT_ARRAY_BUFFER, GLsizeiptr(indices.size() * 2), indices.data(), GL_STATIC_DRAW);
    glEnableVertexAttribArray(0);
    glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, sizeof(Vertex), reinterpret_cast<void*>(0));
    glEnableVertexAttribArray(1);
    glVertexAttribPointer(1, 2, GL_FLOAT, GL_FALSE, sizeof(Vertex), reinterpret_cast<void*>(12));
    glEnableVertexAttribArray(2);
    glVertexAttribPointer(2, 4, GL_UNSIGNED_BYTE, GL_TRUE, sizeof(Vertex), reinterpret_cast<void*>(20));
    std::vector<Pixel> pixels(64 * 64, 0xFFE0C080u);
    glGenTextures(1, &texture);
    glBindTexture(GL_TEXTURE_2D, texture);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 64, 64, 0, GL_BGRA, GL_UNSIGNED_BYTE, pixels.data());
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glEnable(GL_DEPTH_TEST);
    glDepthFunc(GL_LEQUAL);
    if (culled) {
        glEnable(GL_CULL_FACE);
        glCullFace(kBareCullTurned);
    }

    std::vector<Pixel> frame(std::size_t(kWidth) * kHeight);
    const int perCall = kTriangles / calls;
    // One frame first, untimed: the driver compiles its draw code on the first draw, as the
    // device's context did before its timed frames.
    auto start = Clock::now();
    for (int f = 0; f <= frames; ++f) {
        if (f == 1)
            start = Clock::now();
        glClearColor(0, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        for (int call = 0; call < calls; ++call)
            glDrawElements(GL_TRIANGLES, perCall * 3, GL_UNSIGNED_SHORT,
                           reinterpret_cast<void*>(std::uintptr_t(call) * perCall * 3 * 2));
        glReadPixels(0, 0, kWidth, kHeight, GL_BGRA, GL_UNSIGNED_BYTE, frame.data());
    }
    const double seconds = Seconds(start, Clock::now());
    const bool drawn = HoldsTheGrid(frame);
    glDeleteTextures(1, &texture);
    glDeleteBuffers(2, buffers);
    glDeleteVertexArrays(1, &array);
    glDeleteProgram(program);
    glDeleteFramebuffers(1, &framebuffer);
    glDeleteRenderbuffers(1, &colour);
    glDeleteRenderbuffers(1, &depth);
    eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    eglDestroyContext(display, context);
    eglReleaseThread();
    return drawn ? seconds : -1;
}

// The grid in 2,000 draw calls of ten triangles a frame through the device, then the same in the
// bare loop (on a thread of its own, whose context is its own), kFramesPerRound frames a side in
// each round; "device_vs_bare" is the ratio of the times, "device_calls_per_s" and
// "bare_calls_per_s" the rates.
void DrawCallsGLVsBareOpenGL(benchmark::State& state, bool culled)
{
    constexpr int kCalls = 2000;
    constexpr int kFramesPerRound = 3;
    GridScene gl(GAME::TestSupport::kGLBackEnd, culled);
    const auto deviceSide = [&] {
        bool drawn = true;
        const double seconds = GAME::Bench::WallSeconds([&] {
            for (int frame = 0; frame < kFramesPerRound; ++frame)
                drawn = HoldsTheGrid(gl.Frame(kCalls)) && drawn;
        });
        return drawn ? seconds / kFramesPerRound : -1.0;
    };
    const auto bareSide = [&] {
        double bare = -1;
        std::thread([&] { bare = BareLoopSeconds(kCalls, kFramesPerRound, culled); }).join();
        return bare < 0 ? -1.0 : bare / kFramesPerRound;
    };
    const auto result = GAME::Bench::RunPairedBenchmark(
        state, "the device did not draw the grid, or no bare OpenGL context", deviceSide, bareSide);
    if (!result)
        return;
    GAME::Bench::ReportPaired(state, *result, "device", "bare");
    state.counters["device_calls_per_s"] = kCalls / result->aSeconds;
    state.counters["bare_calls_per_s"] = kCalls / result->bSeconds;
}

void BM_DrawCallsGLVsBareOpenGL(benchmark::State& state)
{
    DrawCallsGLVsBareOpenGL(state, false);
}
BENCHMARK(BM_DrawCallsGLVsBareOpenGL)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_CulledDrawCallsGLVsBareOpenGL(benchmark::State& state)
{
    DrawCallsGLVsBareOpenGL(state, true);
}
BENCHMARK(BM_CulledDrawCallsGLVsBareOpenGL)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace
