// The window's pump and the input device against a bare SDL event loop over the same pushed
// events, and presenting a frame into the window against copying its bytes. SDL's dummy video
// driver unless the environment names another.
#include "platform/InputDevice.h"
#include "platform/window/Window.h"
#include "platform/window/WindowPresenter.h"

#include <SDL.h>
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

namespace {

constexpr int kEvents = 10000;
constexpr int kFrameWidth = 1280;
constexpr int kFrameHeight = 720;

void ChooseHeadlessDriver()
{
    // With the overwrite flag at 0, an SDL_VIDEODRIVER already set in the environment wins over
    // "dummy". This must run before Window::Initialize, which is where SDL's video gets started.
    setenv("SDL_VIDEODRIVER", "dummy", 0);
}

// Key presses and releases with pointer moves between, as a busy frame brings them.
void PushEvents(Uint32 windowId)
{
    // Even i are keys, alternating down and up (i = 0 down, i = 2 up, i = 4 down), so 5,000 of the
    // 10,000 events are keys. Odd i are pointer moves whose coordinates wrap inside 640 x 480.
    for (int i = 0; i < kEvents; ++i) {
        SDL_Event event{};
        if (i % 2 == 0) {
            event.type = (i / 2) % 2 == 0 ? SDL_KEYDOWN : SDL_KEYUP;
            event.key.windowID = windowId;
            event.key.keysym.scancode = SDL_SCANCODE_A;
        } else {
            event.type = SDL_MOUSEMOTION;
            event.motion.windowID = windowId;
            event.motion.x = i % 640;
            event.motion.y = i % 480;
        }
        SDL_PushEvent(&event);
    }
}

void BM_PushedEventsThroughWindowAndDevice(benchmark::State& state)
{
    ChooseHeadlessDriver();
    GAME::Window window;
    if (!window.Initialize("Bench", 640, 480, nullptr, GAME::Window::STYLE_FIXED)) {
        state.SkipWithError("no window");
        return;
    }
    // Drains whatever the window's creation queued, so those events do not add to the first
    // round's key count.
    window.ProcessMessages();
    std::unique_ptr<GAME::InputDevice> device(GAME::InputDevice::Create());
    device->Initialize(window.GetSystemWindow(), 256, 256);
    const Uint32 id = SDL_GetWindowID(static_cast<SDL_Window*>(window.GetSystemWindow()));
    for (auto _ : state) {
        // Only draining and the device's update are timed; pushing the events is not.
        state.PauseTiming();
        PushEvents(id);
        state.ResumeTiming();
        window.ProcessMessages();
        device->Update();
        // Pointer moves must not count as button events: exactly the 5,000 keys are expected each
        // round.
        if (device->GetNumButtonEvents() != kEvents / 2) {
            state.SkipWithError("the device did not see every key");
            break;
        }
    }
    // Items are all 10,000 pushed events, keys and moves alike, matching the peer's count.
    state.SetItemsProcessed(state.iterations() * kEvents);
}
BENCHMARK(BM_PushedEventsThroughWindowAndDevice)->Unit(benchmark::kMicrosecond);

// The peer: the same events drained by a bare SDL_PollEvent loop.
void BM_PushedEventsThroughBareSdlPollLoop(benchmark::State& state)
{
    ChooseHeadlessDriver();
    GAME::Window window; // holds SDL's video as the other side does
    if (!window.Initialize("Bench", 640, 480, nullptr, GAME::Window::STYLE_FIXED)) {
        state.SkipWithError("no window");
        return;
    }
    window.ProcessMessages();
    const Uint32 id = SDL_GetWindowID(static_cast<SDL_Window*>(window.GetSystemWindow()));
    for (auto _ : state) {
        state.PauseTiming();
        PushEvents(id);
        state.ResumeTiming();
        int polled = 0;
        SDL_Event event;
        // Every event is drained, but only keys are counted, so the check matches the device
        // side's.
        while (SDL_PollEvent(&event) != 0)
            polled += event.type == SDL_KEYDOWN || event.type == SDL_KEYUP ? 1 : 0;
        if (polled != kEvents / 2) {
            state.SkipWithError("the loop did not see every key");
            break;
        }
    }
    state.SetItemsProcessed(state.iterations() * kEvents);
}
BENCHMARK(BM_PushedEventsThroughBareSdlPollLoop)->Unit(benchmark::kMicrosecond);

std::vector<std::uint32_t> MakeFrame()
{
    std::vector<std::uint32_t> frame(std::size_t(kFrameWidth) * kFrameHeight);
    for (std::size_t i = 0; i < frame.size(); ++i)
        frame[i] = 0xFF000000u | static_cast<std::uint32_t>(i * 2654435761u >> 8);
    return frame;
}

void BM_Present1280x720IntoTheWindow(benchmark::State& state)
{
    ChooseHeadlessDriver();
    GAME::Window window;
    if (!window.Initialize("Bench", kFrameWidth, kFrameHeight, nullptr, GAME::Window::STYLE_FIXED)) {
        state.SkipWithError("no window");
        return;
    }
    const GAME::WindowPresenter presenter(window.GetSystemWindow());
    const std::vector<std::uint32_t> frame = MakeFrame();
    for (auto _ : state) {
        // The stride is 1,280 x 4 = 5,120 bytes, so rows are packed with no padding.
        if (!presenter.Present(frame.data(), kFrameWidth, kFrameHeight, kFrameWidth * 4)) {
            state.SkipWithError("not presented");
            break;
        }
    }
    SDL_Surface* shown = SDL_GetWindowSurface(static_cast<SDL_Window*>(window.GetSystemWindow()));
    Uint8 r = 0, g = 0, b = 0;
    if (shown != nullptr) {
        std::uint32_t last = 0;
        // The bottom-right pixel is row 719 at the surface's own pitch, column 1,279 at 4 bytes a
        // pixel. This reading assumes the surface holds 4-byte pixels.
        const auto* row = static_cast<const std::uint8_t*>(shown->pixels) + std::size_t(kFrameHeight - 1) * shown->pitch;
        std::memcpy(&last, row + std::size_t(kFrameWidth - 1) * 4, 4);
        // SDL_GetRGB undoes the surface's pixel format, so the comparison does not depend on its
        // channel order.
        SDL_GetRGB(last, shown->format, &r, &g, &b);
    }
    // Alpha is dropped because only the three colour channels are read back.
    const std::uint32_t expected = frame.back() & 0xFFFFFFu;
    if (shown == nullptr || (std::uint32_t(r) << 16 | std::uint32_t(g) << 8 | b) != expected)
        state.SkipWithError("the window does not hold the frame");
    // Each present counts 1,280 x 720 x 4 = 3,686,400 bytes, the same figure the memcpy peer
    // reports.
    state.SetBytesProcessed(state.iterations() * std::int64_t(frame.size() * 4));
}
BENCHMARK(BM_Present1280x720IntoTheWindow)->Unit(benchmark::kMicrosecond);

// The peer: copying the frame's bytes.
void BM_Memcpy1280x720(benchmark::State& state)
{
    const std::vector<std::uint32_t> frame = MakeFrame();
    std::vector<std::uint32_t> copy(frame.size());
    for (auto _ : state) {
        std::memcpy(copy.data(), frame.data(), frame.size() * 4);
        // DoNotOptimize and ClobberMemory keep the compiler from dropping a copy whose result is
        // otherwise unread.
        benchmark::DoNotOptimize(copy.data());
        benchmark::ClobberMemory();
    }
    // Comparing after the loop keeps the check out of the timed passes.
    if (copy != frame)
        state.SkipWithError("the copy differs");
    state.SetBytesProcessed(state.iterations() * std::int64_t(frame.size() * 4));
}
BENCHMARK(BM_Memcpy1280x720)->Unit(benchmark::kMicrosecond);

} // namespace
