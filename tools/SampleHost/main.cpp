// The sample host: starts the engine on the sample data set, runs the number of frames given on
// the command line and shuts down.
//
//     SampleHost [frames] [data folder]
#include "SampleHost.h"

#include "data/FileSystem.h"
#include "graphics/GraphicsEngineSettings.h"
#include "platform/SoundDescriptor.h"
#include "platform/SoundManager.h"

#include <charconv>
#include <cstdio>
#include <cstring>
#include <filesystem>

int main(int argc, char** argv)
{
    int frames = 120;
    if (argc > 1) {
        const char* text = argv[1];
        const auto [end, error] = std::from_chars(text, text + std::strlen(text), frames);
        if (error != std::errc() || *end != '\0' || frames < 0) {
            std::fprintf(stderr, "usage: SampleHost [frames] [data folder]\n");
            return 2;
        }
    }
    const std::filesystem::path dataFolder = argc > 2 ? argv[2] : "data";
    std::error_code error;
    if (!std::filesystem::is_directory(dataFolder, error)) {
        std::fprintf(stderr, "SampleHost: the sample data folder '%s' does not exist\n", dataFolder.c_str());
        return 1;
    }
    const std::filesystem::path userFolder = std::filesystem::absolute("user", error);
    std::filesystem::create_directories(userFolder, error);
    if (error) {
        std::fprintf(stderr, "SampleHost: cannot make the user folder '%s': %s\n", userFolder.c_str(),
                     error.message().c_str());
        return 1;
    }

    // Data files come from the sample data folder, the user's settings from the user folder.
    GAME::FileSystem files;
    if (!files.AddSource(std::filesystem::absolute(dataFolder, error).string(), true, false, false) ||
        !files.AddSource(userFolder.string(), true, false, false)) {
        std::fprintf(stderr, "SampleHost: cannot read the data folder '%s'\n", dataFolder.c_str());
        return 1;
    }

    SampleHost engine;
    GAME::gEngine = &engine;
    engine.SetLogPath("log.html");
    engine.SetBaseUserPath(userFolder.string() + "/");
    engine.SetDumpPath(userFolder.string() + "/");
    engine.SetSavePath((userFolder / "save").string() + "/");
    engine.SetDefaultSettingsPath("Settings/options.txt");
    engine.SetNormalSettingsPath("options.txt");
    engine.SetKeymapPath((userFolder / "keymap.txt").string());

    GAME::GraphicsEngineSettings settings;
    settings.width = 640;
    settings.height = 480;
    engine.Initialize(nullptr, settings, false, false, &files);

    // A locked hum plays through every frame and is still playing when the engine shuts down.
    GAME::SoundManager* sound = engine.GetSoundManager();
    GAME::SoundDescriptor hum;
    if (sound != nullptr && sound->GetState() != GAME::SoundManager::STATE_UNAVAILABLE) {
        hum.locked = true;
        hum.loops = true;
        if (!sound->Load("Sounds/hum.wav", hum) || !sound->Play2D(hum, true))
            engine.Log(GAME::LOG_WARNING, "SampleHost: the sample sound does not play");
    }

    for (int frame = 0; frame < frames; ++frame) {
        engine.Update(nullptr, true);
        engine.Render();
        engine.PresentSurface();
    }
    const unsigned int framesRun = engine.GetFrameCount();
    // The hum's reference goes back while it still plays: the shut-down stops it.
    if (hum.resource != nullptr)
        sound->GetResourceManager().UnloadResource(hum.resource);
    engine.Shutdown();
    GAME::gEngine = nullptr;

    std::printf("SampleHost: ran %u frames\n", framesRun);
    return framesRun == static_cast<unsigned int>(frames) ? 0 : 1;
}
