// The mouse position on a real X display (a virtual one, Xvfb, where it is installed): with the
// pointer outside the window the input device reports it in client coordinates past the window's
// edges, where SDL's events stop at the edge. The test runs itself again in a child process
// whose SDL video runs on the display, since this process's runs on the dummy driver.
#include "platform/InputDevice.h"
#include "platform/window/Window.h"

#include "support/SdlEvents.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

extern char** environ;

namespace GAME {
namespace {

constexpr const char* kChildVariable = "ENGINE_TEST_CURSOR_ON_DISPLAY";

// A child process started with posix_spawn, ended and reaped with the object.
class Child {
public:
    Child(const std::string& program, const std::vector<std::string>& arguments, const std::vector<std::string>& environment,
          const posix_spawn_file_actions_t* actions = nullptr)
    {
        std::vector<char*> argv;
        for (const std::string& argument : arguments)
            argv.push_back(const_cast<char*>(argument.c_str()));
        argv.push_back(nullptr);
        std::vector<char*> envp;
        for (const std::string& entry : environment)
            envp.push_back(const_cast<char*>(entry.c_str()));
        envp.push_back(nullptr);
        if (posix_spawn(&pid_, program.c_str(), actions, nullptr, argv.data(), envp.data()) != 0)
            pid_ = -1;
    }
    ~Child()
    {
        if (pid_ <= 0)
            return;
        kill(pid_, SIGTERM);
        Wait();
    }
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    bool Started() const { return pid_ > 0; }
    // The exit code, or -1 when it did not exit normally.
    int Wait()
    {
        int status = 0;
        const pid_t pid = pid_;
        pid_ = -1;
        if (pid <= 0 || waitpid(pid, &status, 0) != pid)
            return -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

private:
    pid_t pid_ = -1;
};

std::vector<std::string> Environment()
{
    std::vector<std::string> entries;
    for (char** entry = environ; *entry != nullptr; ++entry)
        entries.emplace_back(*entry);
    return entries;
}

std::string FindXvfb()
{
    for (const char* folder : {"/usr/bin", "/usr/local/bin"}) {
        const std::filesystem::path path = std::filesystem::path(folder) / "Xvfb";
        if (access(path.c_str(), X_OK) == 0)
            return path.string();
    }
    return {};
}

// In the child, on the display: the pointer put inside, right of and below, and left of and
// above a 320 x 240 window reads where it is in the window's coordinates.
void ReadThePointerAroundTheWindow()
{
    Window window;
    ASSERT_TRUE(window.Initialize("Cursor", 320, 240, nullptr, Window::STYLE_FIXED));
    ASSERT_STREQ(SDL_GetCurrentVideoDriver(), "x11");
    std::unique_ptr<InputDevice> device(InputDevice::Create());
    ASSERT_TRUE(device->Initialize(window.GetSystemWindow(), 256, 256));
    const TestSupport::SdlEvents events(window.GetSystemWindow());
    events.Window(SDL_WINDOWEVENT_FOCUS_GAINED);
    auto* sdlWindow = static_cast<SDL_Window*>(window.GetSystemWindow());
    const struct {
        int x, y;
    } kPlaces[] = {{100, 60}, {319, 239}, {400, 300}, {-30, -20}, {160, 120}};
    for (const auto& place : kPlaces) {
        int left = 0, top = 0;
        SDL_GetWindowPosition(sdlWindow, &left, &top);
        SDL_WarpMouseGlobal(left + place.x, top + place.y);
        window.ProcessMessages();
        device->Update();
        ASSERT_GE(device->GetNumMouseEvents(), 1);
        const InputDevice::MouseEvent state = device->GetMouseEvent(0);
        EXPECT_EQ(state.x, static_cast<float>(place.x)) << "pointer at " << place.x << "," << place.y;
        EXPECT_EQ(state.y, static_cast<float>(place.y)) << "pointer at " << place.x << "," << place.y;
    }
}

TEST(CursorOnADisplay, ThePointerOutsideTheWindowReadsPastItsEdges)
{
    if (std::getenv(kChildVariable) != nullptr) {
        ReadThePointerAroundTheWindow();
        return;
    }
    const std::string xvfb = FindXvfb();
    if (xvfb.empty())
        GTEST_SKIP() << "no Xvfb to make a display with";

    // Xvfb picks a free display and writes its number to the pipe once it takes connections.
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addclose(&actions, ready[0]);
    Child server(xvfb, {"Xvfb", "-displayfd", std::to_string(ready[1]), "-screen", "0", "800x600x24", "-nolisten", "tcp"},
                 Environment(), &actions);
    posix_spawn_file_actions_destroy(&actions);
    close(ready[1]);
    ASSERT_TRUE(server.Started());
    std::string display;
    pollfd wait{ready[0], POLLIN, 0};
    char buffer[32];
    while (display.find('\n') == std::string::npos && poll(&wait, 1, 20000) == 1) {
        const ssize_t got = read(ready[0], buffer, sizeof(buffer));
        if (got <= 0)
            break;
        display.append(buffer, std::size_t(got));
    }
    close(ready[0]);
    ASSERT_NE(display.find('\n'), std::string::npos) << "Xvfb did not start";
    display.erase(display.find('\n'));

    // SDL's start on X11 brings up the system's D-Bus library, which keeps allocations to the end
    // that the leak checker of a sanitizer build would report: the child only reads the pointer.
    std::vector<std::string> environment;
    std::string asanOptions = "ASAN_OPTIONS=detect_leaks=0";
    for (const std::string& entry : Environment()) {
        if (entry.rfind("ASAN_OPTIONS=", 0) == 0)
            asanOptions = entry + ":detect_leaks=0";
        else if (entry.rfind("DISPLAY=", 0) != 0 && entry.rfind("SDL_VIDEODRIVER=", 0) != 0)
            environment.push_back(entry);
    }
    environment.push_back(asanOptions);
    environment.push_back("DISPLAY=:" + display);
    environment.push_back("SDL_VIDEODRIVER=x11");
    environment.push_back(std::string(kChildVariable) + "=1");
    const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    Child test(self, {self, "--gtest_filter=CursorOnADisplay.ThePointerOutsideTheWindowReadsPastItsEdges"}, environment);
    ASSERT_TRUE(test.Started());
    EXPECT_EQ(test.Wait(), 0) << "the run on the display failed (its output is above)";
}

} // namespace
} // namespace GAME
