#pragma once

#include "core/system/TimeSystem.h"
#include "data/files/FileSystem.h"
#include "data/resources/ResourceLoader.h"
#include "support/FakeOs.h"
#include "support/TempFolder.h"
#include "support/TestEngine.h"
#include "support/TestResource.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>

namespace GAME::TestSupport {

// An engine whose file system reads a temporary folder, a clock the test drives, a loader whose
// thread the test starts, and a manager of test resources.
class ResourceFixture : public ::testing::Test {
protected:
    ResourceFixture()
    {
        InitializeTimeSystem();
        engine.SetFileSystem(&files);
    }

    void SetUp() override
    {
        std::filesystem::create_directories(folder.File("data"));
        ASSERT_TRUE(files.AddSource(folder.File("data"), false, false, false));
    }

    ~ResourceFixture() override
    {
        manager.OpenAllGates();
        loader.StopThread();
    }

    // Writes a file under the data folder.
    void WriteFile(const std::string& name, const std::string& bytes) { folder.Write("data/" + name, bytes); }

    // Moves the machine clock, and the frame time that releases are stamped with.
    void AdvanceTime(int milliseconds)
    {
        os.AdvanceMilliseconds(milliseconds);
        UpdateTime();
    }

    void AdvanceFrames(int frames)
    {
        for (int i = 0; i < frames; ++i)
            engine.Update(nullptr, false);
    }

    const TestResource* Load(const std::string& name) { return manager.LoadResource(name); }

    // Waits for a condition that another thread makes true.
    static bool Eventually(const std::function<bool()>& condition, int milliseconds = 10000)
    {
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
        while (!condition()) {
            if (std::chrono::steady_clock::now() > until)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return true;
    }

    FakeOs os;
    TestEngine engine;
    TempFolder folder;
    FileSystem files;
    ResourceLoader loader;
    TestResourceManager manager{&loader};
};

} // namespace GAME::TestSupport
