/*
 * Tests the sample host in three areas: HTML escaping of log text, the log file after an engine
 * run in which logging is disabled partway, and the sample window's frame loop and its offscreen
 * fallback.
 */
#include "SampleHost.h"
#include "SampleWindow.h"

#include "graphics/GraphicsEngineSettings.h"

#include "support/SdlEvents.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace {

TEST(SampleHost, EscapesMarkupInMessages)
{
    EXPECT_EQ(SampleHost::EscapeHtml("<b>&x</b>"), "&lt;b&gt;&amp;x&lt;/b&gt;");
    EXPECT_EQ(SampleHost::EscapeHtml("plain"), "plain");
}

// The engine is made the global one only for this run and is cleared afterwards. The error line
// must appear escaped after the file's header, and the message logged after DisableLog must not
// reach the file.
TEST(SampleHost, LogLinesFollowTheHeaderEscaped)
{
    const std::filesystem::path folder = std::filesystem::temp_directory_path() / "samplehost-test";
    std::filesystem::create_directories(folder);
    const std::string logPath = (folder / "log.html").string();
    {
        SampleHost engine;
        GAME::gEngine = &engine;
        engine.SetLogPath(logPath);
        GAME::GraphicsEngineSettings settings;
        settings.width = 64;
        settings.height = 64;
        engine.Initialize(nullptr, settings, true, false, nullptr);
        engine.Log(GAME::LOG_ERROR, "record <%s> & more", "name");
        engine.DisableLog();
        engine.Log(GAME::LOG_INFO, "not written");
        engine.Shutdown();
        GAME::gEngine = nullptr;
    }
    std::ifstream file(logPath);
    const std::string log((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    // An rfind starting at position 0 can only match at the start, so this checks that the file
    // begins with the header.
    EXPECT_EQ(log.rfind("<html>\n", 0), 0u);
    EXPECT_NE(log.find("record &lt;name&gt; &amp; more"), std::string::npos);
    EXPECT_EQ(log.find("not written"), std::string::npos);
    std::filesystem::remove_all(folder);
}

// The host's frame loop under the dummy driver (the test main's): a close pushed while it runs
// stops it after that frame.
TEST(SampleWindow, StopsEarlyWhenTheWindowIsClosed)
{
    SampleWindow window;
    ASSERT_TRUE(window.Open(64, 48, false));
    EXPECT_FALSE(window.IsOffscreen());
    const GAME::TestSupport::SdlEvents events(window.GetSystemWindow());
    // Run returns the number of frames it ran, with frames numbered from 0. The close pushed
    // during frame 2 stops the loop after that frame, so the result is 3.
    const int run = window.Run(100, [&](int frame) {
        if (frame == 2)
            events.Window(SDL_WINDOWEVENT_CLOSE);
        return true;
    });
    EXPECT_EQ(run, 3);
    EXPECT_TRUE(window.WasClosed());

    SampleWindow other;
    ASSERT_TRUE(other.Open(64, 48, false));
    // Returning false at frame 4 ends the run after frames 0 to 4, which is five frames in all.
    EXPECT_EQ(other.Run(10, [](int frame) { return frame < 4; }), 5) << "the frame itself can end the run";
    EXPECT_FALSE(other.WasClosed());
    EXPECT_EQ(SampleWindow().Run(3, [](int) { return true; }), 3) << "no window: nothing closes";
}

TEST(SampleWindow, HeadlessDrawsOffscreen)
{
    // The driver variable is saved and set back afterwards, so the fallback case does not leak
    // into other tests. An unset variable is restored as an empty one.
    const char* saved = std::getenv("SDL_VIDEODRIVER");
    const std::string before = saved != nullptr ? saved : "";
    {
        SampleWindow window;
        ASSERT_TRUE(window.Open(64, 48, true));
        EXPECT_TRUE(window.IsOffscreen());
    }
    // A driver that reaches no display falls back to the offscreen one.
    setenv("SDL_VIDEODRIVER", "no-such-driver", 1);
    {
        SampleWindow window;
        ASSERT_TRUE(window.Open(64, 48, false));
        EXPECT_TRUE(window.IsOffscreen());
    }
    setenv("SDL_VIDEODRIVER", before.c_str(), 1);
}

} // namespace
