// Input through a running engine: events pushed into SDL's queue, pumped by the host's window,
// read by the engine's device and handed to the display's widgets.
#include "core/system/TimeSystem.h"
#include "graphics/DisplayWidget.h"
#include "graphics/ProfileWidget.h"
#include "platform/window/Window.h"

#include "support/RunningEngine.h"
#include "support/SdlEvents.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace GAME {
namespace {

using TestSupport::RunningEngine;
using TestSupport::SdlEvents;

// Notes every event it is handed, and keeps none from the widgets after it.
class RecordingWidget : public DisplayWidget {
public:
    void Render(GraphicsCanvas&) override {}
    bool HandleKeyEvent(const InputDevice::ButtonEvent& event) override
    {
        seen.push_back("key " + std::to_string(event.keyCode) + (event.released != 0 ? " up" : " down"));
        return false;
    }
    bool HandleMouseEvent(const InputDevice::MouseEvent& event) override
    {
        seen.push_back("mouse " + std::to_string(event.type));
        return false;
    }

    std::vector<std::string> seen;
};

class EngineInputTest : public ::testing::Test {
protected:
    EngineInputTest()
    {
        EXPECT_TRUE(window.Initialize("Engine input", 64, 48, nullptr, Window::STYLE_FIXED));
        RunningEngine::Setup setup = RunningEngine::Setup::Sized(64, 48);
        setup.editorMode = false;
        setup.window = window.GetSystemWindow();
        running = std::make_unique<RunningEngine>(std::vector<std::pair<std::string, std::string>>{}, setup);
        events = std::make_unique<SdlEvents>(window.GetSystemWindow());
        events->Window(SDL_WINDOWEVENT_FOCUS_GAINED);
        Frame();
    }

    // A frame as a host runs it: the window's pump, then the engine's frame.
    void Frame()
    {
        window.ProcessMessages();
        running->Frame();
    }

    Window window;
    std::unique_ptr<RunningEngine> running;
    std::unique_ptr<SdlEvents> events;
};

TEST_F(EngineInputTest, AWidgetSeesTheEventsInOrder)
{
    RecordingWidget widget;
    running->Engine().AddWidget(&widget);
    events->Key(SDL_SCANCODE_A, true);
    events->Key(SDL_SCANCODE_B, true);
    events->Button(SDL_BUTTON_LEFT, true, 5, 5);
    events->Key(SDL_SCANCODE_A, false);
    events->Wheel(-1);
    Frame();
    running->Engine().RemoveWidget(&widget);
    // Keys first, then the mouse: state, press, wheel.
    const std::vector<std::string> expected = {"key 30 down", "key 48 down", "key 30 up",
                                               "mouse 0",     "mouse 1",     "mouse 8"};
    EXPECT_EQ(widget.seen, expected);
    EXPECT_TRUE(running->Engine().GetInputDevice()->IsKeyDown(48));
}

TEST_F(EngineInputTest, TheProfilersKeysAct)
{
    ProfileWidget profiler;
    profiler.Show(true);
    running->Engine().AddWidget(&profiler);
    events->Key(SDL_SCANCODE_SPACE, true); // pause
    events->Key(SDL_SCANCODE_SPACE, false);
    Frame();
    EXPECT_TRUE(profiler.IsPaused());
    // The display would poll the held keys too, whenever a frame comes late enough: only the
    // test's own poll below counts.
    running->Engine().RemoveWidget(&profiler);

    // Held keys step through the frames, polled at most every so often.
    const int chosen = profiler.GetChosenFrame();
    events->Key(SDL_SCANCODE_RIGHTBRACKET, true); // next frame
    Frame();
    std::this_thread::sleep_for(std::chrono::milliseconds(ProfileWidget::kRepeatMs + 5));
    UpdateTime();
    profiler.Update();
    EXPECT_EQ(profiler.GetChosenFrame(), (chosen + 1) % ProfileWidget::kFrames);
    events->Key(SDL_SCANCODE_RIGHTBRACKET, false);
    Frame();
    EXPECT_FALSE(running->Engine().GetInputDevice()->IsKeyDown(ProfileWidget::KEY_NEXT_FRAME));
    profiler.Show(false);
}

} // namespace
} // namespace GAME
