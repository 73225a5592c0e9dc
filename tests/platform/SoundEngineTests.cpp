// The engine with its own sound manager on OpenAL Soft's null output (the test programs set
// ALSOFT_DRIVERS=null).
#include "data/files/FileSystem.h"
#include "graphics/GraphicsEngineSettings.h"
#include "platform/SoundManager.h"

#include "support/SoundFiles.h"
#include "support/TempFolder.h"
#include "support/TestEngine.h"

#include <gtest/gtest.h>

#include <regex>
#include <string>

namespace GAME {
namespace {

using TestSupport::MakePcmWav;
using TestSupport::MakeTone;

// The milliseconds of the shut-down log line, -1 without one.
int LoggedShutdownTime(const TestSupport::TestEngine& engine)
{
    // The pattern captures only the millisecond count as group 1. The item count must be digits
    // but is not compared, so any shutdown line matches.
    const std::regex line("SoundManager Shutdown Time: (\\d+) ms \\(\\d+ items\\)");
    for (const auto& message : engine.Messages()) {
        std::smatch match;
        if (std::regex_search(message.text, match, line))
            return std::stoi(match[1].str());
    }
    // With no shutdown line logged, -1 makes the caller's EXPECT_GE(shutdownMs, 0) fail. A zero
    // return would pass instead.
    return -1;
}

TEST(SoundEngineTest, TheEngineRunsOnTheNullOutputAndShutsDownAtOnceWithALockedSoundPlaying)
{
    TestSupport::TempFolder folder;
    folder.Write("sounds/hum.wav", MakePcmWav(44100, 1, MakeTone(110.0, 44100, 1, 44100, 0.3)));
    FileSystem files;
    ASSERT_TRUE(files.AddSource(folder.Path().string(), false, false, false));
    TestSupport::TestEngine engine;
    engine.SetLogPath(folder.File("log.html"));
    GraphicsEngineSettings settings;
    settings.width = 320;
    settings.height = 200;
    engine.Initialize(nullptr, settings, false, false, &files);

    SoundManager* sound = engine.GetSoundManager();
    ASSERT_NE(sound, nullptr);
    ASSERT_EQ(sound->GetState(), SoundManager::STATE_RUNNING);
    EXPECT_TRUE(engine.Logged("OpenAL Soft Sound Device initialized successfully."));
    EXPECT_TRUE(engine.Logged("Hardware Driver Initialized: OpenAL Soft"));
    EXPECT_FALSE(engine.Logged("MILES"));

    SoundDescriptor hum;
    // The name differs in letter case from the written "sounds/hum.wav". The assertion therefore
    // requires the file system to find the file regardless of case.
    ASSERT_TRUE(sound->Load("Sounds/Hum.wav", hum));
    hum.locked = true;
    hum.loops = true;
    ASSERT_TRUE(sound->Play2D(hum, true));
    // Ten engine frames let the play start and run on the null device before IsPlaying is checked.
    for (int frame = 0; frame < 10; ++frame)
        engine.Update(nullptr, false);
    EXPECT_TRUE(sound->IsPlaying(hum));

    // The sound is locked and looping, so it never ends on its own. The engine's shutdown has to
    // stop it.
    engine.Shutdown();
    const int shutdownMs = LoggedShutdownTime(engine);
    EXPECT_GE(shutdownMs, 0);
    // The bound requires shutdown to finish sooner than the full wait the manager allows for
    // sounds, which shows it did not wait for the locked one.
    EXPECT_LT(shutdownMs, SoundManager::kShutdownWaitMs) << "no wait for the locked sound";
    EXPECT_EQ(engine.GetSoundManager(), nullptr);
}

} // namespace
} // namespace GAME
