// The application window under SDL's dummy video driver, with events pushed into its queue.
#include "platform/window/SdlVideo.h"
#include "platform/window/Window.h"
#include "platform/window/WindowEventHandler.h"

#include "support/SdlEvents.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <string>

namespace GAME {
namespace {

using TestSupport::SdlEvents;

struct CountingHandler : WindowEventHandler {
    void OnAltEnter() override { ++altEnter; }
    void OnMinimize() override { ++minimize; }
    void OnSystemCommand() override { ++systemCommand; }

    int altEnter = 0;
    int minimize = 0;
    int systemCommand = 0;
};

SDL_Window* Sdl(const Window& window)
{
    return static_cast<SDL_Window*>(window.GetSystemWindow());
}

class WindowTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(window.Initialize("Window test", 320, 200, nullptr, Window::STYLE_FIXED));
        // What SDL reported of the window's making is not part of any test.
        window.ProcessMessages();
        window.SetEventHandler(&handler);
    }

    Window window;
    CountingHandler handler;
};

TEST_F(WindowTest, MadeShownAndNamedForTheEngine)
{
    ASSERT_NE(window.GetSystemWindow(), nullptr);
    EXPECT_EQ(Window::FromSystemWindow(window.GetSystemWindow()), &window);
    EXPECT_EQ(window.GetClientWidth(), 320);
    EXPECT_EQ(window.GetClientHeight(), 200);
    EXPECT_NE(SDL_GetWindowFlags(Sdl(window)) & SDL_WINDOW_SHOWN, 0u);
    EXPECT_EQ(SDL_GetWindowFlags(Sdl(window)) & (SDL_WINDOW_RESIZABLE | SDL_WINDOW_BORDERLESS), 0u);
    EXPECT_TRUE(window.ProcessMessages());
    EXPECT_EQ(Window::FromSystemWindow(nullptr), nullptr);
}

// (The dummy driver keeps no border, so SDL's border flags cannot be read back here.)
TEST_F(WindowTest, SetSizeGivesThatClientAreaInPlace)
{
    int x = 0, y = 0;
    SDL_GetWindowPosition(Sdl(window), &x, &y);
    window.SetSize(800, 600, Window::STYLE_BORDERLESS);
    EXPECT_EQ(window.GetClientWidth(), 800);
    EXPECT_EQ(window.GetClientHeight(), 600);
    EXPECT_EQ(window.GetStyle(), Window::STYLE_BORDERLESS);
    int nowX = 0, nowY = 0;
    SDL_GetWindowPosition(Sdl(window), &nowX, &nowY);
    EXPECT_EQ(nowX, x) << "not moved";
    EXPECT_EQ(nowY, y);
    EXPECT_FALSE(SDL_IsScreenSaverEnabled()) << "no screen saver over a borderless window";

    window.SetSize(640, 480, Window::STYLE_RESIZABLE);
    EXPECT_EQ(window.GetClientWidth(), 640);
    EXPECT_EQ(window.GetStyle(), Window::STYLE_RESIZABLE);
    EXPECT_TRUE(SDL_IsScreenSaverEnabled());
}

// A close request, whichever way it comes, ends the pump's run; the window stays until Destroy.
TEST_F(WindowTest, AClosedWindowAnswersFalseAndStaysUntilDestroyed)
{
    enum How { CLOSE_BOX, QUIT, CLOSE_CALL };
    for (const How how : {CLOSE_BOX, QUIT, CLOSE_CALL}) {
        ASSERT_TRUE(window.Initialize("Window test", 320, 200, nullptr, Window::STYLE_FIXED));
        window.ProcessMessages();
        const SdlEvents events(window.GetSystemWindow());
        const Uint32 id = SDL_GetWindowID(Sdl(window));
        switch (how) {
        case CLOSE_BOX: events.Window(SDL_WINDOWEVENT_CLOSE); break;
        case QUIT: events.Quit(); break;
        case CLOSE_CALL: window.Close(); break;
        }
        EXPECT_FALSE(window.ProcessMessages()) << "way " << how;
        EXPECT_FALSE(window.ProcessMessages()) << "and stays false";
        EXPECT_NE(SDL_GetWindowFromID(id), nullptr) << "the window stays";
        window.Destroy();
        EXPECT_EQ(window.GetSystemWindow(), nullptr);
        EXPECT_EQ(SDL_GetWindowFromID(id), nullptr);
    }
}

TEST_F(WindowTest, AltReturnMinimiseAndWindowCommandsReachTheHandler)
{
    const SdlEvents events(window.GetSystemWindow());
    events.Key(SDL_SCANCODE_RETURN, true);
    events.Key(SDL_SCANCODE_RETURN, false);
    events.Key(SDL_SCANCODE_RETURN, true, KMOD_LALT);
    events.Key(SDL_SCANCODE_RETURN, true, KMOD_LALT, true); // the key's repeat
    events.Key(SDL_SCANCODE_KP_ENTER, true, KMOD_RALT);
    events.Key(SDL_SCANCODE_LALT, true, KMOD_LALT);
    events.Window(SDL_WINDOWEVENT_MINIMIZED);
    for (const SDL_WindowEventID command :
         {SDL_WINDOWEVENT_RESTORED, SDL_WINDOWEVENT_MAXIMIZED, SDL_WINDOWEVENT_MOVED, SDL_WINDOWEVENT_RESIZED})
        events.Window(command, 320, 200);
    events.Window(SDL_WINDOWEVENT_EXPOSED);
    EXPECT_TRUE(window.ProcessMessages());
    EXPECT_EQ(handler.altEnter, 2) << "Return and keypad Enter with Alt, once each";
    EXPECT_EQ(handler.minimize, 1);
    EXPECT_EQ(handler.systemCommand, 4);

    window.SetEventHandler(nullptr);
    events.Key(SDL_SCANCODE_RETURN, true, KMOD_LALT);
    events.Window(SDL_WINDOWEVENT_MINIMIZED);
    EXPECT_TRUE(window.ProcessMessages()) << "no handler, nothing told";
    EXPECT_EQ(handler.altEnter, 2);
}

// SDL tells of a move, resize or maximise after the fact: a borderless window goes back.
TEST_F(WindowTest, ABorderlessWindowUndoesMovesAndResizes)
{
    window.SetSize(400, 300, Window::STYLE_BORDERLESS);
    int x = 0, y = 0;
    SDL_GetWindowPosition(Sdl(window), &x, &y);
    const SdlEvents events(window.GetSystemWindow());

    SDL_SetWindowPosition(Sdl(window), x + 17, y + 9);
    events.Window(SDL_WINDOWEVENT_MOVED, x + 17, y + 9);
    SDL_SetWindowSize(Sdl(window), 100, 80);
    events.Window(SDL_WINDOWEVENT_RESIZED, 100, 80);
    events.Window(SDL_WINDOWEVENT_MAXIMIZED);
    window.ProcessMessages();
    EXPECT_EQ(handler.systemCommand, 3) << "the handler hears of each first";
    int nowX = 0, nowY = 0;
    SDL_GetWindowPosition(Sdl(window), &nowX, &nowY);
    EXPECT_EQ(nowX, x);
    EXPECT_EQ(nowY, y);
    EXPECT_EQ(window.GetClientWidth(), 400);
    EXPECT_EQ(window.GetClientHeight(), 300);
    EXPECT_EQ(SDL_GetWindowFlags(Sdl(window)) & SDL_WINDOW_MAXIMIZED, 0u);

    // A captioned window goes where it is put.
    window.SetSize(400, 300, Window::STYLE_FIXED);
    SDL_SetWindowPosition(Sdl(window), x + 5, y + 5);
    events.Window(SDL_WINDOWEVENT_MOVED, x + 5, y + 5);
    window.ProcessMessages();
    SDL_GetWindowPosition(Sdl(window), &nowX, &nowY);
    EXPECT_EQ(nowX, x + 5);
}

TEST_F(WindowTest, InitializingAgainReplacesTheWindow)
{
    const Uint32 first = SDL_GetWindowID(Sdl(window));
    window.Close();
    ASSERT_TRUE(window.Initialize("Second", 200, 100, nullptr, Window::STYLE_RESIZABLE));
    EXPECT_EQ(SDL_GetWindowFromID(first), nullptr) << "the first window is gone";
    EXPECT_NE(SDL_GetWindowID(Sdl(window)), first);
    EXPECT_STREQ(SDL_GetWindowTitle(Sdl(window)), "Second");
    EXPECT_EQ(window.GetClientWidth(), 200);
    EXPECT_EQ(Window::FromSystemWindow(window.GetSystemWindow()), &window);
    EXPECT_TRUE(window.ProcessMessages()) << "the new window was not asked to close";
    EXPECT_EQ(SdlVideo::GetHoldCount(), 1) << "one hold for the one window";
    window.Destroy();
    EXPECT_EQ(SdlVideo::GetHoldCount(), 0);
    EXPECT_EQ(SDL_WasInit(SDL_INIT_VIDEO), 0u) << "the last hold stopped SDL's video";
}

// One pump serves every window: each hears of its own events.
TEST_F(WindowTest, TheOnePumpHandsEachWindowItsEvents)
{
    Window other;
    ASSERT_TRUE(other.Initialize("Other", 100, 100, nullptr, Window::STYLE_FIXED));
    CountingHandler otherHandler;
    other.SetEventHandler(&otherHandler);
    SdlEvents(other.GetSystemWindow()).Window(SDL_WINDOWEVENT_MINIMIZED);
    SdlEvents(other.GetSystemWindow()).Window(SDL_WINDOWEVENT_CLOSE);
    EXPECT_TRUE(window.ProcessMessages());
    EXPECT_EQ(handler.minimize, 0);
    EXPECT_EQ(otherHandler.minimize, 1);
    EXPECT_FALSE(other.ProcessMessages());
}

TEST(WindowIconTest, AnIconIsTakenAndCaptionsChange)
{
    const std::uint32_t pixels[4] = {0xFFFF0000u, 0xFF00FF00u, 0xFF0000FFu, 0x00000000u};
    const Window::Icon icon{2, 2, pixels};
    Window window;
    ASSERT_TRUE(window.Initialize("Icon", 64, 64, &icon, Window::STYLE_FIXED));
    window.SetCaption("Renamed");
    EXPECT_STREQ(SDL_GetWindowTitle(Sdl(window)), "Renamed");
    window.Show(false);
    EXPECT_EQ(SDL_GetWindowFlags(Sdl(window)) & SDL_WINDOW_SHOWN, 0u);
    EXPECT_FALSE(window.IsActive());
}

TEST(WindowWithoutVideoTest, NoDriverMeansNoWindowAndAClearError)
{
    const char* saved = SDL_getenv("SDL_VIDEODRIVER");
    const std::string before = saved != nullptr ? saved : "";
    setenv("SDL_VIDEODRIVER", "no-such-driver", 1);
    Window window;
    EXPECT_FALSE(window.Initialize("Nowhere", 64, 64, nullptr, Window::STYLE_FIXED));
    EXPECT_EQ(window.GetSystemWindow(), nullptr);
    EXPECT_EQ(window.GetClientWidth(), 0);
    EXPECT_TRUE(window.ProcessMessages()) << "nothing to pump, nothing closed";
    EXPECT_EQ(SdlVideo::GetHoldCount(), 0);
    setenv("SDL_VIDEODRIVER", before.c_str(), 1);
}

} // namespace
} // namespace GAME
