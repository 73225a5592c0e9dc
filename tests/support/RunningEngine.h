#pragma once

#include "data/files/FileSystem.h"
#include "graphics/GraphicsEngine.h"

#include "support/BackEndDevice.h"
#include "support/SoftRenderAccess.h"
#include "support/TempFolder.h"
#include "support/TestEngine.h"

#include <memory>
#include <string>
#include <vector>

namespace GAME::TestSupport {

// An engine started on the back end the screenshot tests draw on (the software one unless
// ENGINE_TEST_BACKEND names another; see BackEndDevice.h) over a data folder of the test's own, as a host
// starts it: a folder source (data/) and the archives given, a user folder (user/) and a log.
// Headless unless given a window; editor mode keeps the surface at the size asked for. Shut down with the object.
class RunningEngine {
public:
    struct Setup {
        // The default setup with a surface of that size.
        static Setup Sized(int width, int height)
        {
            Setup setup;
            setup.width = width;
            setup.height = height;
            return setup;
        }

        int width = 64;
        int height = 48;
        bool editorMode = true;
        // Extra sources: archive paths mounted after the data folder.
        std::vector<std::string> archives;
        // An option file written to data/Settings/options.txt before start-up.
        std::string options;
        // The window handed to the engine (Window::GetSystemWindow); null runs without one.
        void* window = nullptr;
    };

    // `data` holds the files to write into data/ before start-up (name, bytes).
    explicit RunningEngine(const std::vector<std::pair<std::string, std::string>>& data = {});
    RunningEngine(const std::vector<std::pair<std::string, std::string>>& data, const Setup& setup);
    ~RunningEngine();

    TestEngine& Engine() { return engine_; }
    GraphicsEngine& Graphics() { return *engine_.GetGraphicsEngine(); }
    RenderDevice& Device() { return *engine_.GetGraphicsEngine()->GetRenderDevice(); }
    // The software back end's recording side; only there (Recording()).
    SoftRenderControl& Control() { return *control_; }
    bool Recording() const { return control_ != nullptr; }
    const TempFolder& Folder() const { return folder_; }
    std::string UserFolder() const { return folder_.File("user"); }

    // One frame as a host runs it.
    void Frame();
    // The host's handling of a lost device: reset the engine's device resources around the back
    // end's own reset.
    bool RecoverDevice();
    // Waits until the loader's thread has handled everything queued, the entry it may be loading
    // right now included; false when it has not within two minutes.
    bool WaitForLoader();

private:
    TempFolder folder_;
    TestEngine engine_;
    FileSystem files_;
    SoftRenderControl* control_ = nullptr;
};

} // namespace GAME::TestSupport
