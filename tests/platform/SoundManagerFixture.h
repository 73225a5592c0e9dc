#pragma once

#include "core/Options.h"
#include "data/FileSystem.h"
#include "data/ResourceLoader.h"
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

// A sound manager on the recording output, with an engine whose file system reads a temporary
// folder and whose four volume options are 1. The loader's thread does not run: plays that ensure
// their sound is loaded load it on the spot.
class SoundManagerFixture : public ::testing::Test {
protected:
    using Record = RecordingAudioDevice::Record;

    SoundManagerFixture()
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
    }

    // Writes a mono 44.1 kHz tone of `ms` milliseconds as `name` and loads it.
    SoundDescriptor LoadTone(const std::string& name, int ms = 100)
    {
        const auto frames = static_cast<std::size_t>(44100 * ms / 1000);
        folder.Write(name, MakePcmWav(44100, 1, MakeTone(440.0, 44100, 1, frames, 0.5)));
        SoundDescriptor descriptor;
        EXPECT_TRUE(sound->Load(name.c_str(), descriptor));
        return descriptor;
    }

    Record LastRecord() const { return device->GetRecord(device->RecordCount() - 1); }

    TestEngine engine;
    TempFolder folder;
    FileSystem files;
    ResourceLoader loader;
    std::unique_ptr<RecordingAudioDevice> output = std::make_unique<RecordingAudioDevice>();
    RecordingAudioDevice* const device = output.get(); // owned by the manager
    std::unique_ptr<SoundManager> sound = std::make_unique<SoundManager>(&loader, std::move(output));
};

} // namespace GAME::TestSupport
