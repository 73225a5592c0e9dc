/*
 * Plays a video in a blocking loop on the engine's window. Each pass pumps the window's events,
 * stops on a new key press, advances the decoder to the clock's time, draws the newest frame onto
 * a black canvas, feeds the sound and sleeps until the next frame is due. WindowModeKeeper records
 * the window's mode before a full-screen switch and restores it when the function returns.
 * KeyDownWatch reads the input queue that the pump fills and puts every event back.
 */
#include "platform/video/PlayVideo.h"

#include "core/system/Log.h"
#include "platform/video/Decoder.h"
#include "platform/video/Letterbox.h"
#include "platform/video/PlaybackClock.h"
#include "platform/video/SoundFeed.h"
#include "platform/window/Window.h"
#include "platform/window/WindowInputQueue.h"
#include "platform/window/WindowPresenter.h"

#include <SDL.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <optional>
#include <thread>
#include <vector>

namespace GAME {

namespace {

// The longest wait between two looks at the window's events.
constexpr int kPumpIntervalMs = 10;

// The window's full-screen state and mode as found, put back when it goes.
class WindowModeKeeper {
public:
    explicit WindowModeKeeper(SDL_Window* window)
        : window_(window), fullScreen_(SDL_GetWindowFlags(window) & (SDL_WINDOW_FULLSCREEN | SDL_WINDOW_FULLSCREEN_DESKTOP))
    {
        hasMode_ = SDL_GetWindowDisplayMode(window, &mode_) == 0;
        SDL_GetWindowSize(window, &width_, &height_);
    }
    ~WindowModeKeeper()
    {
        SDL_SetWindowFullscreen(window_, fullScreen_);
        if (hasMode_)
            SDL_SetWindowDisplayMode(window_, &mode_);
        // The size is put back only for a window that started windowed.
        if (fullScreen_ == 0)
            SDL_SetWindowSize(window_, width_, height_);
    }
    WindowModeKeeper(const WindowModeKeeper&) = delete;
    WindowModeKeeper& operator=(const WindowModeKeeper&) = delete;

private:
    SDL_Window* window_;
    Uint32 fullScreen_;
    SDL_DisplayMode mode_{};
    bool hasMode_ = false;
    int width_ = 0;
    int height_ = 0;
};

// Looks for a key going down among the input events the window's pump set aside since the last
// look, leaving every event queued for the input device.
class KeyDownWatch {
public:
    // seen_ starts at the queue's current size, so keys pressed before playback began do not end
    // it.
    explicit KeyDownWatch(WindowInputQueue& queue) : queue_(queue), seen_(queue.GetSize()) {}

    bool KeyWentDown()
    {
        queue_.TakeInto(events_);
        // Only events past seen_ are new. The start is capped at the vector's size, so a shorter
        // queue scans nothing instead of reading out of range.
        const bool down = std::any_of(events_.begin() + static_cast<std::ptrdiff_t>(std::min(seen_, events_.size())),
                                      events_.end(), [](const SDL_Event& event) { return event.type == SDL_KEYDOWN; });
        for (const SDL_Event& event : events_)
            queue_.Push(event);
        seen_ = queue_.GetSize();
        return down;
    }

private:
    WindowInputQueue& queue_;
    std::size_t seen_;
    std::vector<SDL_Event> events_;
};

// Draws the frame shown into a black frame of the client area's size and shows it.
void PresentFrame(video::Decoder& decoder, SDL_Window* window, const WindowPresenter& presenter, bool fullScreen,
                  std::vector<std::uint32_t>& canvas)
{
    int width = 0;
    int height = 0;
    SDL_GetWindowSize(window, &width, &height);
    const video::WindowPlace place =
        video::PlaceInWindow(decoder.GetWidth(), decoder.GetHeight(), width, height, fullScreen);
    if (place.width <= 0 || place.height <= 0 || place.x + place.width > width || place.y + place.height > height)
        return;
    // The canvas is refilled with opaque black each frame, so the area around the video is black.
    canvas.assign(std::size_t(width) * std::size_t(height), 0xFF000000u);
    // The copy starts at the place's top-left pixel. With an 800-wide client and y = 130 that is
    // 104000 pixels in, and height - y = 470 rows remain below it.
    std::uint32_t* origin = canvas.data() + std::size_t(place.y) * std::size_t(width) + std::size_t(place.x);
    if (decoder.CopyShownFrame(origin, width * 4, height - place.y, place.width, place.height))
        presenter.Present(canvas.data(), width, height, width * 4);
}

} // namespace

bool SetFullscreenDisplayMode(void* window, int width, int height, int bitsPerPixel, int frequency)
{
    if (Window::FromSystemWindow(window) == nullptr)
        return false;
    auto* sdlWindow = static_cast<SDL_Window*>(window);
    SDL_DisplayMode mode{};
    mode.w = width;
    mode.h = height;
    mode.refresh_rate = frequency;
    mode.format = bitsPerPixel == 32 ? SDL_PIXELFORMAT_RGB888 : SDL_PIXELFORMAT_UNKNOWN;
    // The full-screen switch is tried only once the mode is accepted; true needs both steps to
    // succeed.
    return SDL_SetWindowDisplayMode(sdlWindow, &mode) == 0 && SDL_SetWindowFullscreen(sdlWindow, SDL_WINDOW_FULLSCREEN) == 0;
}

void PlayVideo(const char* fileName, void* window, int width, int height, bool fullScreen, bool flag)
{
    Window* owner = Window::FromSystemWindow(window);
    if (owner == nullptr) {
        LogMessage(LOG_ERROR, "Video '%s' has no window to play in", fileName != nullptr ? fileName : "");
        return;
    }
    std::unique_ptr<video::Decoder> decoder = video::Decoder::OpenFile(fileName != nullptr ? fileName : "", true);
    if (decoder == nullptr)
        return;
    auto* sdlWindow = static_cast<SDL_Window*>(window);
    std::optional<WindowModeKeeper> keeper;
    if (fullScreen) {
        // Made before the switch, so it records the mode as found. Being declared before the other
        // locals, it is destroyed after them, once the loop ends.
        keeper.emplace(sdlWindow);
        if (!SetFullscreenDisplayMode(window, width, height, 32, 75))
            LogMessage(LOG_WARNING, "Video plays in the window: no full-screen mode (%s)", SDL_GetError());
    }
    const WindowPresenter presenter(window);
    KeyDownWatch keys(*owner->GetInputQueue());
    video::SoundFeed sound;
    sound.Start(*decoder);
    video::PlaybackClock clock;
    clock.Start();
    std::vector<std::uint32_t> canvas;
    for (;;) {
        if (!owner->ProcessMessages() || keys.KeyWentDown())
            break;
        const int now = clock.GetElapsedMs();
        bool advanced = false;
        // Catches up to the clock. With now = 100 and frames due at 40, 80 and 120, two frames are
        // advanced and the one at 120 waits. Only the last advance's result decides whether a
        // frame is drawn.
        for (std::optional<int> next = decoder->GetNextFrameMs(); next && *next <= now; next = decoder->GetNextFrameMs())
            advanced = decoder->Advance();
        if (decoder->HasFailed())
            break;
        if (advanced)
            PresentFrame(*decoder, sdlWindow, presenter, fullScreen, canvas);
        sound.Pump(*decoder);
        const std::optional<int> next = decoder->GetNextFrameMs();
        // Playback ends once no frame is left and the shown frame's end time has passed.
        if (!next && now >= decoder->GetShownEndMs())
            break;
        // Sleeps until the next due time, but at least 1 ms and at most kPumpIntervalMs. A frame
        // due in 33 ms waits 10, so events keep being pumped; a frame already due waits 1.
        const int wait = std::clamp((next ? *next : decoder->GetShownEndMs()) - now, 1, kPumpIntervalMs);
        std::this_thread::sleep_for(std::chrono::milliseconds(wait));
    }
}

} // namespace GAME
