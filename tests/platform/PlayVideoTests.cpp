// The blocking player in a window under SDL's dummy video driver, on the real clock.
#include "platform/video/PlayVideo.h"
#include "platform/window/Window.h"

#include "support/SdlEvents.h"
#include "support/TempFolder.h"
#include "support/TestEngine.h"
#include "support/VideoFiles.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <string>

namespace GAME {
namespace {

// The window surface's pixel at (x, y), as 0xRRGGBB.
std::uint32_t ShownPixel(SDL_Surface* surface, int x, int y)
{
    // Rows are stepped by pitch rather than by width times bytes per pixel, because SDL may pad
    // each row. Only BytesPerPixel bytes are copied into a zeroed value, so 2, 3 and 4 byte
    // formats all work, and SDL_GetRGB then unpacks the value using the surface's own format.
    const auto* row = static_cast<const std::uint8_t*>(surface->pixels) + std::size_t(y) * surface->pitch;
    std::uint32_t value = 0;
    std::memcpy(&value, row + std::size_t(x) * surface->format->BytesPerPixel, surface->format->BytesPerPixel);
    Uint8 r = 0, g = 0, b = 0;
    SDL_GetRGB(value, surface->format, &r, &g, &b);
    return std::uint32_t(r) << 16 | std::uint32_t(g) << 8 | b;
}

// A snapshot of the window's fullscreen bit and its size. The defaulted equality lets each test
// compare the mode before and after playback in one expectation.
struct WindowMode {
    Uint32 fullScreen = 0;
    int width = 0;
    int height = 0;

    bool operator==(const WindowMode&) const = default;
};

class PlayVideoTest : public ::testing::Test {
protected:
    PlayVideoTest()
    {
        EXPECT_TRUE(window.Initialize("Movie", 64, 48, nullptr, Window::STYLE_FIXED));
        // The event helper is built after the window because it needs the window's system handle.
        events = std::make_unique<TestSupport::SdlEvents>(window.GetSystemWindow());
    }

    SDL_Window* Handle() const { return static_cast<SDL_Window*>(window.GetSystemWindow()); }

    WindowMode Mode() const
    {
        WindowMode mode;
        // Only the fullscreen bit is kept, so flags such as focus or visibility cannot make two
        // otherwise equal modes differ.
        mode.fullScreen = SDL_GetWindowFlags(Handle()) & SDL_WINDOW_FULLSCREEN;
        SDL_GetWindowSize(Handle(), &mode.width, &mode.height);
        return mode;
    }

    // Plays and answers how long it took, in milliseconds.
    long long Play(const std::string& path, bool fullScreen)
    {
        const auto start = std::chrono::steady_clock::now();
        // The 640 x 480 size differs from the 64 x 48 window. The fit the tests expect comes from
        // the window's size. steady_clock is used so that changes to the wall clock cannot skew
        // the measured time.
        PlayVideo(path.c_str(), window.GetSystemWindow(), 640, 480, fullScreen, false);
        return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
    }

    std::string WriteClip(int frames, std::uint32_t lastColour)
    {
        TestSupport::VideoClip clip;
        // Every frame is grey except the last, so the colour left in the window shows that
        // playback reached the end. frames must be at least one, because back() needs an element.
        clip.colours.assign(std::size_t(frames), 0x808080);
        clip.colours.back() = lastColour;
        return folder.Write("clip.mkv", TestSupport::MakeVideo(clip));
    }

    TestSupport::TestEngine engine;
    TestSupport::TempFolder folder;
    Window window;
    std::unique_ptr<TestSupport::SdlEvents> events;
};

TEST_F(PlayVideoTest, PlaysToTheEndFittedInTheWindow)
{
    const WindowMode before = Mode();
    // Five frames at ten a second take 500 ms, and the bound of 450 leaves 50 ms of slack for
    // timer rounding.
    const long long ms = Play(WriteClip(5, 0x00FF00), false);
    EXPECT_GE(ms, 450) << "five frames at 10 a second";
    EXPECT_EQ(Mode(), before);
    // 32 x 16 in 64 x 48: 64 x 32 at y = 8.
    SDL_Surface* surface = SDL_GetWindowSurface(Handle());
    ASSERT_NE(surface, nullptr);
    // The centre row 24 lies in the picture band, rows 8 to 39. Rows 3 and 44 fall in the black
    // bars above and below it.
    EXPECT_EQ(ShownPixel(surface, 32, 24), 0x00FF00u);
    EXPECT_EQ(ShownPixel(surface, 32, 3), 0x000000u);
    EXPECT_EQ(ShownPixel(surface, 32, 44), 0x000000u);
}

TEST_F(PlayVideoTest, AKeyDownOrACloseEndsItAndFullScreenIsUndone)
{
    const std::string path = WriteClip(100, 0x808080); // ten seconds
    const WindowMode before = Mode();
    // The key-down is queued before playback starts, so the player finds it on its first poll. The
    // 5000 ms bound is well under the clip's ten seconds.
    events->Key(SDL_SCANCODE_ESCAPE, true);
    EXPECT_LT(Play(path, true), 5000);
    EXPECT_EQ(Mode(), before) << "the window's mode comes back";
    // The key that ended the movie does not also end the host: ProcessMessages still answers true.
    EXPECT_TRUE(window.ProcessMessages());

    events->Window(SDL_WINDOWEVENT_CLOSE);
    EXPECT_LT(Play(path, false), 5000);
    EXPECT_EQ(Mode(), before);
    EXPECT_FALSE(window.ProcessMessages()) << "the close request stays for the host";
}

TEST_F(PlayVideoTest, AnUnreadableFileReturnsAtOnceAndChangesNothing)
{
    const WindowMode before = Mode();
    // fullScreen is requested, yet the mode is unchanged, so a file that fails to open never
    // touches the window. The missing file is checked the same way.
    Play(folder.Write("broken.mkv", "not a movie"), true);
    EXPECT_EQ(Mode(), before);
    EXPECT_TRUE(engine.Logged("is not a video FFmpeg reads"));
    Play(folder.File("missing.mkv"), true);
    EXPECT_EQ(Mode(), before);
    EXPECT_TRUE(window.ProcessMessages());
}

TEST_F(PlayVideoTest, TheFullScreenModeIsTheWindowsOwn)
{
    // A null window is refused. The fixture's window succeeds, and the final call puts it back to
    // windowed for the rest of the fixture.
    EXPECT_FALSE(SetFullscreenDisplayMode(nullptr, 640, 480, 32, 75));
    ASSERT_TRUE(SetFullscreenDisplayMode(window.GetSystemWindow(), 640, 480, 32, 75)) << SDL_GetError();
    EXPECT_NE(SDL_GetWindowFlags(Handle()) & SDL_WINDOW_FULLSCREEN, 0u);
    SDL_SetWindowFullscreen(Handle(), 0);
}

} // namespace
} // namespace GAME
