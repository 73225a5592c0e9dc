#include "SampleHost.h"

#include "graphics/GraphicsEngineSettings.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace {

TEST(SampleHost, EscapesMarkupInMessages)
{
    EXPECT_EQ(SampleHost::EscapeHtml("<b>&x</b>"), "&lt;b&gt;&amp;x&lt;/b&gt;");
    EXPECT_EQ(SampleHost::EscapeHtml("plain"), "plain");
}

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
    EXPECT_EQ(log.rfind("<html>\n", 0), 0u);
    EXPECT_NE(log.find("record &lt;name&gt; &amp; more"), std::string::npos);
    EXPECT_EQ(log.find("not written"), std::string::npos);
    std::filesystem::remove_all(folder);
}

} // namespace
