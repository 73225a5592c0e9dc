#pragma once

#include "core/system/TimeSystem.h"
#include "core/text/Options.h"
#include "data/files/FileSystem.h"
#include "data/resources/ResourceLoader.h"
#include "platform/SoundDescriptor.h"
#include "platform/SoundManager.h"

#include "support/FakeOs.h"
#include "support/RecordingAudioDevice.h"
#include "support/SoundFiles.h"
#include "support/TempFolder.h"
#include "support/TestEngine.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace GAME::TestSupport {

// A sound manager on the given output, with an engine whose file system reads a temporary folder
// and whose four volume options are 1. The loader's thread does not run: plays that ensure their
// sound is loaded load it on the spot.
template <class Output>
class BasicSoundFixture : public ::testing::Test {
protected:
    explicit BasicSoundFixture(std::unique_ptr<Output> output)
        : device(output.get()), sound(std::make_unique<SoundManager>(&loader, std::move(output)))
    {
        engine.SetFileSystem(&files);
        for (const Options::FloatName option :
             {Options::MASTER_VOLUME, Options::MUSIC_VOLUME, Options::EFFECTS_VOLUME, Options::DIALOG_VOLUME})
            engine.GetOptions()->SetFloat(option, 1.0f);
    }

    void SetUp() override
    {
        ASSERT_TRUE(files.AddSource(folder.Path().string(), false, false, false));
        ASSERT_TRUE(sound->Initialize(1));
        sound->Update();
    }

    // Writes a mono 44.1 kHz 440 Hz tone of `ms` milliseconds as `name` and loads it.
    SoundDescriptor LoadTone(const std::string& name, int ms = 100)
    {
        const auto frames = static_cast<std::size_t>(44100 * ms / 1000);
        folder.Write(name, MakePcmWav(44100, 1, MakeTone(440.0, 44100, 1, frames, 0.5)));
        SoundDescriptor descriptor;
        EXPECT_TRUE(sound->Load(name.c_str(), descriptor));
        return descriptor;
    }

    TestEngine engine;
    TempFolder folder;
    FileSystem files;
    ResourceLoader loader;
    Output* const device; // owned by the manager
    std::unique_ptr<SoundManager> sound;
};

// On the recording output.
class SoundManagerFixture : public BasicSoundFixture<RecordingAudioDevice> {
protected:
    using Record = RecordingAudioDevice::Record;

    SoundManagerFixture() : BasicSoundFixture(std::make_unique<RecordingAudioDevice>()) {}

    Record LastRecord() const { return device->GetRecord(device->RecordCount() - 1); }
};

// Game time that moves only when the test says, so that a frame's update time is what the test
// chose. Made after the engine whose frames it times; installs its clock for its lifetime.
class FrameClock {
public:
    FrameClock()
    {
        InitializeTimeSystem();
        UnpauseGameTime();
    }
    ~FrameClock() { PauseGameTime(); }
    FrameClock(const FrameClock&) = delete;
    FrameClock& operator=(const FrameClock&) = delete;

    // A frame of `ms`: the engine's own frame (whose update time is then `ms`), then the given
    // sound manager's update when it is not the engine's.
    void Frame(Engine& engine, int ms, SoundManager* sound = nullptr)
    {
        os_.AdvanceMilliseconds(ms);
        engine.Update(nullptr, false);
        if (sound != nullptr)
            sound->Update();
    }

private:
    FakeOs os_;
};

// An engine whose sound manager plays on a recording output.
class RecordingSoundEngine : public TestEngine {
public:
    RecordingAudioDevice* device = nullptr; // owned by the sound manager, once started

protected:
    std::unique_ptr<SoundManager> CreateSoundManager(ResourceLoader* loader) override
    {
        auto output = std::make_unique<RecordingAudioDevice>();
        device = output.get();
        return std::make_unique<SoundManager>(loader, std::move(output));
    }
};

// That engine started small and headless over a temporary folder, on the test's clock. What
// needs the engine's own sound manager (sound paks, the statistics overlay) runs here.
class StartedSoundFixture : public ::testing::Test {
protected:
    using Record = RecordingAudioDevice::Record;

    StartedSoundFixture()
    {
        files.AddSource(folder.Path().string(), false, false, false);
        engine.StartSmall(folder.File("log.html"), &files);
        for (const Options::FloatName option :
             {Options::MASTER_VOLUME, Options::MUSIC_VOLUME, Options::EFFECTS_VOLUME, Options::DIALOG_VOLUME})
            engine.GetOptions()->SetFloat(option, 1.0f);
        sound = engine.GetSoundManager();
        device = engine.device;
    }
    ~StartedSoundFixture() override { engine.Shutdown(); }

    void SetUp() override
    {
        ASSERT_NE(sound, nullptr);
        ASSERT_EQ(sound->GetState(), SoundManager::STATE_RUNNING);
        ASSERT_NE(engine.GetWorld(), nullptr);
    }

    // Writes a mono 44.1 kHz 440 Hz tone of `ms` milliseconds as `name`.
    void WriteTone(const std::string& name, int ms = 100)
    {
        const auto frames = static_cast<std::size_t>(44100 * ms / 1000);
        folder.Write(name, MakePcmWav(44100, 1, MakeTone(440.0, 44100, 1, frames, 0.5)));
    }

    // A frame of `ms` as the host runs it; the engine's frame updates its sound manager.
    void Frame(int ms)
    {
        os.AdvanceMilliseconds(ms);
        engine.Update(nullptr, false);
    }
    Record LastRecord() const { return device->GetRecord(device->RecordCount() - 1); }

    FakeOs os; // before the engine: its clock is the test's
    TempFolder folder;
    FileSystem files;
    RecordingSoundEngine engine;
    SoundManager* sound = nullptr;
    RecordingAudioDevice* device = nullptr;
};

} // namespace GAME::TestSupport
