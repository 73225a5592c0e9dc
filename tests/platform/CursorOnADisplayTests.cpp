// The mouse position on a real X display (a virtual one, Xvfb, where it is installed): the input
// device reports the pointer in client coordinates inside the window and past its edges, where
// SDL's events stop at the edge, however the pointer got there: warped by SDL, warped by another
// program (as desktop tools and games do), or moved as a real mouse moves it (XTEST). The test
// runs itself again in a child process whose SDL video runs on the display, since this process's
// runs on the dummy driver.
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

// Last: Xlib's macros (None, Bool, Status) would reach the headers above.
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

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

// Another program on the display, which moves the pointer through a connection of its own.
class OtherProgram {
public:
    OtherProgram() : display_(XOpenDisplay(nullptr)) {}
    ~OtherProgram()
    {
        if (display_ != nullptr)
            XCloseDisplay(display_);
    }
    OtherProgram(const OtherProgram&) = delete;
    OtherProgram& operator=(const OtherProgram&) = delete;

    bool Connected() const { return display_ != nullptr; }
    bool HasXTest() const
    {
        int event = 0, error = 0, major = 0, minor = 0;
        return XTestQueryExtension(display_, &event, &error, &major, &minor) != False;
    }
    // Both return once the X server has moved the pointer to (x, y) on the screen.
    void Warp(int x, int y) const
    {
        XWarpPointer(display_, None, DefaultRootWindow(display_), 0, 0, 0, 0, x, y);
        XSync(display_, False);
    }
    void MoveAsTheMouse(int x, int y) const
    {
        XTestFakeMotionEvent(display_, -1, x, y, CurrentTime);
        XSync(display_, False);
    }

private:
    Display* display_;
};

enum class Move {
    SdlWarp,
    OtherProgramsWarp,
    RealMotion,
};

const char* Name(Move move)
{
    switch (move) {
    case Move::SdlWarp: return "warped by SDL";
    case Move::OtherProgramsWarp: return "warped by another program";
    case Move::RealMotion: return "moved as by the mouse";
    }
    return "";
}

// In the child, on the display: the pointer put inside, right of and below, and left of and
// above a 320 x 240 window reads where it is in the window's coordinates, however it was moved.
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
    const OtherProgram other;
    ASSERT_TRUE(other.Connected());
    ASSERT_TRUE(other.HasXTest());
    const struct {
        Move move;
        int x, y;
    } kPlaces[] = {
        {Move::SdlWarp, 100, 60},
        {Move::SdlWarp, 319, 239},
        {Move::SdlWarp, 400, 300},
        {Move::SdlWarp, -30, -20},
        {Move::SdlWarp, 160, 120},
        // Another program's warps come as motion events inside the window and as nothing outside
        // it, and SDL's own record of the pointer misses both.
        {Move::OtherProgramsWarp, 200, 100},
        {Move::OtherProgramsWarp, 400, 300},
        {Move::OtherProgramsWarp, -30, -20},
        {Move::OtherProgramsWarp, 10, 20},
        {Move::RealMotion, 450, 350},
        {Move::RealMotion, -50, 100},
        {Move::RealMotion, 100, 100},
        {Move::OtherProgramsWarp, 300, -10},
        {Move::SdlWarp, 50, 50},
    };
    for (const auto& place : kPlaces) {
        const std::string where =
            std::string("pointer ") + Name(place.move) + " to " + std::to_string(place.x) + "," + std::to_string(place.y);
        int left = 0, top = 0;
        SDL_GetWindowPosition(sdlWindow, &left, &top);
        const int x = left + place.x, y = top + place.y;
        ASSERT_TRUE(x >= 0 && y >= 0 && x < 800 && y < 600) << where << ": off the screen, the window is at " << left
                                                            << "," << top;
        switch (place.move) {
        case Move::SdlWarp: SDL_WarpMouseGlobal(x, y); break;
        case Move::OtherProgramsWarp: other.Warp(x, y); break;
        case Move::RealMotion: other.MoveAsTheMouse(x, y); break;
        }
        window.ProcessMessages();
        device->Update();
        ASSERT_GE(device->GetNumMouseEvents(), 1);
        const InputDevice::MouseEvent state = device->GetMouseEvent(0);
        EXPECT_EQ(state.x, static_cast<float>(place.x)) << where;
        EXPECT_EQ(state.y, static_cast<float>(place.y)) << where;
    }
}

TEST(CursorOnADisplay, ThePointerReadsWhereItIsInsideAndPastTheWindowsEdges)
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
    Child test(self, {self, "--gtest_filter=CursorOnADisplay.ThePointerReadsWhereItIsInsideAndPastTheWindowsEdges"}, environment);
    ASSERT_TRUE(test.Started());
    EXPECT_EQ(test.Wait(), 0) << "the run on the display failed (its output is above)";
}

} // namespace
} // namespace GAME
