#pragma once

#include "core/text/Options.h"
#include "data/files/FileSystem.h"
#include "data/resources/ResourceLoader.h"
#include "platform/SoundDescriptor.h"
#include "platform/SoundManager.h"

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

} // namespace GAME::TestSupport
