#pragma once

#include "core/objects/ObjectManager.h"
#include "core/system/RandomGenerator.h"
#include "core/text/Options.h"
#include "data/files/FileSystem.h"
#include "platform/Jukebox.h"
#include "platform/SoundManager.h"
#include "platform/SoundManagerFixture.h"
#include "world/DayNightManager.h"

#include "DatabaseBuilder/DatabaseBuilder.h"

#include "support/FakeOs.h"
#include "support/RecordingAudioDevice.h"
#include "support/SoundFiles.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <string>

namespace GAME::TestSupport {

// The engine started small over a temporary folder, its sound manager on the output of the
// SoundEngine (which keeps it as `device`), on the test's clock; the records a test adds to
// `records` before Start make its database. The clock of the day stands at 6 h (day for the
// jukebox's default sunrise and sunset); draws come from the seeded generator.
template <class SoundEngine>
class BasicJukeboxFixture : public ::testing::Test {
protected:
    BasicJukeboxFixture() { files.AddSource(folder.Path().string(), false, false, false); }
    ~BasicJukeboxFixture() override { engine.Shutdown(); }

    // Writes a mono tone of `ms` milliseconds at `rate` as `name`.
    void WriteTone(const std::string& name, int ms, int rate = 8000)
    {
        const auto frames = static_cast<std::size_t>(std::int64_t(rate) * ms / 1000);
        folder.Write(name, MakePcmWav(rate, 1, MakeTone(440.0, rate, 1, frames, 0.5)));
    }

    void Start()
    {
        folder.Write("database.arz", records.Build());
        engine.StartSmall(folder.File("log.html"), &files);
        for (const Options::FloatName option :
             {Options::MASTER_VOLUME, Options::MUSIC_VOLUME, Options::EFFECTS_VOLUME, Options::DIALOG_VOLUME})
            engine.GetOptions()->SetFloat(option, 1.0f);
        sound = engine.GetSoundManager();
        device = engine.device;
        ASSERT_NE(sound, nullptr);
        DayNightManager::Get()->Enable(false);
        DayNightManager::Get()->SetTime(6.0f);
        SeedRandom(7);
    }

    // The engine's frame of `ms` (which updates the jukebox), on the test clock.
    void EngineFrame(int ms)
    {
        os.AdvanceMilliseconds(ms);
        engine.Update(nullptr, false);
    }

    // A session made from its record as the jukebox makes them.
    template <class T>
    SessionPtr<T> Make(const std::string& record)
    {
        return SessionPtr<T>(ObjectManager::Get()->CreateObjectFromFile<T>(record, 0, true));
    }

    Jukebox& TheJukebox() { return *Jukebox::Get(); }

    FakeOs os; // before the engine: its clock is the test's
    TempFolder folder;
    FileSystem files;
    Tools::DatabaseBuilder records;
    SoundEngine engine;
    SoundManager* sound = nullptr;
    decltype(engine.device) device = nullptr;
};

// On the recording output, whose clock frames move as well.
class JukeboxFixture : public BasicJukeboxFixture<RecordingSoundEngine> {
protected:
    using Record = RecordingAudioDevice::Record;

    // A frame of `ms` as the host runs it.
    void Frame(int ms)
    {
        device->Advance(ms);
        EngineFrame(ms);
    }
    // `total` milliseconds in frames of `ms`.
    void Run(int total, int ms = 100)
    {
        for (int t = 0; t < total; t += ms)
            Frame(ms);
    }
};

} // namespace GAME::TestSupport
