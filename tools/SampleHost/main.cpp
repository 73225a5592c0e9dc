// The sample host: starts the engine on the sample data set, runs the number of frames given on
// the command line and shuts down.
//
//     SampleHost [frames] [data folder]
#include "SampleHost.h"

#include "data/FileSystem.h"
#include "graphics/GraphicsEngineSettings.h"
#include "world/Region.h"
#include "world/World.h"
#include "world/WorldCoords.h"

#include <charconv>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>

namespace {

constexpr const char* kSampleWorld = "worlds/sample.wrl";

// A camera that walks across the sample world from its first region, looking along x towards the
// second, so that the second region's level streams in on its thread. At a region border it waits
// for the region ahead to be there, as a game would.
class SampleWalk {
public:
    SampleWalk(const GAME::World& world, GAME::Region* start)
        : world_(world), camera_(GAME::WorldVec3(start, {10, 1, 32}), {0, 0, -1}, {0, 1, 0}, {1, 0, 0})
    {
    }

    // The view of this frame; null while the camera has no region.
    const GAME::WorldFrustum* View()
    {
        GAME::Region* region = camera_.GetRegion();
        if (region == nullptr)
            return nullptr;
        const GAME::Coords view = camera_.GetRegionCoords();
        GAME::Frustum frustum;
        for (const GAME::Vec3& n : {GAME::Vec3(0.8f, 0, 0.6f), GAME::Vec3(-0.8f, 0, 0.6f), GAME::Vec3(0, 0.8f, 0.6f),
                                    GAME::Vec3(0, -0.8f, 0.6f)}) {
            const GAME::Vec3 normal = view.TransformVector(n);
            frustum.planes.emplace_back(normal, -GAME::Dot(normal, view.origin));
        }
        frustum.planes.emplace_back(-view.zAxis, GAME::Dot(view.zAxis, view.origin) + kSight);
        view_ = GAME::WorldFrustum(region, frustum);

        const GAME::Vec3 ahead = view.origin + view.zAxis * (kSight + 1.0f);
        const GAME::Region* next = world_.GetRegionContainingPoint(region, ahead);
        if (next == nullptr || next->IsLevelLoaded())
            camera_.Translate({0.5f, 0, 0});
        return &view_;
    }

private:
    static constexpr float kSight = 20.0f;

    const GAME::World& world_;
    GAME::WorldCoords camera_;
    GAME::WorldFrustum view_;
};

} // namespace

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

    // The sample world, when the data set has one.
    std::unique_ptr<SampleWalk> walk;
    GAME::World* world = engine.GetWorld();
    if (files.DoesFileExist(kSampleWorld)) {
        if (world == nullptr || !world->Load(kSampleWorld, false) || world->GetNumRegions() == 0) {
            std::fprintf(stderr, "SampleHost: cannot load the sample world '%s'\n", kSampleWorld);
            engine.Shutdown();
            return 1;
        }
        // The first level comes before the first frame; the rest stream in as the camera walks.
        GAME::Region* start = world->GetRegion(0);
        start->BackgroundLoadLevel(true, true);
        start->WaitForLoadingToFinish();
        start->PostLoadLevel(false);
        walk = std::make_unique<SampleWalk>(*world, start);
    }

    for (int frame = 0; frame < frames; ++frame) {
        engine.Update(walk != nullptr ? walk->View() : nullptr, true);
        engine.Render();
        engine.PresentSurface();
    }
    const unsigned int framesRun = engine.GetFrameCount();
    if (walk != nullptr)
        std::printf("SampleHost: %zu of %d regions of %s loaded\n", world->GetLoadedRegions().size(),
                    world->GetNumRegions(), kSampleWorld);
    engine.Shutdown();
    GAME::gEngine = nullptr;

    std::printf("SampleHost: ran %u frames\n", framesRun);
    return framesRun == static_cast<unsigned int>(frames) ? 0 : 1;
}
