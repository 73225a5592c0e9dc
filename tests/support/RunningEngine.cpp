#include "support/RunningEngine.h"

#include "data/resources/ResourceLoader.h"
#include "graphics/GraphicsEngineSettings.h"
#include "support/BackEndDevice.h"

#include <chrono>
#include <filesystem>
#include <stdexcept>
#include <thread>

namespace GAME::TestSupport {

RunningEngine::RunningEngine(const std::vector<std::pair<std::string, std::string>>& data)
    : RunningEngine(data, Setup{})
{
}

RunningEngine::RunningEngine(const std::vector<std::pair<std::string, std::string>>& data, const Setup& setup)
{
    for (const auto& [name, bytes] : data)
        folder_.Write("data/" + name, bytes);
    if (!setup.options.empty()) {
        folder_.Write("data/Settings/options.txt", setup.options);
        engine_.SetDefaultSettingsPath("Settings/options.txt");
    }
    std::filesystem::create_directories(folder_.File("data"));
    std::filesystem::create_directories(folder_.File("user"));
    if (!files_.AddSource(folder_.File("data"), true, false, false))
        throw std::runtime_error("cannot add the data folder");
    for (const std::string& archive : setup.archives)
        files_.AddSourceArchive(archive, false);

    engine_.SetLogPath(folder_.File("log.html"));
    engine_.SetBaseUserPath(folder_.File("user") + "/");
    GraphicsEngineSettings settings;
    settings.width = setup.width;
    settings.height = setup.height;
    settings.libraryName = ScreenshotBackEnd();
    engine_.Initialize(setup.window, settings, setup.editorMode, false, &files_);
    control_ = GetSoftRenderControl(engine_.GetGraphicsEngine()->GetRenderDevice());
    if (control_ == nullptr && OnSoftBackEnd())
        throw std::runtime_error("the engine does not run on the software back end");
    if (engine_.GetGraphicsEngine()->GetRenderDevice() == nullptr)
        throw std::runtime_error(std::string("the engine has no render device on ") + ScreenshotBackEnd());
}

RunningEngine::~RunningEngine()
{
    engine_.Shutdown();
}

void RunningEngine::Frame()
{
    engine_.Update(nullptr, true);
    engine_.Render();
    engine_.PresentSurface();
}

bool RunningEngine::RecoverDevice()
{
    engine_.SetDeviceLost();
    engine_.PreDeviceReset();
    const bool reset = Device().ResetDevice(Graphics().GetDeviceSettings());
    engine_.PostDeviceReset();
    return reset;
}

bool RunningEngine::WaitForLoader()
{
    ResourceLoader* loader = engine_.GetResourceLoader();
    // A marker counts only what stands in the queue; the entry the worker has already taken is
    // still counted by the work level until its load ends.
    const unsigned int marker = loader->CreateMarker();
    const auto done = [&] {
        return loader->GetHasMarkerPast(marker) && loader->GetWorkLevel() == ResourceLoader::WORK_NONE;
    };
    // Bounded by the clock, not by a count of naps, which a busy machine stretches as it slows
    // the loader: the limit only stops a wait for a loader that never finishes.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(2);
    while (!done() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    return done();
}

} // namespace GAME::TestSupport
