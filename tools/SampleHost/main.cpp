// The sample host: starts the engine on the sample data set, loads its sample world and walks a
// camera across it for the number of frames given on the command line, and shuts down; with
// --screenshot it saves the last frame as a TGA file in the user folder.
//
// It draws every frame in a window when a display is there and stops early when the window is
// closed; without a display, or with --headless, it draws into SDL's offscreen driver.
//
//     SampleHost [frames] [data folder] [--screenshot name.tga] [--headless] [--renderer gl|soft]
//                [--serve PORTFILE | --join PORTFILE | --host-internet SERVICES | --join-internet SERVICES]
//
// With --serve it hosts a LAN game on a free port and writes the port to the file; with --join it
// reads the port from the file, joins that game and exchanges chat lines with it. With
// --host-internet and --join-internet it does the same on the Internet through the online servers
// that the SERVICES file names (the OnlineServers program's output), with the game's secret key
// from SAMPLE_ONLINE_KEY. Both then run at most the given number of frames, about 10 ms apart,
// and end when the exchange is done.
//
// It draws through the OpenGL back end where an OpenGL 3.3 context can be made and through the
// software back end otherwise (or with --renderer soft); its log says which, and why when it
// falls back.
#include "SampleActors.h"
#include "SampleLoading.h"
#include "SampleHost.h"
#include "SampleNetPlay.h"
#include "SampleScene.h"
#include "SampleWalk.h"
#include "SampleWindow.h"

#include "core/system/Profile.h"
#include "data/files/FileSystem.h"
#include "graphics/GraphicsEngine.h"
#include "graphics/GraphicsEngineSettings.h"
#include "graphics/RenderDevice.h"
#include "core/system/Log.h"
#include "platform/SoundDescriptor.h"
#include "platform/SoundManager.h"
#include "world/AmbianceManager.h"
#include "world/World.h"
#include "world/regions/Region.h"

#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr const char* kSampleWorld = "worlds/sample.wrl";
// The time the sample actors advance by each frame.
constexpr int kFrameMilliseconds = 33;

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

// The network role an option names, or null.
const SampleNetPlay::Role* RoleNamed(const char* option)
{
    static const struct {
        const char* option;
        SampleNetPlay::Role role;
    } kRoles[] = {{"--serve", SampleNetPlay::Role::Server},
                  {"--join", SampleNetPlay::Role::Client},
                  {"--host-internet", SampleNetPlay::Role::InternetServer},
                  {"--join-internet", SampleNetPlay::Role::InternetClient}};
    for (const auto& entry : kRoles) {
        if (std::strcmp(option, entry.option) == 0)
            return &entry.role;
    }
    return nullptr;
}

// The render back end's library: OpenGL unless the software back end is asked for, when an OpenGL
// device can be made here (tried once and given back); the software back end otherwise, with
// `fellBack` set.
const char* ChooseRenderer(const std::string& asked, bool& fellBack)
{
    fellBack = false;
    if (asked == "soft")
        return "SoftRender";
    GAME::RenderDevice* probe = GAME::RenderDevice::Create("GLRender");
    const bool usable = probe != nullptr && probe->Initialize();
    GAME::RenderDevice::Destroy(probe);
    fellBack = !usable;
    return usable ? "GLRender" : "SoftRender";
}

} // namespace

int main(int argc, char** argv)
{
    std::vector<std::string> arguments;
    std::string screenshot;
    std::unique_ptr<SampleNetPlay::Role> role;
    std::string portFile;
    bool headless = false;
    bool overlays = true;
    std::string renderer;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--screenshot") == 0 && i + 1 < argc) {
            screenshot = argv[++i];
        } else if (std::strcmp(argv[i], "--headless") == 0) {
            headless = true;
        } else if (std::strcmp(argv[i], "--no-overlays") == 0) {
            overlays = false;
        } else if (std::strcmp(argv[i], "--renderer") == 0 && i + 1 < argc) {
            renderer = argv[++i];
            if (renderer != "gl" && renderer != "soft") {
                std::fprintf(stderr, "SampleHost: --renderer takes gl or soft\n");
                return 2;
            }
        } else if (const SampleNetPlay::Role* named = RoleNamed(argv[i]); named != nullptr && i + 1 < argc) {
            role = std::make_unique<SampleNetPlay::Role>(*named);
            portFile = argv[++i];
        } else {
            arguments.push_back(argv[i]);
        }
    }
    int frames = 120;
    if (!arguments.empty()) {
        const std::string& text = arguments[0];
        const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), frames);
        if (error != std::errc() || end != text.data() + text.size() || frames < 0 || arguments.size() > 2) {
            std::fprintf(stderr, "usage: SampleHost [frames] [data folder] [--screenshot name.tga] [--headless]\n"
                                 "       [--renderer gl|soft] [--no-overlays]\n"
                                 "       [--serve PORTFILE | --join PORTFILE | --host-internet SERVICES | "
                                 "--join-internet SERVICES]\n");
            return 2;
        }
    }
    const std::filesystem::path dataFolder = arguments.size() > 1 ? arguments[1] : "data";
    // Two hosts on one machine keep their logs and settings apart.
    const bool serving = role != nullptr &&
                         (*role == SampleNetPlay::Role::Server || *role == SampleNetPlay::Role::InternetServer);
    const std::string suffix = role == nullptr ? "" : serving ? "-server" : "-client";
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

    GAME::GraphicsEngineSettings settings;
    settings.width = 640;
    settings.height = 480;
    bool fellBack = false;
    settings.libraryName = ChooseRenderer(renderer, fellBack);
    // The window comes first: the engine draws into it and reads its keyboard and mouse.
    SampleWindow window;
    if (!window.Open(settings.width, settings.height, headless)) {
        std::fprintf(stderr, "SampleHost: cannot open a window, not even offscreen\n");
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

    engine.Initialize(window.GetSystemWindow(), settings, false, false, &files);
    if (fellBack)
        GAME::LogMessage(GAME::LOG_INFO, "SampleHost cannot make an OpenGL 3.3 device here: it falls back to SoftRender");
    GAME::LogMessage(GAME::LOG_INFO, "SampleHost draws through the %s back end (%s)",
                     settings.libraryName == "GLRender" ? "OpenGL" : "software", settings.libraryName.c_str());

    // A few actors walk across the scene; the display draws the widget added last first.
    SampleActors actors(engine);
    const bool actorsStarted = actors.Start();
    if (actorsStarted)
        engine.AddWidget(&actors);
    SampleScene scene(*engine.GetGraphicsEngine());
    engine.AddWidget(&scene);
    // The statistics overlay shows the host's line and the thread monitor's; the profile widget
    // lists the measured scopes over the frame-time graph. A LAN game keeps its frames short; frames
    // compared between runs leave out what shows measured times.
    engine.ShowProfiler(role == nullptr && overlays);
    engine.ShowThreadMonitor(role == nullptr && overlays);

    std::unique_ptr<SampleNetPlay> netPlay;
    if (role != nullptr) {
        netPlay = std::make_unique<SampleNetPlay>(engine, *role, portFile);
        if (!netPlay->Start()) {
            engine.RemoveWidget(&actors);
            actors.Shutdown();
            engine.RemoveWidget(&scene);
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

    // The sample world: the first level comes before the first frame, the other streams in as
    // the camera walks towards it.
    std::unique_ptr<SampleWalk> walk;
    GAME::World* world = engine.GetWorld();
    if (files.DoesFileExist(kSampleWorld)) {
        if (world == nullptr || !world->Load(kSampleWorld, false) || world->GetNumRegions() == 0) {
            std::fprintf(stderr, "SampleHost: cannot load the sample world '%s'\n", kSampleWorld);
            engine.Shutdown();
            return 1;
        }
        GAME::Region* start = world->GetRegion(0);
        // The level and what its walkers draw with come before the first frame.
        LoadStartRegion(engine, *start);
        walk = std::make_unique<SampleWalk>(*world, start);
        scene.SetWalk(walk.get());
        // The overlay lists the regions the sample world's view draws.
        engine.GetGraphicsEngine()->EnableRegionList(true);
    }

    // The stage's effect loads in steps; every run starts from the same stage.
    if (actorsStarted)
        actors.LoadBeforeFirstFrame([&engine] { WaitForQueuedLoads(engine); });

    window.Run(frames, [&](int) {
        RecoverLostDevice(engine);
        {
            const GAME::Profile scope("SampleHost update");
            engine.Update(walk != nullptr ? walk->View() : nullptr, true);
        }
        // The ambience follows the camera; its environment colours light the regions drawn.
        if (GAME::AmbianceManager* ambiance = engine.GetAmbianceManager(); ambiance != nullptr && walk != nullptr) {
            ambiance->SetTargetPosition(walk->GetCamera().GetOrigin());
            ambiance->UpdateEnvironmentEffects(walk->GetCamera().GetOrigin());
        }
        actors.Frame(kFrameMilliseconds);
        engine.AddStatisticText("SampleHost frame %u", engine.GetFrameCount());
        {
            const GAME::Profile scope("SampleHost render");
            engine.Render();
        }
        engine.PresentSurface();
        if (netPlay == nullptr)
            return true;
        netPlay->Frame();
        if (netPlay->IsDone())
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        return true;
    });
    const unsigned int framesRun = engine.GetFrameCount();
    if (walk != nullptr)
        std::printf("SampleHost: %zu of %d regions of %s loaded\n", world->GetLoadedRegions().size(),
                    world->GetNumRegions(), kSampleWorld);
    const bool played = netPlay == nullptr || netPlay->Succeeded();
    netPlay.reset();
    bool saved = true;
    if (!screenshot.empty()) {
        saved = engine.SaveScreenShot(screenshot.c_str());
        if (saved)
            std::printf("SampleHost: saved %s%s\n", engine.GetBaseUserPath().c_str(), screenshot.c_str());
        else
            std::fprintf(stderr, "SampleHost: could not save the screenshot %s\n", screenshot.c_str());
    }
    engine.RemoveWidget(&actors);
    actors.Shutdown();
    engine.RemoveWidget(&scene);
    scene.SetWalk(nullptr);
    // The hum's reference goes back while it still plays: the shut-down stops it.
    if (hum.resource != nullptr)
        sound->GetResourceManager().UnloadResource(hum.resource);
    engine.Shutdown();
    GAME::gEngine = nullptr;

    if (role != nullptr) {
        std::printf("SampleHost: %s\n", played ? "the LAN game exchanged its lines" : "the LAN game did not finish");
        return played && saved ? 0 : 1;
    }
    std::printf("SampleHost: ran %u frames%s\n", framesRun, window.WasClosed() ? " (the window was closed)" : "");
    return (framesRun == static_cast<unsigned int>(frames) || window.WasClosed()) && saved ? 0 : 1;
}
