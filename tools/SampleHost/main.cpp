// The sample host: starts the engine on the sample data set, runs the number of frames given on
// the command line and shuts down; with --screenshot it saves the last frame as a TGA file in the
// user folder.
//
//     SampleHost [frames] [data folder] [--screenshot name.tga]
#include "SampleHost.h"
#include "SampleScene.h"

#include "data/FileSystem.h"
#include "graphics/GraphicsEngine.h"
#include "graphics/GraphicsEngineSettings.h"
#include "platform/SoundDescriptor.h"
#include "platform/SoundManager.h"

#include <charconv>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace {

// The host's part of a lost device: the engine releases its device resources, the back end
// resets, the engine makes them again.
void RecoverLostDevice(SampleHost& engine)
{
    GAME::GraphicsEngine* graphics = engine.GetGraphicsEngine();
    if (graphics == nullptr || !graphics->GetRenderDevice()->DeviceLost())
        return;
    engine.SetDeviceLost();
    engine.PreDeviceReset();
    graphics->GetRenderDevice()->ResetDevice(graphics->GetDeviceSettings());
    engine.PostDeviceReset();
}

} // namespace

int main(int argc, char** argv)
{
    std::vector<std::string> arguments;
    std::string screenshot;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--screenshot") == 0 && i + 1 < argc)
            screenshot = argv[++i];
        else
            arguments.push_back(argv[i]);
    }
    int frames = 120;
    if (!arguments.empty()) {
        const std::string& text = arguments[0];
        const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), frames);
        if (error != std::errc() || end != text.data() + text.size() || frames < 0 || arguments.size() > 2) {
            std::fprintf(stderr, "usage: SampleHost [frames] [data folder] [--screenshot name.tga]\n");
            return 2;
        }
    }
    const std::filesystem::path dataFolder = arguments.size() > 1 ? arguments[1] : "data";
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

    SampleScene scene(*engine.GetGraphicsEngine());
    engine.AddWidget(&scene);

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
        RecoverLostDevice(engine);
        engine.Update(nullptr, true);
        engine.Render();
        engine.PresentSurface();
    }
    const unsigned int framesRun = engine.GetFrameCount();
    bool saved = true;
    if (!screenshot.empty()) {
        saved = engine.SaveScreenShot(screenshot.c_str());
        if (saved)
            std::printf("SampleHost: saved %s%s\n", engine.GetBaseUserPath().c_str(), screenshot.c_str());
        else
            std::fprintf(stderr, "SampleHost: could not save the screenshot %s\n", screenshot.c_str());
    }
    engine.RemoveWidget(&scene);
    // The hum's reference goes back while it still plays: the shut-down stops it.
    if (hum.resource != nullptr)
        sound->GetResourceManager().UnloadResource(hum.resource);
    engine.Shutdown();
    GAME::gEngine = nullptr;

    std::printf("SampleHost: ran %u frames\n", framesRun);
    return framesRun == static_cast<unsigned int>(frames) && saved ? 0 : 1;
}
