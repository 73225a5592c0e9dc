// Skipping a video: events pushed through the window's pump reach the engine's input device,
// whose frame the player reads.
#include "platform/video/VideoPlayer.h"
#include "platform/window/Window.h"

#include "support/FakeOs.h"
#include "support/RunningEngine.h"
#include "support/SdlEvents.h"
#include "support/VideoFiles.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace GAME {
namespace {

using TestSupport::RunningEngine;
using TestSupport::SdlEvents;

class VideoSkipTest : public ::testing::Test {
protected:
    VideoSkipTest()
    {
        EXPECT_TRUE(window.Initialize("Video skip", 64, 48, nullptr, Window::STYLE_FIXED));
        RunningEngine::Setup setup = RunningEngine::Setup::Sized(64, 48);
        setup.editorMode = false;
        setup.window = window.GetSystemWindow();
        running = std::make_unique<RunningEngine>(std::vector<std::pair<std::string, std::string>>{}, setup);
        events = std::make_unique<SdlEvents>(window.GetSystemWindow());
        events->Window(SDL_WINDOWEVENT_FOCUS_GAINED);
        Frame();
        TestSupport::VideoClip clip;
        clip.colours.assign(5, 0x808080);
        path = running->Folder().Write("clip.mkv", TestSupport::MakeVideo(clip));
    }

    // A frame as a host runs it with a video: the window's pump, the engine's frame, the player.
    void Frame()
    {
        window.ProcessMessages();
        running->Frame();
        player.Update();
    }

    TestSupport::FakeOs os; // the video's time stands still: only input ends it
    Window window;
    std::unique_ptr<RunningEngine> running;
    std::unique_ptr<SdlEvents> events;
    std::string path;
    VideoPlayer player;
};

TEST_F(VideoSkipTest, PressesCloseASkippableVideoAndNothingElseDoes)
{
    struct Case {
        const char* label;
        bool skippable;
        std::function<void(const SdlEvents&)> push;
        bool closes;
    };
    const Case cases[] = {
        {"key down", true, [](const SdlEvents& e) { e.Key(SDL_SCANCODE_SPACE, true); }, true},
        {"left button down", true, [](const SdlEvents& e) { e.Button(SDL_BUTTON_LEFT, true, 5, 5); }, true},
        {"right button down", true, [](const SdlEvents& e) { e.Button(SDL_BUTTON_RIGHT, true, 5, 5); }, true},
        {"middle button down", true, [](const SdlEvents& e) { e.Button(SDL_BUTTON_MIDDLE, true, 5, 5); }, true},
        {"key up", true, [](const SdlEvents& e) { e.Key(SDL_SCANCODE_SPACE, false); }, false},
        {"button up", true, [](const SdlEvents& e) { e.Button(SDL_BUTTON_LEFT, false, 5, 5); }, false},
        {"wheel", true, [](const SdlEvents& e) { e.Wheel(1); e.Wheel(-1); }, false},
        {"mouse motion", true, [](const SdlEvents& e) { e.Motion(10, 10); }, false},
        {"key down, not skippable", false, [](const SdlEvents& e) { e.Key(SDL_SCANCODE_SPACE, true); }, false},
        {"button down, not skippable", false, [](const SdlEvents& e) { e.Button(SDL_BUTTON_LEFT, true, 5, 5); }, false},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(player.Open(path.c_str(), c.skippable, false)) << c.label;
        Frame();
        ASSERT_TRUE(player.GetIsPlaying()) << c.label;
        c.push(*events);
        Frame();
        EXPECT_EQ(player.GetIsPlaying(), !c.closes) << c.label;
        EXPECT_EQ(player.GetTexture() == nullptr, c.closes) << c.label;
        // Whatever is held goes up again before the next case.
        events->Key(SDL_SCANCODE_SPACE, false);
        for (const Uint8 button : {SDL_BUTTON_LEFT, SDL_BUTTON_RIGHT, SDL_BUTTON_MIDDLE})
            events->Button(button, false, 5, 5);
        player.Close();
        Frame();
    }
}

} // namespace
} // namespace GAME
