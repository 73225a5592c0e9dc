// The sample host: starts the engine on the sample data set, runs the number of frames given on
// the command line and shuts down.
//
//     SampleHost [frames] [data folder] [--serve PORTFILE | --join PORTFILE]
//
// With --serve it hosts a LAN game on a free port and writes the port to the file; with --join it
// reads the port from the file, joins that game and exchanges chat lines with it. Both then run at
// most the given number of frames, about 10 ms apart, and end when the exchange is done.
#include "SampleHost.h"
#include "SampleNetPlay.h"

#include "data/FileSystem.h"
#include "graphics/GraphicsEngineSettings.h"
#include "platform/SoundDescriptor.h"
#include "platform/SoundManager.h"

#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>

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
    std::unique_ptr<SampleNetPlay::Role> role;
    std::string portFile;
    if (argc > 3) {
        const std::string option = argv[3];
        if (argc != 5 || (option != "--serve" && option != "--join")) {
            std::fprintf(stderr, "usage: SampleHost [frames] [data folder] [--serve PORTFILE | --join PORTFILE]\n");
            return 2;
        }
        role = std::make_unique<SampleNetPlay::Role>(option == "--serve" ? SampleNetPlay::Role::Server
                                                                        : SampleNetPlay::Role::Client);
        portFile = argv[4];
    }
    // Two hosts on one machine keep their logs and settings apart.
    const std::string suffix = role == nullptr ? "" : *role == SampleNetPlay::Role::Server ? "-server" : "-client";
    std::error_code error;
    if (!std::filesystem::is_directory(dataFolder, error)) {
        std::fprintf(stderr, "SampleHost: the sample data folder '%s' does not exist\n", dataFolder.c_str());
        return 1;
    }
    const std::filesystem::path userFolder = std::filesystem::absolute("user" + suffix, error);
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
    engine.SetLogPath("log" + suffix + ".html");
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

    std::unique_ptr<SampleNetPlay> netPlay;
    if (role != nullptr) {
        netPlay = std::make_unique<SampleNetPlay>(engine, *role, portFile);
        if (!netPlay->Start()) {
            engine.Shutdown();
            GAME::gEngine = nullptr;
            return 1;
        }
    }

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
        if (netPlay == nullptr)
            continue;
        netPlay->Frame();
        if (netPlay->IsDone())
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    const unsigned int framesRun = engine.GetFrameCount();
    const bool played = netPlay == nullptr || netPlay->Succeeded();
    netPlay.reset();
    // The hum's reference goes back while it still plays: the shut-down stops it.
    if (hum.resource != nullptr)
        sound->GetResourceManager().UnloadResource(hum.resource);
    engine.Shutdown();
    GAME::gEngine = nullptr;

    if (role != nullptr) {
        std::printf("SampleHost: %s\n", played ? "the LAN game exchanged its lines" : "the LAN game did not finish");
        return played ? 0 : 1;
    }
    std::printf("SampleHost: ran %u frames\n", framesRun);
    return framesRun == static_cast<unsigned int>(frames) ? 0 : 1;
}
